"""The resumable estimator: samples as they arrive, over libostrivane_stream.

An Estimator holds the estimator's state between two samples in the
companion library. Whatever way a series is split into update, extend, copy
and to_bytes/from_bytes steps, the results are the bits dominant_period gives
for the whole series.
"""

import ctypes
import threading
import weakref

import numpy as np

from ._library import locate_and_open
from ._names import STREAM_ENVIRONMENT_VARIABLE, stream_library_file_names
from ._samples import (
    MAX_SAMPLES,
    finish,
    missing_rule,
    no_estimate_value,
    prepare,
    sharpen_flag,
    skipping_missing,
)

# ostrivane_stream.h's error code for a failed allocation; every other code
# of ostrivane_stream_load means the bytes are not a usable state.
_ERROR_NO_MEMORY = 1

# Whole numbers up to 2^24 convert to float32 exactly along every route.
_EXACT_INTEGER = 2**24
_FLOAT32_MAX = float(np.finfo(np.float32).max)

# The scalar types update takes without prepare: numpy's floats up to
# double, which float() holds exactly (long double would be rounded twice,
# to double and then to float), and every integer type.
_NUMPY_FLOATS = frozenset({np.float16, np.float32, np.float64})
_INTEGERS = frozenset({int} | {type(np.zeros(1, dtype=code)[0]) for code in np.typecodes["AllInteger"]})

# What _sample returns for a sample that missing="skip" leaves out.
_SKIPPED = object()

_lock = threading.Lock()
_functions = None
_path = None


