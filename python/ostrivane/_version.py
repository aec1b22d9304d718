"""The package's version: the project's, which project() in CMakeLists.txt
holds. An installed package carries a copy of this file that setup.py wrote
with the version in it; in a source checkout it is read from CMakeLists.txt.
"""

import re
from pathlib import Path

# A copy of the package that is neither installed nor in a checkout.
UNKNOWN = "0+unknown"


def version_from_checkout(root):
    """The VERSION of project() in root/CMakeLists.txt; None without one."""
    try:
        text = (Path(root) / "CMakeLists.txt").read_text(encoding="utf-8")
    except OSError:
        return None
    match = re.search(r"^project\(\s*ostrivane\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text, flags=re.M)
    return match.group(1) if match else None


VERSION = version_from_checkout(Path(__file__).resolve().parent.parent.parent) or UNKNOWN
