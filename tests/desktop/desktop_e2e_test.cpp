// The program on a real X server, as a person meets it: its own Xvfb under openbox and with no
// window manager at all, the stand-in on a port of the test's own, the program started from a
// program folder of the test's own. The test clicks and types through XTest and reads what the X
// server shows: where each window is, what lies above what, which window has the keyboard, and
// whether the process is still there. Screenshots go to test-output/desktop.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include <regex>

#include "tests/desktop/program_on_desktop.h"
#include "tests/desktop/x_session.h"
#include "tests/desktop/xdnd_source.h"
#include "tests/support/make_pdf.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace desktop_test;  // the caption's points and titles

namespace fs = std::filesystem;
using Wm = XSession::Wm;

constexpr char kBoxTitle[] = "提示";
constexpr char kReadersTitle[] = "添加指定人员";
constexpr char kBindTitle[] = "回执邮箱";
constexpr char kUploadTitle[] = "保险箱上传";
constexpr char kToastTitle[] = "Toast";
constexpr char kUpdateTitle[] = "检查更新";
// The settings window (no shadow margin): its 版本升级 and that page's 检测更新.
constexpr int kUpdatePageX = 100, kUpdatePageY = 280, kCheckUpdateX = 602, kCheckUpdateY = 378;

// The caption's points, in dp from the main window's corner (a 7-dp shadow margin around it).
constexpr int kCloseX = 983;
constexpr int kHomeX = 668;
constexpr int kSafeBoxX = 804;
// The wizard (the buttons of its bottom bar at kBarY).
constexpr int kPreviewX = 760;
constexpr int kDesignatedX = 245, kDesignatedY = 409;    // 专人专码
constexpr int kReadersOnlyX = 269, kReadersOnlyY = 444;  // 指定人员查看
constexpr int kAddReadersX = 712, kAddReadersY = 446;    // 添加指定人员
constexpr int kReceiptItemX = 103, kReceiptItemY = 502;  // the wizard's 回执 item
constexpr int kNeedReceiptX = 311, kNeedReceiptY = 206;
constexpr int kBindEmailX = 401, kBindEmailY = 275;
// The e-mail binding dialog: its 获取验证码 and code field, its 取消.
constexpr int kGetEmailCodeX = 268, kEmailCodeX = 163, kEmailCodeY = 124;
constexpr int kBindCancelX = 244, kBindButtonsY = 204;
constexpr char kEmail[] = "desk@example.com";
// The safe box: the phone binding, the password, the list's 添加.
constexpr int kPhoneX = 507, kPhoneY = 349, kGetCodeX = 616, kCodeX = 451, kCodeY = 405, kBindNextY = 478;
constexpr int kPasswordX = 507, kPasswordY = 276, kConfirmY = 333, kPasswordOkY = 434;
constexpr int kAddX = 928, kAddY = 93;
// The start page's 付费文档, and the middles of the two add-document panels' drop zones.
constexpr int kPayDocX = 322, kPayDocY = 351;
constexpr int kPayZoneX = 437, kFreeZoneX = 577, kZoneY = 300;
constexpr char kAccount[] = "desk";
constexpr char kPassword[] = "Passw0rd!";
constexpr char kPhone[] = "13800000000";

// Waits until the inotify descriptor has an event to read (and reads it).
bool WaitForEvent(int inotify, std::chrono::milliseconds deadline) {
    pollfd p{inotify, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(deadline.count())) != 1) return false;
    alignas(inotify_event) char events[4096];
    return read(inotify, events, sizeof events) > 0;
}

std::string WmName(Wm wm) { return wm == Wm::kOpenbox ? "openbox" : "nowm"; }

// One X session of the test's own, with or without a window manager, and the program at one scale.
struct Desk {
    Desk(Wm w, int s = 100) : wm(w), scale(s) {}  // NOLINT: a window manager alone is at 100
    Wm wm;
    int scale;
};