class _Functions:
    """The stream library's functions, declared exactly."""

    def __init__(self, path):
        library = ctypes.CDLL(str(path))
        handle = ctypes.c_void_p

        def declare(name, restype, *argtypes):
            function = getattr(library, "ostrivane_stream_" + name)
            function.restype = restype
            function.argtypes = list(argtypes)
            return function

        self.new = declare("new", handle, ctypes.c_int)
        self.free = declare("free", None, handle)
        self.copy = declare("copy", handle, handle)
        # One sample takes under a microsecond, so push and peek keep the GIL
        # (PyDLL), which saves releasing and retaking it (about 0.05 us, 4% of
        # an update); push_many releases it (CDLL), so a long chunk leaves the
        # interpreter to other threads.
        quick = ctypes.PyDLL(str(path))
        for name in ("push", "peek"):
            function = getattr(quick, "ostrivane_stream_" + name)
            function.restype = ctypes.c_float
            function.argtypes = [handle, ctypes.c_float]
            setattr(self, name, function)
        # Exactly as the batch call: only contiguous, aligned float32 vectors.
        self.push_many = declare(
            "push_many", None, handle,
            np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED")),
            ctypes.c_int,
            np.ctypeslib.ndpointer(
                dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED", "WRITEABLE")
            ),
        )
        self.count = declare("count", ctypes.c_longlong, handle)
        self.sharpen = declare("sharpen", ctypes.c_int, handle)
        self.save = declare("save", ctypes.c_size_t, handle, ctypes.c_void_p, ctypes.c_size_t)
        self.load = declare(
            "load", handle, ctypes.c_char_p, ctypes.c_size_t, ctypes.POINTER(ctypes.c_int)
        )
        self.error_text = declare("error_text", ctypes.c_char_p, ctypes.c_int)
        # The whole series on the library's own threads; the GIL is released.
        self.estimate_parallel = declare(
            "estimate_parallel", ctypes.c_int,
            np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED")),
            ctypes.c_int, ctypes.c_int,
            np.ctypeslib.ndpointer(
                dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED", "WRITEABLE")
            ),
            ctypes.c_int,
        )
        # Whether two streams hold the same formula state, their counts
        # aside. A library older than the call lacks it; only what needs it
        # fails then, with a message saying so.
        self.same_state = getattr(library, "ostrivane_stream_same_state", None)
        if self.same_state is not None:
            self.same_state.restype = ctypes.c_int
            self.same_state.argtypes = [handle, handle]
        # Many interleaved series in one call, on the library's own threads.
        self.estimate_grouped = declare(
            "estimate_grouped", ctypes.c_int,
            np.ctypeslib.ndpointer(dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED")),
            np.ctypeslib.ndpointer(dtype=np.int32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED")),
            ctypes.c_int, ctypes.c_int, ctypes.c_int,
            np.ctypeslib.ndpointer(
                dtype=np.float32, ndim=1, flags=("C_CONTIGUOUS", "ALIGNED", "WRITEABLE")
            ),
            ctypes.c_int,
        )


def _library():
    """The stream library's functions, loading the library on first use."""
    global _functions, _path
    if _functions is None:
        with _lock:
            if _functions is None:
                functions, path = locate_and_open(
                    STREAM_ENVIRONMENT_VARIABLE, stream_library_file_names, _Functions,
                    "Ostrivane stream",
                )
                _path = path
                _functions = functions
    return _functions


def estimate_parallel(samples, flag, threads):
    """dominant_period's results for prepared samples on `threads` threads (0:
    one per processor); a new float32 array, the bits of one sequential call."""
    output = np.empty(samples.shape[0], dtype=np.float32)
    # A thread that does not start, or memory that cannot be had, leaves
    # every result computed all the same (on the calling thread).
    _library().estimate_parallel(samples, flag, samples.shape[0], output, threads)
    return output


def estimate_grouped(samples, groups, group_count, flag, threads):
    """The periods of many series at once: samples[i] belongs to the series
    groups[i] (0 .. group_count - 1, int32), each group's samples in order
    one series with the bits of its own call; on `threads` threads (0: one
    per processor). A new float32 array."""
    output = np.empty(samples.shape[0], dtype=np.float32)
    status = _library().estimate_grouped(samples, groups, samples.shape[0], group_count, flag, output,
                                         threads)
    if status == 1:  # no memory for the call's own arrays: nothing was written
        raise MemoryError("not enough memory to estimate the groups")
    return output


def same_state(first, second):
    """Whether two Estimators stand in the same formula state, whatever their
    sample counts: given the same samples from here on, both then give the
    same results."""
    library = _library()
    if library.same_state is None:
        raise RuntimeError(f"the stream library {_path} is older than this package: it lacks "
                           "ostrivane_stream_same_state")
    if second is first:
        return True
    # Both turns, always in the same order, so that two threads comparing
    # the same pair the other way round cannot wait on each other.
    one, other = sorted((first, second), key=id)
    with one._turn, other._turn:
        return library.same_state(first._handle, second._handle) == 1


def stream_library_path():
    """Path of the stream library in use, loading it if it is not loaded yet."""
    _library()
    return _path


def _sample(x, library, handle, missing):
    """One sample as a value ctypes turns into the float32 prepare would
    give, or _SKIPPED for a missing one that missing="skip" leaves out.

    prepare is the one place that decides what a sample is; it costs several
    microseconds, though, so the common case of a float or small whole
    number, Python's or numpy's, that is certainly finite in float32
    bypasses it (C's double to float conversion, which ctypes applies, is
    the rounding numpy applies). Such a sample is never missing, whatever
    missing says. Anything else goes through prepare, which also words
    every refusal, numbering the sample by its place in the stream.
    """
    kind = type(x)
    if kind is float:
        if -_FLOAT32_MAX <= x <= _FLOAT32_MAX:  # False for NaN
            return x
    elif kind in _NUMPY_FLOATS:
        # Compared and passed on as a Python float: numpy's scalars are
        # several times slower at both.
        value = float(x)
        if -_FLOAT32_MAX <= value <= _FLOAT32_MAX:
            return value
    elif kind in _INTEGERS:
        value = int(x)
        if -_EXACT_INTEGER <= value <= _EXACT_INTEGER:
            return value
    if np.ndim(x) != 0:
        raise TypeError(
            f"x must be a single sample, not a series of shape {np.shape(x)}; "
            "use extend for several samples"
        )
    samples, _, _ = prepare((x,), "x", library.count(handle), missing)
    return _SKIPPED if np.isnan(samples[0]) else samples[0]


def _push_all(library, handle, samples, output=None):
    """push_many over the samples, in as many calls as the library's int
    count needs; returns output, by default a new float32 array."""
    if output is None:
        output = np.empty(samples.shape[0], dtype=np.float32)
    piece = MAX_SAMPLES
    for start in range(0, samples.shape[0], piece):
        end = min(start + piece, samples.shape[0])
        library.push_many(handle, samples[start:end], end - start, output[start:end])
    return output


class Estimator:
    """The dominant-period estimator as a resumable stream.

    Estimator(sharpen=False, no_estimate=0.0) starts before the first sample.
    update(x) takes the next sample and returns its period, extend(values)
    takes many at once; the results are, bit for bit, those dominant_period
    gives for the whole series seen so far, however it was split. peek(x)
    shows what update(x) would return without taking x. copy(), to_bytes()
    and from_bytes() (and pickle, which uses them) let a state branch, or
    outlive the process: a saved state loads on any platform.

    Samples follow dominant_period's rules: real numbers, finite, converted to
    float32. A refused value raises before anything is taken in, so a refused
    extend leaves the estimator as it was. sharpen and no_estimate mean what
    they mean for dominant_period; no_estimate is not part of the saved
    state, so from_bytes takes it again.

    An Estimator may be shared by threads: calls on one estimator take turns.
    """

    # Pickles name a class by its module: the public one, which stays when
    # the private modules are rearranged. Pickles made before this name
    # ostrivane._stream.Estimator, so that name must stay importable too.
    __module__ = "ostrivane"

    def __init__(self, sharpen=False, no_estimate=0.0):
        flag = sharpen_flag(sharpen)
        fill = no_estimate_value(no_estimate)
        library = _library()
        self._adopt(library, library.new(flag), fill)

    def _adopt(self, library, handle, fill):
        if not handle:
            raise MemoryError("not enough memory for an estimator")
        self._functions = library
        self._handle = handle
        # Freed when the object goes, or at exit, and only once.
        self._finalizer = weakref.finalize(self, library.free, handle)
        self._turn = threading.Lock()
        self._no_estimate = fill
        # What update returns for "no estimate yet": the float32 that extend
        # writes for it, so the two agree exactly; 0 keeps the library's 0.
        with np.errstate(over="ignore"):
            self._fill = float(np.float32(fill)) if fill != 0.0 else 0.0

    @property
    def no_estimate(self):
        """The value returned for samples without an estimate yet."""
        return self._no_estimate

    @property
    def sharpen(self):
        """Whether the estimator sharpens (as given, or as the saved state says)."""
        with self._turn:
            return self._functions.sharpen(self._handle) == 1

    @property
    def count(self):
        """The number of samples taken so far."""
        with self._turn:
            return self._functions.count(self._handle)

    def update(self, x, missing="raise"):
        """Takes the next sample and returns its period (8..48) or no_estimate.

        missing as for dominant_period: with "skip", a missing sample (NaN,
        None, pandas' NA) is not taken in, and no_estimate is returned for it.
        """
        # Checked before the fast path; the default costs one comparison.
        skip = missing != "raise" and missing_rule(missing)
        with self._turn:
            library, handle = self._functions, self._handle
            sample = _sample(x, library, handle, "skip" if skip else "raise")
            if sample is _SKIPPED:
                return self._fill
            result = library.push(handle, sample)
        return self._fill if result == 0.0 else result

    def peek(self, x, missing="raise"):
        """What update(x, missing) would return, the estimator left unchanged."""
        skip = missing != "raise" and missing_rule(missing)
        with self._turn:
            library, handle = self._functions, self._handle
            sample = _sample(x, library, handle, "skip" if skip else "raise")
            if sample is _SKIPPED:
                return self._fill
            result = library.peek(handle, sample)
        return self._fill if result == 0.0 else result

    def extend(self, values, missing="raise"):
        """Takes the samples of values, oldest first, and returns their periods.

        values is any series dominant_period takes, of any length. Every
        sample is checked before the first is taken in. missing as for
        dominant_period: with "skip", the missing samples are left out and
        get no_estimate. Returns a float32 numpy array, or for a pandas
        Series a Series named "dominant_period" with the same index.
        """
        skip = missing_rule(missing)
        samples, index, _ = prepare(values, "values", missing=missing, any_length=True)
        output = np.empty(samples.shape[0], dtype=np.float32)
        if samples.shape[0]:
            with self._turn:
                library, handle = self._functions, self._handle
                if skip:
                    skipping_missing(samples, lambda valid: _push_all(library, handle, valid), output)
                else:
                    _push_all(library, handle, samples, output)
        return finish(output, index, self._no_estimate)

    def copy(self):
        """An independent estimator in the same state; both continue alike."""
        with self._turn:
            handle = self._functions.copy(self._handle)
        twin = type(self).__new__(type(self))
        twin._adopt(self._functions, handle, self._no_estimate)
        return twin

    __copy__ = copy

    def __deepcopy__(self, memo):
        return self.copy()

    def to_bytes(self):
        """The state as bytes, a fixed little-endian layout for from_bytes."""
        with self._turn:
            library = self._functions
            size = library.save(self._handle, None, 0)
            buffer = ctypes.create_string_buffer(size)
            written = library.save(self._handle, buffer, size)
        if written != size:  # the state's length is fixed, so this never happens
            raise RuntimeError(f"the library saved {written} bytes, having asked for {size}")
        return buffer.raw

    @classmethod
    def from_bytes(cls, data, no_estimate=0.0):
        """An estimator continuing exactly where the one that saved data stood.

        data: bytes (or any bytes-like object) from to_bytes, by any build on
        any platform. ValueError, with the library's reason, when they are
        not a saved state: cut short, extended, changed, or from a newer
        format.
        """
        fill = no_estimate_value(no_estimate)
        if isinstance(data, str):
            raise TypeError("data must be bytes from to_bytes, not a str")
        try:
            raw = memoryview(data).tobytes()
        except TypeError:
            raise TypeError(f"data must be bytes from to_bytes, not {type(data).__name__}") from None
        library = _library()
        error = ctypes.c_int(0)
        handle = library.load(raw, len(raw), ctypes.byref(error))
        if not handle:
            reason = library.error_text(error.value).decode("utf-8", "replace")
            if error.value == _ERROR_NO_MEMORY:
                raise MemoryError(reason)
            raise ValueError(f"cannot load the estimator state: {reason}")
        estimator = cls.__new__(cls)
        estimator._adopt(library, handle, fill)
        return estimator

    def __reduce__(self):
        return (type(self).from_bytes, (self.to_bytes(), self._no_estimate))

    def __repr__(self):
        return (f"{type(self).__name__}(sharpen={self.sharpen}, count={self.count}, "
                f"no_estimate={self._no_estimate!r})")
