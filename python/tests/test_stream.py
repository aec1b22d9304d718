"""Estimator: every split of a series gives dominant_period's bits."""

import copy
import math
import io
import pickle
import sys
from pathlib import Path

import numpy as np
import pandas as pd
import pytest

import ostrivane
from helpers import random_walk

MASK = 2**64 - 1
# The kernels work on blocks of this many samples (src/estimator/estimator.h).
BLOCK = 48


def splitmix_words(seed, length):
    """tests/series.h's generator (splitmix64): the same 64-bit words."""
    state, out = seed, []
    for _ in range(length):
        state = (state + 0x9E3779B97F4A7C15) & MASK
        z = state
        z = ((z ^ (z >> 30)) * 0xBF58476D1CE4E5B9) & MASK
        z = ((z ^ (z >> 27)) * 0x94D049BB133111EB) & MASK
        out.append(z ^ (z >> 31))
    return out


def walk(seed, length, start=100.0, step=1.0):
    """series::RandomWalk: a double level, each step uniform in [-step, step)."""
    levels, level = [], start
    for z in splitmix_words(seed, length):
        level += step * (((z >> 11) - (1 << 52)) / (1 << 52))
        levels.append(level)
    return np.array(levels).astype(np.float32)


def random_bits(seed, length):
    words = [z >> 32 for z in splitmix_words(seed, length)]
    patterns = np.array(words, dtype=np.uint32).view(np.float32)
    # The Estimator refuses non-finite samples; keep the extremes and subnormals.
    return np.where(np.isfinite(patterns), patterns, np.float32(0))


def battery():
    """The finite series of the C++ test battery (tests/series.h), by name."""
    series = {f"walk {s}": walk(s, 600, 100.0, 0.05 * s) for s in range(1, 13)}
    series["walk 1e6"] = walk(99, 3000, 1e6, 1000.0)
    series["walk 1e-30"] = walk(98, 800, 0.0, 1e-30)
    series["walk 3e38"] = walk(97, 800, 3e38, 1e36)
    for period in (8.0, 10.0, 13.5, 20.0, 31.0, 40.0, 48.0, 60.0):
        i = np.arange(500) + period / 7.0
        series[f"sinusoid {period}"] = (100 + 5 * np.sin(2 * np.pi * i / period)).astype(np.float32)
    series["step"] = np.r_[np.full(150, 42.0), np.full(150, 43.0)].astype(np.float32)
    series["zeros"] = np.zeros(200, dtype=np.float32)
    series["subnormal walk"] = walk(7, 400, 0.0, 1e-42)
    for s in range(20, 24):
        series[f"random bits {s}"] = random_bits(s, 200)
    assert all(np.isfinite(x).all() for x in series.values())
    return series


BATTERY = battery()
WALKS = {f"random walk {n}": (100 + np.cumsum(np.random.default_rng(n).standard_normal(n)))
         for n in (1, 47, 97, 2500)}
SERIES = {**BATTERY, **WALKS}


def bits(values):
    return np.asarray(values, dtype=np.float32).view(np.uint32)


def streamed(x, sharpen, rng):
    """Results of x fed through a random plan of updates, chunks of every
    awkward size, copies (both copies continued) and byte round trips."""
    estimator = ostrivane.Estimator(sharpen=sharpen)
    expected = ostrivane.dominant_period(x, sharpen=sharpen)
    out, i = [], 0
    while i < len(x):
        step = rng.choice(["update", "extend", "copy", "bytes"], p=[0.4, 0.4, 0.1, 0.1])
        if step == "update":
            # Python floats and numpy scalars alike.
            out.append(estimator.update(float(x[i]) if i % 2 else x[i]))
            i += 1
        elif step == "extend":
            size = rng.choice([0, 1, 2, BLOCK - 1, BLOCK, BLOCK + 1, rng.integers(3, 300)])
            out.extend(estimator.extend(x[i:i + size]))
            i = min(len(x), i + size)
        elif step == "copy":
            twin = estimator.copy()
            # The original finishes the series on its own; the copy goes on.
            assert bits(estimator.extend(x[i:])).tolist() == bits(expected[i:]).tolist()
            estimator = twin
        else:
            estimator = ostrivane.Estimator.from_bytes(estimator.to_bytes())
        assert estimator.count == i
    return out, expected


