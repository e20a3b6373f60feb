// The install through the exports, offscreen: the interactive install from the first page to the
// finish button, quitting, a silent install, and what the exports give before SetupInit.
#include <fstream>

#include "settings/pathini/path_ini.h"
#include "setup/setup_support.h"
#include "tests/setup/setup_fixture.h"
#include "toolkit/ui/slider.h"

namespace setup_test {
namespace {

using InstallTest = SetupTest;

// The exports called before any SetupInit answer at once with their fallbacks: -1 from both waits,
// 0 and an emptied buffer from the path, false from the check and true from GetCreateIcon, and no
// page is opened. The test skips when a session already ran in this process, because the started
// flag then stays set and the exports no longer take this path.
TEST_F(InstallTest, ExportsBeforeSetupInitAnswerAtOnce) {
    if (UI_Engine::started.load()) GTEST_SKIP() << "a session ran earlier in this process";
    // The buffer starts as "xx" so that the check below proves GetInstallPath wrote a terminator
    // even though it returned 0.
    wchar_t buffer[8] = {L'x', L'x'};
    EXPECT_EQ(SetupWaitUserAction(), -1);
    EXPECT_EQ(GetInstallPath(buffer, 8), 0);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_FALSE(CheckAppStart(L"VemraVaultrine"));
    EXPECT_EQ(SetupWaitCompleted(), -1);
    EXPECT_TRUE(GetCreateIcon());
    SetSetupInstallPath(L"/x");
    UpdateProgress(1, 2);
    SetIsInstalled(true);
    SetUnstallPath(L"/x");
    SetInstallDate(L"2026-12-14");
    UninstallComplete();
    SetupUninit();
    EXPECT_TRUE(Opened().empty());
}

TEST_F(InstallTest, InteractiveInstallFromFirstPageToFinish) {
    ASSERT_TRUE(SetupInit(0, 0));
    SetSetupInstallPath(L"/opt/Vemra Software/VemraVaultrine");
    // SetupWaitUserAction blocks until the user acts, so it waits on another thread while this
    // thread drives the wizard.
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });

    // WindowHeight divides by the scale percentage, so 376 is the unscaled height of the collapsed
    // page and 458 the height with the folder panel open.
    EXPECT_EQ(WindowHeight(), 376);
    EXPECT_TRUE(Visible(L"install_div"));
    EXPECT_FALSE(Visible(L"uninstall_main"));
    // The install starts only after the user agrees.
    EXPECT_TRUE(Find(L"btn_install")->IsDisabled(TRUE));
    // The agreement box toggles. The first click enables install and hides the tip, the second
    // reverses both, and the third leaves it ticked for the rest of the test.
    ASSERT_TRUE(Click(L"check_access"));
    EXPECT_FALSE(Visible(L"notify_tip"));
    EXPECT_FALSE(Find(L"btn_install")->IsDisabled(TRUE));
    ASSERT_TRUE(Click(L"check_access"));
    EXPECT_TRUE(Visible(L"notify_tip"));
    EXPECT_TRUE(Find(L"btn_install")->IsDisabled(TRUE));
    ASSERT_TRUE(Click(L"check_access"));
    ASSERT_TRUE(Click(L"license1"));
    ASSERT_TRUE(Click(L"license2"));
    EXPECT_EQ(Opened(), (std::vector<std::string>{"http://127.0.0.1:0/agreement/agreement/vemraprivacy.html",
                                                  "http://127.0.0.1:0/maker/wlwd/userRules.html"}));

    // The folder panel opens and closes; a locked folder cannot be browsed.
    ASSERT_TRUE(Click(L"install_option"));
    EXPECT_EQ(WindowHeight(), 458);
    EXPECT_TRUE(Visible(L"bottom"));
    // A folder marked installed disables browsing, so the flag is cleared again before the browse
    // click.
    SetIsInstalled(true);
    EXPECT_TRUE(Find(L"btn_browser")->IsDisabled(TRUE));
    SetIsInstalled(false);
    // The fake dialog picks "/srv/apps", and the wizard appends the product folder, giving
    // "/srv/apps/VemraVaultrine".
    SOUI::desktop_fakes::SetFolderDialog([](LPCWSTR) { return std::optional<SOUI::SStringW>(L"/srv/apps"); });
    ASSERT_TRUE(Click(L"btn_browser"));
    SOUI::desktop_fakes::SetFolderDialog(nullptr);
    EXPECT_EQ(Text(L"edit_path"), "/srv/apps/VemraVaultrine");
    ASSERT_TRUE(Click(L"install_option"));
    EXPECT_EQ(WindowHeight(), 376);
    EXPECT_FALSE(Visible(L"bottom"));

