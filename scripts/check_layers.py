#!/usr/bin/env python3
"""Checks the layer rule on the #include edges of a source tree.

Usage: check_layers.py <source root>

Every source file outside tests/ and bench/ is placed in a layer by LAYERS (the longest matching
path prefix wins, so a file can be named apart from its folder). An include of a file in a higher
layer is an upward edge and fails the check, as does a Qt include outside QT_ALLOWED. Files of the
same layer may include each other. A window message written as WM_USER + n outside the message
table fails it too. Exits 1 and lists every fault.
"""
import os
import re
import sys

# Bottom up, in the order of the architecture's layer table. Within the program the subsystems are
# ordered by who may call whom; the window subsystems of one row are siblings.
LAYER_ORDER = [
    "platform",
    "toolkit core",
    "component contract",
    "toolkit ui",
    "stand-ins",
    "program: shared services",
    "program: web-service client",
    "program: tasks and user system",
    "program: controls",
    "program: window subsystems",
    "program: main window",
    "program: composition root",
    "setup library",
    "service stand-in",
    "installer stand-in",
]

# Path prefix -> layer. Files named on their own are the exceptions: pieces kept in the folder of
# the subsystem that owns them but used from below it.
LAYERS = {
    "platform/": "platform",
    "toolkit/core/": "toolkit core",
    "toolkit/ui/": "toolkit ui",
    "components/contract/": "component contract",
    "components/": "stand-ins",
    "resources/": "program: shared services",
    "app/": "program: shared services",
    "service/": "program: web-service client",
    "task/": "program: tasks and user system",
    # The user-system wrapper and the interface its library implements.
    "account/usersystem/user_system_dll.": "program: tasks and user system",
    "components/contract/usersystem/login_info.h": "component contract",
    "account/usersystem/user_info.h": "program: tasks and user system",
    "components/contract/usersystem/tessaryn_api.h": "component contract",
    "uicontrol/": "program: controls",
    "pdfpreview/": "program: window subsystems",
    "update/": "program: window subsystems",
    "safebox/": "program: window subsystems",
    "settings/": "program: window subsystems",
    # The folder settings file, shared with the setup library: platform only.
    "settings/pathini/path_ini.": "program: shared services",
    "page/": "program: window subsystems",
    "account/": "program: window subsystems",
    "maindlg/": "program: main window",
    # The skinned message dialog and the selected document's record, used by the hosted windows.
    "maindlg/dialog/message_ex_dlg.": "program: controls",
    "app/selected_doc_info.h": "program: shared services",
    "app/composition/main.cpp": "program: composition root",
    "app/composition/program_classes.": "program: composition root",
    "setup/": "setup library",
    "webservice/": "service stand-in",
    "installer/": "installer stand-in",
}

# Where Qt may be included: the toolkit's window layer, the UI stand-ins, the embedded page view
# and the setup library's application glue.
QT_ALLOWED = (
    "toolkit/ui/",
    "components/pdfviewer/",
    "components/tessaryn/",
    "uicontrol/webview/",
    "setup/appui.cpp",
)

# The only places a window message is written as a number: the program's message table, the
# toolkit's own messages and the Win32 constant itself.
MESSAGE_NUMBERS_ALLOWED = ("app/main_window_messages.h", "toolkit/ui/swindow.h", "platform/win32_types.h")
BARE_MESSAGE = re.compile(r"\bWM_USER\s*\+\s*[0-9]")

SKIPPED = ("tests/", "bench/", "build/", ".git/", "scripts/", "cmake/")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc", ".in")
INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
QT_HEADER = re.compile(r"^Q[A-Za-z]|^Qt[A-Za-z]*/")


def layer_of(path):
    best = None
    for prefix in LAYERS:
        if path.startswith(prefix) and (best is None or len(prefix) > len(best)):
            best = prefix
    return LAYERS[best] if best else None


def check(root):
    rank = {name: i for i, name in enumerate(LAYER_ORDER)}
    for name in LAYERS.values():
        assert name in rank, name
    faults = []
    for folder, dirs, files in os.walk(root):
        rel_folder = os.path.relpath(folder, root).replace(os.sep, "/")
        rel_folder = "" if rel_folder == "." else rel_folder + "/"
        dirs[:] = sorted(d for d in dirs if not (rel_folder + d + "/").startswith(SKIPPED))
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = rel_folder + name
            own = layer_of(path)
            if own is None:
                continue
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
                for number, line in enumerate(f, 1):
                    if BARE_MESSAGE.search(line) and path not in MESSAGE_NUMBERS_ALLOWED:
                        faults.append(f"{path}:{number}: a window message by number (name it in app/main_window_messages.h)")
                    m = INCLUDE.match(line)
                    if not m:
                        continue
                    bracket, target = m.groups()
                    if bracket == "<" and QT_HEADER.match(target) and not path.startswith(QT_ALLOWED):
                        faults.append(f"{path}:{number}: includes Qt ({target}) outside the window layer")
                        continue
                    if bracket != '"' or not os.path.exists(os.path.join(root, target)):
                        continue
                    other = layer_of(target)
                    if other is not None and rank[other] > rank[own]:
                        faults.append(f"{path}:{number}: {own} includes {target} ({other}), a layer above it")
    return faults


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    faults = check(sys.argv[1])
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) break the layer rule", file=sys.stderr)
        return 1
    print("layer rule holds")
    return 0


if __name__ == "__main__":
    sys.exit(main())
