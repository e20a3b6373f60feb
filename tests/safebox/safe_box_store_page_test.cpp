// The safe-box page's local half: opening the store for the logged-in user, the unlock's index
// read and listing, and the lock's index write, with the countdown messages they send.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <utility>
#include <vector>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "platform/profile.h"
#include "platform/window_messages.h"
#include "safebox/safe_box_window.h"
#include "safebox/store/open_dialogs.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

// Only the countdown message is recorded, with its two parameters in send order. Post and IsWindow
// report success for any handle, so the page can address the fake main window.
struct Recorder : platform::IWindowMessageDispatcher {
    std::vector<std::pair<WPARAM, LPARAM>> countdown;
    LRESULT Send(HWND, UINT message, WPARAM wp, LPARAM lp) override {
        if (message == kMsgLockCountdown) countdown.push_back({wp, lp});
        return 0;
    }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return true; }
    bool IsWindow(HWND) override { return true; }
};

// OpenStore is protected in SafeBoxWindow; the using-declaration lets the test call it directly.
class TestPage : public SafeBoxWindow {
public:
    using SafeBoxWindow::OpenStore;
};

// strncpy copies at most one byte less than the buffer, so the last byte of userId keeps the value
// LoginInfo gave it.
void LogIn(const char* userId) {
    LoginInfo info;
    std::strncpy(info.userId, userId, sizeof(info.userId) - 1);
    CUserSystemDLL::Instance().SetLoginInfo(info);
}

TEST(SafeBoxStorePage, OpenUnlockListAndLock) {
    testing_support::TempEnv env;
    SOUI::testkit::TestApp app("", 100);
    Recorder recorder;
    platform::SetWindowMessageDispatcher(&recorder);
    // A non-null handle gives the page a main window to send countdown messages to. The recorder
    // never dereferences it.
    CAppContext::Instance().SetMainWnd(reinterpret_cast<HWND>(1));
    LogIn("10001");

    TestPage page;
    page.InitLocalStore();
    const fs::path root = fs::path(platform::NativePath(page.Store().root()));
    ASSERT_TRUE(fs::is_directory(root / ".10001"));
    // b is written before a, yet the first row checked below is b, so the listing order comes from
    // the names and not from creation order.
    std::ofstream(root / ".10001" / "b_保险箱.pdf") << "%PDF";
    std::ofstream(root / ".10001" / "a_保险箱.pdf") << "%PDF";
    platform::WritePrivateProfileStringW(L"Database", L"LockTime", L"60",
                                         page.Store().root() + L"10001.vemra");
    // What a killed upload left: its journal and its (encrypted) temporary.
    std::ofstream(root / ".10001" / ".~vemra-Ab12Cd.job") << "新建保险箱「合同」";
    std::ofstream(root / ".10001" / ".~vemra-Ab12Cd") << "%PDF encrypted";

    std::vector<std::wstring> boxes;
    // Each modal box the page shows has its text kept and is answered with IDOK, so OpenStore runs
    // through without waiting.
    SOUI::modal_hooks::SetShownScript([&](SOUI::SHostDialog* d) {
        if (SOUI::SWindow* text = d->FindChildByName(L"msgtext"))
            boxes.push_back(text->GetWindowText().c_str());
        d->EndDialog(IDOK);
    });
    page.OpenStore();
    SOUI::modal_hooks::SetShownScript(nullptr);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(L"新建保险箱「合同」"), std::wstring::npos) << platform::WideToUtf8(boxes[0]);
    EXPECT_FALSE(fs::exists(root / ".10001" / ".~vemra-Ab12Cd"));
    EXPECT_FALSE(fs::exists(root / ".10001" / ".~vemra-Ab12Cd.job"));
    EXPECT_FALSE(page.IsLocked());
    ASSERT_EQ(page.Rows().size(), 2u);
    EXPECT_EQ(std::wstring(page.Rows()[0].fileName.c_str()), L"b_保险箱.pdf");
    // The unlock consumes the index, so the file is gone while the store is open.
    EXPECT_FALSE(fs::exists(root / "10001.vemra"));

    int ended = 0;
    {
        // This scope stands for an open safe-box dialog. The lock must end it exactly once.
        safebox::OpenDialogs::Scope dialog([&] { ++ended; });
        page.Lock();
    }
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(page.IsLocked());
    EXPECT_TRUE(page.Rows().empty());
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Database", L"LockTime", L"",
                                                 page.Store().root() + L"10001.vemra"),
              L"60");
    // (1, 60) was sent at the unlock, with the LockTime of 60 read from the index; (0, 0) was sent
    // at the lock.
    const std::vector<std::pair<WPARAM, LPARAM>> expected = {{1, 60}, {0, 0}};
    EXPECT_EQ(recorder.countdown, expected);

    // A refused id opens nothing.
    LogIn("");
    TestPage other;
    other.InitLocalStore();
    // An empty id is refused, so the second page has no ready store.
    EXPECT_FALSE(other.Store().ready());

    // The main window, the dispatcher and the login are process-wide, so they are cleared for
    // later tests.
    CAppContext::Instance().SetMainWnd(nullptr);
    platform::SetWindowMessageDispatcher(nullptr);
    LoginInfo none;
    CUserSystemDLL::Instance().SetLoginInfo(none);
}

}  // namespace
