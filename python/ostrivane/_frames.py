"""Many series in one pandas table: a column per series (a wide table), or a
key column with the rows of many series interleaved (a long table)."""

import os
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from ._library import estimator
from ._stream import estimate_grouped
from ._samples import (
    check_finite,
    convert,
    estimate,
    finish,
    loaded_pandas,
    missing_rule,
    no_estimate_value,
    prepare,
    sharpen_flag,
    skipping_missing,
    worker_count,
)


def _estimate_into(samples, flag, skip, output):
    """One series' periods into output, by the missing rule."""
    if skip:
        skipping_missing(samples, lambda valid: estimate(valid, flag), output)
    else:
        estimate(samples, flag, output)


# Tasks per thread: enough to even out series of unequal lengths, few enough
# that a table of many short series does not pay a pool task for each.
_TASKS_PER_THREAD = 8


def _run_all(count, task, workers, offsets=None):
    """task(0) .. task(count - 1), on a pool of threads (workers None: one per
    processor, at most one per task). Each task writes its own part of a
    shared output, and the library call releases the GIL, so they really
    run at once. The pool runs runs of consecutive tasks, of about equal
    work: offsets[i] is the work before task i (offsets[count] the whole),
    equal work per task without it."""
    if count == 0:
        return
    estimator()  # load the library once, before the threads need it
    if workers is None:
        workers = min(count, os.cpu_count() or 1)
    if workers <= 1 or count == 1:
        for number in range(count):
            task(number)
        return
    runs = min(count, workers * _TASKS_PER_THREAD)
    if offsets is None:
        offsets = np.arange(count + 1)
    # The first task of each run: where its share of the whole work begins.
    cuts = np.unique(np.searchsorted(offsets, np.linspace(0, offsets[-1], runs + 1)))
    cuts[-1] = count

    def run(number):
        for each in range(cuts[number], cuts[number + 1]):
            task(each)

    with ThreadPoolExecutor(max_workers=min(workers, len(cuts) - 1), thread_name_prefix="ostrivane") as pool:
        for _ in pool.map(run, range(len(cuts) - 1)):
            pass  # map raises here what a task raised


def dominant_period_wide(frame, flag, fill, workers, missing):
    """dominant_period of every column of a DataFrame (the arguments already
    checked): a float32 DataFrame of the same shape, index and columns."""
    pd = loaded_pandas()
    skip = missing_rule(missing)
    # Every column is checked before any is estimated; by position, so that
    # repeated column names are columns too.
    prepared = [prepare(frame.iloc[:, j], f"column {name!r}", missing=missing)[0]
                for j, name in enumerate(frame.columns)]
    # Column-major, so that every column is one contiguous vector the library
    # writes directly; the DataFrame then holds the array without a copy.
    periods = np.empty(frame.shape, dtype=np.float32, order="F")
    _run_all(len(prepared),
             lambda j: _estimate_into(prepared[j], flag, skip, periods[:, j]), workers)
    finish(periods, None, fill)
    return pd.DataFrame(periods, index=frame.index, columns=frame.columns, copy=False)


def _listed_names(names):
    shown = ", ".join(repr(n) for n in names[:10])
    return shown + (", ..." if len(names) > 10 else "")


def _column(frame, name):
    """frame[name] as one Series; KeyError naming a column that is not there."""
    try:
        present = name in frame.columns
    except TypeError:  # an unhashable name
        present = False
    if not present:
        raise KeyError(f"the frame has no column {name!r} "
                       f"(its columns: {_listed_names(list(frame.columns))})")
    column = frame[name]
    if column.ndim != 1:
        raise ValueError(f"the frame has {column.shape[1]} columns named {name!r}")
    return column