class DesktopTest : public ::testing::TestWithParam<Desk> {
protected:
    void SetUp() override {
        // What a failed (or killed) run of this test leaves for a look, bounded; an earlier run's goes.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const fs::path output = OutputDir();
        kept_ = output / "desktop" / "failed" / name;
        std::error_code ec;
        fs::remove_all(kept_, ec);
        scratch_ = std::make_unique<testing_support::ScratchFolder>("vemra-desktop", kept_.string());
        ASSERT_TRUE(scratch_->Ok());
        root_ = scratch_->path();
        shots_ = output / "desktop";
        fs::create_directories(shots_);
        x_ = std::make_unique<XSession>(GetParam().wm, root_.string());
        ASSERT_TRUE(x_->Ok()) << x_->Error();
    }
    void TearDown() override {
        const bool failed = HasFailure();
        if (failed && x_ && x_->Ok()) {
            fs::create_directories(kept_);
            x_->Screenshot({0, 0, 1600, 1000}, (kept_ / "failure.png").string());
        }
        program_.reset();
        x_.reset();
        // Its programs and the X server end, and the folder goes; a failure keeps the logs.
        EXPECT_TRUE(scratch_->End(failed)) << "the test's processes or its folder stayed: " << root_;
        if (failed) std::fprintf(stderr, "kept for a look: %s\n", kept_.c_str());
    }
    // The build's test-output/, or where VEMRA_TEST_OUTPUT_DIR says (a test that runs this one).
    static fs::path OutputDir() {
        const char* dir = std::getenv("VEMRA_TEST_OUTPUT_DIR");
        return dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(VEMRA_TEST_OUTPUT_DIR);
    }
    int Scale() const { return GetParam().scale; }
    ProgramOnDesktop& Start() { return Start(Scale()); }
    ProgramOnDesktop& Start(int scale) {
        program_ = std::make_unique<ProgramOnDesktop>(*x_, root_ / ("s" + std::to_string(scale)), scale);
        std::string error;
        EXPECT_TRUE(program_->Start(&error)) << error;
        return *program_;
    }
    TopWindow Main() {
        std::optional<TopWindow> main = x_->WaitForWindow(program_->Pid(), kMainTitle);
        EXPECT_TRUE(main.has_value()) << program_->Log();
        if (main) {
            EXPECT_TRUE(program_->WaitPainted(*main)) << "the main window was mapped but not painted";
        }
        return main.value_or(TopWindow{});
    }
    // The window is mapped, inside the work area, centred over its owner within a few pixels, and
    // no other window of the program that overlaps it lies above it.
    void ExpectPlacedOnTop(const TopWindow& w, const TopWindow& owner) {
        SCOPED_TRACE(w.title);
        EXPECT_TRUE(w.viewable);
        const Rect work = x_->WorkArea();
        EXPECT_TRUE(work.Contains(w.rect))
            << w.rect.x << "," << w.rect.y << " " << w.rect.w << "x" << w.rect.h;
        EXPECT_NEAR(w.rect.CentreX(), owner.rect.CentreX(), 4);
        EXPECT_NEAR(w.rect.CentreY(), owner.rect.CentreY(), 4);
        // Stacking may settle a moment after the map.
        const bool top = x_->WaitFor(
            program_->Pid(),
            [&](const std::vector<TopWindow>& all) {
                for (const TopWindow& other : all) {
                    if (other.client == w.client) continue;
                    const TopWindow* self = nullptr;
                    for (const TopWindow& t : all)
                        if (t.client == w.client) self = &t;
                    if (!self) return false;
                    if (other.viewable && other.stackIndex > self->stackIndex &&
                        other.rect.Intersects(w.rect))
                        return false;
                }
                return true;
            },
            kWaitBound);
        EXPECT_TRUE(top) << "a window of the program lies over " << w.title;
        EXPECT_TRUE(x_->WaitFor(
            program_->Pid(),
            [&](const std::vector<TopWindow>&) {
                return x_->FocusedClient() == w.client || x_->FocusedClient() == w.frame;
            },
            kWaitBound))
            << w.title << " does not have the keyboard";
    }
    // The account button's menu, then its first row, "登录账号".
    void OpenSignIn(ProgramOnDesktop& p, const TopWindow& main) {
        ASSERT_TRUE(p.OpenSignIn(main).has_value()) << "the account menu did not open";
    }
    // A field of the main window, emptied and typed into.
    void TypeInto(ProgramOnDesktop& p, const TopWindow& main, int xDp, int yDp, const std::string& text) {
        p.ClickAt(main, xDp, yDp);
        x_->Key("ctrl+a");
        x_->Key("BackSpace");
        x_->Type(text);
    }
    // The dialog closes on Escape, the keyboard being where ExpectPlacedOnTop found it.
    void EscapeCloses(ProgramOnDesktop& p, const std::string& title) {
        ASSERT_TRUE(x_->Key("Escape"));
        EXPECT_TRUE(x_->WaitGone(p.Pid(), title)) << title << " stayed after Escape";
    }
    // The code the stand-in sent to the address (a phone number or an e-mail address), once it
    // has; empty when none came.
    std::string SentCode(ProgramOnDesktop& p, const std::string& address) {
        std::string code;
        x_->WaitFor(
            p.Pid(),
            [&](const std::vector<TopWindow>&) {
                std::smatch m;
                const std::string outbox = p.Control("/_test/outbox?address=" + address);
                if (std::regex_search(outbox, m, std::regex("\"code\":\"([0-9]+)\""))) code = m[1];
                return !code.empty();
            },
            kWaitBound);
        return code;
    }
    // The program at the test's scale with an author the stand-in knows, signed in through the
    // sign-in window, typed as a person types, and a document of three pages opened through the
    // document page's 选择文件: the file dialog over the main window takes a typed path. The main
    // window; one with no client when a step failed.
    TopWindow SignedInWithADocument(fs::path* pdf) {
        ProgramOnDesktop& p = Start();
        const fs::path docs = root_ / ("s" + std::to_string(Scale())) / "home" / "docs";
        fs::create_directories(docs);
        *pdf = docs / "sample.pdf";
        std::ofstream(*pdf, std::ios::binary) << testing_support::MakePdf({.pages = 3});
        if (!p.AddUser(kAccount, kPassword, kPhone)) {
            ADD_FAILURE() << "the stand-in did not take the author";
            return {};
        }
        const TopWindow main = Main();
        if (main.client == 0) return {};
        std::string error;
        if (!p.SignIn(main, kAccount, kPassword, &error)) {
            ADD_FAILURE() << error << "\n" << p.Log();
            return {};
        }
        TopWindow open;
        if (!p.OpenDocument(main, *pdf, &error, &open,
                            [&](const TopWindow& dialog) { Shot(dialog, "filedialog"); })) {
            ADD_FAILURE() << error << "\n" << p.Log();
            return {};
        }
        EXPECT_TRUE(main.rect.Contains(open.rect));
        return main;
    }
    void Shot(const TopWindow& w, const std::string& name) {
        // The window with a margin, so that what lies around it shows too.
        const Rect r{std::max(0, w.rect.x - 24), std::max(0, w.rect.y - 24), w.rect.w + 48, w.rect.h + 48};
        EXPECT_TRUE(x_->Screenshot(
            r, (shots_ / (WmName(GetParam().wm) + "_" + name + "_" + std::to_string(Scale()) + ".png"))
                   .string()));
    }

