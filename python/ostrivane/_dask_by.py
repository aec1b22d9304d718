"""The tasks of dominant_period_by on Dask: a key's rows brought into one
partition by a single shuffle, estimated there, and the results sent
straight back to the partitions the rows came from.

Each partition cuts its rows by destination (the key's number among the
table's keys) into one
piece per destination, in row order within each, and keeps for itself the
order in which it sent them. A destination joins its pieces in partition
order, which is the table's row order, so ties of the order column (or no
order) mean row order as in pandas; it estimates, and cuts the results
into one piece per partition they came from, in the order they came. Each
partition then puts its results back by the order it kept. Only the
columns the estimate reads go out, and only the estimates come back: no
row position travels either way, and no row moves twice.
"""

import numpy as np
import pandas as pd

from . import _frames

NAME = "dominant_period"


def result_meta(index):
    return pd.Series([], dtype=np.float32, name=NAME, index=index[:0])


def _key_column(part, name):
    return part[name] if name in part.columns else part.index.get_level_values(name)


def _distinct(part, names):
    """A number for each row's key (a missing key is one too), and the
    distinct keys in that numbering, a column each (k0, k1, ..)."""
    codes, columns = None, {}
    for position, name in enumerate(names):
        part_codes, uniques = pd.factorize(_key_column(part, name))
        uniques = np.asarray(uniques, dtype=object)
        missing = part_codes < 0
        if missing.any():
            part_codes[missing] = len(uniques)
            uniques = np.append(uniques, None)
        columns[f"k{position}"] = (uniques, part_codes)
        codes = part_codes if codes is None else codes * (len(uniques) + 1) + part_codes
    codes = codes.astype(np.int64, copy=False)
    if len(names) == 1:
        return codes, pd.DataFrame({"k0": columns["k0"][0]})
    # One number per distinct pair (or more) of keys, and each pair's
    # values from its first row.
    codes = pd.factorize(codes)[0].astype(np.int64, copy=False)
    first_rows = pd.Series(np.arange(len(codes))).groupby(codes, sort=True).first().to_numpy()
    return codes, pd.DataFrame({label: uniques[column_codes[first_rows]]
                                for label, (uniques, column_codes) in columns.items()})


def key_sets(part, names):
    """The distinct keys of one partition, a column each (k0, k1, ..)."""
    return _distinct(part, names)[1]


def survey(part, names, order):
    """The partition's distinct keys (columns k0, k1, ..), and, when every
    key's rows in it are in order already, the order values of its first
    and last rows (columns first and last). Order values are looked at only
    when they are numbers or times without a missing one: the rank of
    anything else is the whole column's to tell."""
    codes, keys = _distinct(part, names)
    if order is None:
        return keys
    column = _key_column(part, order)
    dtype = column.dtype
    if not isinstance(dtype, np.dtype) or dtype.kind not in "iufmM":
        return keys
    values = np.asarray(column)
    if dtype.kind in "mM":
        if np.isnat(values).any():
            return keys
        values = values.view(np.int64)
    elif dtype.kind == "f" and np.isnan(values).any():
        return keys
    if len(values) > 1 and (values[1:] < values[:-1]).any():
        # Not in order as a whole (rows grouped by key, say): in order
        # within each key?
        rows = np.argsort(codes, kind="stable")
        ranked, grouped = values[rows], codes[rows]
        if ((ranked[1:] < ranked[:-1]) & (grouped[1:] == grouped[:-1])).any():
            return keys
    # In order within each key, its first value is its least and its last
    # its greatest.
    bounds = pd.Series(values).groupby(codes, sort=True).agg(["min", "max"])
    return keys.assign(first=bounds["min"].to_numpy(), last=bounds["max"].to_numpy())


def in_row_order(*surveys):
    """Whether every key's rows, partition after partition, are in order:
    then the order column need not travel, and the rows need no sort."""
    if not all("first" in keys.columns for keys in surveys):
        return False
    joined = pd.concat(surveys, ignore_index=True)  # partition after partition
    if not len(joined):
        return True
    before = joined.groupby(list(joined.columns[:-2]), dropna=False, sort=False)["last"].shift()
    return bool((before.isna() | (before <= joined["first"])).all())


def _category_index(values, dtype):
    """values as categories of the key column's own type, so that a key
    matches its category exactly as pandas' factorize matches equal keys
    (0.0 and -0.0 are one key, as are NaNs of any payload: a missing one)."""
    if isinstance(dtype, pd.CategoricalDtype):
        dtype = dtype.categories.dtype
    if isinstance(dtype, np.dtype):
        return pd.Index(values, dtype=dtype if dtype.kind in "biufmM" else object)
    return pd.Index(pd.array(values, dtype=dtype))


