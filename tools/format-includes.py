#!/usr/bin/env python3
"""Puts the include lines of every C++ file of the tree into the house style.

A header of the project is included in quotes ("url/url.hpp"), a system or third-party one in
angle brackets; then clang-format sorts the include lines into the groups that .clang-format
names. Only include lines change: clang-format is asked about the lines of the include blocks
alone, so the rest of a file keeps its form. Running it twice changes nothing.

  tools/format-includes.py            # the whole tree
  tools/format-includes.py FILE...    # some files
  JOBS=3 tools/format-includes.py     # at most 3 clang-format processes (default: one a core)

A header is the project's when a file of the tree (as git lists it) ends with its path, or when
CMake generates it (configure_file into generated/<path>).
"""

import concurrent.futures
import os
import re
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SOURCE_SUFFIXES = (".cpp", ".hpp", ".cc", ".h")
INCLUDE = re.compile(r'^(\s*#\s*include\s*)<([^>]+)>(.*)$')
ANY_INCLUDE = re.compile(r'^\s*#\s*include\b')
GENERATED = re.compile(r'generated/([A-Za-z0-9_./-]+\.hpp)')


def tracked_files():
    out = subprocess.run(["git", "ls-files", "-z"], cwd=ROOT, check=True, capture_output=True).stdout
    return [p for p in out.decode().split("\0") if p]


def project_headers(files):
    headers = set()
    for path in files:
        if not path.endswith((".hpp", ".h")):
            continue
        parts = path.split("/")
        for i in range(len(parts)):
            headers.add("/".join(parts[i:]))
    for path in files:
        if path.endswith(("CMakeLists.txt", ".cmake")):
            with open(os.path.join(ROOT, path), encoding="utf-8") as f:
                headers.update(GENERATED.findall(f.read()))
    return headers


def is_project_header(name, headers):
    # A path of one part must still look like ours: third-party headers without a folder
    # (<sqlite3.h>) keep their brackets.
    return name in headers and ("/" in name or name.endswith(".hpp"))


def quote_project_headers(lines, headers):
    changed = False
    for i, line in enumerate(lines):
        m = INCLUDE.match(line)
        if m and is_project_header(m.group(2), headers):
            lines[i] = f'{m.group(1)}"{m.group(2)}"{m.group(3)}'
            changed = True
    return changed


def include_ranges(lines):
    """1-based line ranges of the include blocks: include lines with only blank lines between."""
    ranges = []
    start = end = None
    for n, line in enumerate(lines, 1):
        if ANY_INCLUDE.match(line):
            if start is None:
                start = n
            end = n
        elif line.strip() == "":
            continue
        elif start is not None:
            ranges.append((start, end))
            start = end = None
    if start is not None:
        ranges.append((start, end))
    return ranges


def format_file(path, headers, clang_format):
    full = os.path.join(ROOT, path)
    with open(full, encoding="utf-8", newline="") as f:
        text = f.read()
    lines = text.split("\n")
    if quote_project_headers(lines, headers):
        with open(full, "w", encoding="utf-8", newline="") as f:
            f.write("\n".join(lines))
    ranges = include_ranges(lines)
    if ranges:
        args = [clang_format, "-i", "--style=file"] + [f"--lines={a}:{b}" for a, b in ranges] + [full]
        subprocess.run(args, cwd=ROOT, check=True)


def main(argv):
    clang_format = os.environ.get("CLANG_FORMAT", "clang-format")
    files = tracked_files()
    headers = project_headers(files)
    if argv[1:]:
        targets = [os.path.relpath(os.path.abspath(p), ROOT) for p in argv[1:]]
    else:
        targets = [p for p in files if p.endswith(SOURCE_SUFFIXES)]
    # Each file is formatted on its own, so the order they finish in does not matter.
    jobs = int(os.environ.get("JOBS", os.cpu_count() or 1))
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        for done in [pool.submit(format_file, p, headers, clang_format) for p in targets]:
            done.result()
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