    std::unique_ptr<testing_support::ScratchFolder> scratch_;
    fs::path root_, shots_, kept_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<ProgramOnDesktop> program_;
};

TEST_P(DesktopTest, DialogsOpenOverTheMainWindowOnTopAndClose) {
    const int scale = Scale();
    // At 150 a notification area is there at the start and goes away once the window shows.
    const bool trayAtStart = scale == 150;
    if (trayAtStart) {
        ASSERT_TRUE(x_->SetTraySelection(true));
    }
    ProgramOnDesktop& p = Start();
    const TopWindow main = Main();
    ASSERT_NE(main.client, 0u);
    if (trayAtStart) {
        ASSERT_TRUE(x_->SetTraySelection(false));
    }
    EXPECT_TRUE(x_->WorkArea().Contains(main.rect));
    Shot(main, "main");

    // The bell opens the settings window on its notices, centred over the main window, on top
    // and with the keyboard; Escape closes it, and so does its close button.
    p.ClickAt(main, kBellX, kCaptionY);
    std::optional<TopWindow> settings = x_->WaitForWindow(p.Pid(), kSettingsTitle);
    ASSERT_TRUE(settings.has_value()) << p.Log();
    ExpectPlacedOnTop(*settings, main);
    Shot(*settings, "settings");
    // 版本升级 and its 检测更新: the answer comes in a box with only 确定; Enter answers it, and
    // so does Escape, and the keyboard goes back to the settings window, not to the main
    // window it disables.
    p.ClickAt(*settings, kUpdatePageX, kUpdatePageY);
    for (const char* key : {"Return", "Escape"}) {
        SCOPED_TRACE(key);
        std::optional<TopWindow> answer =
            p.ClickForWindow(*settings, {{kCheckUpdateX, kCheckUpdateY}}, kUpdateTitle);
        ASSERT_TRUE(answer.has_value()) << p.Log();
        ASSERT_TRUE(x_->WaitForKeyboard(*answer)) << "the update answer does not have the keyboard";
        if (std::string(key) == "Return") Shot(*answer, "update_answer");
        ASSERT_TRUE(x_->Key(key));
        EXPECT_TRUE(x_->WaitGone(p.Pid(), kUpdateTitle)) << key << " did not answer the box";
        EXPECT_TRUE(x_->WaitForKeyboard(*settings)) << "the keyboard did not go back to the settings window";
    }
    ASSERT_TRUE(x_->Key("Escape"));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kSettingsTitle));
    p.ClickAt(main, kBellX, kCaptionY);
    settings = x_->WaitForWindow(p.Pid(), kSettingsTitle);
    ASSERT_TRUE(settings.has_value());
    p.ClickAt(*settings, 1005 - 28, 20);
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kSettingsTitle));

    // A question of the main window: 主页 on the document page asks before it goes back.
    p.ClickAt(main, kFreeDocX, kFreeDocY);
    p.ClickAt(main, kMaskOkX, kMaskOkY);  // the first-use hint, where it shows
    p.ClickAt(main, kHomeX, kCaptionY);
    std::optional<TopWindow> box = x_->WaitForWindow(p.Pid(), kBoxTitle);
    ASSERT_TRUE(box.has_value()) << p.Log();
    ExpectPlacedOnTop(*box, main);
    Shot(*box, "messagebox");
    ASSERT_TRUE(x_->Key("Escape"));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kBoxTitle));
    // Its 否 button answers it (the second of two buttons, 50 dp right of its middle).
    p.ClickAt(main, kHomeX, kCaptionY);
    box = x_->WaitForWindow(p.Pid(), kBoxTitle);
    ASSERT_TRUE(box.has_value());
    x_->Click(box->rect.CentreX() + p.Px(50), box->rect.Bottom() - p.Px(50));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kBoxTitle));

    // The sign-in window belongs to the main window: a question asked while it is up is asked
    // over it and leaves it above the main window; Escape closes it, and so does its ×.
    OpenSignIn(p, main);
    std::optional<TopWindow> login = x_->WaitForWindow(p.Pid(), kLoginTitle);
    ASSERT_TRUE(login.has_value()) << p.Log();
    EXPECT_TRUE(x_->WorkArea().Contains(login->rect));
    p.ClickAt(main, kHomeX, kCaptionY);
    box = x_->WaitForWindow(p.Pid(), kBoxTitle);
    ASSERT_TRUE(box.has_value());
    ExpectPlacedOnTop(*box, *login);
    ASSERT_TRUE(x_->Key("Escape"));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kBoxTitle));
    EXPECT_TRUE(x_->WaitFor(
        p.Pid(),
        [&](const std::vector<TopWindow>& all) {
            int mainAt = -1, loginAt = -1;
            for (const TopWindow& t : all) {
                if (t.client == main.client) mainAt = t.stackIndex;
                if (t.client == login->client && t.viewable) loginAt = t.stackIndex;
            }
            return loginAt > mainAt && mainAt >= 0;
        },
        kWaitBound))
        << "the sign-in window went behind the main window";
    Shot(*login, "signin");
    x_->Click(login->rect.x + 60, login->rect.y + 40);  // its title: the keyboard goes to it
    ASSERT_TRUE(x_->Key("Escape"));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kLoginTitle));
    OpenSignIn(p, main);
    login = x_->WaitForWindow(p.Pid(), kLoginTitle);
    ASSERT_TRUE(login.has_value());
    x_->Click(login->rect.Right() - 22, login->rect.y + 22);
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kLoginTitle));

    // Without a notification area (none from the start, or one that went away) there is no tray
    // icon to come back by: × ends the program.
    p.ClickAt(main, kCloseX, kCaptionY);
    const std::optional<int> code = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(code.has_value()) << "the program did not end";
    EXPECT_EQ(*code, 0) << p.Log();
    program_.reset();
}

