"""The tasks of dominant_period_by on Dask: a key's rows brought into one
partition by a single shuffle, estimated there, and the results sent
straight back to the partitions the rows came from.

Only the estimates travel back, each with its row's position: every
estimated partition cuts its results into one small piece per original
partition, and each original partition takes its pieces and puts every
result at its row. The rows themselves do not move a second time.
"""

import numpy as np
import pandas as pd

from . import _frames

# Where a row came from, as one integer: its partition in the high 32 bits,
# its position there in the low 32. The name is unlikely to meet a user's
# column.
ORIGIN = "__ostrivane_origin"
NAME = "dominant_period"
_ROW_BITS = 32
_ROWS_LIMIT = 1 << _ROW_BITS


def result_meta(index):
    return pd.Series([], dtype=np.float32, name=NAME, index=index[:0])


def tag(part, columns, levels, partition_info=None):
    """The columns the estimate needs (the index as a column when a key or
    the order names it), and each row's origin."""
    if len(part) >= _ROWS_LIMIT:
        raise ValueError(f"a partition of {len(part)} rows: at most {_ROWS_LIMIT - 1} are supported; "
                         "repartition the frame into more partitions")
    number = 0 if partition_info is None else partition_info["number"]
    tagged = part[columns].copy()
    for level in levels:
        tagged[level] = part.index.get_level_values(level)
    tagged[ORIGIN] = (np.int64(number) << _ROW_BITS) + np.arange(len(part), dtype=np.int64)
    return tagged


def estimate_shuffled(part, by, value, order, flag, fill, missing, partitions):
    """Every key's rows are in this partition, in no particular order: back
    in the table's row order first, so that order ties (or no order) mean
    row order as in pandas; then the pandas function, on this task's
    thread. Returns one (rows, periods) piece per original partition."""
    origin = part[ORIGIN].to_numpy()
    # Origins are distinct, so any sort puts them in the table's order.
    ordered = np.argsort(origin)
    part = part.iloc[ordered]
    origin = origin[ordered]
    periods = _frames.dominant_period_by(part, by, value, order, flag, fill,
                                         workers=1, missing=missing).to_numpy()
    source = origin >> _ROW_BITS
    rows = (origin & (_ROWS_LIMIT - 1)).astype(np.uint32)
    bounds = np.searchsorted(source, np.arange(partitions + 1))
    return tuple((rows[start:end], periods[start:end]) for start, end in zip(bounds[:-1], bounds[1:]))


def attach(index, *pieces):
    """The results of one original partition's rows, from the pieces every
    estimated partition sent it: each at its row, on the partition's index."""
    periods = np.empty(len(index), dtype=np.float32)
    filled = np.zeros(len(index), dtype=bool)
    for rows, values in pieces:
        periods[rows] = values
        filled[rows] = True
    if sum(len(rows) for rows, _ in pieces) != len(index) or not filled.all():
        raise RuntimeError(f"the results that came back do not cover the partition's {len(index)} rows")
    return pd.Series(periods, index=index, name=NAME)


def key_sets(part, names):
    """The distinct keys of one partition, a column each (k0, k1, ..)."""
    keys = pd.DataFrame({f"k{i}": (part[name] if name in part.columns
                                   else part.index.get_level_values(name)).to_numpy()
                         for i, name in enumerate(names)})
    return keys.drop_duplicates()


def check_whole(*sets):
    """Refuses a broken promise: a key whose rows lie in two partitions."""
    numbered = pd.concat([keys.assign(partition=number) for number, keys in enumerate(sets)],
                         ignore_index=True)
    columns = [c for c in numbered.columns if c != "partition"]
    split = numbered[numbered.duplicated(subset=columns, keep=False)]
    if len(split):
        held = split.groupby(columns, dropna=False, sort=False)["partition"].apply(list)
        key, partitions = held.index[0], held.iloc[0]
        raise ValueError(f"partitioned=True, but the rows of key {key!r} lie in partitions "
                         f"{', '.join(map(str, partitions))}; leave partitioned False to have "
                         "them shuffled by key")
    return True


def estimate_in_place(part, by, value, order, flag, fill, missing, checked=True):
    """The pandas function on a partition that holds every row of its keys."""
    return _frames.dominant_period_by(part, by, value, order, flag, fill, workers=1, missing=missing)
