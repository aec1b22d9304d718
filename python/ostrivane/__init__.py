"""Dominant cycle period of a series, sample by sample.

A binding over the Ostrivane shared library: for every sample of a series it
gives the period, in samples, of the strongest cycle between 8 and 48 samples
long, or 0 (or a value of your choice) while there is no estimate yet.

    import ostrivane
    periods = ostrivane.dominant_period(prices)            # numpy array
    periods = ostrivane.dominant_period(frame["close"])    # pandas Series
    periods = ostrivane.dominant_period_by(prices, "symbol", order="date")  # long table
    figure = ostrivane.plot(frame["close"])                # matplotlib Figure

    estimator = ostrivane.Estimator()                      # one sample at a time
    period = estimator.update(price)                       # same bits as the batch call

    import ostrivane.dask                                  # the same on a Dask cluster
    periods = ostrivane.dask.dominant_period_by(prices_ddf, "symbol", order="date")

The library is found through the environment variable OSTRIVANE_LIBRARY, next
to this package, or in the build tree of a source checkout; Estimator's
companion library the same way, its variable being OSTRIVANE_STREAM_LIBRARY.
"""

from ._estimate import dominant_period, dominant_period_many
from ._frames import dominant_period_by
from ._library import LibraryNotFoundError, library_path
from ._samples import MAX_SAMPLES
from ._stream import Estimator, stream_library_path
from ._version import VERSION as __version__
from .plotting import plot

__all__ = [
    "MAX_SAMPLES",
    "Estimator",
    "LibraryNotFoundError",
    "dominant_period",
    "dominant_period_by",
    "dominant_period_many",
    "library_path",
    "plot",
    "stream_library_path",
]