// A signed-in author with a document: the preview and the designated readers' dialog, each over
// the main window, on top, with the keyboard, and gone on Escape.
TEST_P(DesktopTest, DocumentWindowsOpenOverTheMainWindowOnTopAndClose) {
    fs::path pdf;
    const TopWindow main = SignedInWithADocument(&pdf);
    ASSERT_NE(main.client, 0u);
    ProgramOnDesktop& p = *program_;

    // The wizard's 效果预览 on its second page: the preview window.
    std::optional<TopWindow> preview =
        p.ClickForWindow(main, {{kNextX, kBarY}, {kPreviewX, kBarY}}, pdf.filename().string());
    ASSERT_TRUE(preview.has_value()) << p.Log();
    ExpectPlacedOnTop(*preview, main);
    // The page is drawn apart and comes a moment after the window: its text shows, as the person
    // waits for it (the caption, the page's frame and the bar below are left out of the count).
    const Rect page{preview->rect.x + p.Px(40), preview->rect.y + p.Px(70), preview->rect.w - p.Px(80),
                    preview->rect.h - p.Px(140)};
    EXPECT_TRUE(x_->WaitDark(page, 200)) << "the preview shows no page";
    Shot(*preview, "preview");
    EscapeCloses(p, pdf.filename().string());
    // Its caption's ×, a button of the window itself.
    preview = p.ClickForWindow(main, {{kPreviewX, kBarY}}, pdf.filename().string());
    ASSERT_TRUE(preview.has_value());
    x_->Click(preview->rect.Right() - p.Px(19), preview->rect.y + p.Px(18));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), pdf.filename().string())) << "the preview's × did not close it";

    // Designated readers: 专人专码, 指定人员查看, then its 添加指定人员.
    std::optional<TopWindow> readers = p.ClickForWindow(
        main, {{kDesignatedX, kDesignatedY}, {kReadersOnlyX, kReadersOnlyY}, {kAddReadersX, kAddReadersY}},
        kReadersTitle);
    ASSERT_TRUE(readers.has_value()) << p.Log();
    ExpectPlacedOnTop(*readers, main);
    Shot(*readers, "readers");
    EscapeCloses(p, kReadersTitle);

    p.ClickAt(main, kCloseX, kCaptionY);
    const std::optional<int> exit = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(exit.has_value()) << "the program did not end";
    EXPECT_EQ(*exit, 0) << p.Log();
    program_.reset();
}

