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

import inspect

import dask
import dask.dataframe as dd
import numpy as np
import pandas as pd

from . import _frames
from ._samples import (
    convert,
    finish,
    missing_rule,
    no_estimate_value,
    prepare,
    sharpen_flag,
    skipping_missing,
)
from ._stream import Estimator

__all__ = ["dominant_period", "dominant_period_by"]

# Where a row came from: its partition and its position there. They carry
# each row through the shuffle by key and back; the names are unlikely to
# meet a user's column.
_PARTITION = "__ostrivane_partition"
_ROW = "__ostrivane_row"
_NAME = "dominant_period"

# The task-based shuffle runs on any scheduler and on a cluster without a
# shared disk; the keyword that picks it was renamed in later dask versions.
_SHUFFLE_KEYWORD = ("shuffle_method" if "shuffle_method" in inspect.signature(dd.DataFrame.shuffle).parameters
                    else "shuffle")


def _result_meta(index):
    return pd.Series([], dtype=np.float32, name=_NAME, index=index[:0])


def _tag(part, columns, levels, partition_info=None):
    """The columns the estimate needs (the index as a column when a key or
    the order names it), and each row's origin."""
    tagged = part[columns].copy()
    for level in levels:
        tagged[level] = part.index.get_level_values(level)
    tagged[_PARTITION] = 0 if partition_info is None else partition_info["number"]
    tagged[_ROW] = np.arange(len(part), dtype=np.int64)
    return tagged


def _estimate_shuffled(part, by, value, order, flag, fill, missing):
    """Every key's rows are in this partition, in no particular order: back in
    the table's row order first, so that order ties (or no order) mean row
    order as in pandas; then the pandas function, on this task's thread."""
    origin = np.lexsort((part[_ROW].to_numpy(), part[_PARTITION].to_numpy()))
    part = part.iloc[origin]
    periods = _frames.dominant_period_by(part, by, value, order, flag, fill, workers=1, missing=missing)
    return pd.DataFrame({_PARTITION: part[_PARTITION].to_numpy(), _ROW: part[_ROW].to_numpy(),
                         _NAME: periods.to_numpy()})


def _estimate_in_place(part, by, value, order, flag, fill, missing):
    """The pandas function on a partition that holds every row of its keys."""
    return _frames.dominant_period_by(part, by, value, order, flag, fill, workers=1, missing=missing)


def _attach(part, results):
    """The results of this partition's rows, in its row order and on its index."""
    rows = results[_ROW].to_numpy()
    if len(rows) != len(part):
        raise RuntimeError(f"{len(rows)} results came back for a partition of {len(part)} rows")
    periods = results[_NAME].to_numpy()[np.argsort(rows, kind="stable")]
    return pd.Series(periods, index=part.index, name=_NAME)


def dominant_period_by(ddf, by, value="close", order=None, sharpen=False, no_estimate=0.0,
                       missing="raise"):
    """ostrivane.dominant_period_by on a Dask DataFrame.

    A key's rows may lie in any partitions: they are shuffled by key, so
    that each key is in one task, put in order there, estimated, and sent
    back to the rows they came from. When by names the index and its
    divisions are known (set_index on the key), every key is in one
    partition already, and nothing is shuffled. by and order name columns or the
    index. Returns a lazy float32 Series named "dominant_period" with ddf's
    partitions, divisions and index, each row holding its own key's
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
    names = list(by) if isinstance(by, list) else [by]
    if any(isinstance(key, (pd.Series, dd.Series)) for key in names + [order]):
        raise TypeError("on a Dask DataFrame, by and order name columns or the index; "
                        "assign a Series key as a column first")
    # The empty frame that stands for ddf: every check that needs no data.
    _frames.dominant_period_by(ddf._meta, by, value, order, flag, fill, workers=1, missing=missing)
    wanted = list(dict.fromkeys(names + [value] + ([] if order is None else [order])))
    # A name that no column has is the index's, as in pandas.
    columns = [name for name in wanted if name in ddf.columns]
    levels = [name for name in wanted if name not in ddf.columns]

    if not isinstance(by, list) and by not in ddf.columns and by == ddf.index.name and ddf.known_divisions:
        # Keyed by an index with known divisions, every key's rows lie in one
        # partition already: each partition is estimated where it is, with
        # no shuffle at all.
        return ddf.map_partitions(_estimate_in_place, by, value, order, flag, fill, missing,
                                  meta=_result_meta(ddf._meta.index))
    tagged = ddf.map_partitions(_tag, columns, levels)
    shuffled = tagged.shuffle(on=names, npartitions=ddf.npartitions, **{_SHUFFLE_KEYWORD: "tasks"})
    meta = pd.DataFrame({_PARTITION: pd.Series([], dtype=np.int64), _ROW: pd.Series([], dtype=np.int64),
                         _NAME: pd.Series([], dtype=np.float32)})
    estimated = shuffled.map_partitions(_estimate_shuffled, names if isinstance(by, list) else by,
                                        value, order, flag, fill, missing, meta=meta)
    # Partition i of the results holds exactly the rows of partition i: the
    # origin as an index with divisions 0, 1, .., n - 1 (the last inclusive).
    count = ddf.npartitions
    returned = estimated.set_index(_PARTITION, divisions=list(range(count)) + [count - 1],
                                   **{_SHUFFLE_KEYWORD: "tasks"})
    return ddf.map_partitions(_attach, returned, align_dataframes=False,
                              meta=_result_meta(ddf._meta.index))


def _continue(part, carried, flag, fill, missing):
    """One partition of a long series: it starts where the partition before it
    ended. carried is (saved state, rows so far), None for the first."""
    if carried is None:
        estimator, rows = Estimator(sharpen=flag), 0
    else:
        saved, rows = carried
        estimator = Estimator.from_bytes(saved)
    samples, _, _ = prepare(part, "series", first=rows, missing=missing)
    periods = (skipping_missing(samples, estimator.extend) if missing_rule(missing)
               else estimator.extend(samples))
    return finish(periods, part.index, fill), (estimator.to_bytes(), rows + len(part))


def dominant_period(series, sharpen=False, no_estimate=0.0, missing="raise"):
    """ostrivane.dominant_period on one long Dask Series, in partition order.

    Each partition continues from the estimator's state after the one
    before it: 1,164 saved bytes and a row count pass from task to task, so
    no task holds more than its own partition and the results are those of
    the whole series in one call. The partitions are therefore estimated
    one after the other (reading them still runs in parallel). Returns a
    lazy float32 Series named "dominant_period" with the series' partitions
    and index; a NaN (with missing="raise") or an infinity is refused when
    computed, numbered by its position in the whole series.
    """
    if not isinstance(series, dd.Series):
        raise TypeError(f"series must be a dask Series, not a {type(series).__name__}")
    flag = sharpen_flag(sharpen)
    fill = no_estimate_value(no_estimate)
    missing_rule(missing)
    convert(series._meta, "series")  # its dtype, before any work
    carried = None
    outputs = []
    for part in series.to_delayed():
        periods, carried = dask.delayed(_continue, nout=2, pure=True)(part, carried, flag, fill, missing)
        outputs.append(periods)
    return dd.from_delayed(outputs, meta=_result_meta(series._meta.index),
                           divisions=series.divisions, verify_meta=False)
