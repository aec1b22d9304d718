"""The chart: series on top, dominant period below, shared x, band shaded."""

import numpy as np
import pandas as pd
import pytest

import ostrivane
from helpers import sinusoid


def band_limits(axes):
    """(low, high) of the shaded band, in data units."""
    band, = axes.patches
    to_data = band.get_transform() - axes.transData
    y = to_data.transform(band.get_path().vertices)[:, 1]
    return y.min(), y.max()


@pytest.mark.parametrize("dated", [False, True])
def test_chart_shows_series_and_period_on_a_shared_axis(dated, tmp_path):
    values = sinusoid(300)
    series = pd.Series(values, index=pd.date_range("2000-01-03", periods=300, freq="D")) \
        if dated else values
    figure = ostrivane.plot(series, title="test")
    top, bottom = figure.axes
    assert top.get_shared_x_axes().joined(top, bottom)

    series_line, = top.get_lines()
    period_line, = bottom.get_lines()
    expected = ostrivane.dominant_period(values, no_estimate=np.nan)
    np.testing.assert_array_equal(series_line.get_ydata(), values)
    np.testing.assert_array_equal(period_line.get_ydata(), expected)  # warm-up left blank
    x = period_line.get_xdata()
    assert np.array_equal(x, series_line.get_xdata())
    if dated:
        assert np.asarray(x).dtype.kind == "M" and np.asarray(x)[0] == np.datetime64("2000-01-03")
    else:
        np.testing.assert_array_equal(x, np.arange(300))
    assert band_limits(bottom) == pytest.approx((8, 48))

    figure.savefig(tmp_path / "chart.png")
    assert (tmp_path / "chart.png").read_bytes()[:8] == b"\x89PNG\r\n\x1a\n"


def test_chart_refuses_what_the_estimate_refuses():
    with pytest.raises(ValueError, match="1-D"):
        ostrivane.plot(np.ones((3, 3)))


@pytest.mark.parametrize("tz", ["UTC", "America/New_York"])
def test_dates_with_a_time_zone_are_drawn_as_its_wall_clock(tz):
    index = pd.date_range("2021-03-01 09:30", periods=120, freq="h", tz=tz, name="time")
    figure = ostrivane.plot(pd.Series(sinusoid(120), index=index))
    x = np.asarray(figure.axes[1].get_lines()[0].get_xdata())
    assert x.dtype.kind == "M"
    np.testing.assert_array_equal(x, index.tz_localize(None).to_numpy())
    assert figure.axes[1].get_xlabel() == f"time ({tz})"


@pytest.mark.parametrize(
    "index, x, label",
    [
        (None, np.arange(60), "sample"),
        (pd.RangeIndex(60), np.arange(60), "sample"),
        (pd.RangeIndex(1000, 1060), np.arange(1000, 1060), "index"),
        (pd.Index(np.arange(60) * 5), np.arange(60) * 5, "index"),
        (pd.Index(np.arange(60) / 4), np.arange(60) / 4, "index"),
        (pd.RangeIndex(1700, 1760, name="year"), np.arange(1700, 1760), "year"),
        (pd.Index([f"r{i}" for i in range(60)]), np.arange(60), "sample"),
    ],
    ids=["no index", "0..n-1", "from 1000", "every fifth", "fractions", "named", "labels"],
)
def test_the_x_axis_says_what_it_shows(index, x, label):
    # An index's own numbers are shown as they are, and called the index
    # unless they are the sample numbers; labels that are no numbers give
    # way to the sample numbers.
    values = sinusoid(60)
    bottom = ostrivane.plot(values if index is None else pd.Series(values, index=index)).axes[1]
    np.testing.assert_array_equal(bottom.get_lines()[0].get_xdata(), x)
    assert bottom.get_xlabel() == label
