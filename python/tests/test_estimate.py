"""dominant_period and dominant_period_many: conversions, results, errors."""

import decimal
import fractions

import numpy as np
import pandas as pd
import pytest

import ostrivane
from helpers import random_walk, sinusoid

# The first eight results for 100 + 5 sin(2 pi i / 20), to three decimals.
SINUSOID_START = {
    False: [0, 0, 0, 28, 28.293, 29.469, 30.272, 31.229],
    True: [0, 0, 0, 28, 28.841, 31.844, 33.438, 34.563],
}


@pytest.mark.parametrize("sharpen", [False, True])
def test_known_start_of_a_sinusoid(sharpen):
    periods = ostrivane.dominant_period(sinusoid(), sharpen=sharpen)
    assert periods.dtype == np.float32 and periods.shape == (200,)
    np.testing.assert_allclose(periods[:8], SINUSOID_START[sharpen], atol=5e-4)
    # A 20-sample cycle is found once the spectrum has settled.
    assert np.all(np.abs(periods[100:] - 20) < 1.5)


WALK = random_walk()
EXPECTED_WALK = ostrivane.dominant_period(WALK.astype(np.float32))


def unaligned(values):
    """float32 samples at an odd address, as in a file mapped at an odd offset."""
    return np.frombuffer(b"\0" + values.astype(np.float32).tobytes(), np.float32, offset=1)


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda w: w.tolist(), id="list of int"),
        pytest.param(lambda w: tuple(float(v) for v in w), id="tuple of float"),
        pytest.param(lambda w: w.astype(np.uint8), id="uint8"),
        pytest.param(lambda w: w.astype(np.int16), id="int16"),
        pytest.param(lambda w: w.astype(np.int64), id="int64"),
        pytest.param(lambda w: w.astype(np.float16), id="float16"),
        pytest.param(lambda w: w.astype(np.float64), id="float64"),
        pytest.param(lambda w: np.repeat(w.astype(np.float32), 2)[::2], id="strided view"),
        pytest.param(lambda w: w.astype(">f4"), id="big-endian float32"),
        pytest.param(unaligned, id="unaligned float32"),
        pytest.param(lambda w: pd.Series(unaligned(w)), id="Series over unaligned float32"),
        pytest.param(lambda w: np.ma.masked_array(w, mask=False), id="masked array, none masked"),
        pytest.param(lambda w: pd.Series(w), id="Series int64"),
        pytest.param(lambda w: pd.Series(w, dtype="Float64"), id="Series nullable Float64"),
        pytest.param(lambda w: pd.Series(w, dtype="UInt16"), id="Series nullable UInt16"),
    ],
)
def test_every_real_input_type_gives_the_float32_results(make):
    periods = ostrivane.dominant_period(make(WALK))
    np.testing.assert_array_equal(np.asarray(periods), EXPECTED_WALK)
    assert np.asarray(periods).dtype == np.float32


def test_float64_samples_are_rounded_to_float32_once():
    # Values that float32 cannot hold exactly give the results of their
    # float32 roundings, not of some other conversion.
    x = 1000.0 + np.cumsum(np.random.default_rng(3).standard_normal(500)) / 3.0
    assert not np.array_equal(x, x.astype(np.float32))
    np.testing.assert_array_equal(
        ostrivane.dominant_period(x), ostrivane.dominant_period(x.astype(np.float32))
    )


def test_series_keeps_its_index_and_marks_warm_up_as_nan():
    index = pd.date_range("2001-01-01", periods=len(WALK), freq="B")[::-1]  # not sorted
    series = pd.Series(WALK, index=index, name="close")
    result = ostrivane.dominant_period(series, no_estimate=np.nan)
    assert isinstance(result, pd.Series)
    assert result.index.equals(index) and result.name == "dominant_period"
    warm_up = EXPECTED_WALK == 0
    assert warm_up[:3].all() and result[warm_up].isna().all()
    np.testing.assert_array_equal(result[~warm_up].to_numpy(), EXPECTED_WALK[~warm_up])