@pytest.mark.parametrize("sharpen", [False, True], ids=["plain", "sharpen"])
@pytest.mark.parametrize("name", list(SERIES))
def test_every_split_gives_the_batch_bits(name, sharpen):
    rng = np.random.default_rng([len(name), sharpen, *name.encode()])
    out, expected = streamed(SERIES[name], sharpen, rng)
    assert bits(out).tolist() == bits(expected).tolist()


@pytest.mark.parametrize("sharpen", [False, True], ids=["plain", "sharpen"])
def test_peek_is_the_next_update_and_changes_nothing(sharpen):
    x = BATTERY["walk 4"]
    expected = ostrivane.dominant_period(x, sharpen=sharpen)
    estimator = ostrivane.Estimator(sharpen=sharpen)
    for i, value in enumerate(x):
        before = estimator.to_bytes()
        estimator.peek(value + 3.5)  # a bar still forming, then revised
        peeked = estimator.peek(value)
        assert estimator.to_bytes() == before and estimator.count == i
        result = estimator.update(value)
        assert bits([peeked, result]).tolist() == bits([expected[i]] * 2).tolist()


def test_update_converts_every_sample_type_as_dominant_period_does():
    # Doubles that float32 cannot hold, whole numbers beyond 2^24, numpy
    # scalars and doubles just past the float32 maximum that round to it.
    doubles = 1000.0 + np.cumsum(np.random.default_rng(3).standard_normal(300)) / 3.0
    integers = random_walk(300).astype(np.int64) * 1_000_003
    largest = float(np.finfo(np.float32).max)
    extremes = [largest, np.nextafter(largest, math.inf), -largest * (1 + 2**-25), 0.5, 7]
    cases = [
        (doubles, list(doubles)),
        (doubles, list(doubles.astype(np.float32))),
        (integers, list(integers)),
        (integers, [int(v) for v in integers]),
        (random_walk(300), [int(v) for v in random_walk(300)]),
        (np.array(extremes * 20), extremes * 20),
        # numpy's own scalars, as iterating its arrays gives them.
        (doubles.astype(np.float16), list(doubles.astype(np.float16))),
        (random_walk(300).astype(np.uint8), list(random_walk(300).astype(np.uint8))),
        (-random_walk(300).astype(np.int16), list(-random_walk(300).astype(np.int16))),
        (random_walk(300) * 2**20, list(random_walk(300).astype(np.uint64) * np.uint64(2**20))),
        (np.array([2**24 + 1, -2**24 - 1] * 50), list(np.array([2**24 + 1, -2**24 - 1] * 50))),
        (np.array([np.longdouble(1) / 3] * 100), [np.longdouble(1) / 3] * 100),
    ]
    for batch, samples in cases:
        estimator = ostrivane.Estimator()
        got = [estimator.update(v) for v in samples]
        assert bits(got).tolist() == bits(ostrivane.dominant_period(batch)).tolist()


@pytest.mark.parametrize("no_estimate", [np.nan, -1, 0.1, -0.0])
def test_no_estimate_marks_the_same_samples_in_every_call(no_estimate):
    x = random_walk(100)
    expected = ostrivane.dominant_period(x, no_estimate=no_estimate)
    estimator = ostrivane.Estimator(no_estimate=no_estimate)
    peeked = estimator.peek(x[0])
    got = [estimator.update(v) for v in x[:5]] + list(estimator.extend(x[5:]))
    assert bits([peeked] + got).tolist() == bits(np.r_[expected[:1], expected]).tolist()


def test_extend_takes_more_samples_than_one_library_call_counts(monkeypatch):
    # 2^31 samples take minutes and 16 GB, so the library's limit is made
    # small here: extend must then cut a chunk into calls that fit it.
    from ostrivane import _stream

    x = random_walk(2500)
    counts = []
    functions = _stream._library()
    push_many = functions.push_many

    def counted(handle, samples, count, output):
        counts.append(count)
        push_many(handle, samples, count, output)

    monkeypatch.setattr(_stream, "MAX_SAMPLES", 1000)
    monkeypatch.setattr(functions, "push_many", counted)
    expected = ostrivane.dominant_period(x[:1000])
    estimator = ostrivane.Estimator()
    got = np.r_[estimator.extend(x), estimator.extend(x[:0])]
    assert counts == [1000, 1000, 500] and estimator.count == 2500
    monkeypatch.undo()
    assert bits(got).tolist() == bits(ostrivane.dominant_period(x)).tolist()
    assert bits(got[:1000]).tolist() == bits(expected).tolist()