// The wizard's 回执 of a signed-in author with a document: the e-mail binding dialog over the main
// window, on top, with the keyboard, gone on Escape and on 取消, and bound with the keyboard alone.
TEST_P(DesktopTest, ReceiptEmailBindingOpensOverTheMainWindowOnTopAndCloses) {
    fs::path pdf;
    const TopWindow main = SignedInWithADocument(&pdf);
    ASSERT_NE(main.client, 0u);
    ProgramOnDesktop& p = *program_;

    // On the wizard's first page, 回执 and 需要回执: the e-mail binding dialog.
    std::optional<TopWindow> bind = p.ClickForWindow(
        main, {{kReceiptItemX, kReceiptItemY}, {kNeedReceiptX, kNeedReceiptY}, {kBindEmailX, kBindEmailY}},
        kBindTitle);
    ASSERT_TRUE(bind.has_value()) << p.Log();
    ExpectPlacedOnTop(*bind, main);
    Shot(*bind, "bindemail");
    // The main window takes no clicks while the dialog is up: the safe box stays shut. Its address
    // field has the keyboard from the start; Escape there closes the dialog. (The program takes
    // the click before the keys that follow it: once the dialog has gone, a question the click
    // asked would be up.)
    p.ClickAt(main, kSafeBoxX, kCaptionY);
    ASSERT_TRUE(x_->Type(kEmail));
    EscapeCloses(p, kBindTitle);
    EXPECT_FALSE(x_->Find(p.Pid(), kBoxTitle).has_value()) << "the main window took a click under the dialog";
    bind = p.ClickForWindow(main, {{kBindEmailX, kBindEmailY}}, kBindTitle);
    ASSERT_TRUE(bind.has_value());
    p.ClickAt(*bind, kBindCancelX, kBindButtonsY);
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kBindTitle)) << "取消 did not close the e-mail binding dialog";
    // Bound with the keyboard: the address typed as soon as the dialog shows, its code, Enter
    // in the code field (确定), and Enter in the notice that follows (我知道了).
    bind = p.ClickForWindow(main, {{kBindEmailX, kBindEmailY}}, kBindTitle);
    ASSERT_TRUE(bind.has_value());
    ASSERT_TRUE(x_->WaitForKeyboard(*bind)) << "the e-mail binding dialog did not get the keyboard";
    ASSERT_TRUE(x_->Type(kEmail));
    p.ClickAt(*bind, kGetEmailCodeX, kEmailCodeY);
    // 发送成功 in a toast that lies over the code field until it goes.
    ASSERT_TRUE(x_->WaitForWindow(p.Pid(), kToastTitle).has_value()) << "no toast said the code was sent";
    ASSERT_TRUE(x_->WaitGone(p.Pid(), kToastTitle)) << "the toast stayed";
    const std::string emailCode = SentCode(p, kEmail);
    ASSERT_FALSE(emailCode.empty()) << "no code was sent to the address typed at once";
    p.ClickAt(*bind, kEmailCodeX, kEmailCodeY);
    ASSERT_TRUE(x_->Type(emailCode));
    ASSERT_TRUE(x_->Key("Return"));
    std::optional<TopWindow> notice = x_->WaitForWindow(p.Pid(), kBoxTitle);
    ASSERT_TRUE(notice.has_value()) << "Enter in the code field did not bind the address\n" << p.Log();
    ExpectPlacedOnTop(*notice, *bind);
    ASSERT_TRUE(x_->Key("Return"));
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kBoxTitle)) << "Enter did not answer the notice";
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kBindTitle)) << "the bound dialog stayed";

    p.ClickAt(main, kCloseX, kCaptionY);
    const std::optional<int> exit = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(exit.has_value()) << "the program did not end";
    EXPECT_EQ(*exit, 0) << p.Log();
    program_.reset();
}