def test_no_estimate_value_replaces_only_the_warm_up():
    result = ostrivane.dominant_period(WALK, no_estimate=-1)
    np.testing.assert_array_equal(result, np.where(EXPECTED_WALK == 0, -1, EXPECTED_WALK))


@pytest.mark.parametrize("empty", [[], np.array([], dtype=np.float64), pd.Series([], dtype=float),
                                   pd.Series([], dtype=object), iter([])],
                         ids=["list", "array", "float Series", "object Series", "iterator"])
def test_empty_series_gives_empty_result(empty):
    result = ostrivane.dominant_period(empty)
    assert len(result) == 0 and np.asarray(result).dtype == np.float32


@pytest.mark.parametrize(
    "make",
    [
        pytest.param(lambda w: (v for v in w.tolist()), id="generator"),
        pytest.param(lambda w: map(float, w), id="map"),
        pytest.param(lambda w: iter(w.tolist()), id="iterator of a list"),
        pytest.param(lambda w: dict(enumerate(w.tolist())).values(), id="a dict's values"),
        pytest.param(lambda w: (decimal.Decimal(int(v)) for v in w), id="generator of Decimals"),
        pytest.param(lambda w: (np.float32(v) for v in w), id="generator of numpy scalars"),
    ],
)
def test_any_iterable_of_numbers_is_a_series(make):
    periods = ostrivane.dominant_period(make(WALK))
    np.testing.assert_array_equal(periods, EXPECTED_WALK)
    estimator = ostrivane.Estimator()
    np.testing.assert_array_equal(estimator.extend(make(WALK)), EXPECTED_WALK)
    for got in ostrivane.dominant_period_many(make(WALK) for _ in range(2)):
        np.testing.assert_array_equal(got, EXPECTED_WALK)


@pytest.mark.parametrize(
    "x, error, fragment",
    [
        (np.ones((10, 2)), ValueError, "shape (10, 2)"),
        ([[1.0, 2.0], [3.0, 4.0]], ValueError, "1-D"),
        ([[1.0, 2.0], [3.0]], ValueError, "1-D"),
        (5.0, ValueError, "single value"),
        ("12345", TypeError, "not a str"),
        ({1.0, 2.0}, TypeError, "in time order, not a set (set)"),
        ({"a": 1.0}, TypeError, "pass its values"),
        ((v for v in [1.0, "x"]), TypeError, "real numbers"),
        (["1", "2"], TypeError, "real numbers"),
        ([1.0, None, 3.0], TypeError, "Python objects"),
        (np.array([1 + 2j, 3j]), TypeError, "complex"),
        (np.array([True, False]), TypeError, "booleans"),
        (pd.Series(["a", "b"]), TypeError, "real numbers"),
        (pd.Series([True, False]), TypeError, "booleans"),
        (pd.DataFrame({"open": [1.0], "name": ["x"]}), TypeError, "column 'name' must hold real numbers"),
        (np.array(["2001-01-01"], dtype="datetime64[D]"), TypeError, "real numbers"),
        ([1.0, 2.0, float("nan"), 4.0], ValueError, "sample 2 is nan"),
        (np.array([1.0, -np.inf]), ValueError, "sample 1 is -inf"),
        (np.array([1.0, 1e39]), ValueError, "sample 1 is 1e+39, beyond the range of float32"),
        (pd.Series([1.0, -1e39]), ValueError, "sample 1 (index 1) is -1e+39, beyond"),
        # Integers beyond 64 bits are numbers numpy keeps as objects.
        ([1.0, 2**200], ValueError, "sample 1 is 1.6069380442589903e+60, beyond the range of float32"),
        ([1.0, 10**400], ValueError, "sample 1 is 1000000000000000000000000000000000000..., beyond"),
        # A Decimal too: float() makes it inf, which is no missing value.
        ([1.0, decimal.Decimal("-1e400")], ValueError, "sample 1 is Decimal('-1E+400'), beyond the range of float32"),
        (pd.Series([decimal.Decimal("1e400")], dtype=object), ValueError,
         "sample 0 is Decimal('1E+400'), beyond the range of float32"),
        (pd.Series([1.0, None], index=["a", "b"], dtype="Float64"), ValueError, "(index 'b')"),
        (np.ma.masked_values([1.0, 2.0, 1e30, 4.0], 1e30), ValueError,
         "sample 2 is masked, a missing value"),
        (np.ma.masked_array([1, 2, 3], mask=[True, False, False]), ValueError, "sample 0 is masked"),
    ],
    ids=lambda value: None if not isinstance(value, str) else value,
)
def test_unusable_input_is_refused_clearly(x, error, fragment):
    with pytest.raises(error) as caught:
        ostrivane.dominant_period(x)
    assert fragment in str(caught.value)


