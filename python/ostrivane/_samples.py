"""What a sample is, and how prepared samples go through the library: the
rules every estimating call shares (the batch calls, the tables, the
streaming Estimator, the chart and the Dask functions), in one place below
all of them."""

import collections.abc
import decimal
import math
import numbers
import operator
import sys

import numpy as np

from ._library import estimator

# The library counts samples in a 32-bit signed integer.
MAX_SAMPLES = 2**31 - 1


def loaded_pandas():
    # pandas is optional: if it has not been imported, no argument can be a
    # pandas object, so there is no need to import it here.
    return sys.modules.get("pandas")


def sharpen_flag(sharpen):
    # Only booleans and 0/1: in the C interface only exactly 1 sharpens, so a
    # truthy 2 or a string would mean different things in the two languages.
    if isinstance(sharpen, (bool, np.bool_)):
        return int(sharpen)
    try:
        value = operator.index(sharpen)
    except TypeError:
        raise TypeError(f"sharpen must be True or False, not {sharpen!r}") from None
    if value not in (0, 1):
        raise ValueError(f"sharpen must be True or False, not {sharpen!r}")
    return value


def _shown(value):
    """value's repr, cut to one readable line (10**400 has 401 digits)."""
    text = repr(value)
    return text if len(text) <= 40 else text[:37] + "..."


def _real_float(value):
    """float(value) for a real number; OverflowError for a finite one beyond
    the double range, which float() raises for ints and Fractions but turns
    into an infinity for a Decimal."""
    number = float(value)
    if math.isinf(number) and isinstance(value, decimal.Decimal) and value.is_finite():
        raise OverflowError(value)
    return number


def no_estimate_value(no_estimate):
    if isinstance(no_estimate, (str, bytes)) or no_estimate is None:
        raise TypeError(f"no_estimate must be a number such as 0.0 or numpy.nan, not {no_estimate!r}")
    try:
        value = _real_float(no_estimate)
    except (TypeError, ValueError):
        raise TypeError(
            f"no_estimate must be a number such as 0.0 or numpy.nan, not {no_estimate!r}"
        ) from None
    except OverflowError:
        value = math.inf
    else:
        # The results are float32: a finite value that float32 cannot hold
        # would become an infinity there. Infinities and NaN are as given.
        with np.errstate(over="ignore"):
            if not math.isfinite(value) or np.isfinite(np.float32(value)):
                return value
    raise ValueError(f"no_estimate is {_shown(no_estimate)}, beyond the range of float32, "
                     "the type of the results")


def _reject_dtype(dtype, kind, what):
    details = {
        "b": "booleans are not samples",
        "c": "complex numbers have no single value to estimate on",
        "O": "it holds Python objects, for example None or strings",
    }
    detail = details.get(kind, "it does not hold numbers")
    raise TypeError(f"{what} must hold real numbers, but its dtype is {dtype} ({detail})")


def _is_missing_object(value):
    """None or pandas' NA: what a missing cell of an object column holds."""
    if value is None:
        return True
    pd = loaded_pandas()
    return pd is not None and value is pd.NA


def _reals_from_objects(values, what, first, skip=False):
    """An object array that holds only real numbers numpy keeps as Python
    objects (integers beyond 64 bits, Fractions, Decimals) as float64; None
    when something else is in it, which the dtype check then reports. With
    skip, None and pandas' NA are missing samples too, NaN here."""
    def sample(v):
        if isinstance(v, (numbers.Real, decimal.Decimal)):
            return not isinstance(v, (bool, np.bool_))
        return skip and _is_missing_object(v)

    if not all(sample(v) for v in values):
        return None
    out = np.empty(len(values), dtype=np.float64)
    for position, value in enumerate(values):
        try:
            out[position] = math.nan if skip and _is_missing_object(value) else _real_float(value)
        except OverflowError:
            raise ValueError(f"{what}: sample {first + position} is {_shown(value)}, "
                             "beyond the range of float32") from None
        except ValueError:  # a signalling Decimal NaN, which float() refuses
            out[position] = math.nan
    return out


def _check_real_dtype(dtype, what):
    if dtype.kind not in "iuf":
        _reject_dtype(dtype, dtype.kind, what)


def _check_length(length, what, any_length):
    if not any_length and length > MAX_SAMPLES:
        raise ValueError(
            f"{what} has {length} samples; the library takes at most {MAX_SAMPLES} in one call"
        )


