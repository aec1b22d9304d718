"""Dominant period of one series or of many, with numpy and pandas inputs."""

import os
from concurrent.futures import ThreadPoolExecutor

from ._frames import dominant_period_wide
from ._library import estimator
from ._samples import (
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
from ._stream import estimate_parallel

# Shorter series run on one thread whatever workers says: the library cuts a
# series into chunks of at least 262,144 samples, so below two of them there
# is nothing to share out.
PARALLEL_LENGTH = 2 * 262144


def dominant_period(x, sharpen=False, no_estimate=0.0, workers=None, missing="raise"):
    """Dominant cycle period of every sample of a series, or of every column
    of a table.

    x: a 1-D series of real numbers: a list, a numpy array of any integer or
       floating dtype, a pandas Series, or any iterable of numbers in time
       order (a generator). It is converted to float32 once.
       Or a pandas DataFrame, a column per series and the rows in time
       order (as pivot gives them): each column is estimated on its own.
    sharpen: True cubes the scaled spectrum, drawing each estimate toward the
       strongest period.
    no_estimate: the value given to the samples that have no estimate yet (the
       first few, until the spectrum has a peak); numpy.nan marks them as
       missing, the pandas convention. The results are float32, so a finite
       value beyond float32's range is refused.
    workers: threads for one long series: None uses every processor for a
       series of half a million samples or more and one thread for shorter
       ones; 1 never starts a thread. The results are the same bits either way.
       For a DataFrame, the threads its columns share (None: one per
       processor, at most one per column).
    missing: what a NaN (or pandas' NA, None among Python numbers, or a
       masked sample) means. "raise":
       an error, since from the first NaN on every later estimate would
       freeze. "skip": the sample is missing; the estimator sees only the
       valid samples, in order, and each missing row gets no_estimate.
       Infinite values are refused either way.

    Returns a float32 numpy array of the same length, or, for a pandas Series,
    a Series named "dominant_period" with the same index; for a DataFrame, a
    float32 DataFrame of the same shape, index and columns. Each value is the
    period in samples, 8 to 48, or no_estimate.
    """
    flag = sharpen_flag(sharpen)
    fill = no_estimate_value(no_estimate)
    workers = worker_count(workers)
    skip = missing_rule(missing)
    pd = loaded_pandas()
    if pd is not None and isinstance(x, pd.DataFrame):
        return dominant_period_wide(x, flag, fill, workers, missing)
    samples, index, _ = prepare(x, missing=missing)
    if workers != 1 and samples.shape[0] >= PARALLEL_LENGTH:
        def run(valid):
            return estimate_parallel(valid, flag, 0 if workers is None else workers)
    else:
        def run(valid):
            return estimate(valid, flag)
    periods = skipping_missing(samples, run) if skip else run(samples)
    return finish(periods, index, fill)


def dominant_period_many(series_list, sharpen=False, workers=None, no_estimate=0.0,
                         missing="raise"):
    """dominant_period of many series at once, on a pool of threads.

    series_list: an iterable of series, each accepted by dominant_period.
    workers: number of threads; None uses one per processor (at most one per
       series). The library call releases the GIL, so the series really are
       estimated in parallel.
    missing: as for dominant_period, for every series.

    Every series is validated before any is estimated. Returns a list of the
    results in input order.
    """
    flag = sharpen_flag(sharpen)
    fill = no_estimate_value(no_estimate)
    skip = missing_rule(missing)
    pd = loaded_pandas()
    if pd is not None and isinstance(series_list, pd.DataFrame):
        raise TypeError(
            "series_list is a DataFrame; pass a list of its columns, "
            "for example [frame[name] for name in frame]"
        )
    if isinstance(series_list, (str, bytes)) or not hasattr(series_list, "__iter__"):
        raise TypeError(f"series_list must be a list of series, not a {type(series_list).__name__}")
    prepared = [prepare(x, f"series {i}", missing=missing) for i, x in enumerate(series_list)]

    workers = worker_count(workers)
    if workers is None:
        workers = max(1, min(len(prepared), os.cpu_count() or 1))

    def run(samples):
        if skip:
            return skipping_missing(samples, lambda valid: estimate(valid, flag))
        return estimate(samples, flag)

    estimator()  # load the library once, before the threads need it
    if workers == 1 or len(prepared) <= 1:
        periods = [run(samples) for samples, _, _ in prepared]
    else:
        with ThreadPoolExecutor(max_workers=workers, thread_name_prefix="ostrivane") as pool:
            periods = list(pool.map(lambda item: run(item[0]), prepared))
    return [finish(p, index, fill) for p, (_, index, _) in zip(periods, prepared)]
