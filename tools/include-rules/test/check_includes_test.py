#!/usr/bin/env python3
"""The include check against a copy of a small house with one include planted at a time."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
CHECK = os.path.join(os.path.dirname(HERE), "check_includes.py")
FIXTURE = os.path.join(HERE, "fixture")

# (what is planted: {path: text}, the fault it shows, or None when the house stays clean)
CASES = [
    ({}, None),
    # Down the rows, in both include forms, and a header found nowhere in the tree.
    ({"lib/high/src/h.cpp": '#include "mid_b/b.hpp"\n#include <low/low.hpp>\n#include "gen.hpp"\n'},
     None),
    ({"lib/low/src/up.cpp": '#include "mid_a/a.hpp"\n'},
     'lib/low/src/up.cpp:1: lib/low -> lib/mid-a "mid_a/a.hpp": not a room its row may use'),
    ({"lib/mid-a/src/side.cpp": '#include <vector>\n#include "mid_b/b.hpp"\n'},
     'lib/mid-a/src/side.cpp:2: lib/mid-a -> lib/mid-b "mid_b/b.hpp": not a room its row'),
    ({"lib/mid-b/src/side.cpp": '#include <mid_a/a.hpp>\n'},
     'lib/mid-b/src/side.cpp:1: lib/mid-b -> lib/mid-a <mid_a/a.hpp>: not a room its row'),
    # Another room's internals are that room's all the same.
    ({"lib/mid-b/src/peek.cpp": '#include "internal.hpp"\n'},
     'lib/mid-b/src/peek.cpp:1: lib/mid-b -> lib/mid-a "internal.hpp": not a room its row'),
    # Excepted by "but" though the row is above.
    ({"app/b.cpp": '#include "mid_b/b.hpp"\n'}, 'app/b.cpp:1: app -> lib/mid-b "mid_b/b.hpp": not a room its row'),
    # A room the rows allow but a line apart keeps for another place.
    ({"tools/helper/src/h.cpp": '#include "high/high.hpp"\n'},
     'tools/helper/src/h.cpp:1: tools/ -> lib/high "high/high.hpp": allowed only in app'),
    ({"lib/mid-b/src/window.cpp": '  #  include <gtk/gtk.h>\n'},
     'lib/mid-b/src/window.cpp:1: lib/mid-b -> outside <gtk/gtk.h>: allowed only in app'),
    ({"lib/low/src/fake.cpp": '#include "helper/helper.hpp"\n'},
     'lib/low/src/fake.cpp:1: lib/low -> tools/ "helper/helper.hpp": allowed only in /test/'),
    ({"lib/mid-a/test/a_test.cpp": '#include "helper/helper.hpp"\n#include "mid_a/a.hpp"\n'}, None),
    # A name two rooms both provide, from a third.
    ({"lib/mid-a/include/same/x.hpp": "", "lib/mid-b/include/same/x.hpp": "",
      "lib/high/src/x.cpp": '#include "same/x.hpp"\n'},
     'lib/high/src/x.cpp:1: lib/high -> ? "same/x.hpp": ambiguous, lib/mid-a and lib/mid-b'),
    ({"stray/x.cpp": ""}, "stray/x.cpp: in no room of ARCHITECTURE.md's table"),
    # Included code files are checked like headers.
    ({"lib/low/src/parts.ipp": '#include "mid_a/a.hpp"\n'},
     'lib/low/src/parts.ipp:1: lib/low -> lib/mid-a "mid_a/a.hpp": not a room its row may use'),
    ({"lib/low/include/low/low.inl": '#include <high/high.hpp>\n'},
     'lib/low/include/low/low.inl:1: lib/low -> lib/high <high/high.hpp>: allowed only in app'),
    ({"lib/low/src/parts.tcc": '#include "mid_b/b.hpp"\n'},
     'lib/low/src/parts.tcc:1: lib/low -> lib/mid-b "mid_b/b.hpp": not a room its row may use'),
    # A header named through a macro cannot be followed, so it is refused wherever it stands.
    ({"lib/high/src/m.cpp": '#define LOW_HEADER "low/low.hpp"\n#include LOW_HEADER\n'},
     'lib/high/src/m.cpp:2: lib/high -> ? LOW_HEADER: a macro include'),
    ({"lib/high/src/m.cpp": '  #  include  BOOST_PP_STRINGIZE(low.hpp)\n'},
     'lib/high/src/m.cpp:1: lib/high -> ? BOOST_PP_STRINGIZE(low.hpp): a macro include'),
    # A folder with a table of its own is left to that table.
    ({"lib/low/sub/ARCHITECTURE.md": "", "lib/low/sub/x.cpp": '#include "high/high.hpp"\n'}, None),
]


def run_check(root):
    return subprocess.run([sys.executable, CHECK, root], capture_output=True, text=True)


class PlantedIncludes(unittest.TestCase):
    def plant(self, files):
        root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, root)
        tree = os.path.join(root, "house")
        shutil.copytree(FIXTURE, tree)
        for path, text in files.items():
            os.makedirs(os.path.dirname(os.path.join(tree, path)), exist_ok=True)
            with open(os.path.join(tree, path), "w", encoding="utf-8") as f:
                f.write(text)
        return tree

    def test_cases(self):
        for files, fault in CASES:
            with self.subTest(planted=files):
                result = run_check(self.plant(files))
                if fault is None:
                    self.assertEqual((result.returncode, result.stdout), (0, ""), result.stderr)
                else:
                    # One fault planted, one line, naming the file and the arrow.
                    self.assertEqual(result.returncode, 1, result.stderr)
                    lines = result.stdout.splitlines()
                    self.assertEqual(len(lines), 1, result.stdout)
                    self.assertTrue(lines[0].startswith(fault), lines[0])

    def test_a_table_that_names_an_unknown_room_is_refused(self):
        tree = self.plant({})
        rules = os.path.join(tree, "ARCHITECTURE.md")
        with open(rules, encoding="utf-8") as f:
            text = f.read()
        with open(rules, "w", encoding="utf-8") as f:
            f.write(text.replace("but `lib/mid-b`", "but `lib/nowhere`"))
        result = run_check(tree)
        self.assertEqual(result.returncode, 2)
        self.assertIn("'lib/nowhere' names no room of the table", result.stderr)


if __name__ == "__main__":
    unittest.main()
