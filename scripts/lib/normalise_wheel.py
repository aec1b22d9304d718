#!/usr/bin/python3
"""Rewrites a wheel with every entry's permissions 0644, or 0755 where any
execute bit was set. The wheel package writes its RECORD as 0664 whatever
the umask, where the release's other archives hold 0644 or 0755 only. The
entries keep their order, names, times and contents, so RECORD, which holds
no permissions, stays true.

usage: normalise_wheel.py WHEEL
"""
import os
import sys
import zipfile


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    with zipfile.ZipFile(path) as wheel:
        entries = [(info, wheel.read(info)) for info in wheel.infolist()]
    rewritten = path + ".normalised"
    with zipfile.ZipFile(rewritten, "w") as wheel:
        for old, data in entries:
            info = zipfile.ZipInfo(old.filename, old.date_time)
            mode = old.external_attr >> 16
            permissions = 0o755 if mode & 0o111 else 0o644
            info.external_attr = ((mode & 0o170000 or 0o100000) | permissions) << 16
            info.compress_type = zipfile.ZIP_DEFLATED
            wheel.writestr(info, data, compresslevel=9)
    os.replace(rewritten, path)


if __name__ == "__main__":
    main()
