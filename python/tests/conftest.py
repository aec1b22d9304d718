import os

import pytest

from helpers import TOOL


@pytest.fixture(scope="session")
def built_tool():
    """python3 -m ostrivane runs the C++ tool: its tests need it built."""
    if TOOL.is_file():
        return TOOL
    message = (f"the C++ tool {TOOL} is not built "
               "(cmake --build --preset release --target ostrivane_tool)")
    if os.environ.get("CI"):
        pytest.fail(message)
    pytest.skip(message)
