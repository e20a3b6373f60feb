#!/usr/bin/env python3
"""The layer checks catch what they are for, planted in small generated trees that use the real
layer table: includes of a layer the includer may not use (however the include is spelt), Qt in
headless code (however it is named), upward links, links out of an allowed set, cycles in the link
graph, and targets or files in no layer; and the tree itself passes. Links that no target property
shows are caught in what small planted builds made.

Usage: layer_rule_test.py <source root> <scratch folder>
"""
import concurrent.futures
import os
import shutil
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
            ({"service/a.cpp": '#include "maindlg/b.h"\n', "maindlg/b.h": ""},
             "service/a.cpp:1: service-client includes maindlg/b.h (main-window)"),
            # However the include is spelt: angle brackets, or a path up and across.
            ({"service/a.cpp": "#include <maindlg/b.h>\n", "maindlg/b.h": ""},
             "service/a.cpp:1: service-client includes maindlg/b.h (main-window)"),
            ({"service/a.cpp": '#include "../maindlg/b.h"\n', "maindlg/b.h": ""},
             "service/a.cpp:1: service-client includes maindlg/b.h (main-window)"),
            ({"maindlg/job/a.cpp": '#include "../../page/b.h"\n', "page/b.h": ""},
             "maindlg/job/a.cpp:1: tasks includes page/b.h (windows)"),
            ({"platform/a.h": '#include "toolkit/core/b.h"\n', "toolkit/core/b.h": ""},
             "platform/a.h:1: platform includes toolkit/core/b.h (toolkit-core)"),
            # The setup library, the service stand-in and the installer include nothing of the
            # program beyond their allowed sets; no ranked layer includes them.
            ({"setup/a.cpp": '#include "maindlg/b.h"\n', "maindlg/b.h": ""},
             "setup/a.cpp:1: setup-library includes maindlg/b.h (main-window)"),
            ({"webservice/a.cpp": '#include "../app/b.h"\n', "app/b.h": ""},
             "webservice/a.cpp:1: service-standin includes app/b.h (shared-services)"),
            ({"installer/a.cpp": "#include <page/b.h>\n", "page/b.h": ""},
             "installer/a.cpp:1: installer includes page/b.h (windows)"),
            ({"app/a.cpp": '#include "setup/b.h"\n', "setup/b.h": ""},
             "app/a.cpp:1: shared-services includes setup/b.h (setup-library)"),
            # The user-system library (a stand-in) includes its contract and nothing of the program.
            ({"components/tessaryn/a.cpp": '#include "account/usersystem/b.h"\n', "account/usersystem/b.h": ""},
             "components/tessaryn/a.cpp:1: outside-windows includes account/usersystem/b.h (tasks)"),
            # Qt outside the layers of kind qt, by either spelling.
            ({"task/a.cpp": "#include <QWidget>\n"}, "task/a.cpp:1: tasks (headless) includes Qt (QWidget)"),
            ({"page/a.cpp": "#include <QtWidgets/QWidget>\n"}, "page/a.cpp:1: windows (window) includes Qt"),
            ({"settings/a.cpp": "PostMessageW(main, WM_USER + 19, 0, 0);\n"}, "settings/a.cpp:1: a window message by number"),
            ({"newfolder/a.cpp": ""}, "newfolder/a.cpp: in no layer"),
            # Downward, sideways, within the allowed sets and a file's own folder pass.
            ({"maindlg/a.cpp": '#include "service/b.h"\n', "service/b.h": ""}, None),
            ({"safebox/a.cpp": '#include "settings/b.h"\n', "settings/b.h": ""}, None),
            ({"page/a.cpp": '#include "maindlg/dialog/message_ex_dlg.h"\n', "maindlg/dialog/message_ex_dlg.h": ""}, None),
            ({"setup/a.cpp": '#include "uicontrol/b.h"\n#include "settings/pathini/c.h"\n', "uicontrol/b.h": "",
              "settings/pathini/c.h": ""}, None),
            ({"webservice/a.cpp": '#include "b.h"\n', "webservice/b.h": ""}, None),
            ({"components/tessaryn/a.cpp": '#include "components/contract/usersystem/b.h"\n',
              "components/contract/usersystem/b.h": ""}, None),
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


