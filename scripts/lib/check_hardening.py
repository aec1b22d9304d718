#!/usr/bin/python3
"""Reads the headers of built libraries and programs and fails unless each
carries the protections cmake/Hardening.cmake asks for.

usage: check_hardening.py [--unfortified GLOB]... FILE...

ELF files (hardening-check from devscripts, readelf, objdump): stack
protector, fortified libc calls, read-only relocations with immediate binding
(full RELRO), PIE for programs, a stack that is not executable, and on x86
the CET landing pad (endbr64) at every exported function. The CET marker of
the whole file is reported, not required: the linker writes it only when
every input has it, and Debian 12's glibc start files (crti.o, Scrt1.o) have
none. --unfortified names files that call no libc function whose buffer
size the compiler can know, so hardening-check finds nothing fortified in
them although they are built with _FORTIFY_SOURCE.

PE files (python3-pefile, objdump): ASLR (DYNAMIC_BASE, with base
relocations to apply it), NX_COMPAT, HIGH_ENTROPY_VA on x64; on x86 NO_SEH,
and no instruction that touches the exception handler chain at fs:0, which
is what makes NO_SEH true.
"""

import argparse
import fnmatch
import pathlib
import re
import subprocess
import sys

import pefile

ELF_MAGIC = b"\x7fELF"
PE_MAGIC = b"MZ"


def run(*command):
    return subprocess.run(command, capture_output=True, text=True, check=True).stdout


def check_elf(path, unfortified):
    problems, notes = [], []
    options = ["--nocfprotection"]
    if unfortified:
        options.append("--nofortify")
    header = run("readelf", "-hW", str(path))
    if "Type:                              DYN" not in header:
        problems.append("not position-independent (ELF type is not DYN)")
    dynamic = run("readelf", "-dW", str(path))
    is_program = "(INTERP)" in run("readelf", "-lW", str(path)) or "PIE" in dynamic
    if not is_program:
        options.append("--nopie")
    checked = subprocess.run(["hardening-check", *options, str(path)], capture_output=True, text=True)
    if checked.returncode != 0:
        problems += [line.strip() for line in checked.stdout.splitlines()[1:]
                     if "no," in line and "(ignored)" not in line]
    if not re.search(r"\(FLAGS\)\s+BIND_NOW|\(FLAGS_1\)\s+Flags:.*\bNOW\b", dynamic):
        problems.append("no immediate binding (BIND_NOW)")
    segments = run("readelf", "-lW", str(path))
    if "GNU_RELRO" not in segments:
        problems.append("no GNU_RELRO segment")
    stack = re.search(r"GNU_STACK\s+(?:\S+\s+){5}(\S+)", segments)
    if stack is None or "E" in stack.group(1):
        problems.append("the stack is executable, or has no GNU_STACK segment")
    if "Advanced Micro Devices X86-64" in header or "Intel 80386" in header:
        functions = [line.split() for line in run("nm", "-D", "--defined-only", str(path)).splitlines()]
        entries = [(int(address, 16), name) for address, kind, name, *_ in functions if kind in "Tt"]
        for address, name in entries:
            code = run("objdump", "-d", f"--start-address={address}", f"--stop-address={address + 4}",
                       str(path))
            if "endbr" not in code:
                problems.append(f"the export {name} does not start with endbr (-fcf-protection)")
        if not entries:
            # A program exports nothing; its compiled functions have the pads.
            pads = run("objdump", "-d", str(path)).count("endbr")
            if pads == 0:
                problems.append("no endbr landing pad in the code (-fcf-protection)")
            notes.append(f"{pads} endbr landing pads")
        marker = "IBT, SHSTK" in run("readelf", "-nW", str(path))
        notes.append(f"{len(entries)} exports start with endbr; CET marker "
                     + ("present" if marker else "absent (an input of the link has none)"))
    return problems, notes


def check_pe(path):
    problems, notes = [], []
    image = pefile.PE(str(path), fast_load=True)
    flags = image.OPTIONAL_HEADER.DllCharacteristics
    x64 = image.FILE_HEADER.Machine == pefile.MACHINE_TYPE["IMAGE_FILE_MACHINE_AMD64"]
    wanted = {"DYNAMIC_BASE": 0x0040, "NX_COMPAT": 0x0100}
    wanted.update({"HIGH_ENTROPY_VA": 0x0020} if x64 else {"NO_SEH": 0x0400})
    problems += [f"no {name} in DllCharacteristics" for name, bit in wanted.items() if not flags & bit]
    relocations = image.OPTIONAL_HEADER.DATA_DIRECTORY[
        pefile.DIRECTORY_ENTRY["IMAGE_DIRECTORY_ENTRY_BASERELOC"]]
    if relocations.Size == 0:
        problems.append("no base relocations, so ASLR cannot move the image")
    if not x64:
        touching = [line.strip() for line in run("objdump", "-d", str(path)).splitlines()
                    if re.search(r"%fs:0x0\b", line)]
        if touching:
            problems.append("code touches the exception handler chain at fs:0 although the image "
                            f"says NO_SEH: {touching[:3]}")
        notes.append("no code at fs:0")
    image.close()
    return problems, notes


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--unfortified", action="append", default=[], metavar="GLOB")
    parser.add_argument("files", nargs="+", type=pathlib.Path)
    arguments = parser.parse_args()
    failed = False
    for path in arguments.files:
        magic = path.read_bytes()[:4]
        if magic == ELF_MAGIC:
            unfortified = any(fnmatch.fnmatch(path.name, glob) for glob in arguments.unfortified)
            problems, notes = check_elf(path, unfortified)
        elif magic[:2] == PE_MAGIC:
            problems, notes = check_pe(path)
        else:
            problems, notes = ["neither ELF nor PE"], []
        for problem in problems:
            print(f"check_hardening: {path}: {problem}", file=sys.stderr)
        failed = failed or bool(problems)
        if not problems:
            print(f"check_hardening: ok: {path.name}" + (f" ({'; '.join(notes)})" if notes else ""))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