def missing_rule(missing):
    """True for missing="skip", False for "raise"; anything else is refused."""
    if isinstance(missing, str) and missing in ("raise", "skip"):
        return missing == "skip"
    raise ValueError(f'missing must be "raise" or "skip", not {missing!r}')


def check_finite(samples, original, index, what, first=0, skip=False):
    """The one check of the samples' values: infinite ones (and those beyond
    float32, which became infinite) are refused, NaN too unless skip.

    original and index are looked up by position only to word the refusal:
    the values as given and their row labels (index None: no labels).
    """
    finite = np.isfinite(samples)
    if finite.all():
        return
    if skip:
        # Missing values are NaN here (pandas' NA and masked samples became
        # NaN on conversion); only infinities remain to refuse.
        refused = ~(finite | np.isnan(samples))
        if not refused.any():
            return
        position = int(np.argmax(refused))
    else:
        position = int(np.argmin(finite))
    where = f"sample {first + position}"
    if index is not None:
        where += f" (index {index[position]!r})"
    value = original[position]
    try:
        number = float(value)
    except TypeError:  # pandas' NA has no float value
        number = math.nan
    if math.isfinite(number):
        raise ValueError(f"{what}: {where} is {number!r}, beyond the range of float32")
    if skip:
        raise ValueError(f"{what}: {where} is {value}; missing=\"skip\" skips missing "
                         "values (NaN), but an infinite sample is not one")
    raise ValueError(
        f"{what}: {where} is {value}; from the first NaN or infinite sample on "
        "the estimate stops taking in new data, so fill or drop missing values first "
        "(for example series.ffill().dropna())"
    )


def _float32_vector(values):
    """values as the library reads them: contiguous, aligned float32, copied
    only when they are not that already (an array mapped at an odd offset is
    contiguous float32 but not aligned, and must be copied too)."""
    return np.require(values, dtype=np.float32, requirements=["C_CONTIGUOUS", "ALIGNED"])


def _check_unmasked(x, what, first=0):
    # numpy's masked arrays mark missing values beside the data, which holds
    # anything there (often 1e20 or 1e30): a masked sample is missing, as a
    # NaN is.
    mask = np.ma.getmaskarray(x)
    if mask.any():
        position = first + int(np.argmax(mask))
        raise ValueError(
            f"{what}: sample {position} is masked, a missing value; fill or drop missing "
            "values first (for example x.compressed(), or x.filled(value))"
        )


def _listed(x, what):
    """An iterable that numpy would take for a single object (a generator, a
    map, a dict's values) as a list; sets, which have no order, refused."""
    if isinstance(x, collections.abc.Set):
        raise TypeError(f"{what} must be a sequence of numbers in time order, not a set "
                        f"({type(x).__name__})")
    if isinstance(x, collections.abc.Mapping):
        raise TypeError(f"{what} must be a sequence of numbers, not a {type(x).__name__}; "
                        "pass its values, for example list(x.values())")
    if (isinstance(x, collections.abc.Iterable) and not isinstance(x, collections.abc.Sequence)
            and not isinstance(x, (np.ndarray, memoryview)) and not hasattr(x, "__array__")
            and not hasattr(x, "__array_interface__")):
        return list(x)
    return x