def test_exact_python_numbers_are_samples_too():
    # Fractions and Decimals come as Python objects; each is the float it
    # rounds to.
    walk = [100 + (i % 7) for i in range(60)]
    expected = ostrivane.dominant_period(np.array(walk, dtype=np.float64))
    for values in ([fractions.Fraction(v) for v in walk], [decimal.Decimal(v) for v in walk]):
        np.testing.assert_array_equal(ostrivane.dominant_period(values), expected)
        # So they are in a pandas column of objects (a database's decimals),
        # as are ints and floats mixed; None there is still refused.
        np.testing.assert_array_equal(ostrivane.dominant_period(pd.Series(values, dtype=object)), expected)
    mixed = pd.Series([int(v) if i % 2 else float(v) for i, v in enumerate(walk)], dtype=object)
    np.testing.assert_array_equal(ostrivane.dominant_period(mixed), expected)
    with pytest.raises(TypeError, match="Python objects"):
        ostrivane.dominant_period(pd.Series([1.0, None, 3.0], dtype=object))


def test_more_samples_than_the_library_can_count_is_refused_before_copying():
    # A broadcast view has 2**31 elements but no memory behind them; the
    # length must be refused before the 8 GB float32 copy would be made.
    huge = np.broadcast_to(np.float32(1.0), (2**31,))
    with pytest.raises(ValueError, match="2147483648 samples.*at most 2147483647"):
        ostrivane.dominant_period(huge)


@pytest.mark.parametrize(
    "keywords, error",
    [
        ({"sharpen": 2}, ValueError),
        ({"sharpen": "yes"}, TypeError),
        ({"sharpen": None}, TypeError),
        ({"no_estimate": "nan"}, TypeError),
        ({"no_estimate": None}, TypeError),
    ],
)
def test_bad_options_are_refused(keywords, error):
    with pytest.raises(error):
        ostrivane.dominant_period([1.0, 2.0, 3.0], **keywords)


BEYOND_FLOAT32 = [1e300, -3.5e38, 10**400, decimal.Decimal("1e400"), fractions.Fraction(10**400, 3)]


@pytest.mark.parametrize(
    "call",
    [
        lambda fill: ostrivane.dominant_period(WALK, no_estimate=fill),
        lambda fill: ostrivane.dominant_period_many([WALK], no_estimate=fill),
        lambda fill: ostrivane.dominant_period_by(pd.DataFrame({"k": 1, "close": WALK}), "k",
                                                  no_estimate=fill),
        lambda fill: ostrivane.Estimator(no_estimate=fill),
        lambda fill: ostrivane.Estimator.from_bytes(ostrivane.Estimator().to_bytes(), no_estimate=fill),
    ],
    ids=["dominant_period", "many", "by", "Estimator", "from_bytes"],
)
def test_no_estimate_beyond_float32_is_refused(call):
    # The results are float32: such a value would be an infinity there.
    for fill in BEYOND_FLOAT32:
        with pytest.raises(ValueError, match="no_estimate is .*, beyond the range of float32"):
            call(fill)
    largest = float(np.finfo(np.float32).max)
    for fill in (largest, -largest, np.inf, -np.inf):
        call(fill)  # float32 holds these