// An instant click on the empty caption (press and release, no motion) left the main window
// following the pointer until the next click under openbox. A press and release without motion
// moves nothing; a drag still moves the window where a window manager moves windows.
TEST_P(DesktopTest, AClickOnTheCaptionWithoutMotionMovesNothing) {
    ASSERT_NE(Start().Pid(), 0);
    const TopWindow main = Main();
    ASSERT_NE(main.client, 0u);
    ProgramOnDesktop& p = *program_;
    p.ClickAt(main, kCaptionEmptyX, kCaptionY);
    for (int i = 1; i <= 5; ++i) {
        ASSERT_TRUE(x_->MovePointer(main.rect.x + p.Px(kCaptionEmptyX) + 40 * i, main.rect.y + 200 + 20 * i));
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::optional<TopWindow> after = x_->Find(p.Pid(), kMainTitle);
    ASSERT_TRUE(after.has_value());
    EXPECT_EQ(after->rect.x, main.rect.x) << "the window followed the pointer after a click";
    EXPECT_EQ(after->rect.y, main.rect.y) << "the window followed the pointer after a click";
    if (GetParam().wm == Wm::kOpenbox) {
        const int x = main.rect.x + p.Px(kCaptionEmptyX), y = main.rect.y + p.Px(kCaptionY);
        ASSERT_TRUE(x_->Drag(x, y, x - 60, y + 40));
        EXPECT_TRUE(x_->WaitFor(p.Pid(), [&](const std::vector<TopWindow>& windows) {
            for (const TopWindow& w : windows)
                if (w.title == kMainTitle && w.rect.x != main.rect.x) return true;
            return false;
        })) << "a drag of the caption did not move the window";
    }
}

// The receipt dialog's 获取验证码 and 确定 waited on the window's thread: with a service that took
// the request and never answered, the window did not repaint for about 48 s and SIGTERM ended the
// program only a minute after it was sent (a logout in that minute left the next login's start
// refused). The calls now wait on a worker: the dialog answers, and the session's end ends the
// program at once.
TEST_P(DesktopTest, TheReceiptDialogAnswersAndTheSessionsEndEndsItWhileItsCallWaits) {
    fs::path pdf;
    const TopWindow main = SignedInWithADocument(&pdf);
    ASSERT_NE(main.client, 0u);
    ProgramOnDesktop& p = *program_;
    std::optional<TopWindow> bind = p.ClickForWindow(
        main, {{kReceiptItemX, kReceiptItemY}, {kNeedReceiptX, kNeedReceiptY}, {kBindEmailX, kBindEmailY}},
        kBindTitle);
    ASSERT_TRUE(bind.has_value()) << p.Log();
    ASSERT_TRUE(x_->WaitForKeyboard(*bind)) << "the e-mail binding dialog did not get the keyboard";
    // The service takes the code request and holds it past the test's end.
    ASSERT_FALSE(p.Control("/_test/fault", R"({"method":"GET","path":"/api/v2/receipt/getVerificationCode",)"
                                           R"("action":"delay","delayMs":600000,"times":1})")
                     .empty());
    ASSERT_TRUE(x_->Type(kEmail));
    p.ClickAt(*bind, kGetEmailCodeX, kEmailCodeY);
    // While the call waits, the dialog takes a click and shows what is typed.
    EXPECT_TRUE(x_->WaitChanged(bind->rect, [&] {
        p.ClickAt(*bind, kEmailCodeX, kEmailCodeY);
        x_->Type("123456");
    })) << "the dialog did not answer while its call waited";
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    const std::optional<int> exit = p.Process().WaitExit(std::chrono::seconds(15));
    ASSERT_TRUE(exit.has_value()) << "SIGTERM did not end the program while the call waited\n" << p.Log();
    EXPECT_EQ(*exit, 0) << p.Log();
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(15));
    program_.reset();
}

// The safe box, left from the wizard of a signed-in author with a document: its upload dialog
// over the main window, on top, with the keyboard, and gone on Escape and on its ×.
TEST_P(DesktopTest, SafeBoxUploadDialogOpensOverTheMainWindowOnTopAndCloses) {
    fs::path pdf;
    const TopWindow main = SignedInWithADocument(&pdf);
    ASSERT_NE(main.client, 0u);
    ProgramOnDesktop& p = *program_;

    // The safe box, leaving the wizard: its question first, then the phone binding and the
    // password, then 添加 and a document: the upload dialog.
    std::optional<TopWindow> box = p.ClickForWindow(main, {{kSafeBoxX, kCaptionY}}, kBoxTitle);
    ASSERT_TRUE(box.has_value()) << p.Log();
    x_->Click(box->rect.CentreX() + p.Px(50), box->rect.Bottom() - p.Px(50));  // 中断保护
    ASSERT_TRUE(x_->WaitGone(p.Pid(), kBoxTitle));
    // 获取验证码 sends the code and says so in a toast over the main window: a dark plate with
    // its text, the X shape its whole window. A person reads it and waits for it to go before
    // typing into the fields it lies over; each input is made once.
    TypeInto(p, main, kPhoneX, kPhoneY, kPhone);
    p.ClickAt(main, kGetCodeX, kCodeY);
    std::optional<TopWindow> toast = x_->WaitForWindow(p.Pid(), kToastTitle);
    ASSERT_TRUE(toast.has_value()) << "no toast said the code was sent";
    Shot(*toast, "toast");
    const std::optional<Rect> shape = x_->ShapeBounds(toast->client);
    ASSERT_TRUE(shape.has_value());
    EXPECT_TRUE(shape->x == 0 && shape->y == 0 && shape->w == toast->rect.w && shape->h == toast->rect.h)
        << "the toast is " << toast->rect.w << "x" << toast->rect.h << ", its shape " << shape->w << "x"
        << shape->h << " at " << shape->x << "," << shape->y;
    ASSERT_TRUE(x_->WaitGone(p.Pid(), kToastTitle)) << "the toast stayed";
    const std::string code = SentCode(p, kPhone);
    ASSERT_FALSE(code.empty()) << "no code was sent";
    TypeInto(p, main, kCodeX, kCodeY, code);
    p.ClickAt(main, kPhoneX, kBindNextY);
    // The binding and the password go to the service from a worker: a person types the password
    // once its page shows, and clicks 添加 once the list shows.
    ASSERT_TRUE(p.WaitForBlue(main, kPasswordX - 100, kPasswordOkY)) << "the password page did not show\n"
                                                                     << p.Log();
    TypeInto(p, main, kPasswordX, kPasswordY, "Abcd1234");
    TypeInto(p, main, kPasswordX, kConfirmY, "Abcd1234");
    p.ClickAt(main, kPasswordX, kPasswordOkY);
    ASSERT_TRUE(p.WaitForBlue(main, kAddX - 30, kAddY - 8)) << "the safe box's list did not show\n"
                                                            << p.Log();
    // The safe box's list: its 添加.
    std::optional<TopWindow> chooser = p.ClickForWindow(main, {{kAddX, kAddY}}, kOpenTitle);
    ASSERT_TRUE(chooser.has_value()) << "the safe box did not open with the password typed once\n" << p.Log();
    ASSERT_TRUE(x_->WaitForKeyboard(*chooser)) << "the file dialog did not get the keyboard";
    x_->Type(pdf.string());
    x_->Key("Return");
    std::optional<TopWindow> upload = x_->WaitForWindow(p.Pid(), kUploadTitle);
    ASSERT_TRUE(upload.has_value()) << p.Log();
    ExpectPlacedOnTop(*upload, main);
    Shot(*upload, "safeboxupload");
    EscapeCloses(p, kUploadTitle);
    chooser = p.ClickForWindow(main, {{kAddX, kAddY}}, kOpenTitle);
    ASSERT_TRUE(chooser.has_value());
    ASSERT_TRUE(x_->WaitForKeyboard(*chooser)) << "the file dialog did not get the keyboard";
    x_->Type(pdf.string());
    x_->Key("Return");
    upload = x_->WaitForWindow(p.Pid(), kUploadTitle);
    ASSERT_TRUE(upload.has_value());
    x_->Click(upload->rect.Right() - p.Px(26), upload->rect.y + p.Px(25));  // its ×
    EXPECT_TRUE(x_->WaitGone(p.Pid(), kUploadTitle)) << "the upload dialog's × did not close it";

    p.ClickAt(main, kCloseX, kCaptionY);
    const std::optional<int> exit = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(exit.has_value()) << "the program did not end";
    EXPECT_EQ(*exit, 0) << p.Log();
    program_.reset();
}

