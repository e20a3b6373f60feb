// An application on a thread that is not the process's main thread. Its own test program: the
// application made off the main thread leaves Qt's application object (and the font configuration
// it loaded) to process exit on purpose, and the leak checker is told so here only.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libQt6Gui.so\n"; }

namespace {

// Qt keeps the thread of its first application as its main thread for the process's life, so
// this runs in a process of its own: an application made later on the test's main thread would
// otherwise no longer paint.
TEST(Application, RunsOnAThreadThatIsNotMain) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            bool closed = false;
            std::thread ui([&closed] {
                testkit::TestApp env(TOOLKIT_TEST_RES);
                SHostWnd host(L"LAYOUT:XML_DIALOG");
                if (!host.Create(nullptr)) return;
                host.ShowWindow(SW_SHOW);
                host.PostMessage(WM_CLOSE);
                const HWND h = host.m_hWnd;
                testkit::Pump();
                closed = !IsWindow(h);  // the default WM_CLOSE destroyed it on this thread
            });
            ui.join();
            std::exit(closed ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
