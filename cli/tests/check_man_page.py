#!/usr/bin/python3
"""Holds the manual page (cli/ostrivane.1.in, as the build fills it in) to
the tool it describes.

- every option that `ostrivane --help` lists has an entry (a .TP tag) under
  OPTIONS, and every such entry is an option --help lists;
- the page's header names the version `ostrivane --version` prints.

A new option therefore fails this test until the page describes it; the
message names the option and the file to edit.

usage: check_man_page.py --tool BUILT_TOOL --page BUILT_PAGE
"""
import argparse
import re
import subprocess
import sys

SOURCE = "cli/ostrivane.1.in"
OPTION = re.compile(r"(?<![\w-])--?[a-zA-Z][\w-]*")


def help_options(help_text):
    """The option names of --help's option lines ("  -h, --help   show ...").

    The name column ends at the first run of two spaces; the description's
    own mentions of options (as in "tail -f FILE") are not entries.
    """
    names = set()
    for line in help_text.splitlines():
        match = re.match(r"  (-\S.*?)(?:  |$)", line)
        if match:
            names.update(OPTION.findall(match.group(1)))
    return names


def page_options(page_text):
    """The option names of the .TP tags in the page's OPTIONS section."""
    section = re.search(r"^\.SH OPTIONS\n(.*?)^\.SH ", page_text, flags=re.M | re.S)
    if not section:
        return None
    lines = section.group(1).splitlines()
    tags = [lines[i + 1] for i, line in enumerate(lines[:-1]) if line.startswith(".TP")]
    names = set()
    for tag in tags:
        words = re.sub(r"^\.\w+\s*", "", tag).replace("\\-", "-")
        names.update(OPTION.findall(words))
    return names


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--page", required=True)
    args = parser.parse_args()
    page = open(args.page, encoding="utf-8").read()
    shown = subprocess.run([args.tool, "--help"], capture_output=True, text=True, check=True).stdout
    version = subprocess.run([args.tool, "--version"], capture_output=True, text=True,
                             check=True).stdout.split()[-1]

    problems = []
    in_help = help_options(shown)
    in_page = page_options(page)
    if not in_help:
        problems.append("ostrivane --help lists no options: the help text's layout changed")
    if in_page is None:
        problems.append(f"{SOURCE} has no OPTIONS section")
        in_page = set()
    for name in sorted(in_help - in_page):
        problems.append(f"ostrivane --help lists {name}, which {SOURCE} does not describe: "
                        "add a .TP entry for it under OPTIONS")
    for name in sorted(in_page - in_help):
        problems.append(f"{SOURCE} describes {name}, which ostrivane --help does not list: "
                        "remove its entry or add the option to the help text")
    header = re.search(r'^\.TH OSTRIVANE 1 "[^"]*" "ostrivane ([^"]+)"', page, flags=re.M)
    if not header or header.group(1) != version:
        problems.append(f"the page's .TH line names version {header and header.group(1)}, "
                        f"the tool {version}")
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"man page: {len(in_help)} options in --help, {len(in_page)} in the page, "
          f"{len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