// Files dragged in from a file manager: the drag comes from outside the window and crosses its
// edge (no drop there) before it reaches a drop zone, where it is taken and the document opens.
// (A drag that entered over the edge was once refused for good: only one that entered right
// over a zone could drop.)
TEST_P(DesktopTest, FilesDraggedInFromOutsideDropOnEachZone) {
    const int scale = Scale();
    ProgramOnDesktop& p = Start();
    const fs::path docs = root_ / ("s" + std::to_string(scale)) / "home" / "docs";
    fs::create_directories(docs);
    const fs::path pdf = docs / "dragged.pdf";
    std::ofstream(pdf, std::ios::binary) << testing_support::MakePdf({.pages = 2});
    ASSERT_TRUE(p.AddUser(kAccount, kPassword, kPhone));
    const TopWindow main = Main();
    ASSERT_NE(main.client, 0u);
    std::string error;
    ASSERT_TRUE(p.SignIn(main, kAccount, kPassword, &error)) << error << "\n" << p.Log();

    // From the desktop left of the window, over its body's edge and its page, to the zone.
    auto dragTo = [&](int zoneXDp) {
        const int y = main.rect.y + p.Px(kZoneY);
        std::vector<std::pair<int, int>> path = {{main.rect.x - 40, y}, {main.rect.x + p.Px(9), y}};
        for (int step = 1; step <= 4; ++step)
            path.emplace_back(main.rect.x + p.Px(9) + (p.Px(zoneXDp) - p.Px(9)) * step / 4, y);
        return DragFiles(x_->Display(), {pdf.string()}, path);
    };
    struct Zone {
        const char* name;
        int docX, zoneX;
    };
    for (const Zone& zone : {Zone{"free", kFreeDocX, kFreeZoneX}, Zone{"paid", kPayDocX, kPayZoneX}}) {
        SCOPED_TRACE(zone.name);
        p.ClickAt(main, zone.docX, kFreeDocY);
        p.ClickAt(main, kMaskOkX, kMaskOkY);  // the first-use hint, where it shows
        // The panel's 选择文件, in its button colour while the panel shows.
        const int selectX = main.rect.x + p.Px(zone.zoneX), selectY = main.rect.y + p.Px(kChooseFileY);
        std::optional<uint32_t> select;
        ASSERT_TRUE(x_->WaitFor(
            p.Pid(),
            [&](const std::vector<TopWindow>&) {
                select = x_->PixelAt(selectX, selectY);
                return select && (*select & 0xff) > 0xc0 && (*select >> 16) < 0x80;  // blue
            },
            kWaitBound))
            << "the add-document panel did not show";
        const XdndDrag drag = dragTo(zone.zoneX);
        ASSERT_TRUE(drag.error.empty()) << drag.error;
        ASSERT_EQ(drag.accepted.size(), 6u);
        EXPECT_FALSE(drag.accepted[0]) << "a drop was offered over the desktop";
        EXPECT_TRUE(drag.accepted.back()) << "the zone refused the drag";
        EXPECT_TRUE(drag.dropped && drag.finished && drag.dropAccepted) << "the drop was not taken";
        // The document opened: the wizard took the panel's place, and the free wizard's 效果预览
        // shows the document.
        EXPECT_TRUE(x_->WaitFor(
            p.Pid(), [&](const std::vector<TopWindow>&) { return x_->PixelAt(selectX, selectY) != select; },
            kWaitBound))
            << "the dropped document did not open\n"
            << p.Log();
        if (scale == 100) Shot(main, std::string("dropped_") + zone.name);
        if (std::string(zone.name) == "free") {
            ASSERT_TRUE(p.WaitForWizard(main)) << "the wizard did not show";
            std::optional<TopWindow> preview =
                p.ClickForWindow(main, {{kNextX, kBarY}, {kPreviewX, kBarY}}, pdf.filename().string());
            ASSERT_TRUE(preview.has_value()) << "the dropped document did not open\n" << p.Log();
            EscapeCloses(p, pdf.filename().string());
        }
        // Back to the start page: 主页 and its question's 是.
        std::optional<TopWindow> box = p.ClickForWindow(main, {{kHomeX, kCaptionY}}, kBoxTitle);
        ASSERT_TRUE(box.has_value());
        x_->Click(box->rect.CentreX() - p.Px(50), box->rect.Bottom() - p.Px(50));
        ASSERT_TRUE(x_->WaitGone(p.Pid(), kBoxTitle));
    }

    p.ClickAt(main, kCloseX, kCaptionY);
    const std::optional<int> exit = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(exit.has_value()) << "the program did not end";
    program_.reset();
}