# A small program in the real tree's folders, checked by the real rule and table: the headless
# wrapper and shared services, the toolkit's window layer (on a stand-in for Qt), two sibling window
# subsystems of which one links the other, the service stand-in and the setup library.
GRAPH = """cmake_minimum_required(VERSION 3.25)
project(layer_rule_fixture LANGUAGES CXX)
include({rule})
add_library(Qt6::Widgets INTERFACE IMPORTED)
add_library(platform STATIC platform/a.cpp)
add_library(appcore STATIC app/a.cpp)
target_link_libraries(appcore PUBLIC platform)
add_library(usersystem STATIC account/usersystem/a.cpp)
target_link_libraries(usersystem PUBLIC appcore)
add_library(toolkit_ui STATIC toolkit/ui/a.cpp)
target_link_libraries(toolkit_ui PUBLIC platform PRIVATE Qt6::Widgets)
add_library(safebox STATIC safebox/a.cpp)
target_link_libraries(safebox PUBLIC usersystem toolkit_ui)
add_library(account STATIC account/a.cpp)
target_link_libraries(account PUBLIC safebox)
add_library(pdfpreview STATIC pdfpreview/a.cpp)
add_library(webservice STATIC webservice/a.cpp)
target_link_libraries(webservice PRIVATE platform)
add_library(setup SHARED setup/a.cpp)
target_link_libraries(setup PRIVATE toolkit_ui appcore)
add_subdirectory(tests)
{plant}
vemra_check_layers()
"""
GRAPH_SOURCES = ["platform/a.cpp", "app/a.cpp", "app/b.cpp", "account/usersystem/a.cpp", "toolkit/ui/a.cpp",
                 "safebox/a.cpp", "account/a.cpp", "account/b.cpp", "pdfpreview/a.cpp", "webservice/a.cpp",
                 "setup/a.cpp", "stray/a.cpp", "tests/a.cpp"]
# A test program links anything.
GRAPH_TESTS = "add_executable(program_test a.cpp)\ntarget_link_libraries(program_test PRIVATE account webservice setup)\n"


def configure_graph(name, plant_text, build_type="Release"):
    root = os.path.join(SCRATCH, name)
    shutil.rmtree(root, ignore_errors=True)
    plant(root, {path: "" for path in GRAPH_SOURCES})
    rule = os.path.join(SOURCE, "cmake/layer_rule.cmake")
    plant(root, {"CMakeLists.txt": GRAPH.format(rule=rule, plant=plant_text), "tests/CMakeLists.txt": GRAPH_TESTS})
    return subprocess.run(
        ["cmake", "-S", root, "-B", os.path.join(root, "build"), "-G", "Ninja", f"-DCMAKE_BUILD_TYPE={build_type}"],
        capture_output=True, text=True, timeout=120)