def test_sharpen_accepts_numpy_booleans_and_zero_or_one():
    x = sinusoid()
    plain, sharp = ostrivane.dominant_period(x), ostrivane.dominant_period(x, sharpen=True)
    assert not np.array_equal(plain, sharp)
    for value, expected in ((np.bool_(True), sharp), (1, sharp), (0, plain)):
        np.testing.assert_array_equal(ostrivane.dominant_period(x, sharpen=value), expected)


@pytest.mark.parametrize("workers", [None, 1, 3, 16])
def test_many_series_match_one_at_a_time_in_input_order(workers):
    inputs = [random_walk(length=200 + 37 * k, seed=k) for k in range(10)]
    inputs[3] = pd.Series(inputs[3], index=np.arange(len(inputs[3])) * 10)
    inputs[5] = inputs[5].tolist()
    expected = [ostrivane.dominant_period(x, sharpen=True) for x in inputs]
    results = ostrivane.dominant_period_many(iter(inputs), sharpen=True, workers=workers)
    assert len(results) == len(inputs)
    for got, want in zip(results, expected):
        assert type(got) is type(want)
        np.testing.assert_array_equal(np.asarray(got), np.asarray(want))
    assert results[3].index.equals(inputs[3].index)


def test_many_concurrent_calls_are_bit_identical():
    # Every thread has its own arrays and the library keeps no state, so
    # running 64 series on 8 threads changes no bit of any result.
    inputs = [random_walk(length=3000, seed=100 + k).astype(np.float32) for k in range(64)]
    serial = [ostrivane.dominant_period(x) for x in inputs]
    for got, want in zip(ostrivane.dominant_period_many(inputs, workers=8), serial):
        np.testing.assert_array_equal(got, want)


def test_many_refuses_a_bad_series_naming_it():
    with pytest.raises(TypeError, match="series 2 must hold real numbers"):
        ostrivane.dominant_period_many([[1.0, 2.0], [3.0], ["x"]])
    with pytest.raises(ValueError, match="series 1: sample 0 is nan"):
        ostrivane.dominant_period_many([[1.0], [float("nan")]])


@pytest.mark.parametrize(
    "call, error",
    [
        (lambda: ostrivane.dominant_period_many([[1.0]], workers=0), ValueError),
        (lambda: ostrivane.dominant_period_many([[1.0]], workers=2.5), TypeError),
        (lambda: ostrivane.dominant_period_many(pd.DataFrame({"a": [1.0]})), TypeError),
        (lambda: ostrivane.dominant_period_many(5), TypeError),
    ],
)
def test_many_refuses_bad_arguments(call, error):
    with pytest.raises(error):
        call()


def test_many_of_nothing_is_an_empty_list():
    assert ostrivane.dominant_period_many([]) == []


def test_contiguous_float32_input_is_not_copied():
    from ostrivane._samples import prepare

    samples = WALK.astype(np.float32)
    for x in (samples, pd.Series(samples)):
        assert np.shares_memory(prepare(x)[0], samples)


def test_a_long_series_on_several_threads_gives_the_same_bits():
    # Long enough for the library to cut it into chunks; a NaN-free walk
    # with a flat stretch across the middle, where chunk states disagree.
    x = random_walk(1_200_000).astype(np.float32)
    x[500_000:700_000] = x[500_000]
    one = ostrivane.dominant_period(x, sharpen=True, workers=1)
    for workers in (None, 2, 7):
        many = ostrivane.dominant_period(x, sharpen=True, workers=workers)
        assert many.view(np.uint32).tolist() == one.view(np.uint32).tolist(), workers


@pytest.mark.parametrize("workers, error", [(0, ValueError), (-1, ValueError), (2.5, TypeError), ("4", TypeError)])
def test_a_bad_worker_count_is_refused(workers, error):
    with pytest.raises(error, match="workers"):
        ostrivane.dominant_period([1.0, 2.0, 3.0], workers=workers)