// A start while the copy before is still closing (it holds the lock and shows no window: giving
// up a stalled upload takes seconds) waits for it to end, then starts; when it does not end in
// time, the start says so. (Such a start once ended at once, with no window and no word.)
class DesktopStartTest : public DesktopTest {};

TEST_P(DesktopStartTest, AStartWaitsForTheCopyStillClosing) {
    // The lock lives with the user's data, in a folder closed to others.
    const fs::path data = root_ / "s100" / "data" / "Vemra Software" / "VemraVaultrine";
    const fs::path instance = data / "Instance";
    fs::create_directories(instance);
    ASSERT_EQ(chmod(data.c_str(), 0700), 0);
    ASSERT_EQ(chmod(instance.c_str(), 0700), 0);
    const std::string lock = (instance / "{c4e1a9d2-7b36-4f85-9e20-5d8a13b6f7c9}.lock").string();
    for (const bool ends : {true, false}) {
        SCOPED_TRACE(ends ? "the closing copy ends" : "the closing copy does not end");
        // The closing copy holds the lock until it is ended.
        Child closing;
        ASSERT_TRUE(closing.Start({"/usr/bin/flock", lock, "/bin/sleep", "600"}, {},
                                  (root_ / "closing.log").string()));
        // Held once flock cannot take it itself.
        Child probe;
        bool held = false;
        for (const auto end = std::chrono::steady_clock::now() + kWaitBound;
             !held && std::chrono::steady_clock::now() < end;) {
            ASSERT_TRUE(
                probe.Start({"/usr/bin/flock", "-n", lock, "/bin/true"}, {}, (root_ / "probe.log").string()));
            held = probe.WaitExit(kWaitBound) == 1;
            if (!held) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_TRUE(held);
        // The start opens the lock file to try it: from then on it is waiting.
        const int watch = inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, lock.c_str(), IN_OPEN), 0);
        ProgramOnDesktop& p = Start();
        if (ends) {
            const bool tried = WaitForEvent(watch, std::chrono::seconds(120));
            close(watch);
            ASSERT_TRUE(tried) << "the start did not try the lock\n" << p.Log();
            closing.Stop();
            const TopWindow main = Main();
            ASSERT_NE(main.client, 0u) << "the start did not wait for the closing copy";
            p.ClickAt(main, kCloseX, kCaptionY);
            EXPECT_TRUE(p.Process().WaitExit(kWaitBound).has_value()) << "the program did not end";
        } else {
            close(watch);
            const std::optional<int> code = p.Process().WaitExit(std::chrono::seconds(120));
            ASSERT_TRUE(code.has_value()) << "the start did not give up waiting";
            EXPECT_EQ(*code, 1);
            EXPECT_NE(p.Log().find("still be closing"), std::string::npos) << p.Log();
        }
        program_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopStartTest, ::testing::Values(Desk{Wm::kNone, 100}),
                         [](const ::testing::TestParamInfo<Desk>&) {
                             return std::string("NoWindowManager");
                         });

// Each window manager at each scale is a test of its own, with an X session of its own.
INSTANTIATE_TEST_SUITE_P(Desktop, DesktopTest,
                         ::testing::Values(Desk{Wm::kOpenbox, 100}, Desk{Wm::kOpenbox, 150},
                                           Desk{Wm::kNone, 100}, Desk{Wm::kNone, 150}),
                         [](const ::testing::TestParamInfo<Desk>& info) {
                             return (info.param.wm == Wm::kOpenbox ? std::string("Openbox_")
                                                                   : std::string("NoWindowManager_")) +
                                    std::to_string(info.param.scale);
                         });

}  // namespace
