#!/usr/bin/env python3
"""Fails on every include of the tree that ARCHITECTURE.md's rooms table forbids.

  tools/include-rules/check_includes.py [ROOT]   # default: the tree this script is in

The rules are read from ROOT/ARCHITECTURE.md alone:
- the table under "## Rooms, lowest first": each row names its rooms (folders, or one file) and
  what they may use: "the rows above", "nothing of ours", "anything", or rooms named in
  backticks (a name ending in "/" stands for every room under it), less those named after "but";
- the table under "## Includes the rows do not decide": an include that a line names (a path
  of the tree, or an outside header as `<gtk/`) is allowed only in the places the line lists (a
  path of the tree, or `/test/` for such a folder anywhere), and in its own room.

An include is resolved as the compiler would find it: beside the including file (quoted form),
then in the rooms' include roots (the room, its include/, src/, test/ and test/support/, every
include/ below it). What is found nowhere in the tree (generated and outside headers) is not
ours. A file in no room, a name that two other rooms both provide, and an include that names its
header through a macro (which the check cannot follow) are faults as well. A
folder below ROOT with an ARCHITECTURE.md of its own is another house, left out.
"""

import os
import re
import sys

SOURCE_SUFFIXES = (".cpp", ".hpp", ".cc", ".h", ".inc", ".ipp", ".inl", ".tcc")
SKIPPED_DIRS = {"node_modules", ".git"}
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
# Any other include names its header through a macro, which the check cannot follow.
MACRO_INCLUDE = re.compile(r'^\s*#\s*include\b\s*([^\s<"].*)$')
BACKTICKED = re.compile(r"`([^`]+)`")
ROOMS_HEADING = "## Rooms, lowest first"
APART_HEADING = "## Includes the rows do not decide"


class RulesError(Exception):
    pass


def table_rows(text, heading):
    """The cells of each body row of the first table after the heading."""
    lines = text.splitlines()
    try:
        start = next(i for i, line in enumerate(lines) if line.strip() == heading)
    except StopIteration:
        raise RulesError(f"no section {heading!r}") from None
    rows = []
    for line in lines[start + 1:]:
        stripped = line.strip()
        if stripped.startswith("|"):
            rows.append([cell.strip() for cell in stripped.strip("|").split("|")])
        elif rows or stripped.startswith("#"):
            break
    # The header row and the separator row.
    if len(rows) < 3:
        raise RulesError(f"the table under {heading!r} has no rows")
    return rows[2:]


def covers(name, path):
    """Whether a room or place name (a file, or a folder ending in "/") covers a path."""
    folder = name.rstrip("/")
    return path == folder or path.startswith(folder + "/")


class Rules:
    def __init__(self, text):
        self.rows = []  # [(rooms, may_use cell)]
        for cells in table_rows(text, ROOMS_HEADING):
            if len(cells) != 3:
                raise RulesError(f"a rooms row has {len(cells)} cells, not 3: {cells}")
            rooms = BACKTICKED.findall(cells[0])
            if not rooms:
                raise RulesError(f"a rooms row names no room: {cells[0]!r}")
            self.rows.append((rooms, cells[2]))
        self.rooms = [room for rooms, _ in self.rows for room in rooms]
        self.allowed = {}
        for index, (rooms, cell) in enumerate(self.rows):
            allowed = self._may_use(index, cell)
            for room in rooms:
                self.allowed[room] = allowed
        self.apart = []  # [(included names, places)]
        for cells in table_rows(text, APART_HEADING):
            if len(cells) != 2:
                raise RulesError(f"a line of {APART_HEADING!r} has {len(cells)} cells, not 2")
            included, places = BACKTICKED.findall(cells[0]), BACKTICKED.findall(cells[1])
            if not included or not places:
                raise RulesError(f"a line of {APART_HEADING!r} names nothing: {cells}")
            self.apart.append((included, places))

    def _named(self, cell):
        rooms = set()
        for name in BACKTICKED.findall(cell):
            named = {room for room in self.rooms if covers(name, room)}
            if not named:
                raise RulesError(f"{name!r} names no room of the table")
            rooms |= named
        return rooms

    def _may_use(self, index, cell):
        used, _, excepted = cell.partition(" but ")
        words = used.lower()
        if "anything" in words:
            allowed = set(self.rooms)
        elif "nothing of ours" in words:
            allowed = set()
        else:
            allowed = self._named(used)
            if "the rows above" in words:
                allowed |= {room for rooms, _ in self.rows[:index] for room in rooms}
        return allowed - self._named(excepted)

    def room_of(self, path):
        rooms = [room for room in self.rooms if covers(room, path)]
        return max(rooms, key=len) if rooms else None

    def apart_rule(self, target):
        """The places of the line that decides an include (a tree path or "<header"), if any."""
        for included, places in self.apart:
            if any(target.startswith(name) if name.startswith("<") else covers(name, target)
                   for name in included):
                return places
        return None