def test_a_series_chunk_gives_a_series_with_its_index():
    x = random_walk(120)
    index = pd.date_range("2020-01-01", periods=120, freq="D")
    estimator = ostrivane.Estimator(no_estimate=np.nan)
    first = estimator.extend(pd.Series(x[:70], index=index[:70], name="close"))
    second = estimator.extend(pd.Series(x[70:], index=index[70:], dtype="Float64"))
    expected = ostrivane.dominant_period(pd.Series(x, index=index), no_estimate=np.nan)
    for part, span in ((first, slice(0, 70)), (second, slice(70, 120))):
        assert isinstance(part, pd.Series) and part.name == "dominant_period"
        pd.testing.assert_series_equal(part, expected[span])


@pytest.mark.parametrize(
    "chunk, error, message",
    [
        ([1.0, 2.0, math.nan], ValueError, "values: sample 2 is nan"),
        (np.r_[np.ones(60), np.inf, np.ones(5)], ValueError, "values: sample 60 is inf"),
        ([1.0, 1e39], ValueError, "sample 1 is 1e+39, beyond the range of float32"),
        (pd.Series([1.0, None, 2.0], index=["a", "b", "c"], dtype="Float64"), ValueError,
         "sample 1 (index 'b')"),
        (["1.0", "2.0"], TypeError, "must hold real numbers"),
        (np.ones((3, 2)), ValueError, "1-D series"),
        (5.0, ValueError, "not a single value"),
    ],
    ids=["nan at the end", "inf inside", "beyond float32", "Series NA", "strings", "2-D", "scalar"],
)
def test_a_refused_chunk_changes_nothing(chunk, error, message):
    estimator = ostrivane.Estimator()
    estimator.extend(random_walk(50))
    before = estimator.to_bytes()
    with pytest.raises(error) as caught:
        estimator.extend(chunk)
    assert message in str(caught.value)
    assert estimator.to_bytes() == before


@pytest.mark.parametrize(
    "value, error, message",
    [
        (math.nan, ValueError, "x: sample 50 is nan"),
        (np.float32(-np.inf), ValueError, "x: sample 50 is -inf"),
        (1e39, ValueError, "sample 50 is 1e+39, beyond the range of float32"),
        (True, TypeError, "booleans are not samples"),
        (None, TypeError, "must hold real numbers"),
        ("3.5", TypeError, "must hold real numbers"),
        ([1.0, 2.0], TypeError, "use extend"),
    ],
    ids=["nan", "-inf", "beyond float32", "bool", "None", "str", "list"],
)
def test_a_refused_sample_changes_nothing(value, error, message):
    estimator = ostrivane.Estimator()
    estimator.extend(random_walk(50))
    before = estimator.to_bytes()
    for call in (estimator.update, estimator.peek):
        with pytest.raises(error) as caught:
            call(value)
        assert message in str(caught.value)
    assert estimator.to_bytes() == before


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_pickle_and_copy_continue_exactly(protocol):
    x = random_walk(400)
    expected = ostrivane.dominant_period(x, sharpen=True, no_estimate=np.nan)
    estimator = ostrivane.Estimator(sharpen=True, no_estimate=np.nan)
    estimator.extend(x[:150])
    restored = pickle.loads(pickle.dumps(estimator, protocol=protocol))
    assert type(restored) is ostrivane.Estimator and math.isnan(restored.no_estimate)
    assert restored.sharpen is True and ostrivane.Estimator().sharpen is False
    assert repr(restored) == "Estimator(sharpen=True, count=150, no_estimate=nan)"
    for twin in (restored, copy.copy(estimator), copy.deepcopy(estimator), estimator):
        assert twin.count == 150 and twin.to_bytes() == estimator.to_bytes()
    # Each continues on its own; the original last, after the others moved on.
    for twin in (restored, copy.copy(estimator), estimator):
        assert bits(twin.extend(x[150:])).tolist() == bits(expected[150:]).tolist()


