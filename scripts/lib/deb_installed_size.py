#!/usr/bin/python3
"""Sets a Debian package's Installed-Size to what its files take, in place.

usage: deb_installed_size.py PACKAGE

CPack sums the sizes of the staged paths following symbolic links, so each
library counts three times (libostrivane.so, .so.1 and .so.1.1.0), about
twice the truth. This counts as dpkg-gencontrol does: each regular file
rounded up to a KiB, one KiB for every other entry (folders, links). Only
the control file's Installed-Size line changes: the ar members keep their
order and headers, the control archive its entries and their attributes,
and it is compressed again without a name or time, so the package stays
the same bytes from the same commit.
"""
import gzip
import io
import re
import sys
import tarfile

AR_MAGIC = b"!<arch>\n"
HEADER = 60


def members(data):
    """The ar archive's members as [header, content] pairs."""
    if not data.startswith(AR_MAGIC):
        sys.exit("deb_installed_size.py: not an ar archive")
    found, at = [], len(AR_MAGIC)
    while at < len(data):
        header = data[at:at + HEADER]
        size = int(header[48:58].decode().strip())
        found.append([header, data[at + HEADER:at + HEADER + size]])
        at += HEADER + size + (size & 1)
    return found


def member_name(header):
    return header[:16].decode().strip().rstrip("/")


def installed_kib(data_member, name):
    opened = tarfile.open(fileobj=io.BytesIO(data_member), mode="r:*")
    total = 0
    for entry in opened:
        if entry.name in (".", "./"):
            continue
        total += (entry.size + 1023) // 1024 if entry.isreg() else 1
    return total


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    path = sys.argv[1]
    with open(path, "rb") as package:
        parts = members(package.read())
    names = [member_name(header) for header, _ in parts]
    data_index = next(i for i, name in enumerate(names) if name.startswith("data.tar"))
    control_index = names.index("control.tar.gz")
    size = installed_kib(parts[data_index][1], names[data_index])

    control_in = tarfile.open(fileobj=io.BytesIO(parts[control_index][1]), mode="r:gz")
    rebuilt = io.BytesIO()
    with tarfile.open(fileobj=rebuilt, mode="w", format=control_in.format) as control_out:
        for entry in control_in:
            content = control_in.extractfile(entry).read() if entry.isreg() else None
            if entry.name in ("./control", "control"):
                text, count = re.subn(r"(?m)^Installed-Size: .*$", f"Installed-Size: {size}",
                                      content.decode())
                if count != 1:
                    sys.exit("deb_installed_size.py: the control file has no Installed-Size line")
                content = text.encode()
                entry.size = len(content)
            control_out.addfile(entry, io.BytesIO(content) if content is not None else None)
    compressed = gzip.compress(rebuilt.getvalue(), compresslevel=9, mtime=0)
    header = parts[control_index][0]
    parts[control_index] = [header[:48] + f"{len(compressed):<10}".encode() + header[58:], compressed]

    with open(path, "wb") as package:
        package.write(AR_MAGIC)
        for header, content in parts:
            package.write(header + content + (b"\n" if len(content) & 1 else b""))


if __name__ == "__main__":
    main()