    ASSERT_TRUE(Click(L"btn_install"));
    // The wait is bounded so that a lost answer fails the test instead of hanging it.
    ASSERT_EQ(action.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(action.get(), 1);
    EXPECT_TRUE(Visible(L"installing_div"));
    EXPECT_FALSE(Visible(L"install_div"));
    EXPECT_TRUE(Find(L"btn_close")->IsDisabled(TRUE));

    // The folder as the installer reads it, into buffers of every size.
    const std::wstring folder = L"/srv/apps/VemraVaultrine";
    struct Cap {
        int capacity;
        std::wstring copied;
    } caps[] = {{260, folder}, {25, folder}, {24, folder.substr(0, 23)}, {1, L""}};
    for (const Cap& c : caps) {
        // One extra slot filled with '#' sits past the capacity to catch an overrun.
        std::vector<wchar_t> buffer(c.capacity + 1, L'#');
        EXPECT_EQ(GetInstallPath(buffer.data(), c.capacity), static_cast<int>(folder.size())) << c.capacity;
        EXPECT_EQ(std::wstring(buffer.data()), c.copied) << c.capacity;
        EXPECT_EQ(buffer[c.capacity], L'#') << "written past the capacity " << c.capacity;
    }
    // With no buffer the call still reports the length.
    EXPECT_EQ(GetInstallPath(nullptr, 10), static_cast<int>(folder.size()));
    EXPECT_EQ(GetInstallPath(nullptr, 0), static_cast<int>(folder.size()));

    // A name that no process has passes the check with no prompt.
    EXPECT_TRUE(CheckAppStart(L"vemra-no-such-program"));

    struct Step {
        int done, total;
        const char* text;
        int value, max;
    } steps[] = {{2, 3, "正在安装...67%", 2, 3},
                 {0, 100, "正在安装...0%", 0, 100},
                 {1, 3, "正在安装...33%", 1, 3},
                 {5, 0, "正在安装...0%", 0, 100}};
    for (const Step& s : steps) {
        UpdateProgress(s.done, s.total);
        EXPECT_EQ(Text(L"install_txt"), s.text) << s.done << "/" << s.total;
        auto* bar = static_cast<SOUI::SProgress*>(Find(L"install_pro"));
        int lo = 0, hi = 0;
        // The range is read through Ui, on the wizard's UI thread.
        Ui([&](CSetupWizardDlg&) { bar->GetRange(&lo, &hi); });
        EXPECT_EQ(bar->GetValue(), s.value);
        EXPECT_EQ(hi, s.max);
    }

    // SetupWaitCompleted blocks until the finish page is left, so it runs on its own thread.
    auto completed = std::async(std::launch::async, [] { return SetupWaitCompleted(); });
    // The loop polls at most 500 times 10 ms, which is 5 s, for the finish page.
    for (int i = 0; i < 500 && !Visible(L"install_finsh"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(Visible(L"install_finsh"));
    EXPECT_FALSE(Visible(L"install"));
    EXPECT_FALSE(Find(L"btn_close")->IsDisabled(TRUE));
    // path.ini: the document and safe-box folders under the per-user data folder, both made.
    const std::wstring data = setup::GetDataDir();
    // path.ini is read only after the wizard sets its completed flag.
    for (int i = 0; i < 500 && !UI_Engine::window.load()->completed.load(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const std::wstring setting = setup::GetSettingDir();
    EXPECT_EQ(path_ini::ReadDocumentFolder(setting, L"/nowhere/"), data + L"document/");
    EXPECT_EQ(path_ini::ReadSafeFolder(setting, L"/nowhere/"), data + L"safe/");
    EXPECT_TRUE(platform::IsDirectory(data + L"document"));
    EXPECT_TRUE(platform::IsDirectory(data + L"safe"));

    ASSERT_TRUE(Click(L"btn_start"));
    ASSERT_EQ(completed.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // A start click with "open" left ticked gives 2; DoNotOpenTheProgram unticks it and gets -1.
    EXPECT_EQ(completed.get(), 2);
    EXPECT_TRUE(UiEnded());
}

TEST_F(InstallTest, FinishWithoutStartingAndClosesThatAskFirst) {
    ASSERT_TRUE(SetupInit(0, 0));
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    {
        // Cancel keeps the window; OK closes it.
        SOUI::testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});
        ASSERT_TRUE(Click(L"btn_close"));
        // After a cancel the answer is still pending after 100 ms, and the first page stays.
        EXPECT_NE(action.wait_for(std::chrono::milliseconds(100)), std::future_status::ready);
        EXPECT_TRUE(Visible(L"install_div"));
    }
    {
        SOUI::testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDOK}});
        ASSERT_TRUE(Click(L"btn_close"));
    }
    ASSERT_EQ(action.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    // Closing before installing answers the user-action wait with -1.
    EXPECT_EQ(action.get(), -1);
    EXPECT_TRUE(UiEnded());
    // Once the window has gone the exports act on their defaults.
    wchar_t buffer[8] = {L'x'};
    EXPECT_EQ(GetInstallPath(buffer, 8), 0);
    EXPECT_EQ(buffer[0], L'\0');
    EXPECT_FALSE(CheckAppStart(L"vemra-no-such-program"));
    EXPECT_EQ(SetupWaitCompleted(), -1);
    // Quitting before the install writes no path.ini.
    EXPECT_FALSE(platform::PathExists(setup::GetSettingDir() + L"path.ini"));
}

TEST_F(InstallTest, DoNotOpenTheProgram) {
    ASSERT_TRUE(SetupInit(0, 0));
    auto action = std::async(std::launch::async, [] { return SetupWaitUserAction(); });
    ASSERT_TRUE(Click(L"check_access"));
    ASSERT_TRUE(Click(L"btn_install"));
    EXPECT_EQ(action.get(), 1);
    {
        // Closing during the installation asks too.
        SOUI::testkit::ScriptedDialogs answers({{L"SYS_XML_MSGBOX", IDCANCEL}});
        // WM_CLOSE is sent on the UI thread. During the install it also prompts, and a cancel
        // keeps the installing page.
        Ui([](CSetupWizardDlg& w) { w.SendMessage(WM_CLOSE); });
        EXPECT_TRUE(Visible(L"installing_div"));
    }
    auto completed = std::async(std::launch::async, [] { return SetupWaitCompleted(); });
    for (int i = 0; i < 500 && !Visible(L"install_finsh"); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Unticking "open" before start makes the completion wait return -1.
    ASSERT_TRUE(Click(L"check_open"));
    ASSERT_TRUE(Click(L"btn_start"));
    EXPECT_EQ(completed.get(), -1);
    EXPECT_TRUE(UiEnded());
}

// The start button posts its answer and ends the window in one step; a wait that begins at the
// same moment gets that answer every time, never the window's end alone.
TEST_F(InstallTest, TheStartClickIsNeverLostToTheWindowsEnd) {
    // Twenty rounds give the race between the wait and the click many chances to show.
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE(round);
        ASSERT_TRUE(SetupInit(0, 0));
        // The wizard is put straight into its finished state, with no real install.
        ASSERT_TRUE(Ui([](CSetupWizardDlg& w) {
            w.FinishInstall();
            w.completed.store(true);
        }));
        // One shared future releases the waiting thread and the clicking thread together.
        std::promise<void> go;
        std::shared_future<void> ready = go.get_future().share();
        auto answer = std::async(std::launch::async, [ready] {
            ready.wait();
            return SetupWaitUserAction();
        });
        auto click = std::async(std::launch::async, [ready] {
            ready.wait();
            return Click(L"btn_start");
        });
        go.set_value();
        EXPECT_TRUE(click.get());
        ASSERT_EQ(answer.wait_for(std::chrono::seconds(10)), std::future_status::ready);
        EXPECT_EQ(answer.get(), 2);
        ASSERT_TRUE(UiEnded());
    }
}

TEST_F(InstallTest, SilentInstallShowsNothingAndWritesNoFolders) {
    ASSERT_TRUE(SetupInit(0, 1));
    // Silent mode answers the user action with 1 at once and keeps the wizard hidden.
    EXPECT_EQ(SetupWaitUserAction(), 1);
    EXPECT_FALSE(Wizard().IsWindowVisible());
    SetSetupInstallPath(L"/opt/v");
    wchar_t buffer[16];
    // "/opt/v" is 6 characters, which fit a 16-slot buffer.
    EXPECT_EQ(GetInstallPath(buffer, 16), 6);
    EXPECT_TRUE(CheckAppStart(L"vemra-no-such-program"));
    UpdateProgress(1, 2);
    // In silent mode completion returns 1 without any click.
    EXPECT_EQ(SetupWaitCompleted(), 1);
    EXPECT_FALSE(platform::PathExists(setup::GetSettingDir() + L"path.ini"));
    EXPECT_FALSE(UI_Engine::uiExit.IsSet());
    SetupUninit();  // ends the UI thread the silent install left running
    EXPECT_TRUE(UI_Engine::uiExit.IsSet());
}

}  // namespace
}  // namespace setup_test