class LinkGraph(unittest.TestCase):
    def test_planted_faults_fail_the_configure(self):
        cases = [
            # (name, planted CMake, what the configure says, or None when it passes)
            ("clean", "", None),
            # Qt in a headless target by any spelling.
            ("qt_plain_name", "target_link_libraries(appcore PRIVATE Qt6Widgets)",
             "appcore is headless but reaches Qt6Widgets"),
            ("qt_path", "target_link_libraries(appcore PRIVATE /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6)",
             "appcore is headless but reaches /usr/lib/x86_64-linux-gnu/libQt6Gui.so.6"),
            ("qt_genex", 'target_link_libraries(appcore PRIVATE "$<$<CONFIG:Release>:Qt6::Widgets>")',
             "appcore is headless but reaches Qt6::Widgets"),
            ("qt_nested_genex", 'target_link_libraries(platform INTERFACE "$<BUILD_INTERFACE:$<$<BOOL:ON>:Qt6Core>>")',
             "platform is headless but reaches Qt6Core"),
            ("qt_imported_plain",
             "add_library(ext::gui INTERFACE IMPORTED)\n"
             "set_property(TARGET ext::gui PROPERTY INTERFACE_LINK_LIBRARIES Qt6Gui)\n"
             "target_link_libraries(usersystem PRIVATE ext::gui)",
             "usersystem is headless but reaches Qt6Gui"),
            ("qt_link_option", "target_link_options(appcore INTERFACE -lQt6Widgets)",
             "appcore is headless but reaches -lQt6Widgets"),
            ("headless_reaches_window_layer", "target_link_libraries(usersystem PRIVATE toolkit_ui)",
             "usersystem is headless but reaches toolkit_ui (toolkit-ui, qt)"),
            # A generator expression this build resolves to nothing links nothing.
            ("qt_genex_other_build", 'target_link_libraries(appcore PRIVATE "$<$<CONFIG:Debug>:Qt6::Widgets>")', None),
            # Last round's two-way link between two sibling subsystems.
            ("cycle", "target_link_libraries(safebox PRIVATE account)",
             "the link graph has a cycle: safebox -> account -> safebox"),
            ("upward", "target_link_libraries(appcore PRIVATE pdfpreview)",
             "appcore (shared-services) links pdfpreview (windows), which its layer may not use"),
            ("out_of_allowed_set", "target_link_libraries(webservice PRIVATE appcore)",
             "webservice (service-standin) links appcore (shared-services), which its layer may not use"),
            ("setup_links_a_window", "target_link_libraries(setup PRIVATE account)",
             "setup (setup-library) links account (windows), which its layer may not use"),
            ("program_links_stand_in", "target_link_libraries(account PRIVATE webservice)",
             "account (windows) links webservice (service-standin), which its layer may not use"),
            ("no_layer", "add_library(stray STATIC stray/a.cpp)", "stray: stray/a.cpp is in no layer"),
            ("two_layers", "add_library(mixed STATIC app/b.cpp account/b.cpp)",
             "mixed has sources in shared-services and windows"),
        ]
        with concurrent.futures.ThreadPoolExecutor(4) as pool:
            results = list(pool.map(lambda case: configure_graph(case[0], case[1]), cases))
        for (name, _, fault), result in zip(cases, results):
            with self.subTest(case=name):
                if fault is None:
                    self.assertEqual(result.returncode, 0, result.stderr)
                else:
                    self.assertNotEqual(result.returncode, 0, result.stdout)
                    self.assertIn(fault, " ".join(result.stderr.split()))


