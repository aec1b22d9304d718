"""Tables of many series: wide frames, long frames by key, and missing="skip"."""

import decimal

import numpy as np
import pandas as pd
import pytest

import ostrivane
from helpers import long_table, random_walk, run_python, same_bits, source_env


def skipped_by_hand(values, sharpen=False):
    """missing="skip" spelt out: the estimate of the valid samples alone,
    each missing row left without one (NaN)."""
    values = pd.Series(values, dtype=np.float64)
    out = np.full(len(values), np.nan, dtype=np.float32)
    valid = values.notna().to_numpy()
    out[valid] = ostrivane.dominant_period(values[valid].to_numpy(), sharpen=sharpen,
                                           no_estimate=np.nan)
    return out


WALK = random_walk(400).astype(np.float64)


def objects(values, gap):
    """values as Python floats, gap where one is NaN."""
    return [gap if np.isnan(v) else float(v) for v in values]


def with_gaps(values, leading, every):
    values = np.array(values, dtype=np.float64)
    values[:leading] = np.nan
    values[leading + 5::every] = np.nan
    return values


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda v: v.tolist(), id="list"),
        pytest.param(lambda v: pd.Series(v, index=np.arange(len(v)) * 3), id="Series"),
        pytest.param(lambda v: pd.Series(v, dtype="Float64"), id="nullable Float64"),
        pytest.param(lambda v: np.ma.masked_array(np.nan_to_num(v, nan=1e30), mask=np.isnan(v)),
                     id="masked array"),
        # What a database read gives: Python objects, None where a cell is empty.
        pytest.param(lambda v: pd.Series(objects(v, None), dtype=object), id="object Series, None"),
        pytest.param(lambda v: pd.Series(objects(v, pd.NA), dtype=object), id="object Series, NA"),
        pytest.param(lambda v: objects(v, None), id="list, None"),
        pytest.param(lambda v: pd.Series([None if np.isnan(e) else decimal.Decimal(int(e)) for e in v],
                                         dtype=object), id="Decimals, None"),
    ],
)
@pytest.mark.parametrize("sharpen", [False, True])
def test_skip_estimates_the_valid_samples_alone(make, sharpen):
    values = with_gaps(WALK, leading=30, every=17)
    x = make(values)
    got = ostrivane.dominant_period(x, sharpen=sharpen, no_estimate=np.nan, missing="skip")
    same_bits(got, skipped_by_hand(values, sharpen))
    if isinstance(x, pd.Series):
        assert got.index.equals(x.index)


def test_skip_without_missing_values_is_the_plain_call_and_raise_is_the_default():
    same_bits(ostrivane.dominant_period(WALK, missing="skip"), ostrivane.dominant_period(WALK))
    with pytest.raises(ValueError, match="sample 0 is nan"):
        ostrivane.dominant_period(with_gaps(WALK, 30, 17))


@pytest.mark.parametrize(
    "x, fragment",
    [
        ([1.0, np.nan, np.inf, 2.0], "sample 2 is inf"),
        (pd.Series([np.nan, -np.inf], index=["a", "b"]), "sample 1 (index 'b') is -inf"),
        ([np.nan, 1e39], "sample 1 is 1e+39, beyond the range of float32"),
    ],
)
def test_skip_still_refuses_infinities(x, fragment):
    with pytest.raises(ValueError) as caught:
        ostrivane.dominant_period(x, missing="skip")
    assert fragment in str(caught.value)


def plotted_periods(x, **options):
    line = ostrivane.plot(x, **options).axes[1].get_lines()[0]
    return np.asarray(line.get_ydata(), dtype=np.float32)


def one_at_a_time(x, **options):
    estimator = ostrivane.Estimator(no_estimate=options.pop("no_estimate"))
    periods = [estimator.update(v, **options) for v in x]
    # A skipped sample is not taken in.
    assert estimator.count == np.count_nonzero(~np.isnan(np.asarray(x, dtype=float)))
    return periods


def peeked(x, **options):
    estimator = ostrivane.Estimator(no_estimate=options.pop("no_estimate"))
    periods = []
    for v in x:
        periods.append(estimator.peek(v, **options))
        estimator.update(v, **options)
    return periods