def convert(x, what="x", first=0, skip=False, any_length=False):
    """A 1-D series as contiguous float32, its type and length checked but
    not its values: (samples, original, index, name) for check_finite.

    index and name are those of a pandas Series, None otherwise. With skip,
    masked samples of a masked array are missing values, NaN like pandas'
    NA, and so are None and NA among Python numbers; without it they are
    refused. any_length lets a series be longer than one library call takes.
    """
    pd = loaded_pandas()
    if pd is not None and isinstance(x, pd.DataFrame):
        raise ValueError(
            f"{what} is a DataFrame with {x.shape[1]} columns; pass one column, "
            "for example frame['close']"
        )
    if pd is not None and isinstance(x, pd.Series):
        types = pd.api.types
        if x.dtype == object:
            # A column of Python numbers (a database's decimals, ints and
            # floats mixed) holds samples, as the same values in a list do;
            # an empty one holds none, as an empty float column does.
            reals = _reals_from_objects(x.to_numpy(), what, first, skip)
            if reals is not None:
                x = pd.Series(reals, index=x.index, name=x.name, copy=False)
        if types.is_bool_dtype(x.dtype):
            _reject_dtype(x.dtype, "b", what)
        if types.is_complex_dtype(x.dtype):
            _reject_dtype(x.dtype, "c", what)
        if not types.is_numeric_dtype(x.dtype):
            _reject_dtype(x.dtype, "O" if x.dtype == object else "", what)
        _check_length(len(x), what, any_length)
        with np.errstate(over="ignore"):
            if isinstance(x.dtype, np.dtype):
                # A view of the Series' own array, converted once.
                samples = _float32_vector(x.to_numpy())
            else:
                # Nullable dtypes: pandas' missing-value marker becomes NaN,
                # which the finiteness check reports or skips.
                samples = np.ascontiguousarray(x.to_numpy(dtype=np.float32, na_value=np.nan))
        return samples, x.array, x.index, x.name

    if isinstance(x, (str, bytes)):
        raise TypeError(f"{what} must be a sequence of numbers, not a {type(x).__name__}")
    x = _listed(x, what)
    try:
        array = np.asarray(x)
    except ValueError as error:
        raise ValueError(f"{what} is not a 1-D sequence of numbers: {error}") from None
    if array.ndim != 1:
        if array.ndim == 0 and array.dtype == object:
            raise TypeError(f"{what} must be a sequence of numbers, not a {type(x).__name__}")
        if array.ndim == 0:
            raise ValueError(f"{what} must be a 1-D series, not a single value ({array!r})")
        raise ValueError(f"{what} must be a 1-D series, but it has shape {array.shape}")
    if array.dtype == object and not isinstance(x, np.ma.MaskedArray):
        reals = _reals_from_objects(array, what, first, skip)
        if reals is not None:
            array = reals
    _check_real_dtype(array.dtype, what)
    _check_length(array.shape[0], what, any_length)
    masked = isinstance(x, np.ma.MaskedArray) and np.ma.getmaskarray(x).any()
    if masked and not skip:
        _check_unmasked(x, what, first)
    # Values beyond the float range become infinite here, and are reported.
    with np.errstate(over="ignore"):
        samples = _float32_vector(array)
    if masked:
        samples = np.where(np.ma.getmaskarray(x), np.float32(np.nan), samples)
    return samples, array, None, None


def prepare(x, what="x", first=0, missing="raise", any_length=False):
    """Validates a 1-D series and converts it to contiguous float32 once.

    Returns (samples, index, name): index and name are those of a pandas
    Series, None otherwise. Errors number the samples from first on. With
    missing="skip", missing values are NaN in samples. any_length: for a
    caller that cuts the series into calls the library can count.
    """
    skip = missing_rule(missing)
    samples, original, index, name = convert(x, what, first, skip, any_length)
    check_finite(samples, original, index, what, first, skip)
    return samples, index, name


def estimate(samples, flag, output=None):
    """Calls the library on prepared samples; returns output, by default a
    new float32 array."""
    if output is None:
        output = np.empty(samples.shape[0], dtype=np.float32)
    estimator()(samples, flag, samples.shape[0], output)
    return output


def skipping_missing(samples, run, output=None):
    """missing="skip" for any estimating call: run(valid) -> periods sees only
    the samples that are not NaN, in order; each NaN row gets 0, which
    finish turns into no_estimate like every row without an estimate.
    Returns output (by default a new float32 array) filled in."""
    missing = np.isnan(samples)
    if not missing.any():
        if output is None:
            return run(samples)
        output[:] = run(samples)
        return output
    if output is None:
        output = np.empty(samples.shape[0], dtype=np.float32)
    valid = ~missing
    output[missing] = 0.0
    output[valid] = run(np.ascontiguousarray(samples[valid]))
    return output


def finish(periods, index, no_estimate):
    """periods as a call returns them: no_estimate where there is none yet,
    and a Series named dominant_period when the series had an index."""
    if no_estimate != 0.0:
        # Results are 0 only before the first estimate, never after.
        periods[periods == 0.0] = no_estimate
    if index is not None:
        return loaded_pandas().Series(periods, index=index, name="dominant_period")
    return periods


def worker_count(workers, what="workers"):
    """workers as a thread count: None stays None, otherwise a whole number >= 1."""
    if workers is None:
        return None
    try:
        workers = operator.index(workers)
    except TypeError:
        raise TypeError(f"{what} must be a whole number, not {workers!r}") from None
    if workers < 1:
        raise ValueError(f"{what} must be at least 1, not {workers}")
    return workers
