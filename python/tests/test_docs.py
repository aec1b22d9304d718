"""docs/python.md shows each function's real signature."""

import inspect
import re

import ostrivane
from helpers import SOURCE_ROOT


def test_the_documented_signatures_are_the_real_ones():
    page = (SOURCE_ROOT / "docs" / "python.md").read_text(encoding="utf-8")
    shown = {name: " ".join(parameters.split())
             for name, parameters in re.findall(r"^- `(\w+)(\(.*?\))`", page, flags=re.M | re.S)}
    assert set(shown) == {"dominant_period", "dominant_period_many", "plot"}
    for name, parameters in shown.items():
        assert parameters == str(inspect.signature(getattr(ostrivane, name))), name