# Every call that estimates a series, as f(x, missing=..., no_estimate=...).
CALLS = {
    "dominant_period": ostrivane.dominant_period,
    "many": lambda x, **options: ostrivane.dominant_period_many([x, x], **options)[1],
    "extend": lambda x, **options: ostrivane.Estimator(
        no_estimate=options.pop("no_estimate")).extend(x, **options),
    "update": one_at_a_time,
    "peek": peeked,
    "plot": lambda x, **options: plotted_periods(x, missing=options["missing"]),
}


@pytest.mark.parametrize("call", list(CALLS))
def test_skip_means_the_same_in_every_call(call):
    values = with_gaps(WALK, leading=30, every=17)
    same_bits(CALLS[call](values.tolist(), missing="skip", no_estimate=np.nan),
              skipped_by_hand(values))
    with pytest.raises(ValueError, match="sample 0 is nan"):
        CALLS[call](values.tolist(), missing="raise", no_estimate=np.nan)
    with pytest.raises(ValueError, match="missing must be"):
        CALLS[call](values.tolist(), missing="drop", no_estimate=np.nan)


@pytest.mark.parametrize("missing", ["Skip", None, True, "drop"])
def test_an_unknown_missing_rule_is_refused(missing):
    with pytest.raises(ValueError, match="missing must be"):
        ostrivane.dominant_period([1.0, 2.0], missing=missing)


def wide_frame():
    """Twelve symbols that start on different days, some with gaps, one never
    traded, one with no gap at all."""
    index = pd.bdate_range("2019-01-01", periods=500, name="date")
    columns = {}
    for k in range(12):
        values = random_walk(500, seed=40 + k).astype(np.float64)
        columns[f"S{k}"] = with_gaps(values, leading=37 * k, every=11 + k) if k else values
    columns["S11"][:] = np.nan
    return pd.DataFrame(columns, index=index)


@pytest.mark.parametrize("sharpen", [False, True])
@pytest.mark.parametrize("workers", [None, 1, 4])
def test_a_wide_frame_is_each_column_on_its_own(sharpen, workers):
    frame = wide_frame()
    got = ostrivane.dominant_period(frame, sharpen=sharpen, no_estimate=np.nan, missing="skip",
                                    workers=workers)
    assert isinstance(got, pd.DataFrame)
    assert got.index.equals(frame.index) and got.columns.equals(frame.columns)
    assert (got.dtypes == np.float32).all()
    for name in frame:
        same_bits(got[name], skipped_by_hand(frame[name], sharpen))
    # Without gaps, raise gives each column's plain call.
    full = pd.DataFrame({"a": random_walk(500, seed=1), "b": random_walk(500, seed=2)})
    plain = ostrivane.dominant_period(full, sharpen=sharpen, workers=workers)
    for name in full:
        same_bits(plain[name], ostrivane.dominant_period(full[name], sharpen=sharpen))


def test_a_wide_frame_refuses_a_gap_under_raise_naming_the_column_and_row():
    frame = wide_frame()
    with pytest.raises(ValueError, match=r"column 'S1': sample 0 \(index Timestamp\('2019-01-01"):
        ostrivane.dominant_period(frame)


def test_wide_frames_with_repeated_names_and_no_rows_or_columns():
    frame = pd.DataFrame(np.stack([WALK, WALK[::-1]], axis=1), columns=["a", "a"])
    got = ostrivane.dominant_period(frame)
    same_bits(got.iloc[:, 1], ostrivane.dominant_period(WALK[::-1].copy()))
    for empty in (frame.iloc[:0], frame.iloc[:, :0]):
        result = ostrivane.dominant_period(empty)
        assert result.shape == empty.shape and result.columns.equals(empty.columns)


def loop_of_calls(frame, by, order, **options):
    """The plain loop: each group on its own, in order, through dominant_period."""
    expected = pd.Series(np.nan, index=frame.index, dtype=np.float32)
    for _, group in frame.groupby(by, sort=False, observed=True):
        if order is not None:
            group = group.sort_values(order, kind="stable")
        expected.loc[group.index] = ostrivane.dominant_period(group["close"], **options).to_numpy()
    return expected