def key_categories(dtypes, *surveys):
    """Each key column's distinct values in the whole table, from every
    partition's, as categories: with them the keys travel as small
    integers, numbered alike in every partition, cut without hashing a
    value and numbered by the estimate without hashing them again. A
    missing key stays missing (code -1)."""
    union = pd.concat([keys.filter(regex=r"^k\d+$") for keys in surveys], ignore_index=True)
    categories = []
    for column, dtype in zip(union.columns, dtypes):
        values = union[column]
        values = values[~values.isna()].to_numpy()
        categories.append(_category_index(pd.unique(values), dtype).unique())
    return categories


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


def _usable(column, skip):
    """Whether no value of the column can be refused: then no row's label is
    needed to word a refusal. Only plain numbers and times are looked at."""
    dtype = column.dtype
    if not isinstance(dtype, np.dtype) or dtype.kind not in "iufmM":
        return False
    values = column.to_numpy()
    if dtype.kind in "mM":
        return not np.isnat(values).any()
    if dtype.kind == "f":
        return bool(np.isfinite(values).all() or (skip and not np.isinf(values).any()))
    return True


def _destinations(data, keys, categories, destinations):
    """Each row's destination, from its key alone: the keys are numbered
    alike in every partition (the table's categories), so the same key goes
    to the same place from every partition."""
    combined = np.zeros(len(data[keys[0]]), dtype=np.uint64)
    for position, name in enumerate(keys):
        # A missing key (-1) is a key like any other; uint64 wraps alike
        # everywhere.
        combined = (combined * np.uint64(len(categories[position]) + 1)
                    + (data[name].codes.astype(np.int64) + 1).astype(np.uint64))
    kind = np.int16 if destinations <= np.iinfo(np.int16).max else np.int64
    # Small integers sort stably by radix, several times faster.
    return (combined % np.uint64(destinations)).astype(kind)


def _taken(column, rows):
    values = column.array if isinstance(column, (pd.Series, pd.Index)) else column
    return values.take(rows)


def split(part, keys, value, order, levels, categories, ordered, skip, destinations):
    """The rows of one partition cut into a piece for each destination, and
    the order they were sent in (the positions of the rows, piece after
    piece). keys: the key names, each key sent as one of the table's
    categories; levels: the names the index gives; ordered: whether the
    rows are in order already, so that the order column stays here."""
    if ordered:
        order = None
    names = list(dict.fromkeys(keys + [value] + ([] if order is None else [order])))
    data = {name: part.index.get_level_values(name) if name in levels else part[name] for name in names}
    for position, name in enumerate(keys):
        data[name] = pd.Categorical(data[name], categories=categories[position])
    destination = _destinations(data, keys, categories, destinations)
    routing = np.argsort(destination, kind="stable")
    # The labels travel only where a refusal may have to name a row.
    labelled = not (_usable(part[value], skip) and (order is None or _usable(pd.Series(data[order]), skip)))
    index = part.index.take(routing) if labelled else pd.RangeIndex(len(routing))
    sent = pd.DataFrame({name: _taken(column, routing) for name, column in data.items()}, index=index,
                        copy=False)
    bounds = np.concatenate(([0], np.cumsum(np.bincount(destination, minlength=destinations))))
    pieces = tuple(sent.iloc[start:end] for start, end in zip(bounds[:-1], bounds[1:]))
    return pieces + (routing,)


def estimate(by, value, order, flag, fill, missing, ordered, *pieces):
    """One destination: its pieces, one from each partition in partition
    order, are every row of its keys in the table's order (and in the order
    column's, when ordered). Returns the results cut back into those
    pieces."""
    if ordered:
        order = None
    joined = pd.concat(pieces)
    periods = _frames.dominant_period_by(joined, by, value, order, flag, fill, workers=1,
                                         missing=missing).to_numpy()
    bounds = np.concatenate(([0], np.cumsum([len(piece) for piece in pieces])))
    return tuple(periods[start:end] for start, end in zip(bounds[:-1], bounds[1:]))


def attach(index, routing, *results):
    """One partition's results, one piece from each destination in the
    order it sent them there, each put back at its row."""
    returned = np.concatenate(results) if results else np.empty(0, dtype=np.float32)
    if returned.shape[0] != len(index) or routing.shape[0] != len(index):
        raise RuntimeError(f"{returned.shape[0]} results came back for a partition of {len(index)} rows")
    periods = np.empty(len(index), dtype=np.float32)
    periods[routing] = returned
    return pd.Series(periods, index=index, name=NAME)
