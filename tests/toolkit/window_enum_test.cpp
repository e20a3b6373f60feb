// Every window of a class, this process's and other processes', and the process each belongs to.
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/window_enum.h"

// environ is handed to posix_spawn so the helper starts with this process's environment.
extern char** environ;

using namespace SOUI;

namespace {

TEST(WindowEnum, FindsWindowsOfAClassAndTheirProcesses) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    pugi::xml_document doc;
    doc.load_string("<SOUI width=\"100\" height=\"50\"><root/></SOUI>");
    SHostWnd local;
    local.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(local.Create(nullptr));
    const SStringW cls = env.App().GetHostClassName();

    pid_t child = 0;
    // A non-ASCII title, so the lookup must match the UTF-8 argv text, which the helper converts
    // with CP_UTF8, against the wide string searched for here.
    char arg1[] = "枚举窗口";
    std::string out = env.TempDir() + "/unused.txt";
    char* args[] = {const_cast<char*>(XPROC_HELPER), arg1, out.data(), nullptr};
    ASSERT_EQ(posix_spawn(&child, XPROC_HELPER, nullptr, nullptr, args, environ), 0);
    std::vector<HWND> remote;
    // The helper needs time to start and create its window, so this polls up to 500 times at 20 ms
    // (about 10 s) and stops at the first non-empty result.
    for (int i = 0; i < 500 && remote.empty(); ++i) {
        remote = FindWindowsW(L"VemraTest_Class", L"枚举窗口");
        if (remote.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_EQ(remote.size(), 1u);
    DWORD pid = 0;
    EXPECT_NE(GetWindowThreadProcessId(remote[0], &pid), 0u);
    EXPECT_EQ(static_cast<pid_t>(pid), child);

    // A null title matches by class alone; the local host is expected as the first match.
    const std::vector<HWND> mine = FindWindowsW(cls, nullptr);
    ASSERT_FALSE(mine.empty());
    EXPECT_EQ(mine[0], local.m_hWnd);
    EXPECT_NE(GetWindowThreadProcessId(local.m_hWnd, &pid), 0u);
    EXPECT_EQ(static_cast<pid_t>(pid), getpid());
    const std::vector<HWND> onThread = GetThreadWindows();
    EXPECT_NE(std::find(onThread.begin(), onThread.end(), local.m_hWnd), onThread.end());

    // WM_CLOSE ends the helper's message loop, so waitpid returns once the process exits.
    EXPECT_TRUE(PostMessageToWindow(remote[0], WM_CLOSE, 0, 0));
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    // pid is seeded with a nonzero value to show that the call writes 0 for a window whose process
    // is gone, rather than leaving the output untouched.
    pid = 123;
    EXPECT_EQ(GetWindowThreadProcessId(remote[0], &pid), 0u);  // gone with its process
    EXPECT_EQ(pid, 0u);
    EXPECT_EQ(GetWindowThreadProcessId(reinterpret_cast<HWND>(0x1234), nullptr), 0u);
    local.DestroyWindow();
}

}  // namespace
