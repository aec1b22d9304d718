"""docs/python.md and docs/dask.md show each function's real signature."""

import inspect
import re

import pytest

import ostrivane
from helpers import SOURCE_ROOT


def test_the_documented_signatures_are_the_real_ones():
    page = (SOURCE_ROOT / "docs" / "python.md").read_text(encoding="utf-8")
    shown = {name: " ".join(parameters.split())
             for name, parameters in re.findall(r"^- `(\w+)(\(.*?\))`", page, flags=re.M | re.S)}
    functions = {"dominant_period", "dominant_period_by", "dominant_period_many", "plot"}
    methods = {"update", "extend", "peek", "copy", "to_bytes"}
    assert set(shown) == functions | methods
    for name, parameters in shown.items():
        # Methods are shown as called on an estimator, without self.
        real = getattr(ostrivane, name) if name in functions else getattr(ostrivane.Estimator(), name)
        assert parameters == str(inspect.signature(real)), name
    from_bytes = re.search(r"`Estimator\.from_bytes(\(.*?\))`", page).group(1)
    assert from_bytes == str(inspect.signature(ostrivane.Estimator.from_bytes))


def test_the_dask_page_shows_the_real_signatures():
    dask_module = pytest.importorskip("ostrivane.dask")
    page = (SOURCE_ROOT / "docs" / "dask.md").read_text(encoding="utf-8")
    shown = dict(re.findall(r"^- `(\w+)(\(.*?\))`", page, flags=re.M | re.S))
    assert set(shown) == set(dask_module.__all__)
    for name, parameters in shown.items():
        assert parameters == str(inspect.signature(getattr(dask_module, name))), name
