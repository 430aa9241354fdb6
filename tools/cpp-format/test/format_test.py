#!/usr/bin/env python3
"""The format command and its check on a small git tree with the house's .clang-format."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
FORMAT = os.path.join(os.path.dirname(HERE), "format.py")
HOUSE_STYLE = os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(HERE))), ".clang-format")

FORMATTED = "namespace a {\n\nint twice(int x) { return 2 * x; }\n\n}  // namespace a\n"
UNFORMATTED = "namespace a {\n\nint  twice( int x ){\n    return 2*x;\n}\n\n}  // namespace a\n"


class FormatCommand(unittest.TestCase):
    def tree(self, files, untracked=()):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        shutil.copy(HOUSE_STYLE, os.path.join(root, ".clang-format"))
        for path, text in {**files, **dict(untracked)}.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        subprocess.run(["git", "init", "-q", root], check=True)
        subprocess.run(["git", "add", *files], cwd=root, check=True)
        return root

    def run_format(self, root, *args):
        return subprocess.run([sys.executable, FORMAT, *args, root], capture_output=True, text=True)

    def read(self, root, path):
        with open(os.path.join(root, path)) as f:
            return f.read()

    def test_check_names_each_unformatted_source_and_fails(self):
        root = self.tree({"lib/a/src/ok.cpp": FORMATTED, "lib/a/src/bad.cpp": UNFORMATTED,
                          "lib/a/include/a/bad.hpp": "#pragma once\nint  f();\n", "notes.txt": UNFORMATTED})
        run = self.run_format(root, "--check")
        self.assertEqual(run.returncode, 1, run.stderr)
        self.assertEqual(run.stdout.splitlines(),
                         ["lib/a/include/a/bad.hpp: not formatted", "lib/a/src/bad.cpp: not formatted"])
        self.assertEqual(self.read(root, "lib/a/src/bad.cpp"), UNFORMATTED, "the check changes nothing")

    def test_formatted_tree_passes_and_untracked_files_are_left_alone(self):
        root = self.tree({"a.cpp": FORMATTED}, untracked={"build/gen.cpp": UNFORMATTED})
        run = self.run_format(root, "--check")
        self.assertEqual((run.returncode, run.stdout), (0, ""), run.stderr)

    def test_format_mends_what_the_check_finds(self):
        root = self.tree({"ok.cpp": FORMATTED, "bad.cpp": UNFORMATTED},
                         untracked={"build/gen.cpp": UNFORMATTED})
        self.assertEqual(self.run_format(root).returncode, 0)
        self.assertEqual(self.read(root, "bad.cpp"), FORMATTED)
        self.assertEqual(self.read(root, "ok.cpp"), FORMATTED)
        self.assertEqual(self.read(root, "build/gen.cpp"), UNFORMATTED)
        self.assertEqual(self.run_format(root, "--check").returncode, 0)

    def test_missing_clang_format_is_an_error_not_a_pass(self):
        root = self.tree({"bad.cpp": UNFORMATTED})
        run = subprocess.run([sys.executable, FORMAT, "--check", root], capture_output=True, text=True,
                             env={**os.environ, "CLANG_FORMAT": "no-such-clang-format"})
        self.assertNotEqual(run.returncode, 0)


if __name__ == "__main__":
    unittest.main()
