"""The package's version: the project's, which project() in CMakeLists.txt
holds. An installed package carries a copy of this file that setup.py wrote
with the version in it; in a source checkout it is read from CMakeLists.txt.
"""

import re
from pathlib import Path


def version_from_checkout(root):
    """The VERSION of project() in root/CMakeLists.txt."""
    text = (Path(root) / "CMakeLists.txt").read_text(encoding="utf-8")
    match = re.search(r"^project\(\s*ostrivane\s+VERSION\s+([0-9]+\.[0-9]+\.[0-9]+)", text, flags=re.M)
    if not match:
        raise RuntimeError(f"no project(ostrivane VERSION ...) in {root}/CMakeLists.txt")
    return match.group(1)


VERSION = version_from_checkout(Path(__file__).resolve().parent.parent.parent)