def classes_named(data):
    """The (module, name) pairs a pickle looks up, and what it loads."""
    named = []

    class Recording(pickle.Unpickler):
        def find_class(self, module, name):
            named.append((module, name))
            return super().find_class(module, name)

    return named, Recording(io.BytesIO(data)).load()


@pytest.mark.parametrize("protocol", range(pickle.HIGHEST_PROTOCOL + 1))
def test_a_pickle_names_the_public_module(protocol):
    # Not the private module the class is defined in, which may move.
    for made in (ostrivane.Estimator(no_estimate=-1.0), ostrivane.LibraryNotFoundError("not found")):
        named, loaded = classes_named(pickle.dumps(made, protocol=protocol))
        assert (ostrivane.__name__, type(made).__name__) in named
        assert not [module for module, _ in named if module.startswith("ostrivane.")], named
        assert type(loaded) is type(made) and repr(loaded) == repr(made)


def test_a_pickle_from_version_1_1_0_still_loads():
    # Made by 1.1.0, whose pickles name ostrivane._stream.Estimator: an
    # estimator with sharpen=True and no_estimate=nan, after 60 samples.
    data = (Path(__file__).parent / "data" / "estimator-1.1.0.pickle").read_bytes()
    assert b"ostrivane._stream" in data
    series = [100 + (i % 7) * 2 - (i % 3) for i in range(200)]
    estimator = pickle.loads(data)
    assert repr(estimator) == "Estimator(sharpen=True, count=60, no_estimate=nan)"
    expected = ostrivane.dominant_period(series, sharpen=True, no_estimate=np.nan)
    assert bits(estimator.extend(series[60:])).tolist() == bits(expected[60:]).tolist()


def saved_state():
    estimator = ostrivane.Estimator()
    estimator.extend(random_walk(200))
    return estimator.to_bytes()


@pytest.mark.parametrize(
    "damage, text",
    [
        (lambda b: b[:-1], "the saved state is cut short"),
        (lambda b: b + b"\0", "the saved state is followed by extra bytes"),
        (lambda b: b"X" + b[1:], "not a saved estimator state (wrong magic number)"),
        (lambda b: b[:600] + bytes([b[600] ^ 1]) + b[601:], "damaged (checksum mismatch)"),
        (lambda b: b"", "the saved state is cut short"),
    ],
    ids=["truncated", "extended", "magic", "one bit", "empty"],
)
def test_corrupt_bytes_are_refused_with_the_library_text(damage, text):
    with pytest.raises(ValueError, match="cannot load the estimator state: ") as caught:
        ostrivane.Estimator.from_bytes(damage(saved_state()))
    assert text in str(caught.value)


def test_from_bytes_takes_bytes_like_objects_only():
    data = saved_state()
    for form in (bytearray(data), memoryview(data), np.frombuffer(data, dtype=np.uint8)):
        assert ostrivane.Estimator.from_bytes(form).to_bytes() == data
    for wrong in (data.hex(), len(data), None):
        with pytest.raises(TypeError, match="data must be bytes"):
            ostrivane.Estimator.from_bytes(wrong)


def test_failed_allocations_raise_memory_error(monkeypatch):
    from ostrivane import _stream

    estimator = ostrivane.Estimator()
    functions = _stream._library()
    # What the library returns when its allocation fails.
    monkeypatch.setattr(functions, "new", lambda sharpen: None)
    monkeypatch.setattr(functions, "copy", lambda handle: None)

    def load(buffer, size, error):
        error._obj.value = 1
        return None

    monkeypatch.setattr(functions, "load", load)
    for make in (ostrivane.Estimator, estimator.copy,
                 lambda: ostrivane.Estimator.from_bytes(estimator.to_bytes())):
        with pytest.raises(MemoryError):
            make()


@pytest.mark.skipif(not sys.platform.startswith("linux"), reason="reads /proc/self/statm")
def test_handles_are_freed_with_their_objects():
    def resident_bytes():
        with open("/proc/self/statm") as statm:
            return int(statm.read().split()[1]) * 4096

    data = saved_state()
    start = resident_bytes()
    for _ in range(3000):  # about 120 KiB of library memory per round if kept
        estimator = ostrivane.Estimator()
        estimator.update(1.0)
        estimator.copy().update(2.0)
        ostrivane.Estimator.from_bytes(data).update(3.0)
    assert resident_bytes() - start < 100 * 2**20
