#!/usr/bin/python3
"""Holds README.md and docs/*.md to the checkout they describe.

- Every path of the checkout named in a shell block or a code span (under
  the folders below) exists; paths under build*/ are produced and not checked.
- Every relative link reaches a file, and its #anchor a heading or an
  <a id> of that file.
- docs/building.md's layout table names every folder of the checkout (the
  top level, and the subfolders of src/, cli/src/, tests/, tools/, docs/ and
  js/), and nothing that is not there.
- With --tool, the sample run shown in docs/cli.md (the stderr line, then the
  first rows of standard output) is what the built tool prints.

usage: check_doc_commands.py --root SOURCE_DIR [--tool BUILT_TOOL]
"""
import argparse
import pathlib
import re
import shlex
import subprocess
import sys

CHECKED_FOLDERS = ("scripts/", "data/", "tools/", "bench/", "python/", "fuzz/",
                   "src/", "include/", "tests/", "cli/", "examples/", "cmake/")


def shell_words(block):
    for line in block.splitlines():
        try:
            words = shlex.split(line, comments=True)
        except ValueError:  # an unbalanced quote: fall back to plain words
            words = line.split("#")[0].split()
        for word in words:
            yield from word.split("=")


def anchors(text):
    # GitHub's heading ids: lower case, punctuation dropped, spaces to hyphens.
    found = set(re.findall(r'<a id="([^"]+)"', text))
    for heading in re.findall(r"^#+ (.+)$", text, flags=re.M):
        found.add(re.sub(r"[^\w\- ]", "", heading.lower()).replace(" ", "-"))
    return found


def check_page(root, page):
    text = page.read_text(encoding="utf-8")
    name = page.relative_to(root)
    problems = []
    prose = re.sub(r"```.*?```", "", text, flags=re.S)
    mentioned = [w for b in re.findall(r"```sh\n(.*?)```", text, flags=re.S)
                 for w in shell_words(b)]
    mentioned += [w for span in re.findall(r"`([^`]+)`", prose) for w in span.split()]
    for word in mentioned:
        path = word.removeprefix("./").split(":")[0]
        if path.startswith(CHECKED_FOLDERS) and not (root / path).exists():
            problems.append(f"{name}: names {path}, which is not in the checkout")
    for target in re.findall(r"\]\(([^)\s]+)\)", prose):
        if re.match(r"[a-z]+:", target):
            continue
        file_part, _, anchor = target.partition("#")
        linked = (page.parent / file_part).resolve() if file_part else page
        if not linked.exists():
            problems.append(f"{name}: link {target} reaches no file")
        elif anchor and anchor not in anchors(linked.read_text(encoding="utf-8")):
            problems.append(f"{name}: link {target}: no such anchor")
    return problems


def check_sample_run(root, tool):
    page = (root / "docs" / "cli.md").read_text(encoding="utf-8")
    shown = re.search(r"```text\n(ostrivane: no input file.*?)```", page, flags=re.S)
    if not shown:
        return ["docs/cli.md: the sample run's output block is gone"]
    lines = shown.group(1).splitlines()
    rows = lines[1:lines.index("...")] if "..." in lines else lines[1:]
    run = subprocess.run([tool], capture_output=True, text=True, cwd="/")
    problems = []
    if run.returncode != 0 or run.stderr.splitlines()[:1] != lines[:1]:
        problems.append(f"docs/cli.md: the tool said {run.stderr!r} (exit {run.returncode}), "
                        f"the page shows {lines[0]!r}")
    if run.stdout.splitlines()[:len(rows)] != rows:
        problems.append("docs/cli.md: the sample's first rows differ from the tool's: "
                        f"{run.stdout.splitlines()[:len(rows)]}")
    return problems


# Folders whose every subfolder the layout table of docs/building.md names,
# besides the top level of the checkout.
LAID_OUT_FOLDERS = ("src", "cli/src", "tests", "tools", "docs", "js")


def tracked_folders(root):
    """The folders that hold committed files: each top-level one, and each
    subfolder of LAID_OUT_FOLDERS. Without git (a tarball), none."""
    try:
        files = subprocess.run(["git", "-C", str(root), "ls-files"], capture_output=True, text=True,
                               check=True).stdout.splitlines()
    except (OSError, subprocess.CalledProcessError):
        return set()
    folders = set()
    for name in files:
        parts = name.split("/")
        if len(parts) > 1:
            folders.add(parts[0])
        for base in LAID_OUT_FOLDERS:
            depth = base.count("/") + 1
            if name.startswith(base + "/") and len(parts) > depth + 1:
                folders.add("/".join(parts[:depth + 1]))
    return folders


def check_layout(root):
    """docs/building.md's layout table names every folder the checkout has
    (the top level, and the subfolders of LAID_OUT_FOLDERS), and every path
    it names exists."""
    text = (root / "docs" / "building.md").read_text()
    start = text.index("| path | what it holds |")
    rows = [line for line in text[start:].splitlines() if line.startswith("|")]
    named = set()
    for row in rows[2:]:
        cells = row.split("|")
        # The first column names paths; the second may name more, by a slash.
        named.update(span.rstrip("/") for span in re.findall(r"`([^`]+)`", cells[1]))
        named.update(span.rstrip("/") for span in re.findall(r"`([^`]+)`", cells[2]) if "/" in span)
    problems = [f"docs/building.md: the layout table names {path}, which does not exist"
                for path in sorted(named) if not (root / path).exists()]
    for folder in sorted(tracked_folders(root)):
        if not any(path == folder or path.startswith(folder + "/") for path in named):
            problems.append(f"docs/building.md: the layout table does not name the folder {folder}/")
    return problems


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", required=True, type=pathlib.Path)
    parser.add_argument("--tool")
    args = parser.parse_args()
    root = args.root.resolve()
    pages = [root / "README.md", *sorted((root / "docs").glob("*.md"))]
    problems = [p for page in pages for p in check_page(root, page)]
    problems += check_layout(root)
    if args.tool:
        problems += check_sample_run(root, args.tool)
    for problem in problems:
        print(problem, file=sys.stderr)
    print(f"{len(pages)} pages checked, {len(problems)} problems")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