def in_place(place, path):
    if place.startswith("/"):
        return place in "/" + path
    return covers(place, path)


def source_files(root):
    for folder, dirs, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        # A folder with a table of its own (the check's test fixture) is another house.
        dirs[:] = sorted(d for d in dirs if d not in SKIPPED_DIRS
                         and not (relative == "." and d == "build")
                         and not os.path.exists(os.path.join(folder, d, "ARCHITECTURE.md")))
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.normpath(os.path.join(relative, name))


def include_roots(rules, paths):
    """Each room's roots, in the order the room's own files look them up."""
    folders = {os.path.dirname(p) for p in paths}
    folders |= {os.path.dirname(f) for f in folders}
    roots = {}
    for room in rules.rooms:
        base = room.rstrip("/")
        own = [os.path.normpath(os.path.join(base, sub))
               for sub in ("", "include", "src", "test", "test/support")]
        own += sorted(f for f in folders if covers(base, f) and os.path.basename(f) == "include")
        roots[room] = [r for r in own if r in folders]
    return roots


def check(root):
    """The faults of the tree, one line each."""
    with open(os.path.join(root, "ARCHITECTURE.md"), encoding="utf-8") as f:
        rules = Rules(f.read())
    paths = list(source_files(root))
    known = set(paths)
    roots = include_roots(rules, paths)
    every_root = [r for room in rules.rooms for r in roots[room]]
    faults = []
    for path in paths:
        room = rules.room_of(path)
        if room is None:
            faults.append(f"{path}: in no room of ARCHITECTURE.md's table")
            continue
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            lines = f.read().splitlines()
        for number, line in enumerate(lines, 1):
            where = f"{path}:{number}"
            macro = MACRO_INCLUDE.match(line)
            if macro:
                faults.append(f"{where}: {room} -> ? {macro.group(1).strip()}: a macro include, "
                              "which the check cannot follow; name the header")
                continue
            match = INCLUDE.match(line)
            if not match:
                continue
            form, name = match.groups()
            shown = f'"{name}"' if form == '"' else f"<{name}>"
            fault = judge(rules, room, path, form, name, known, roots[room], every_root)
            if fault:
                arrow, reason = fault
                faults.append(f"{where}: {arrow} {shown}: {reason}")
    return faults


def judge(rules, room, path, form, name, known, own_roots, every_root):
    """The arrow and why it is forbidden, or None for an allowed include."""
    beside = [os.path.dirname(path)] if form == '"' else []
    found = [os.path.normpath(os.path.join(r, name)) for r in beside + own_roots + every_root]
    found = [f for f in found if f in known]
    if not found:
        places = rules.apart_rule("<" + name)
        if places is None or any(in_place(p, path) for p in places):
            return None
        return f"{room} -> outside", f"allowed only in {', '.join(places)}"
    target_rooms = []
    for f in found:
        target = rules.room_of(f)
        if target not in target_rooms:
            target_rooms.append(target)
    if room in target_rooms:
        return None
    if len(target_rooms) > 1:
        return f"{room} -> ?", f"ambiguous, {' and '.join(map(str, target_rooms))} both provide it"
    target = target_rooms[0]
    if target is None:
        return f"{room} -> {found[0]}", "which is in no room"
    places = rules.apart_rule(found[0])
    if places is not None:
        if any(in_place(p, path) for p in places):
            return None
        return f"{room} -> {target}", f"allowed only in {', '.join(places)}"
    if target not in rules.allowed[room]:
        return f"{room} -> {target}", "not a room its row may use"
    return None


def main(argv):
    root = argv[1] if len(argv) > 1 else os.path.dirname(os.path.dirname(os.path.dirname(
        os.path.abspath(__file__))))
    try:
        faults = check(root)
    except (RulesError, OSError) as e:
        print(f"check_includes: {e}", file=sys.stderr)
        return 2
    for fault in faults:
        print(fault)
    if faults:
        print(f"check_includes: {len(faults)} include(s) against ARCHITECTURE.md", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
