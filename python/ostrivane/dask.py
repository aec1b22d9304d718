"""The estimator on Dask, for tables that outgrow one machine.

    import ostrivane.dask
    periods = ostrivane.dask.dominant_period_by(prices, "symbol", order="date")
    periods = ostrivane.dask.dominant_period(ticks["price"])

Both give, bit for bit, what the pandas functions give on the whole table,
whatever the partitioning. This module needs dask.dataframe (and
distributed, for a cluster); the rest of the package does not import it.
Every worker runs the estimator itself, so ostrivane and its libraries must
be importable on every worker.
"""

import dask
import dask.dataframe as dd
import pandas as pd

from . import _dask_by, _frames
from ._dask_series import partition_results
from ._samples import convert, missing_rule, no_estimate_value, sharpen_flag

__all__ = ["dominant_period", "dominant_period_by"]


def dominant_period_by(ddf, by, value="close", order=None, sharpen=False, no_estimate=0.0,
                       missing="raise", partitioned=False):
    """ostrivane.dominant_period_by on a Dask DataFrame.

    A key's rows may lie in any partitions: they are shuffled by key once,
    so that each key is in one task, put in order there and estimated; only
    the estimates go back to the partitions the rows came from. A frame already partitioned by its key is not
    shuffled at all: when by names the index and its divisions are known
    (set_index on the key), or when partitioned=True promises that every
    key's rows lie in one partition (the promise is checked: a key found in
    two partitions is refused when computed). by and order name columns or
    the index. Returns a lazy float32 Series named "dominant_period" with
    ddf's partitions, divisions and index, each row holding its own key's
    estimate. Errors (a missing column, a column that does not hold
    numbers) are raised here when ddf's dtypes show them, the rest (a NaN,
    naming the key and the row label; what a column of Python objects
    holds) when computed.
    """
    if not isinstance(ddf, dd.DataFrame):
        raise TypeError(f"ddf must be a dask DataFrame, not a {type(ddf).__name__}")
    flag = sharpen_flag(sharpen)
    fill = no_estimate_value(no_estimate)
    missing_rule(missing)
    if not isinstance(partitioned, bool):
        raise TypeError(f"partitioned must be True or False, not {partitioned!r}")
    names = list(by) if isinstance(by, list) else [by]
    if any(isinstance(key, (pd.Series, dd.Series)) for key in names + [order]):
        raise TypeError("on a Dask DataFrame, by and order name columns or the index; "
                        "assign a Series key as a column first")
    # The empty frame that stands for ddf: every check that needs no data.
    _frames.dominant_period_by(ddf._meta, by, value, order, flag, fill, workers=1, missing=missing)
    meta = _dask_by.result_meta(ddf._meta.index)
    arguments = (by, value, order, flag, fill, missing)

    if not isinstance(by, list) and by not in ddf.columns and by == ddf.index.name and ddf.known_divisions:
        # Keyed by an index with known divisions, every key's rows lie in one
        # partition already: each partition is estimated where it is.
        return ddf.map_partitions(_dask_by.estimate_in_place, *arguments, meta=meta)
    if partitioned:
        # Each partition's distinct keys, gathered in one small task that
        # every result waits for: a key split between partitions would
        # otherwise be estimated as two series, silently.
        sets = ddf.map_partitions(_dask_by.key_sets, names, meta={f"k{i}": object for i in range(len(names))})
        checked = dask.delayed(_dask_by.check_whole, pure=True)(*sets.to_delayed())
        return ddf.map_partitions(_dask_by.estimate_in_place, *arguments, checked, meta=meta)

    # A name that no column has is the index's, as in pandas.
    levels = [name for name in dict.fromkeys(names + ([] if order is None else [order]))
              if name not in ddf.columns]
    count = ddf.npartitions
    # Every partition's distinct keys, one small task each, give the table's
    # keys as categories: the keys travel as small integers numbered alike
    # everywhere, whatever they were (Python strings cost the most to hash,
    # move and number). A table in time order (the most common) need not
    # send its order column: the same look tells each key's first and last
    # order value in each partition.
    surveys = [dask.delayed(_dask_by.survey, pure=True)(part, names, order) for part in ddf.to_delayed()]
    dtypes = [(ddf._meta[name] if name in ddf._meta.columns
               else ddf._meta.index.get_level_values(name)).dtype for name in names]
    categories = dask.delayed(_dask_by.key_categories, pure=True)(dtypes, *surveys)
    ordered = False if order is None else dask.delayed(_dask_by.in_row_order, pure=True)(*surveys)
    cut = dask.delayed(_dask_by.split, nout=count + 1, pure=True)
    sent = [cut(part, names, value, order, levels, categories, ordered, missing_rule(missing), count)
            for part in ddf.to_delayed()]
    estimate = dask.delayed(_dask_by.estimate, nout=count, pure=True)
    estimated = [estimate(*arguments, ordered, *(pieces[destination] for pieces in sent))
                 for destination in range(count)]
    attach = dask.delayed(_dask_by.attach, pure=True)
    results = [attach(index, sent[number][count], *(pieces[number] for pieces in estimated))
               for number, index in enumerate(ddf.index.to_delayed())]
    return dd.from_delayed(results, meta=meta, divisions=ddf.divisions, verify_meta=False)


def dominant_period(series, sharpen=False, no_estimate=0.0, missing="raise"):
    """ostrivane.dominant_period on one long Dask Series, in partition order.

    Every partition is estimated at once, each from a state warmed up on
    the samples just before it; a chain of small tasks then hands the true
    state (1,164 saved bytes) from partition to partition and checks that
    each started from it, estimating again, from the true state, any that
    did not. The results are those of the whole series in one call,
    whatever the partitioning. Returns a lazy float32 Series named
    "dominant_period" with the series' partitions and index; a NaN (with
    missing="raise") or an infinity is refused when computed, numbered by
    its position in the whole series.
    """
    if not isinstance(series, dd.Series):
        raise TypeError(f"series must be a dask Series, not a {type(series).__name__}")
    flag = sharpen_flag(sharpen)
    fill = no_estimate_value(no_estimate)
    missing_rule(missing)
    convert(series._meta, "series")  # its dtype, before any work
    return dd.from_delayed(partition_results(series, flag, fill, missing),
                           meta=_dask_by.result_meta(series._meta.index),
                           divisions=series.divisions, verify_meta=False)