@pytest.mark.parametrize("by", ["name", "category", "number", ["exchange", "symbol"]], ids=str)
@pytest.mark.parametrize("order", ["date", None])
@pytest.mark.parametrize("sharpen, missing", [(False, "raise"), (True, "skip")])
def test_by_key_gives_each_groups_own_call(by, order, sharpen, missing):
    frame = long_table(gaps=missing == "skip")
    options = dict(sharpen=sharpen, missing=missing, no_estimate=-1.0)
    got = ostrivane.dominant_period_by(frame, by, order=order, **options)
    assert got.name == "dominant_period" and got.dtype == np.float32
    assert got.index.equals(frame.index)
    same_bits(got, loop_of_calls(frame, by, order, **options))


def test_by_key_is_the_same_on_any_number_of_threads():
    frame = long_table(symbols=120)
    one = ostrivane.dominant_period_by(frame, "name", order="date", workers=1)
    for workers in (None, 3, 64):
        same_bits(ostrivane.dominant_period_by(frame, "name", order="date", workers=workers), one)


@pytest.mark.parametrize(
    "change, call, error, fragment",
    [
        (None, dict(by="ticker"), KeyError, "no column or index level 'ticker'"),
        (None, dict(by=["exchange", "ticker"]), KeyError, "no column or index level 'ticker'"),
        (None, dict(value="adj_close"), KeyError, "no column 'adj_close'"),
        (None, dict(order="time"), KeyError, "no column or index level 'time'"),
        (None, dict(by=np.array(["a"])), TypeError, "by must name a column or an index level, or be a Series"),
        (None, dict(by=[]), ValueError, "by names no column"),
        (None, dict(by="symbol", value="name"), TypeError, "column 'name' must hold real numbers"),
        (None, dict(missing="ignore"), ValueError, "missing must be"),
        (None, dict(by=["symbol", "close"]), ValueError, "column 'close' is both a key and the values"),
        ("nan", dict(), ValueError, "group 'X1:S004': sample 2 (index 'r"),
        ("nan", dict(by=["exchange", "symbol"]), ValueError, "group ('X1', 'S004'): sample 2"),
        ("inf", dict(missing="skip"), ValueError, "group 'X1:S004': sample 2 (index 'r"),
        ("no date", dict(), ValueError, "column 'date': row "),
    ],
)
def test_by_key_refusals_name_what_is_wrong(change, call, error, fragment):
    frame = long_table(symbols=20)
    rows = frame.index[frame["name"] == "X1:S004"]
    third = frame.loc[rows].sort_values("date", kind="stable").index[2]
    if change == "nan":
        frame.loc[third, "close"] = np.nan
    elif change == "inf":
        frame.loc[third, "close"] = np.inf
    elif change == "no date":
        frame.loc[third, "date"] = pd.NaT
    options = dict(by="name", order="date")
    options.update(call)
    with pytest.raises(error) as caught:
        ostrivane.dominant_period_by(frame, **options)
    assert fragment in str(caught.value)
    if change is not None:
        assert repr(third) in str(caught.value)


def stacked_table(symbols=40):
    """A long table as stack gives it: a (date, symbol) index over a close
    column, the symbols starting on different days and the rows shuffled."""
    index = pd.bdate_range("2019-01-01", periods=300, name="date")
    wide = pd.DataFrame({f"S{k:02d}": with_gaps(random_walk(300, seed=k), 7 * k, 1000)
                         for k in range(symbols)}, index=index)
    wide.columns.name = "symbol"
    frame = wide.stack().to_frame("close")
    frame["exchange"] = np.where(frame.index.get_level_values("symbol") < "S20", "X", "Y")
    return frame.sample(frac=1.0, random_state=3)


def with_columns(frame):
    return frame.reset_index()[["date", "symbol", "exchange", "close"]].set_index(frame.index)


