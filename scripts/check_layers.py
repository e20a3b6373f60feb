#!/usr/bin/env python3
"""Checks the layer rule on the #include edges of a source tree.

Usage: check_layers.py <source root>

The layers are those of the layer table, cmake/layers.txt (the root's own, else this script's): every
source file outside tests/ and bench/ belongs to the layer of the longest folder prefix that holds
it. An include is resolved as the compiler would find it ("x" beside the including file first, then
from the root; <x> from the root; "../" followed); one of a file of a layer the includer's may not use
fails the check, as does a Qt include outside the layers of kind qt and a source file in no layer.
A window message written as WM_USER + n outside the message table fails it too. Exits 1 and lists
every fault.
"""
import os
import re
import sys

TABLE = "cmake/layers.txt"
KINDS = ("headless", "window", "qt")

# The only places a window message is written as a number: the program's message table, the
# toolkit's own messages and the Win32 constant itself.
MESSAGE_NUMBERS_ALLOWED = ("app/main_window_messages.h", "toolkit/ui/swindow.h", "platform/win32_types.h")
BARE_MESSAGE = re.compile(r"\bWM_USER\s*\+\s*[0-9]")

SKIPPED = ("tests/", "bench/", "build/", ".git/", "scripts/", "cmake/")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z0-9]*/")


class Layer:
    def __init__(self, name, rank, kind, uses):
        self.name, self.rank, self.kind, self.uses = name, rank, kind, uses

    def may_use(self, other):
        if other is self:
            return True
        if self.rank is None:
            return other.name in self.uses
        return other.rank is not None and other.rank <= self.rank


class Table:
    """The layer table: rows of "<rank or -> <name> <kind> <folder/>... [uses <layer>...]"."""

    def __init__(self, path):
        self.layers = {}
        self.prefixes = {}
        with open(path, encoding="utf-8") as f:
            for number, line in enumerate(f, 1):
                fields = line.split("#", 1)[0].split()
                if not fields:
                    continue
                where = f"{path}:{number}"
                if len(fields) < 4:
                    raise ValueError(f"{where}: a row needs a rank, a name, a kind and a folder")
                rank, name, kind, rest = fields[0], fields[1], fields[2], fields[3:]
                if not (rank == "-" or rank.isdigit()) or kind not in KINDS or name in self.layers:
                    raise ValueError(f"{where}: a rank is a number or -, a kind one of {KINDS}, a name once")
                folders, uses = (rest[: rest.index("uses")], rest[rest.index("uses") + 1 :]) if "uses" in rest else (rest, [])
                if (rank == "-") != bool(uses):
                    raise ValueError(f"{where}: a layer apart (rank -) names what it uses; a ranked layer does not")
                layer = Layer(name, None if rank == "-" else int(rank), kind, uses)
                self.layers[name] = layer
                for folder in folders:
                    if not folder.endswith("/") or folder in self.prefixes:
                        raise ValueError(f"{where}: folder {folder} must end with / and be named once")
                    self.prefixes[folder] = layer
        for layer in self.layers.values():
            for used in layer.uses:
                if used not in self.layers:
                    raise ValueError(f"{path}: {layer.name} uses {used}, which is no layer")

    def layer_of(self, path):
        best = None
        for prefix in self.prefixes:
            if path.startswith(prefix) and (best is None or len(prefix) > len(best)):
                best = prefix
        return self.prefixes[best] if best else None


def load_table(root):
    own = os.path.join(root, TABLE)
    if os.path.exists(own):
        return Table(own)
    return Table(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", TABLE))


def resolve(root, path, bracket, target):
    """The tree file an include names, relative to the root, or None (a system header)."""
    candidates = [os.path.join(os.path.dirname(path), target)] if bracket == '"' else []
    candidates.append(target)
    for candidate in candidates:
        if os.path.isabs(candidate):
            continue
        normal = os.path.normpath(candidate).replace(os.sep, "/")
        if normal == ".." or normal.startswith("../"):
            continue
        if os.path.isfile(os.path.join(root, normal)):
            return normal
    return None


def check(root, table=None):
    table = table or load_table(root)
    faults = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        rel_folder = "" if rel_folder == "." else rel_folder + "/"
        dirs[:] = sorted(d for d in dirs if not (rel_folder + d + "/").startswith(SKIPPED))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = rel_folder + name
            own = table.layer_of(path)
            if own is None:
                faults.append(f"{path}: in no layer of {TABLE}")
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if BARE_MESSAGE.search(line) and path not in MESSAGE_NUMBERS_ALLOWED:
                        faults.append(f"{path}:{number}: a window message by number (name it in app/main_window_messages.h)")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    bracket, target = m.groups()
                    found = resolve(root, path, bracket, target)
                    if found is None:
                        if QT_HEADER.match(target) and own.kind != "qt":
                            faults.append(f"{path}:{number}: {own.name} ({own.kind}) includes Qt ({target})")
                        continue
                    other = table.layer_of(found)
                    if other is not None and not own.may_use(other):
                        faults.append(f"{path}:{number}: {own.name} includes {found} ({other.name}), which its layer may not use")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} fault(s) break the layer rule", file=sys.stderr)
        return 1
    print("layer rule holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