# A small build of real files: a headless library and program, the toolkit's window library on the
# real Qt (which it uses), a test of headless code and one of the window library.
BUILT = """cmake_minimum_required(VERSION 3.25)
project(layer_built_fixture LANGUAGES CXX)
include({rule})
add_library(platform STATIC platform/a.cpp)
add_library(appcore SHARED app/a.cpp)
target_link_libraries(appcore PRIVATE platform)
add_library(toolkit_ui SHARED toolkit/ui/a.cpp)
target_link_libraries(toolkit_ui PRIVATE Qt6Core)
add_executable(installer installer/main.cpp)
target_link_libraries(installer PRIVATE platform)
add_subdirectory(tests)
{plant}
"""
BUILT_TESTS = """add_executable(appcore_test appcore_test.cpp)
target_link_libraries(appcore_test PRIVATE appcore)
add_executable(ui_test ui_test.cpp)
target_link_libraries(ui_test PRIVATE toolkit_ui Qt6Gui)
"""
USES_QT = 'extern "C" const char* qVersion() noexcept;\n'
BUILT_SOURCES = {
    "platform/a.cpp": "int platform_a() { return 1; }\n",
    "app/a.cpp": "int app_a() { return 2; }\n",
    "toolkit/ui/a.cpp": USES_QT + "int ui_a() { return qVersion()[0]; }\n",
    "installer/main.cpp": "int main() { return 0; }\n",
    "tests/appcore_test.cpp": "int app_a();\nint main() { return app_a() == 2 ? 0 : 1; }\n",
    "tests/ui_test.cpp": "int ui_a();\nint main() { return ui_a() == '6' ? 0 : 1; }\n",
}
# The same build with a headless library, program or test of headless code for each way a link can
# be written that no target property names as Qt; each uses what it links, as real code would.
PLANTED = """find_package(PkgConfig REQUIRED)
pkg_check_modules(planted REQUIRED IMPORTED_TARGET Qt6Gui)
add_library(package_list SHARED app/package_list.cpp)
target_link_libraries(package_list PRIVATE PkgConfig::planted)
add_executable(wl_word installer/wl_word.cpp)
target_link_libraries(wl_word PRIVATE "-Wl,-lQt6Core")
add_library(file_name SHARED app/file_name.cpp)
target_link_libraries(file_name PRIVATE -l:libQt6Core.so.6)
add_executable(link_flags installer/link_flags.cpp)
set_target_properties(link_flags PROPERTIES LINK_FLAGS "-Wl,--no-as-needed -lQt6Core")
add_library(window_library SHARED app/window_library.cpp)
set_target_properties(window_library PROPERTIES LINK_FLAGS "-Wl,--no-as-needed -L${CMAKE_BINARY_DIR} -ltoolkit_ui")
add_dependencies(window_library toolkit_ui)
"""
PLANTED_TESTS = """add_executable(headless_code_test headless_code_test.cpp)
target_link_libraries(headless_code_test PRIVATE appcore)
set_target_properties(headless_code_test PROPERTIES LINK_FLAGS "-Wl,--no-as-needed -lQt6Core")
add_executable(through_library_test through_library_test.cpp)
target_link_libraries(through_library_test PRIVATE file_name)
"""
PLANTED_SOURCES = {
    "app/package_list.cpp": USES_QT + "int package_list_a() { return qVersion()[0]; }\n",
    "installer/wl_word.cpp": USES_QT + "int main() { return qVersion()[0] == '6' ? 0 : 1; }\n",
    "app/file_name.cpp": USES_QT + "int file_name_a() { return qVersion()[0]; }\n",
    "installer/link_flags.cpp": "int main() { return 0; }\n",
    "app/window_library.cpp": "int window_library_a() { return 4; }\n",
    "tests/headless_code_test.cpp": "int main() { return 0; }\n",
    "tests/through_library_test.cpp": "int file_name_a();\nint main() { return file_name_a() == '6' ? 0 : 1; }\n",
}
PLANTED_FAULTS = [
    "package_list (shared-services, headless): {build}/libpackage_list.so needs libQt6Core.so.6",
    "wl_word (installer, headless): {build}/wl_word needs libQt6Core.so.6",
    "file_name (shared-services, headless): {build}/libfile_name.so needs libQt6Core.so.6",
    "link_flags (installer, headless): {build}/link_flags needs libQt6Core.so.6",
    "window_library (shared-services, headless): {build}/libwindow_library.so needs libtoolkit_ui.so, the library "
    "of toolkit_ui (toolkit-ui, qt)",
    "headless_code_test (tests, headless): {build}/tests/headless_code_test needs libQt6Core.so.6",
    "through_library_test (tests, headless): {build}/tests/through_library_test needs libQt6Core.so.6 (through "
    "libfile_name.so)",
]


def build_fixture(name, planted):
    """Configures and builds the fixture; (the failed step's output or None, the build folder)."""
    root = os.path.join(SCRATCH, name)
    build = os.path.join(root, "build")
    shutil.rmtree(root, ignore_errors=True)
    plant(root, BUILT_SOURCES)
    rule = os.path.join(SOURCE, "cmake/layer_rule.cmake")
    # The clean build passes the whole rule; the planted one writes only the list of built files, so
    # that what is found after the build is found by that check alone.
    cmake = BUILT.format(rule=rule, plant=PLANTED + "vemra_write_built_list()" if planted else "vemra_check_layers()")
    plant(root, {"CMakeLists.txt": cmake, "tests/CMakeLists.txt": BUILT_TESTS + (PLANTED_TESTS if planted else "")})
    if planted:
        plant(root, PLANTED_SOURCES)
    for step in (["cmake", "-S", root, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                 ["cmake", "--build", build, "-j2"]):
        result = subprocess.run(step, capture_output=True, text=True, timeout=300)
        if result.returncode != 0:
            return result.stdout + result.stderr, build
    return None, build


class BuiltFiles(unittest.TestCase):
    def test_links_are_found_in_what_was_built(self):
        with concurrent.futures.ThreadPoolExecutor(2) as pool:
            clean, planted = pool.map(lambda planted: build_fixture(f"built_{'planted' if planted else 'clean'}", planted),
                                      (False, True))
        for name, (failed, build), faults in (("clean", clean, []), ("planted", planted, PLANTED_FAULTS)):
            with self.subTest(build=name):
                self.assertIsNone(failed)
                found = check_layers.check_built(os.path.join(build, "layer_built_files.txt"))
                self.assertEqual(sorted(found), sorted(fault.format(build=build) for fault in faults))


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
