"""The estimators the report compares, each as a function of a whole series
that returns one float64 estimate per sample (NaN while it has none).

Every series is rounded to float32 first, as the library receives it, so
every estimator sees the same samples. The two classical estimators are
causal too: the estimate of sample t uses samples 0..t only.
"""

import concurrent.futures
import math
import multiprocessing
import os

import numpy as np

import ostrivane

MIN_PERIOD = 8
MAX_PERIOD = 48

# Sliding-window periodogram: 128 samples hold 2.7 cycles of the longest
# period and 16 of the shortest; zero-padding to 1024 points puts a bin every
# 0.06 samples at period 8 and every 2.2 at period 48, before refinement.
PERIODOGRAM_WINDOW = 128
PERIODOGRAM_POINTS = 1024

# Zero-crossing period: the mean of the last three intervals between upward
# crossings, of a copy band-passed to the same 8..48 band.
CROSSING_INTERVALS = 3

# Forked workers inherit the loaded library and the imported modules.
_CONTEXT = multiprocessing.get_context("fork")


def as_samples(x):
    """The series as the library reads it: float32."""
    return np.asarray(x, dtype=np.float64).astype(np.float32)


def ours(x, sharpen):
    """The library's estimate, through the Python package."""
    return ostrivane.dominant_period(as_samples(x), sharpen=sharpen,
                                     no_estimate=math.nan).astype(np.float64)


def ours_raw(samples, sharpen):
    """The library's float32 results, for comparisons of bits."""
    return ostrivane.dominant_period(samples, sharpen=sharpen)


