// The main window's switchboard: its requests, closing, the lock timer, the page switch,
// the account in the caption bar, the menus and btn_close, with the user's answers scripted.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "account/person_dlg.h"
#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "maindlg/main_dlg.h"
#include "page/page_complete.h"
#include "page/protect_all_page.h"
#include "pdfpreview/preview_dlg.h"
#include "pdfpreview/real_wnd_handler.h"
#include "pdfpreview/vemra_pdf_sdk.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "resources/named_ids.h"
#include "service/service_token.h"
#include "settings/setting_dlg.h"
#include "task/async_task.h"
#include "task/publish.h"
#include "tests/support/make_pdf.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "tests/support/user_system_folder.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using SOUI::testkit::Click;
using SOUI::testkit::FindByName;
using SOUI::testkit::Pump;

// The main window with the user's side recorded and scripted.
class RecordingMainDlg : public CMainDlg {
public:
    struct Question {
        std::wstring text, caption, button1, button2;
    };
    std::vector<Question> questions;
    std::deque<int> answers;  // next answers to questions (IDOK when none left)
    int menuAnswer = 1;
    int settingCommand = 0;
    int settingMenus = 0;
    bool tray = false;
    int trayHidden = 0;
    std::vector<std::wstring> toasts;
    bool verifyAnswer = true;
    std::wstring verifiedPath;
    std::vector<std::wstring> started;
    std::vector<std::wstring> startedArgs;
    bool startAnswer = true;
    int nameWidth = 40;

    using CMainDlg::OnClose;
    using CMainDlg::SetWizardStep;

protected:
    int Ask(LPCWSTR text, LPCWSTR caption, UINT, LPCWSTR, LPCWSTR b1, LPCWSTR b2) override {
        questions.push_back({text, caption ? caption : L"", b1 ? b1 : L"", b2 ? b2 : L""});
        if (answers.empty()) return IDOK;
        const int a = answers.front();
        answers.pop_front();
        return a;
    }
    INT_PTR RunAccountMenu(CMenuDlg&) override { return menuAnswer; }
    int TrackSettingMenu() override {
        ++settingMenus;
        return settingCommand;
    }
    void RunInsertEmail(CInsertEmailDlg&) override {}
    bool HasTrayIcon() override { return tray; }
    void HideTrayIcon() override { ++trayHidden; }
    void ShowToast(const SOUI::SStringW& text) override { toasts.push_back(text.ToStd()); }
    bool VerifyInstaller(const std::wstring& path, const std::wstring&) override {
        verifiedPath = path;
        return verifyAnswer;
    }
    bool StartInstaller(const std::wstring& path, const std::vector<std::wstring>& args) override {
        started.push_back(path);
        startedArgs = args;
        return startAnswer;
    }
    int MeasureName(const SOUI::SStringW& text) override {
        return nameWidth > 0 ? nameWidth : CMainDlg::MeasureName(text);
    }
};

// A protection listed in the queue that never runs.
class ListedProtection : public CTask {
public:
    ListedProtection() : CTask(nullptr, 0) { SetType(kTaskTypeProtect); }
    int Run() override { return 0; }
};

class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        testing_support::AddProgramUi(app_.App(), testing_support::ProgramClasses::kLeaveOut);
        testing_support::UseSignedUserSystem(env_.root() / "prog");
        SetProgramClassesForTest();
        // The open-file dialog is cancelled.
        SOUI::desktop_fakes::SetFileDialog([this](bool, const OPENFILENAMEW&) {
            ++fileDialogs_;
            return std::vector<SOUI::SStringW>();
        });
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG, 0, 0);
    }
    void TearDown() override {
        SOUI::desktop_fakes::SetFileDialog(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        Pump();
        SetLoginCheck(nullptr);
    }
    void SetProgramClassesForTest();

    LRESULT Send(UINT message, WPARAM wp = 0, LPARAM lp = 0) { return dlg_.SendMessage(message, wp, lp); }
    bool Visible(LPCWSTR name) {
        SOUI::SWindow* w = FindByName(dlg_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }

    testing_support::TempEnv env_;
    SOUI::testkit::TestApp app_;
    RecordingMainDlg dlg_;
    int fileDialogs_ = 0;
};

}  // namespace

#include "app/composition/program_classes.h"

