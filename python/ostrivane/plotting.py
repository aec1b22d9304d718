"""A chart of a series above its dominant period."""

import numpy as np

from ._samples import estimate, missing_rule, prepare, sharpen_flag, skipping_missing

# The band of periods the estimator can report.
MIN_PERIOD = 8
MAX_PERIOD = 48


def _axis_values(index, length):
    """(x values, time zone) for a pandas index: dates and numbers as they
    are, else positions; the zone of dates that have one, else None."""
    if index is None:
        return np.arange(length), None
    if hasattr(index, "to_timestamp"):  # PeriodIndex
        index = index.to_timestamp()
    zone = getattr(index, "tz", None)
    if zone is not None:
        # Dates with a zone are objects to numpy; their wall clock in that
        # zone, the time their own labels show, is a plain datetime64.
        index = index.tz_localize(None)
    values = np.asarray(index)
    if values.dtype.kind in "iufM":
        return values, zone
    return np.arange(length), None


def figure(samples, periods, x, *, sharpen=False, title=None, series_label=None,
           x_label=None, figsize=(9.0, 5.5)):
    """Draws prepared data: samples and periods (NaN where there is no estimate)."""
    from matplotlib.figure import Figure

    # A bare Figure, not pyplot: nothing is registered globally, so charts made
    # in a loop are freed, and no display is needed.
    chart = Figure(figsize=figsize, layout="constrained")
    top, bottom = chart.subplots(2, 1, sharex=True, height_ratios=[3, 2])

    top.plot(x, samples, color="tab:gray", linewidth=1.0)
    top.set_ylabel(series_label or "series")
    if title:
        top.set_title(title)

    bottom.axhspan(MIN_PERIOD, MAX_PERIOD, color="tab:blue", alpha=0.08, linewidth=0,
                   label=f"band {MIN_PERIOD}-{MAX_PERIOD}")
    bottom.plot(x, periods, color="tab:blue", linewidth=1.2,
                label="dominant period" + (" (sharpened)" if sharpen else ""))
    bottom.set_ylim(0, MAX_PERIOD + 4)
    bottom.set_yticks([MIN_PERIOD, 16, 24, 32, 40, MAX_PERIOD])
    bottom.set_ylabel("period (samples)")
    bottom.set_xlabel(x_label or "sample")
    bottom.legend(loc="upper left", fontsize="small", frameon=False)
    for axes in (top, bottom):
        axes.grid(True, linewidth=0.4, alpha=0.5)
    return chart


def _axis_label(index, x):
    """The index's name; else what the axis shows: dates, the index's own
    numbers, or sample numbers (0, 1, ...), which an index of just those
    numbers shows too."""
    if index is not None and index.name is not None:
        return str(index.name)
    if x.dtype.kind == "M":
        return "date"
    if index is not None and not np.array_equal(x, np.arange(x.shape[0])):
        return "index"
    return "sample"


def plot(x, sharpen=False, *, title=None, figsize=(9.0, 5.5), missing="raise"):
    """A matplotlib Figure: the series on top, its dominant period below.

    Both panels share the x axis (a pandas Series' dates or numbers, otherwise
    the sample number); the band of periods 8 to 48 is shaded, and samples
    without an estimate yet are left blank. missing as for dominant_period:
    with "skip", missing samples are gaps in both panels. Save it with
    figure.savefig("chart.png"). Needs matplotlib.
    """
    flag = sharpen_flag(sharpen)
    skip = missing_rule(missing)
    samples, index, name = prepare(x, missing=missing)
    if skip:
        periods = skipping_missing(samples, lambda valid: estimate(valid, flag))
    else:
        periods = estimate(samples, flag)
    periods = periods.astype(np.float64)
    periods[periods == 0.0] = np.nan
    x, zone = _axis_values(index, samples.shape[0])
    x_label = _axis_label(index, x)
    if zone is not None:
        x_label += f" ({zone})"
    return figure(
        samples, periods, x, sharpen=bool(flag),
        title=title, series_label=None if name is None else str(name), x_label=x_label,
        figsize=figsize,
    )
