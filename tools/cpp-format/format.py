#!/usr/bin/env python3
"""Formats the tracked C++ sources of the tree with clang-format and the tree's .clang-format.

  tools/cpp-format/format.py [ROOT]          # formats them in place (./dev format)
  tools/cpp-format/format.py --check [ROOT]  # lists the ones not formatted and fails (./dev test)

ROOT defaults to the tree this script is in; only files git tracks there are read, so build
folders and installed packages are left alone. CLANG_FORMAT names the program (default
clang-format-19: another version formats a few constructs otherwise), JOBS the number of
clang-format processes at a time (default: one a core).
"""

import concurrent.futures
import os
import re
import shutil
import subprocess
import sys

SOURCE_SUFFIXES = (".cpp", ".hpp", ".cc", ".h")
BATCH = 40
VIOLATION = re.compile(r"^(.+?):\d+:\d+: (?:error|warning): code should be clang-formatted")


def tracked_sources(root):
    out = subprocess.run(["git", "ls-files", "-z"], cwd=root, check=True, capture_output=True).stdout
    return sorted(p for p in out.decode().split("\0") if p.endswith(SOURCE_SUFFIXES))


def batches(paths):
    return [paths[i:i + BATCH] for i in range(0, len(paths), BATCH)]


def unformatted_in(root, clang_format, paths):
    """The paths of a batch that clang-format would change."""
    run = subprocess.run([clang_format, "--style=file", "--dry-run", "--Werror", *paths], cwd=root,
                         capture_output=True, text=True)
    found = {m.group(1) for line in run.stderr.splitlines() if (m := VIOLATION.match(line))}
    if run.returncode != 0 and not found:
        raise RuntimeError(f"{clang_format} failed: {run.stderr.strip()}")
    return found


def format_in_place(root, clang_format, paths):
    subprocess.run([clang_format, "--style=file", "-i", *paths], cwd=root, check=True)
    return set()


def main(argv):
    check = "--check" in argv[1:]
    args = [a for a in argv[1:] if a != "--check"]
    root = os.path.abspath(args[0]) if args else os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    clang_format = os.environ.get("CLANG_FORMAT", "clang-format-19")
    jobs = int(os.environ.get("JOBS", os.cpu_count() or 1))
    step = unformatted_in if check else format_in_place
    if not shutil.which(clang_format):
        print(f"{clang_format} not found (./dev setup installs it)", file=sys.stderr)
        return 2
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        runs = [pool.submit(step, root, clang_format, b) for b in batches(tracked_sources(root))]
        unformatted = sorted(set().union(*(r.result() for r in runs)))
    for path in unformatted:
        print(f"{path}: not formatted")
    if unformatted:
        print(f"{len(unformatted)} file(s) not formatted: run ./dev format", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
