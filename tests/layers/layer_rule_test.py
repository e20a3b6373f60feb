#!/usr/bin/env python3
"""The layer checks catch what they are for: an upward include, a Qt include in headless code and a
headless target whose links reach Qt; and the tree itself passes.

Usage: layer_rule_test.py <source root> <scratch folder>
"""
import os
import subprocess
import sys
import tempfile
import unittest

SOURCE = os.path.abspath(sys.argv[1])
SCRATCH = os.path.abspath(sys.argv[2])
sys.path.insert(0, os.path.join(SOURCE, "scripts"))
import check_layers  # noqa: E402


def plant(root, files):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)


class IncludeEdges(unittest.TestCase):
    def test_tree_holds(self):
        self.assertEqual(check_layers.check(SOURCE), [])

    def test_planted_faults_are_named(self):
        cases = [
            # (files, the fault's start, or None when the tree is clean)
            ({"service/a.cpp": '#include "maindlg/b.h"\n', "maindlg/b.h": ""}, "service/a.cpp:1: program: web-service client includes maindlg/b.h"),
            ({"task/a.cpp": "#include <QWidget>\n"}, "task/a.cpp:1: includes Qt (QWidget)"),
            ({"platform/a.h": '#include "toolkit/core/b.h"\n', "toolkit/core/b.h": ""}, "platform/a.h:1: platform includes toolkit/core/b.h"),
            ({"settings/a.cpp": "PostMessageW(main, WM_USER + 19, 0, 0);\n"}, "settings/a.cpp:1: a window message by number"),
            # Downward, sideways and named exceptions pass.
            ({"maindlg/a.cpp": '#include "service/b.h"\n', "service/b.h": ""}, None),
            ({"safebox/a.cpp": '#include "settings/b.h"\n', "settings/b.h": ""}, None),
            ({"page/a.cpp": '#include "maindlg/dialog/message_ex_dlg.h"\n', "maindlg/dialog/message_ex_dlg.h": ""}, None),
            ({"toolkit/ui/a.cpp": "#include <QWidget>\n"}, None),
            # Tests may include anything.
            ({"tests/platform/a.cpp": '#include "maindlg/b.h"\n#include <QWidget>\n', "maindlg/b.h": ""}, None),
        ]
        for files, fault in cases:
            with self.subTest(files=files), tempfile.TemporaryDirectory() as root:
                plant(root, files)
                faults = check_layers.check(root)
                if fault is None:
                    self.assertEqual(faults, [])
                else:
                    self.assertEqual(len(faults), 1, faults)
                    self.assertTrue(faults[0].startswith(fault), faults[0])


class LinkClosure(unittest.TestCase):
    def configure(self, plant_qt):
        build = os.path.join(SCRATCH, "planted" if plant_qt else "clean")
        return subprocess.run(
            ["cmake", "-S", os.path.join(SOURCE, "tests/layers/headless_fixture"), "-B", build, "-G", "Ninja",
             f"-DVEMRA_SOURCE_DIR={SOURCE}", f"-DPLANT={'ON' if plant_qt else 'OFF'}"],
            capture_output=True, text=True, timeout=120)

    def test_clean_graph_configures(self):
        result = self.configure(False)
        self.assertEqual(result.returncode, 0, result.stderr)

    def test_headless_target_reaching_qt_fails_the_configure(self):
        result = self.configure(True)
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("headless reaches Qt6::Core", result.stderr)


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
