#!/usr/bin/python3
"""Writes a zip of a folder whose bytes depend only on the files' names,
contents and executable bits: entries sorted by name, every time set to
SOURCE_DATE_EPOCH, permissions 0644 (0755 for folders and executables).

usage: deterministic_zip.py OUTPUT FOLDER
The archive holds FOLDER itself, so it unpacks into one folder of that name.
"""
import os
import sys
import time
import zipfile
from pathlib import Path


def entries(folder):
    """Every folder and file under folder (itself included), sorted by archive name."""
    found = [folder] + list(folder.rglob("*"))
    return sorted(found, key=lambda path: path.relative_to(folder.parent).as_posix())


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    output, folder = Path(sys.argv[1]), Path(sys.argv[2])
    epoch = os.environ.get("SOURCE_DATE_EPOCH")
    if not epoch:
        sys.exit("deterministic_zip.py: SOURCE_DATE_EPOCH is not set")
    # Zip times are local calendar times with 2-second steps from 1980 on;
    # the epoch is written as UTC.
    stamp = max(time.gmtime(int(epoch))[:6], (1980, 1, 1, 0, 0, 0))
    with zipfile.ZipFile(output, "w") as archive:
        for path in entries(folder):
            name = path.relative_to(folder.parent).as_posix()
            if path.is_symlink():
                sys.exit(f"deterministic_zip.py: {path} is a symbolic link, which Windows cannot unpack")
            if path.is_dir():
                info = zipfile.ZipInfo(name + "/", stamp)
                info.external_attr = (0o40755 << 16) | 0x10
                archive.writestr(info, b"")
                continue
            info = zipfile.ZipInfo(name, stamp)
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            archive.writestr(info, path.read_bytes(), compresslevel=9)


if __name__ == "__main__":
    main()