def _periodogram_bins():
    # The bins whose period lies in 8..48, with a neighbour on each side for
    # the parabola.
    periods = PERIODOGRAM_POINTS / np.arange(1, PERIODOGRAM_POINTS // 2)
    inside = np.nonzero((periods >= MIN_PERIOD) & (periods <= MAX_PERIOD))[0] + 1
    return inside[0], inside[-1]


def _sliding_periodogram(samples):
    """The periodogram's estimate for every window of PERIODOGRAM_WINDOW
    consecutive values of `samples` (float64), one per window, in order."""
    w = PERIODOGRAM_WINDOW
    windows = np.lib.stride_tricks.sliding_window_view(samples, w)
    t = np.arange(w, dtype=np.float64) - (w - 1) / 2.0
    mean = windows.mean(axis=1, keepdims=True)
    slope = (windows @ t / (t @ t))[:, None]
    detrended = (windows - mean - slope * t) * np.hanning(w)
    first, last = _periodogram_bins()
    result = np.empty(windows.shape[0])
    # In pieces, so that the spectra of a long series never take much memory.
    for start in range(0, windows.shape[0], 2048):
        stop = min(start + 2048, windows.shape[0])
        power = np.abs(np.fft.rfft(detrended[start:stop], PERIODOGRAM_POINTS, axis=1)) ** 2
        band = power[:, first:last + 1]
        k = np.argmax(band, axis=1) + first
        rows = np.arange(stop - start)
        with np.errstate(divide="ignore", invalid="ignore"):
            a = np.log(power[rows, k - 1])
            b = np.log(power[rows, k])
            c = np.log(power[rows, k + 1])
            curvature = a - 2.0 * b + c
            shift = np.where(curvature < 0.0, 0.5 * (a - c) / curvature, 0.0)
        shift = np.clip(np.nan_to_num(shift), -0.5, 0.5)
        period = PERIODOGRAM_POINTS / (k + shift)
        # A window without any variation has no peak.
        period[~np.isfinite(b) | (band.max(axis=1) <= 0.0)] = np.nan
        result[start:stop] = np.clip(period, MIN_PERIOD, MAX_PERIOD)
    return result


def periodogram(x):
    """Sliding-window periodogram with parabolic peak refinement.

    For every sample with 128 samples behind it: the window's straight-line
    fit is removed, a Hann window applied, the power spectrum taken with a
    1024-point FFT, the largest bin with period in 8..48 found and refined by
    a parabola through the logarithms of it and its two neighbours (exact for
    the Gaussian-like main lobe of a Hann window); the period of the refined
    frequency, clipped to 8..48, is the estimate.
    """
    samples = as_samples(x).astype(np.float64)
    out = np.full(samples.shape[0], np.nan)
    if samples.shape[0] >= PERIODOGRAM_WINDOW:
        out[PERIODOGRAM_WINDOW - 1:] = _sliding_periodogram(samples)
    return out


def periodogram_of_differences(x):
    """The same periodogram on the first differences x[t] - x[t-1]: a trend
    becomes a level and a random walk white noise, the way ours' high-pass
    treats them, before the window's line is removed. The estimate of sample
    t uses the 128 differences that end at t, so it starts one sample later."""
    samples = as_samples(x).astype(np.float64)
    out = np.full(samples.shape[0], np.nan)
    if samples.shape[0] > PERIODOGRAM_WINDOW:
        out[PERIODOGRAM_WINDOW:] = _sliding_periodogram(np.diff(samples))
    return out


def _butterworth(period, high_pass):
    """Second-order Butterworth section (bilinear transform) with its -3 dB
    point at the given period: (b0, b1, b2, a1, a2)."""
    k = math.tan(math.pi / period)
    norm = 1.0 / (1.0 + math.sqrt(2.0) * k + k * k)
    a1 = 2.0 * (k * k - 1.0) * norm
    a2 = (1.0 - math.sqrt(2.0) * k + k * k) * norm
    if high_pass:
        return norm, -2.0 * norm, norm, a1, a2
    b0 = k * k * norm
    return b0, 2.0 * b0, b0, a1, a2


def _biquad(x, coefficients):
    b0, b1, b2, a1, a2 = coefficients
    y = np.empty_like(x)
    x1 = x2 = y1 = y2 = 0.0
    for i, value in enumerate(x.tolist()):
        out = b0 * value + b1 * x1 + b2 * x2 - a1 * y1 - a2 * y2
        y[i] = out
        x2, x1, y2, y1 = x1, value, y1, out
    return y


def band_filter(x):
    """The zero-crossing estimator's band-pass: a second-order Butterworth
    high-pass at period 48, then a second-order Butterworth low-pass at
    period 8, run on the series minus its first sample (so that the filters
    start at rest at the series' level rather than ring from a step)."""
    samples = as_samples(x).astype(np.float64)
    if samples.shape[0] == 0:
        return samples
    shifted = samples - samples[0]
    return _biquad(_biquad(shifted, _butterworth(MAX_PERIOD, True)),
                   _butterworth(MIN_PERIOD, False))


def zero_crossing(x):
    """Zero-crossing period: the band-filtered copy's upward zero crossings,
    each placed between its two samples by linear interpolation; at every
    sample with four crossings behind it, the mean of the last three
    intervals, clipped to 8..48."""
    y = band_filter(x)
    n = y.shape[0]
    out = np.full(n, np.nan)
    if n < 2:
        return out
    up = np.nonzero((y[:-1] < 0.0) & (y[1:] >= 0.0))[0] + 1
    if up.shape[0] <= CROSSING_INTERVALS:
        return out
    times = (up - 1) + y[up - 1] / (y[up - 1] - y[up])
    # Crossing i is known from sample up[i] on.
    known = np.searchsorted(up, np.arange(n), side="right")  # crossings known at each sample
    ready = known > CROSSING_INTERVALS
    last = known[ready] - 1
    period = (times[last] - times[last - CROSSING_INTERVALS]) / CROSSING_INTERVALS
    out[ready] = np.clip(period, MIN_PERIOD, MAX_PERIOD)
    return out


# The columns of every table, in order: a name and the function of a series.
ESTIMATORS = (
    ("ours", lambda x: ours(x, False)),
    ("ours, sharpened", lambda x: ours(x, True)),
    ("periodogram", periodogram),
    ("periodogram of differences", periodogram_of_differences),
    ("zero crossings", zero_crossing),
)
NAMES = tuple(name for name, _ in ESTIMATORS)
OURS, SHARPENED, PERIODOGRAM, DIFFERENCED, CROSSINGS = NAMES
CLASSICAL = (PERIODOGRAM, DIFFERENCED, CROSSINGS)


def run_all(x):
    """{name: estimates} for every estimator."""
    return {name: function(x) for name, function in ESTIMATORS}


def _workers():
    return max(1, min(8, (os.cpu_count() or 1)))


def run_many(series):
    """run_all of every series, in order, on several processes. Each result
    depends on its series alone, so the order and number of processes change
    nothing but the time."""
    series = list(series)
    if len(series) < 8 or _workers() == 1:
        return [run_all(x) for x in series]
    with concurrent.futures.ProcessPoolExecutor(_workers(), mp_context=_CONTEXT) as pool:
        return list(pool.map(run_all, series, chunksize=max(1, len(series) // (4 * _workers()))))


def map_many(function, items):
    """function of every item, in order, on several processes (function must
    be a module-level function)."""
    items = list(items)
    if len(items) < 8 or _workers() == 1:
        return [function(item) for item in items]
    with concurrent.futures.ProcessPoolExecutor(_workers(), mp_context=_CONTEXT) as pool:
        return list(pool.map(function, items, chunksize=max(1, len(items) // (4 * _workers()))))