namespace {

void MainWindowTest::SetProgramClassesForTest() {
    RegisterProgramSkins(app_.App());
    RegisterProgramWindows(app_.App());
}

TEST_F(MainWindowTest, RequestsReachTheirHandlersAndAnswer) {
    EXPECT_TRUE(dlg_.IsInited());
    // Posted ones carry heap texts the window frees.
    dlg_.PostMessage(kMsgOpenPreview, reinterpret_cast<WPARAM>(new SOUI::SStringW(L"/tmp/preview.pdf")), 0);
    Pump();
    ASSERT_NE(dlg_.GetPreviewDlg(), nullptr);
    EXPECT_EQ(dlg_.GetPreviewDlg()->GetPath(), SOUI::SStringW(L"/tmp/preview.pdf"));

    const struct {
        const char* name;
        UINT n;
        WPARAM wp;
        LPARAM lp;
        LRESULT result;
    } cases[] = {
        {"child closed: preview", kMsgChildClosed, 5, 0, 0},
        {"child closed: no such child", kMsgChildClosed, 9, 0, 0},
        {"protect mode", kMsgProtectMode, 0, 4, 1},
        {"wizard step", kMsgWizardStep, 2, 0, 0},
        {"lock countdown stops", kMsgLockCountdown, 0, 0, 1},
        {"safe box locks", kMsgSafeBoxLock, 0, 0, 1},
        {"safe box download (nothing stored)", kMsgSafeBoxDownloadAttachment, 0, 0, 0},
        {"safe box add files (nothing picked)", kMsgSafeBoxAddFiles, 0, 0, 0},
        {"login raised (no login window)", kMsgRaiseLoginWnd, 0, 0, 0},
        {"new notices", kMsgNewNotices, 0, 0, 0},
        {"notice switch off, bell reset", kMsgNotifySwitch, 0, 1, 0},
        {"download progress without window", kMsgUpdateProgress, 50, 0, 0},
        {"download result without window", kMsgUpdateResult, 1, 0, 0},
        {"show login (library not loaded)", kMsgShowLogin, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Send(c.n, c.wp, c.lp), c.result);
    }
    EXPECT_EQ(dlg_.GetPreviewDlg(), nullptr);  // forgotten at its code
    EXPECT_EQ(dlg_.GetProtectMode(), 4);
    EXPECT_EQ(dlg_.GetWizardStep(), 2);
    EXPECT_TRUE(Visible(L"free_add_panel"));
    EXPECT_FALSE(Visible(L"safe_box"));

    // kMsgSafeBoxDeleteAttachment asks before deleting; the refusal answers 0.
    dlg_.answers = {IDCANCEL};
    EXPECT_EQ(Send(kMsgSafeBoxDeleteAttachment), 0);
    ASSERT_EQ(dlg_.questions.size(), 1u);
    EXPECT_EQ(dlg_.questions[0].text, L"删除之后将无法找回，是否删除");
    EXPECT_EQ(dlg_.questions[0].button1, L"删除");

    // kMsgOpenProtectSettings makes the settings window once, on its page 5; kMsgNewNotices then
    // reloads its messages.
    dlg_.PostMessage(kMsgOpenProtectSettings);
    Pump();
    ASSERT_NE(dlg_.GetSettingDlg(), nullptr);
    EXPECT_EQ(dlg_.GetSettingDlg()->GetTab(), 5);
    const int loads = dlg_.GetSettingDlg()->GetLoadCount();  // its start-up loads once
    Send(kMsgNewNotices);
    EXPECT_EQ(dlg_.GetSettingDlg()->GetLoadCount(), loads + 1);
    Send(kMsgChildClosed, 1);
    EXPECT_EQ(dlg_.GetSettingDlg(), nullptr);

    // kMsgUpdateInfo of the program's own check: no box, whatever it found (a line in the log).
    UpdateInfo none;
    dlg_.questions.clear();
    Send(kMsgUpdateInfo, 0, reinterpret_cast<LPARAM>(&none));
    Send(kMsgUpdateInfo, 0, 0);
    EXPECT_TRUE(dlg_.questions.empty());
    // Of a check the user asked for: no offer with a record is "up to date"; without a record the
    // network failed.
    dlg_.MarkUpdateCheckAskedForTest();
    Send(kMsgUpdateInfo, 0, reinterpret_cast<LPARAM>(&none));
    dlg_.MarkUpdateCheckAskedForTest();
    Send(kMsgUpdateInfo, 0, 0);
    ASSERT_EQ(dlg_.questions.size(), 2u);
    EXPECT_EQ(dlg_.questions[0].text, L"当前已经是最新版本，无需再更新");
    EXPECT_EQ(dlg_.questions[1].text, L"网络异常，请稍后重试");
    EXPECT_EQ(dlg_.questions[1].caption, L"检查更新");
}

TEST_F(MainWindowTest, InterruptingAProtectionAsksOnlyInTheWizard) {
    dlg_.SetWizardStep(2);
    EXPECT_EQ(Send(kMsgInterruptProtect, 0, 1), 0);
    EXPECT_TRUE(dlg_.questions.empty());
    EXPECT_EQ(dlg_.GetWizardStep(), 0);
    dlg_.SetWizardStep(4);
    dlg_.answers = {IDOK};  // "继续保护"
    EXPECT_EQ(Send(kMsgInterruptProtect, 0, 1), 1);
    EXPECT_EQ(dlg_.GetWizardStep(), 4);
    dlg_.answers = {IDCANCEL};  // "中断保护"
    EXPECT_EQ(Send(kMsgInterruptProtect, 0, 1), 0);
    EXPECT_EQ(dlg_.GetWizardStep(), 0);
    ASSERT_EQ(dlg_.questions.size(), 2u);
    EXPECT_EQ(dlg_.questions[0].text, L"保护流程还未完成，是否中断？");
    EXPECT_EQ(dlg_.questions[0].button2, L"中断保护");
    EXPECT_EQ(fileDialogs_, 2);  // each interruption goes on to choose the next document
}

// The two questions come only where leaving loses something: not on a finished protection's
// completion page, not from the safe box (locked or open); "another document" only mid-protection.
TEST_F(MainWindowTest, LeavingAsksOnlyWhereSomethingIsLost) {
    SetRegFirstShowMain();  // no first-run mask over the buttons
    auto* wizard = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
    ASSERT_NE(wizard, nullptr);
    const struct {
        const char* name;
        int step, wizardStep;
        bool safeBox, asksHome, asksOther;
    } cases[] = {
        {"choosing a document", 2, 0, false, true, false},
        {"in progress (free)", 4, 1, false, true, true},
        {"in progress (paid)", 3, 3, false, true, true},
        {"finished (free)", 4, 2, false, false, false},
        {"finished (paid)", 3, 4, false, false, false},
        {"safe box", 0, 0, true, false, false},
        {"safe box over a protection", 4, 1, true, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (const bool home : {true, false}) {
            dlg_.SetWizardStep(c.step);
            wizard->SetStep(c.wizardStep);
            if (SOUI::SWindow* box = dlg_.FindChildByName(L"safe_box")) box->SetVisible(c.safeBox, TRUE);
            if (c.safeBox) dlg_.FindChildByName(L"btn_home")->SetVisible(TRUE, TRUE);
            dlg_.questions.clear();
            dlg_.answers = {IDOK};
            if (home) {
                ASSERT_TRUE(Click(dlg_, L"btn_home"));
                ASSERT_EQ(dlg_.questions.size(), (c.asksHome ? 1u : 0u)) << "home";
                if (c.asksHome) EXPECT_EQ(dlg_.questions[0].text, L"确定返回主页？");
                EXPECT_EQ(dlg_.GetWizardStep(), 0);  // "是", or no question at all
            } else {
                Send(kMsgInterruptProtect, 0, 1);
                ASSERT_EQ(dlg_.questions.size(), (c.asksOther ? 1u : 0u)) << "another document";
                if (c.asksOther) EXPECT_EQ(dlg_.questions[0].text, L"保护流程还未完成，是否中断？");
            }
        }
    }
}

TEST_F(MainWindowTest, ThePageSwitchShowsOnePageAndTheHomeButtonAwayFromIt) {
    const struct {
        int step;
        const wchar_t* shown;
        int mode;
    } cases[] = {
        {0, L"sel_panel", 0},         {1, L"pay_add_panel", 0},    {2, L"free_add_panel", 0},
        {3, L"pay_protect_panel", 1}, {4, L"free_protect_pan", 2},
    };
    const wchar_t* pages[] = {L"sel_panel", L"pay_add_panel", L"free_add_panel", L"pay_protect_panel",
                              L"free_protect_pan"};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.step);
        dlg_.SetWizardStep(c.step);
        for (const wchar_t* page : pages)
            EXPECT_EQ(Visible(page), page == std::wstring(c.shown)) << platform::WideToUtf8(page);
        EXPECT_EQ(Visible(L"btn_home"), c.step != 0);
        EXPECT_EQ(Visible(L"protect_all_page"), c.mode != 0);
        if (c.mode != 0)
            EXPECT_EQ(dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page")->GetMode(), c.mode);
        // The first page away from the start shows the first-run mask until it is dismissed.
        EXPECT_EQ(Visible(L"mask"), c.step != 0);
    }
    EXPECT_TRUE(Click(dlg_, L"btn_mask"));
    EXPECT_FALSE(Visible(L"mask"));
    EXPECT_TRUE(GetRegFirstShowMain());
    dlg_.SetWizardStep(1);
    EXPECT_FALSE(Visible(L"mask"));
}

TEST_F(MainWindowTest, TheLockCountdownLocksOnceAndAZeroCountNever) {
    SOUI::testkit::FakeClock clock;
    // Lock tells the window to stop the countdown (kMsgLockCountdown with 0); count those.
    Send(kMsgLockCountdown, 1, 0);
    clock.Advance(5000);
    EXPECT_EQ(dlg_.GetLockSeconds(), 0);
    Send(kMsgLockCountdown, 1, 3);
    clock.Advance(2100);
    EXPECT_EQ(dlg_.GetLockSeconds(), 1);
    clock.Advance(1000);
    EXPECT_EQ(dlg_.GetLockSeconds(), 0);
    clock.Advance(3000);  // the timer is gone: nothing more happens
    EXPECT_EQ(dlg_.GetLockSeconds(), 0);
}

TEST_F(MainWindowTest, ClosingAsksWhileProtectionsAreListed) {
    const std::wstring plain = L"当前有任务正在进行中，是否需要放弃任务并退出程序?";
    const std::wstring install = L"当前有任务正在进行中，继续安装将会终止任务并退出程序";
    const struct {
        const char* name;
        int code;
        bool listed;
        int answer;
        std::wstring question;
        bool closes;
    } cases[] = {
        {"ordinary close, nothing listed", 0, false, IDOK, L"", true},
        {"ordinary close, refused", 0, true, IDCANCEL, plain, false},
        {"ordinary close, confirmed", 0, true, IDOK, plain, true},
        {"install, refused", 1024, true, IDCANCEL, install, false},
        {"quit at once never asks", 1025, true, IDCANCEL, L"", true},
        {"install at once never asks", 1026, true, IDCANCEL, L"", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMainDlg dlg;
        ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg.SendMessage(WM_INITDIALOG);
        int id = -1;
        if (c.listed) id = CAsyncTask::GetInstance()->AddTask(std::make_unique<ListedProtection>());
        dlg.answers = {c.answer};
        const LRESULT r = dlg.SendMessage(WM_CLOSE, c.code, 0x1234);  // lParam is never read
        EXPECT_EQ(r, c.closes ? 1 : 0);
        EXPECT_EQ(dlg.IsWindow(), !c.closes);
        if (c.question.empty()) {
            EXPECT_TRUE(dlg.questions.empty());
        } else {
            ASSERT_EQ(dlg.questions.size(), 1u);
            EXPECT_EQ(dlg.questions[0].text, c.question);
        }
        EXPECT_TRUE(dlg.started.empty());  // no record came with the message: no installer
        if (dlg.IsWindow()) dlg.DestroyWindow();
        if (id != -1) CAsyncTask::GetInstance()->RemoveTask(id);
        Pump();
    }
}

TEST_F(MainWindowTest, TheInstallerRunsFromAPrivateCheckedCopyOrNotAtAll) {
    namespace fs = std::filesystem;
    const fs::path update(CAppContext::Instance().GetUpdateDir());
    std::ofstream(update / "setup.exe") << "installer";
    std::ofstream(update / "setup.exe.sig") << "signature";
    struct Case {
        const char* name;
        bool genuine, starts;
        const wchar_t* message;  // nullptr: the program closes for the installer
    } cases[] = {
        {"refused", false, true, L"文件校验失败，请重新加载"},
        {"started", true, true, nullptr},
        {"checked but not started", true, false, L"安装程序未能启动，请稍后重试"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RecordingMainDlg dlg;
        ASSERT_NE(dlg.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg.SendMessage(WM_INITDIALOG);
        dlg.verifyAnswer = c.genuine;
        dlg.startAnswer = c.starts;
        auto offer = std::make_unique<UpdateInfo>();
        offer->md5 = L"0123";
        offer->version = L"9.0.0.1";
        offer->silent = 1;
        EXPECT_EQ(dlg.CloseForUpdate(CMainDlg::kCodeInstallNow, std::move(offer)), c.message ? 0 : 1);
        ASSERT_FALSE(dlg.verifiedPath.empty());
        const fs::path copy(dlg.verifiedPath);
        EXPECT_NE(copy.parent_path(), update);
        if (!c.message) {
            struct stat st {};
            ASSERT_EQ(stat(copy.parent_path().c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 0777, 0700u);
            EXPECT_TRUE(fs::exists(copy.string() + ".sig"));
            ASSERT_EQ(dlg.started.size(), 1u);
            // The installer takes only a package of the offered version.
            EXPECT_EQ(dlg.startedArgs,
                      (std::vector<std::wstring>{L"/verysilent", L"/suppressmsgboxes",
                                                 L"--expect-version=9.0.0.1", L"--from-program"}));
            EXPECT_FALSE(dlg.IsWindow());
        } else {
            EXPECT_FALSE(fs::exists(copy.parent_path()));  // the copy is removed
            ASSERT_EQ(dlg.questions.size(), 1u);
            EXPECT_EQ(dlg.questions[0].text, c.message);
            EXPECT_EQ(dlg.started.size(), c.genuine ? 1u : 0u);
            EXPECT_TRUE(dlg.IsWindow());  // the program runs on
            dlg.DestroyWindow();
        }
        Pump();
    }
}

TEST_F(MainWindowTest, CloseHidesToTheTrayOrEndsTheProgramWithoutOne) {
    // With a tray icon the window and its children hide; the tray's "打开" brings both back.
    dlg_.tray = true;
    dlg_.ShowWindow(SW_SHOWNORMAL);
    dlg_.SendMessage(kMsgOpenProtectSettings);
    Pump();
    ASSERT_TRUE(Click(dlg_, L"btn_close"));
    Pump();
    ASSERT_TRUE(dlg_.IsWindow());
    EXPECT_FALSE(dlg_.IsWindowVisible());
    EXPECT_FALSE(dlg_.GetSettingDlg()->IsWindowVisible());
    dlg_.SendMessage(WM_COMMAND, 511, 0);
    EXPECT_TRUE(dlg_.IsWindowVisible());
    EXPECT_TRUE(dlg_.GetSettingDlg()->IsWindowVisible());
    // Without one nothing could bring a hidden window back: the close button is "退出".
    dlg_.tray = false;
    ASSERT_TRUE(Click(dlg_, L"btn_close"));
    Pump();
    EXPECT_FALSE(dlg_.IsWindow());
    EXPECT_EQ(dlg_.trayHidden, 1);
}

TEST_F(MainWindowTest, AccountWidthIsInDpAndAmpersandsShow) {
    // The width follows the measured name in dp, at most 123 dp; "&" shows as typed.
    const struct {
        int px, scale, dp;
    } widths[] = {{40, 100, 88}, {60, 150, 88}, {100, 100, 123}, {300, 150, 123}, {1, 150, 49}};
    for (const auto& w : widths) EXPECT_EQ(CMainDlg::AccountWidthDp(w.px, 48, 123, w.scale), w.dp) << w.px;
    EXPECT_EQ(CMainDlg::EscapeAmpersands(L"a&b&&"), SOUI::SStringW(L"a&&b&&&&"));
}

TEST_F(MainWindowTest, MenusAndButtonsReachTheirWindows) {
    SetLoginCheck([] { return true; });
    // The settings menu: 212 makes the settings window without showing it.
    dlg_.settingCommand = 212;
    ASSERT_TRUE(Click(dlg_, L"btn_setting"));
    Pump();
    ASSERT_NE(dlg_.GetSettingDlg(), nullptr);
    EXPECT_FALSE(dlg_.GetSettingDlg()->IsWindowVisible());
    const struct { int command, tab; } pages[] = {{210, 0}, {211, 2}, {213, 3}, {214, 5}};
    for (const auto& p : pages) {
        dlg_.settingCommand = p.command;
        ASSERT_TRUE(Click(dlg_, L"btn_setting"));
        EXPECT_EQ(dlg_.GetSettingDlg()->GetTab(), p.tab) << p.command;
        EXPECT_TRUE(dlg_.GetSettingDlg()->IsWindowVisible());
    }
    dlg_.settingCommand = 0;  // closed: nothing
    ASSERT_TRUE(Click(dlg_, L"btn_setting"));

    // The completion page's button of the same name opens the storage settings only, not the
    // caption's menu.
    const int menus = dlg_.settingMenus;
    dlg_.GetSettingDlg()->ShowWindow(SW_HIDE);
    PageComplete* complete = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page")->GetCompletePage();
    ASSERT_NE(complete, nullptr);
    complete->FindChildByName(L"btn_setting")->FireCommand();
    Pump();
    EXPECT_EQ(dlg_.settingMenus, menus);
    EXPECT_TRUE(dlg_.GetSettingDlg()->IsWindowVisible());
    EXPECT_EQ(dlg_.GetSettingDlg()->GetTab(), 5);

    // The account menu: 313 opens the personal centre on its first tab, 1 does nothing.
    dlg_.menuAnswer = 313;
    ASSERT_TRUE(Click(dlg_, L"btn_login"));
    ASSERT_NE(dlg_.GetPersonDlg(), nullptr);
    EXPECT_TRUE(dlg_.GetPersonDlg()->IsWindowVisible());
    SOUI::CRect rc;
    dlg_.GetPersonDlg()->GetWindowRect(&rc);
    EXPECT_EQ(rc.Width(), 1019);
    EXPECT_EQ(rc.Height(), 654);
    dlg_.menuAnswer = 315;  // log out: the safe box is locked and hidden
    ASSERT_TRUE(Click(dlg_, L"photo_bk"));
    EXPECT_FALSE(Visible(L"safe_box"));

    // The safe box while logged in: its token comes from a worker; none means a toast.
    ASSERT_TRUE(Click(dlg_, L"btn_safebox"));
    for (int i = 0; i < 500 && dlg_.toasts.empty(); ++i) {
        Pump();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(dlg_.toasts, (std::vector<std::wstring>{L"网络连接异常"}));
    EXPECT_FALSE(Visible(L"safe_box"));
}

// A preview task's end opens the preview window on its file with the viewer; the next preview
// reuses the window and drops the file shown before; closing deletes the file shown, the main
// window forgets the window, and the next preview opens a new one.
TEST_F(MainWindowTest, PreviewWindowOpensReusesAndCleansUp) {
    auto* handler = new CSouiRealWndHandler();
    app_.App().SetRealWndHandler(handler);
    handler->Release();
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
    auto preview = [&](const std::string& name, int pages) {
        env_.WriteFile(name, testing_support::MakePdf({.pages = pages}));
        dlg_.PostMessage(kMsgOpenPreview,
                         reinterpret_cast<WPARAM>(new SOUI::SStringW(env_.Path(name).c_str())), 0);
        Pump();
        // The viewer reads the document on its worker and shows it a moment later.
        for (int i = 0; i < 3000; ++i) {
            CPreviewDlg* shown = dlg_.GetPreviewDlg();
            if (shown == nullptr || shown->GetViewer() == nullptr ||
                shown->GetViewer()->GetPageCount() == pages)
                break;
            Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::filesystem::exists(env_.root() / name);
    };
    ASSERT_TRUE(preview("p1.pdf", 3));
    CPreviewDlg* window = dlg_.GetPreviewDlg();
    ASSERT_NE(window, nullptr);
    ASSERT_NE(window->GetViewer(), nullptr);
    EXPECT_EQ(window->GetViewer()->GetPageCount(), 3);
    // The page's width fills the view as it is once the window shows (the document arrives after).
    EXPECT_GT(window->GetFitZoom(), 80);
    EXPECT_EQ(window->GetViewer()->GetZoom(), window->GetFitZoom());
    EXPECT_TRUE(window->IsWindowVisible());

    EXPECT_TRUE(preview("p2.pdf", 2));
    EXPECT_EQ(dlg_.GetPreviewDlg(), window);
    EXPECT_EQ(window->GetViewer()->GetPageCount(), 2);
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "p1.pdf"));

    const HWND closed = window->m_hWnd;
    ASSERT_TRUE(Click(*window, L"btn_close"));
    Pump();
    EXPECT_FALSE(SOUI::IsWindow(closed));
    EXPECT_EQ(dlg_.GetPreviewDlg(), nullptr);
    EXPECT_FALSE(std::filesystem::exists(env_.root() / "p2.pdf"));

    EXPECT_TRUE(preview("p3.pdf", 1));
    ASSERT_NE(dlg_.GetPreviewDlg(), nullptr);
    EXPECT_NE(dlg_.GetPreviewDlg()->m_hWnd, closed);
}

}  // namespace