@pytest.mark.parametrize(
    "by, order",
    [
        ("symbol", "date"),
        (["exchange", "symbol"], "date"),
        (lambda f: f.index.get_level_values("symbol").to_series(index=f.index), "date"),
        (lambda f: with_columns(f)["symbol"].sample(frac=1.0, random_state=1), "date"),
        (lambda f: [f["exchange"].rename(None), with_columns(f)["symbol"]],
         lambda f: with_columns(f)["date"]),
    ],
    ids=["index levels", "a column and a level", "a Series on the same index",
         "a Series on the same labels in another order", "Series only"],
)
def test_by_and_order_take_index_levels_and_series(by, order):
    frame = stacked_table()
    flat = with_columns(frame)
    expected = ostrivane.dominant_period_by(flat, ["symbol"], order="date", no_estimate=-1.0)
    by = by(frame) if callable(by) else by
    order = order(frame) if callable(order) else order
    got = ostrivane.dominant_period_by(frame, by, order=order, no_estimate=-1.0)
    assert got.index.equals(frame.index)
    same_bits(got, expected)
    # The (date, symbol) table's rows are each symbol's in date order.
    same_bits(got.xs("S05", level="symbol").sort_index(),
              ostrivane.dominant_period(frame.xs("S05", level="symbol")["close"].sort_index(),
                                        no_estimate=-1.0))


@pytest.mark.parametrize(
    "key, fragment",
    [
        (lambda f: f["exchange"].iloc[1:], "the by Series 'exchange' has no row labelled"),
        (lambda f: pd.concat([f["exchange"], f["exchange"].iloc[:1]]),
         "the by Series 'exchange' cannot be aligned with the frame: its index repeats labels"),
        (lambda f: "ticker", "no column or index level 'ticker' (its columns: 'close', 'exchange'; "
                             "its index levels: 'date', 'symbol')"),
    ],
    ids=["a label missing", "labels repeated", "no such level"],
)
def test_a_key_that_is_not_there_is_named_briefly(key, fragment):
    frame = stacked_table(symbols=3)
    with pytest.raises((ValueError, KeyError)) as caught:
        ostrivane.dominant_period_by(frame, key(frame), order="date")
    assert fragment in str(caught.value) and len(str(caught.value)) < 200


def test_a_column_comes_before_an_index_level_of_the_same_name():
    frame = long_table(symbols=30)
    indexed = frame.set_index(frame["date"].rename("name"))  # a level named like a column
    same_bits(ostrivane.dominant_period_by(indexed, "name", order="date"),
              ostrivane.dominant_period_by(frame, "name", order="date"))


def test_by_key_of_an_empty_frame_or_not_a_frame():
    frame = long_table(symbols=3).iloc[:0]
    got = ostrivane.dominant_period_by(frame, "name", order="date")
    assert len(got) == 0 and got.dtype == np.float32 and got.name == "dominant_period"
    with pytest.raises(TypeError, match="DataFrame"):
        ostrivane.dominant_period_by(frame["close"], "name")


def test_a_missing_key_is_a_key_of_its_own():
    frame = pd.DataFrame({"symbol": ["a", None, "a", None] * 50, "close": np.tile(WALK[:4], 50)})
    got = ostrivane.dominant_period_by(frame, "symbol")
    same_bits(got[frame["symbol"].isna()], ostrivane.dominant_period(frame["close"][1::2]))


def test_by_key_on_rows_already_in_time_order():
    # The common layout, interleaved by date, needs no sort by the order column.
    frame = long_table(symbols=60).sort_values("date", kind="stable")
    same_bits(ostrivane.dominant_period_by(frame, "name", order="date"),
              loop_of_calls(frame, "name", "date"))


def test_the_package_works_without_importing_dask():
    done = run_python(["-c", "import sys, ostrivane\n"
                             "ostrivane.dominant_period_by(__import__('pandas').DataFrame("
                             "{'symbol': ['a'] * 9, 'close': range(9)}), 'symbol')\n"
                             "assert 'dask' not in sys.modules, 'dask imported'"], env=source_env())
    assert done.returncode == 0, done.stderr.decode()
