#!/usr/bin/env python3
"""Checks the layer rule on the #include edges of a source tree, or on what a build made.

Usage: check_layers.py <source root>
       check_layers.py --built <list of built files>

The layers are those of the layer table, cmake/layers.txt (the root's own, else this script's): every
source file outside tests/ and bench/ belongs to the layer of the longest folder prefix that holds
it. An include is resolved as the compiler would find it ("x" beside the including file first, then
from the root; <x> from the root; "../" followed); one of a file of a layer the includer's may not use
fails the check, as does a Qt include outside the layers of kind qt and a source file in no layer.
A window message written as WM_USER + n outside the message table fails it too. Exits 1 and lists
every fault.

With --built it reads the list the configure writes (cmake/layer_rule.cmake, VEMRA_BUILT_LIST): every
program and shared library of the build with its kind. A file of kind headless, and every library it
loads at start (its NEEDED entries, and theirs in turn, found as the loader finds them), must be no Qt
library and no library of the build of a window or qt kind, however the link was written.
"""
import mmap
import os
import re
import struct
import subprocess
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


QT_LIBRARY = re.compile(r"^libQt[0-9]*[A-Z]")
PT_LOAD, PT_DYNAMIC = 1, 2
DT_NULL, DT_NEEDED, DT_STRTAB, DT_RPATH, DT_RUNPATH = 0, 1, 5, 15, 29


def elf_dynamic(path):
    """(NEEDED names, run path folders) of an ELF file, read from its dynamic segment as the loader
    reads it; None when the file is no ELF file."""
    with open(path, "rb") as f:
        try:
            data = mmap.mmap(f.fileno(), 0, access=mmap.ACCESS_READ)
        except ValueError:  # empty
            return None
    if len(data) < 64 or data[:4] != b"\x7fELF" or data[4] not in (1, 2) or data[5] not in (1, 2):
        return None
    wide = data[4] == 2
    order = "<" if data[5] == 1 else ">"
    # e_phoff, then e_phentsize and e_phnum, where the header of each class has them.
    phoff = struct.unpack_from(order + ("Q" if wide else "I"), data, 32 if wide else 28)[0]
    phentsize, phnum = struct.unpack_from(order + "HH", data, 54 if wide else 42)
    loads, dynamic = [], None
    for i in range(phnum):
        at = phoff + i * phentsize
        if wide:
            kind, _, offset, vaddr, _, filesz = struct.unpack_from(order + "IIQQQQ", data, at)
        else:
            kind, offset, vaddr, _, filesz = struct.unpack_from(order + "IIIII", data, at)
        if kind == PT_LOAD:
            loads.append((vaddr, offset, filesz))
        elif kind == PT_DYNAMIC:
            dynamic = (offset, filesz)
    if dynamic is None:
        return [], []  # linked statically: it loads nothing
    entry = struct.Struct(order + ("qQ" if wide else "iI"))
    entries = []
    for at in range(dynamic[0], dynamic[0] + dynamic[1] - entry.size + 1, entry.size):
        tag, value = entry.unpack_from(data, at)
        if tag == DT_NULL:
            break
        entries.append((tag, value))
    strtab = next((value for tag, value in entries if tag == DT_STRTAB), None)
    base = next((offset + strtab - vaddr for vaddr, offset, size in loads if strtab is not None and
                 vaddr <= strtab < vaddr + size), None)
    if base is None:
        return [], []

    def string(at):
        end = data.find(b"\0", base + at)
        return data[base + at : end].decode("utf-8", "replace")

    needed = [string(value) for tag, value in entries if tag == DT_NEEDED]
    origin = os.path.dirname(os.path.abspath(path))
    folders = []
    for tag, value in entries:
        if tag in (DT_RPATH, DT_RUNPATH):
            folders += [f.replace("$ORIGIN", origin).replace("${ORIGIN}", origin) for f in string(value).split(":") if f]
    return needed, folders


def system_libraries():
    """Library name -> path, as the loader's cache has them."""
    found = {}
    try:
        listing = subprocess.run(["/sbin/ldconfig", "-p"], capture_output=True, text=True, check=False).stdout
    except OSError:
        listing = ""
    for line in listing.splitlines():
        m = re.match(r"\s*(\S+) \(([^)]*)\) => (\S+)$", line)
        if m and (struct.calcsize("P") == 4 or "64" in m.group(2)):
            found.setdefault(m.group(1), m.group(3))
    return found


class Built:
    """The built files of the list and the libraries they load."""

    def __init__(self, rows):
        self.rows = rows
        self.ours = {row["name"]: row for row in rows}
        self.system = system_libraries()
        self.dynamic = {}

    def loaded(self, path):
        if path not in self.dynamic:
            self.dynamic[path] = elf_dynamic(path)
        return self.dynamic[path] or ([], [])

    def find(self, name, folders):
        if name in self.ours and os.path.exists(self.ours[name]["file"]):
            return self.ours[name]["file"]
        for folder in folders + ["/lib", "/usr/lib"]:
            if os.path.exists(os.path.join(folder, name)):
                return os.path.join(folder, name)
        return self.system.get(name)

    def fault_of(self, row):
        """Why a headless file breaks the rule, or None: the first library it must not load."""
        seen, queue = set(), [(row["file"], [])]
        while queue:
            path, through = queue.pop(0)
            needed, folders = self.loaded(path)
            for name in needed:
                if name in seen:
                    continue
                seen.add(name)
                via = f" (through {' -> '.join(through)})" if through else ""
                other = self.ours.get(name)
                if QT_LIBRARY.match(name):
                    return f"needs {name}{via}"
                if other and other["kind"] in ("window", "qt"):
                    return f"needs {name}{via}, the library of {other['target']} ({other['layer']}, {other['kind']})"
                found = self.find(name, folders)
                if found:
                    queue.append((found, through + [name]))
        return None


def read_built_list(path):
    rows = []
    with open(path, encoding="utf-8") as f:
        for line in f:
            fields = line.rstrip("\n").split("\t")
            if len(fields) == 6:
                rows.append(dict(zip(("kind", "target", "layer", "built", "file", "name"), fields)))
    return rows


def check_built(list_path):
    """The faults of a build: headless files that load Qt or a library of a window or qt kind."""
    built = Built(read_built_list(list_path))
    faults = []
    for row in built.rows:
        if row["kind"] != "headless":
            continue
        where = f"{row['target']} ({row['layer']}, headless): {row['file']}"
        if not os.path.exists(row["file"]):
            if row["built"] != "optional":
                faults.append(f"{where} is not built; build everything before this check")
            continue
        if row["file"] not in built.dynamic:
            built.dynamic[row["file"]] = elf_dynamic(row["file"])
        if built.dynamic[row["file"]] is None:
            faults.append(f"{where} is no ELF file")
            continue
        fault = built.fault_of(row)
        if fault:
            faults.append(f"{where} {fault}")
    return faults


def main():
    if len(sys.argv) == 3 and sys.argv[1] == "--built":
        faults = check_built(sys.argv[2])
        for fault in faults:
            print(fault)
        if faults:
            print(f"{len(faults)} built file(s) break the layer rule", file=sys.stderr)
            return 1
        print("the built files keep the layer rule")
        return 0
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