def _key(frame, key, what):
    """A by or order entry as (Series on frame's index, how to name it): a
    column, else an index level of that name (the (date, symbol) index
    that stack gives), or a Series, aligned with frame by its labels as
    pandas' groupby aligns one. A column comes first, so that a frame
    indexed by a copy of a column (set_index("date", drop=False)) means what
    it did."""
    pd = loaded_pandas()
    if isinstance(key, pd.Series):
        label = f"the {what} Series" + ("" if key.name is None else f" {key.name!r}")
        if key.index.equals(frame.index):
            return key, label
        if not key.index.is_unique:
            raise ValueError(f"{label} cannot be aligned with the frame: its index repeats labels")
        absent = ~frame.index.isin(key.index)
        if absent.any():
            raise ValueError(f"{label} has no row labelled {frame.index[int(np.argmax(absent))]!r}")
        return key.reindex(frame.index), label
    try:
        in_columns = key in frame.columns
    except TypeError:  # unhashable: not a name
        raise TypeError(f"{what} must name a column or an index level, or be a Series, "
                        f"not a {type(key).__name__}") from None
    if in_columns:
        return _column(frame, key), f"column {key!r}"
    levels = [name for name in frame.index.names if name is not None]
    if key in levels:
        if levels.count(key) > 1:
            raise ValueError(f"the frame has {levels.count(key)} index levels named {key!r}")
        return pd.Series(frame.index.get_level_values(key), index=frame.index), f"index level {key!r}"
    known = f"its columns: {_listed_names(list(frame.columns))}"
    if levels:
        known += f"; its index levels: {_listed_names(levels)}"
    raise KeyError(f"the frame has no column or index level {key!r} ({known})")


def _group_codes(key_columns):
    """A group number for every row; a missing key (NaN, None) is a key like
    any other."""
    pd = loaded_pandas()
    codes = None
    for column in key_columns:
        if isinstance(column.dtype, pd.CategoricalDtype):
            # A categorical column has its numbers already; unused
            # categories are groups without rows, which cost nothing.
            categorical = column.array  # a Categorical, for a Series or an index level alike
            part = np.asarray(categorical.codes, dtype=np.int64)
            uniques = categorical.categories
        else:
            part, uniques = pd.factorize(column)
        # Missing keys get a number of their own (cheaper than asking
        # factorize to keep them).
        part[part < 0] = len(uniques)
        if codes is None:
            codes = part
        else:
            # Below rows * keys, so within int64 for any table that fits.
            codes = pd.factorize(codes * (len(uniques) + 1) + part)[0]
    return codes.astype(np.int64, copy=False)


def _stable_order(keys):
    """The positions that sort keys (>= 0), equal keys in row order."""
    top = int(keys.max(initial=0))
    # numpy sorts 16-bit integers stably by radix, several times faster.
    if top < 2**15:
        keys = keys.astype(np.int16)
    return np.argsort(keys, kind="stable")


def _in_order_within_groups(keys, groups, group_count):
    """Whether each group's rows, in row order, have non-decreasing keys.
    The tables met most often answer it in one look at neighbouring rows:
    ordered by time (the keys never fall), or by group and time within it
    (each group one run of rows, never falling inside a run); any other
    layout takes pandas' grouped difference (a counting sort of the groups,
    no comparison sort)."""
    if len(keys) < 2:
        return True
    falls = keys[1:] < keys[:-1]
    if not falls.any():
        return True
    same = groups[1:] == groups[:-1]
    if (falls & same).any():
        return False  # two neighbouring rows of one group out of order
    if int(np.count_nonzero(~same)) == group_count - 1:
        return True  # each group is one run of rows
    pd = loaded_pandas()
    steps = pd.Series(keys).groupby(groups, sort=False).diff().to_numpy()
    return not (steps < 0).any()


def _order_keys(column, label, index):
    """Values that sort as the order column does: its own numbers or times
    when it holds them, else each row's rank (equal values, equal ranks).
    A row without a value has no place, so it is refused. label names the
    column in errors."""
    pd = loaded_pandas()
    dtype = column.dtype
    if isinstance(dtype, np.dtype) and dtype.kind in "iufmM":
        keys = column.to_numpy()
        missing = np.isnat(keys) if dtype.kind in "mM" else np.isnan(keys) if dtype.kind == "f" else None
        if dtype.kind in "mM":
            keys = keys.view(np.int64)
    else:
        try:
            keys, _ = pd.factorize(column, sort=True)
        except TypeError as error:
            raise TypeError(f"{label} cannot be sorted: {error}") from None
        missing = keys < 0
    if missing is not None and missing.any():
        row = index[int(np.argmax(missing))]
        raise ValueError(f"{label}: row {row!r} has no value, so its place "
                         "in its group's order is unknown")
    return keys


class _Picked:
    """values[positions[k]] for k, without gathering them: what check_finite
    looks up to word a refusal."""

    def __init__(self, values, positions):
        self.values, self.positions = values, positions

    def __getitem__(self, k):
        return self.values[self.positions[k]]


def _key_of(key_columns, row):
    """The key of the row at position row, as by names it: a value, or a
    tuple of values for a list of columns."""
    values = tuple(c.iloc[row] for c in key_columns)
    values = tuple(v.item() if isinstance(v, np.generic) else v for v in values)
    return values[0] if len(values) == 1 else values


def dominant_period_by(frame, by, value="close", order=None, sharpen=False, no_estimate=0.0,
                       workers=None, missing="raise"):
    """dominant_period of every group of rows of a long table.

    frame: a pandas DataFrame in which the rows of many series are
       interleaved, for example a symbol, a date and a close column.
    by: the column that names each row's series, or a list of columns. An
       index level may stand for a column (by name, when no column has it),
       and so may a Series, aligned with frame by its index.
    value: the column of samples.
    order: the column (or index level, or Series) that puts each group's
       rows in time order (sorted stably, so equal values keep their row
       order); None takes them in row order.
    sharpen, no_estimate, missing: as for dominant_period, per group.
    workers: the threads the groups share; None: one per processor.

    Returns a float32 Series named "dominant_period" with frame's index, each
    row holding its own group's estimate: the bits dominant_period gives for
    that group's values in that order. Every group is checked before any is
    estimated; ValueError names the group and the row label.
    """
    pd = loaded_pandas()
    if pd is None or not isinstance(frame, pd.DataFrame):
        raise TypeError(f"frame must be a pandas DataFrame, not a {type(frame).__name__}")
    flag = sharpen_flag(sharpen)
    fill = no_estimate_value(no_estimate)
    workers = worker_count(workers)
    skip = missing_rule(missing)
    names = list(by) if isinstance(by, list) else [by]
    if not names:
        raise ValueError("by names no column")
    resolved = [_key(frame, name, "by") for name in names]
    key_columns = [column for column, _ in resolved]
    values = _column(frame, value)
    if any(label == f"column {value!r}" for _, label in resolved):
        # Each group would hold one value repeated: estimates of nothing.
        # The command-line tool's --by refuses the same.
        raise ValueError(f"column {value!r} is both a key and the values; by names the "
                         "columns that tell the series apart")
    order_column, order_label = (None, None) if order is None else _key(frame, order, "order")

    samples, original, _, _ = convert(values, f"column {value!r}", skip=skip)
    groups = _group_codes(key_columns)
    group_count = int(groups.max(initial=-1)) + 1
    # Rows in row order are each group's time order unless the order column
    # says otherwise (a table is most often in time order): then, and only
    # then, the rows are sorted, by group and within it by the order
    # column, equal values in row order.
    rows = None
    if order_column is not None:
        keys = _order_keys(order_column, order_label, frame.index)
        if not _in_order_within_groups(keys, groups, group_count):
            rows = np.lexsort((keys, groups))
    # One look at the whole column; only a refusal needs the groups apart.
    if (np.isinf(samples).any() if skip else not np.isfinite(samples).all()):
        positions = rows if rows is not None else _stable_order(groups)
        group_of = groups[positions]
        bounds = np.concatenate(([0], np.flatnonzero(np.diff(group_of)) + 1, [len(positions)]))
        for start, end in zip(bounds[:-1], bounds[1:]):
            picked = positions[start:end]
            check_finite(samples[picked], _Picked(original, picked), _Picked(frame.index, picked),
                         f"group {_key_of(key_columns, picked[0])!r}", 0, skip)

    ordered = samples if rows is None else samples[rows]
    ordered_groups = (groups if rows is None else groups[rows]).astype(np.int32)
    periods = np.empty(len(samples), dtype=np.float32)
    threads = 0 if workers is None else workers
    if skip and np.isnan(ordered).any():
        # missing="skip": each group's series without its missing samples,
        # which get no estimate (0, as finish expects).
        valid = ~np.isnan(ordered)
        computed = np.zeros(len(ordered), dtype=np.float32)
        computed[valid] = estimate_grouped(np.ascontiguousarray(ordered[valid]),
                                           np.ascontiguousarray(ordered_groups[valid]), group_count, flag,
                                           threads)
    else:
        computed = estimate_grouped(np.ascontiguousarray(ordered), ordered_groups, group_count, flag, threads)
    if rows is None:
        periods = computed
    else:
        periods[rows] = computed
    return finish(periods, frame.index, fill)
