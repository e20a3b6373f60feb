// The program's start and end as a desktop session meets them, on an X server of the test's own.
//
// A task's failure box was up (an upload the service answered with 500) when the session ended:
// SIGTERM did not end the program (the quit waited, inside the box, for the report that showed the
// box), and when the X server went it kept running with no display, took the next login's command
// line and died of SIGSEGV, asking to restart on the new desktop; with only the X server gone it died
// of SIGSEGV (the task queue's static destructor called into the loop that exit() had taken down).
//
// A copy on ":61" refused a start on ":61.0" or "unix:61" as one on another display, and no test
// started a second copy on a display at all.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <thread>

#include "tests/desktop/program_on_desktop.h"
#include "tests/desktop/x_session.h"
#include "tests/support/make_pdf.h"
#include "tests/support/scratch_folder.h"

namespace {

using namespace desktop_test;

namespace fs = std::filesystem;
using Wm = XSession::Wm;

constexpr char kBoxTitle[] = "提示";
// The wizard's second page: 生成链接 (a link document: its copy is uploaded).
constexpr int kLinkDocX = 244, kLinkDocY = 192;

class LifecycleTest : public ::testing::TestWithParam<Wm> {
protected:
    void SetUp() override {
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string name = std::string(info->test_suite_name()) + "." + info->name();
        std::replace(name.begin(), name.end(), '/', '_');
        const char* dir = std::getenv("VEMRA_TEST_OUTPUT_DIR");
        output_ = dir != nullptr && *dir != '\0' ? fs::path(dir) : fs::path(VEMRA_TEST_OUTPUT_DIR);
        kept_ = output_ / "desktop" / "failed" / name;
        std::error_code ec;
        fs::remove_all(kept_, ec);
        fs::create_directories(output_ / "desktop");
        scratch_ = std::make_unique<testing_support::ScratchFolder>("vemra-desktop", kept_.string());
        ASSERT_TRUE(scratch_->Ok());
        root_ = scratch_->path();
        x_ = std::make_unique<XSession>(GetParam(), root_.string());
        ASSERT_TRUE(x_->Ok()) << x_->Error();
    }
    void TearDown() override {
        const bool failed = HasFailure();
        if (failed && x_ && x_->Ok()) {
            fs::create_directories(kept_);
            x_->Screenshot({0, 0, 1600, 1000}, (kept_ / "failure.png").string());
        }
        programs_.clear();
        x_.reset();
        EXPECT_TRUE(scratch_->End(failed)) << "the test's processes or its folder stayed: " << root_;
    }
    std::string WmName() const { return GetParam() == Wm::kOpenbox ? "openbox" : "nowm"; }
    ProgramOnDesktop& Start(const std::string& folder, const ProgramOnDesktop::Options& options = {}) {
        programs_.push_back(std::make_unique<ProgramOnDesktop>(*x_, root_ / folder, 100));
        std::string error;
        EXPECT_TRUE(programs_.back()->Start(options, &error)) << error;
        return *programs_.back();
    }
    std::optional<TopWindow> Main(ProgramOnDesktop& p) {
        std::optional<TopWindow> main = x_->WaitForWindow(p.Pid(), kMainTitle);
        if (main && !p.WaitPainted(*main)) return std::nullopt;
        return main;
    }
    bool WaitForLogFile(ProgramOnDesktop& p, const std::string& text) {
        const auto end = std::chrono::steady_clock::now() + kWaitBound;
        while (p.LogFile().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return true;
    }
    // A signed-in author's document whose protection failed at its upload (the service answered
    // 500): the task's failure box is up over the main window. The box; nullopt when a step failed.
    std::optional<TopWindow> FailureBoxUp(ProgramOnDesktop& p) {
        const fs::path pdf = p.Root() / "home" / "docs" / "sample.pdf";
        fs::create_directories(pdf.parent_path());
        std::ofstream(pdf, std::ios::binary) << testing_support::MakePdf({.pages = 2});
        if (!p.AddUser("desk", "Passw0rd!", "13800000000")) return std::nullopt;
        const std::optional<TopWindow> main = Main(p);
        std::string error;
        if (!main || !p.SignIn(*main, "desk", "Passw0rd!", &error) || !p.OpenDocument(*main, pdf, &error)) {
            ADD_FAILURE() << "no document open: " << error << "\n" << p.Log();
            return std::nullopt;
        }
        if (p.Control("/_test/fault", R"({"method":"POST","path":"/api/v2/file/upload","ret":500,"times":5})")
                .empty())
            return std::nullopt;
        // 下一步, then 生成链接, 不设密码 and 生成保护 (a click may land while the page still turns).
        p.ClickAt(*main, kNextX, kBarY);
        std::optional<TopWindow> box;
        for (int i = 0; i < 3 && !box; ++i)
            box = p.ClickForWindow(
                *main, {{kLinkDocX, kLinkDocY}, {kNoPasswordX, kNoPasswordY}, {kNextX, kBarY}}, kBoxTitle);
        if (box) {
            EXPECT_TRUE(x_->WaitStill(box->rect));
            x_->Screenshot(box->rect, (output_ / "desktop" / (WmName() + "_task_failure_box.png")).string());
        }
        return box;
    }
    // The crash dumps in the program's temp folder.
    static int Dumps(ProgramOnDesktop& p) {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p.Root() / "tmp", ec))
            if (e.path().extension() == ".dmp") ++n;
        return n;
    }
    // What the dumps say up to their memory maps (the signal, the registers and the stack), to be
    // read where the test failed: the folder goes with the test.
    static std::string DumpTexts(ProgramOnDesktop& p) {
        std::string all;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(p.Root() / "tmp", ec)) {
            if (e.path().extension() != ".dmp") continue;
            std::ifstream in(e.path());
            std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            all += e.path().filename().string() + ":\n" + text.substr(0, text.find("memory map")) + "\n";
        }
        return all;
    }

    std::unique_ptr<testing_support::ScratchFolder> scratch_;
    fs::path root_, output_, kept_;
    std::unique_ptr<XSession> x_;
    std::vector<std::unique_ptr<ProgramOnDesktop>> programs_;
};

TEST_P(LifecycleTest, TheSessionsEndRequestEndsItWithATasksFailureBoxUp) {
    ProgramOnDesktop& p = Start("s100");
    ASSERT_TRUE(FailureBoxUp(p).has_value()) << p.Log();
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    const std::optional<int> code = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << p.Log();
    EXPECT_EQ(*code, 0) << p.Log();
    EXPECT_EQ(Dumps(p), 0) << DumpTexts(p);
}

TEST_P(LifecycleTest, TheDisplayGoingEndsItWithATasksFailureBoxUpWithoutACrash) {
    ProgramOnDesktop& p = Start("s100");
    ASSERT_TRUE(FailureBoxUp(p).has_value()) << p.Log();
    x_->EndServer();
    const std::optional<int> code = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << p.Log();
    EXPECT_LT(*code, 128) << "ended by signal " << *code - 128 << "\n" << p.Log();
    EXPECT_NE(p.Log().find("the connection to the display was lost"), std::string::npos) << p.Log();
    EXPECT_EQ(Dumps(p), 0) << "a crash dump was written:\n" << DumpTexts(p);
    // No copy was started to ask about a restart (the folder's end finds any process left).
}

// A forwarding page holds a live token: when the display goes, the program ends without its usual
// clean-up, and the page it handed to the browser goes with it all the same (its keep time is far
// from over).
TEST_P(LifecycleTest, TheDisplayGoingRemovesTheForwardingPageItOpened) {
    // The desktop's handler is one of the test's: it notes what it was given and opens nothing.
    const fs::path handlerBin = root_ / "handler-bin";
    fs::create_directories(handlerBin);
    const fs::path given = root_ / "handler-given";
    std::ofstream(handlerBin / "xdg-open")
        << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << given.string() << "'\n";
    fs::permissions(handlerBin / "xdg-open", fs::perms::owner_all);
    const char* path = std::getenv("PATH");
    ProgramOnDesktop::Options options;
    options.env["PATH"] = handlerBin.string() + ":" + (path != nullptr ? path : "/usr/bin:/bin");
    ProgramOnDesktop& p = Start("s100", options);
    ASSERT_TRUE(p.AddUser("desk", "Passw0rd!", "13800000000"));
    const std::optional<TopWindow> main = Main(p);
    ASSERT_TRUE(main.has_value()) << p.Log();
    std::string error;
    ASSERT_TRUE(p.SignIn(*main, "desk", "Passw0rd!", &error)) << error << "\n" << p.Log();

    // The account menu's 我的文档 (below the signed-in author's row), then the window's 更多文档,
    // whose page carries the session's token.
    p.ClickAt(*main, kLoginX, kCaptionY);
    std::optional<TopWindow> menu;
    x_->WaitFor(p.Pid(), [&](const std::vector<TopWindow>& all) {
        for (const TopWindow& t : all)
            if (t.viewable && t.rect.w == p.Px(164) && t.rect.h < p.Px(160)) menu = t;
        return menu.has_value();
    });
    ASSERT_TRUE(menu.has_value()) << "the account menu did not open\n" << p.Log();
    EXPECT_TRUE(x_->WaitStill(menu->rect));
    p.ClickAt(*menu, 60, 7 + 60 + 18);
    const std::optional<TopWindow> person = x_->WaitForWindow(p.Pid(), "我的");
    ASSERT_TRUE(person.has_value()) << "the documents window did not open\n" << p.Log();
    EXPECT_TRUE(x_->WaitStill(person->rect));
    p.ClickAt(*person, 1019 - 20 - 20, 48 + 24);

    const fs::path pages = root_ / "s100" / "run" / "vemra-forward";
    auto pagesThere = [&] {
        int n = 0;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(pages, ec)) n += e.is_regular_file() ? 1 : 0;
        return n;
    };
    const auto end = std::chrono::steady_clock::now() + kWaitBound;
    while (pagesThere() == 0 && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(pagesThere(), 1) << "no forwarding page was written\n" << p.Log();
    std::ifstream in(given);
    std::string handed;
    std::getline(in, handed);
    EXPECT_EQ(fs::path(handed).parent_path(), pages) << "the handler was given " << handed;

    x_->EndServer();
    const std::optional<int> code = p.Process().WaitExit(kWaitBound);
    ASSERT_TRUE(code.has_value()) << "the program did not end\n" << p.Log();
    EXPECT_NE(p.Log().find("the connection to the display was lost"), std::string::npos) << p.Log();
    EXPECT_EQ(pagesThere(), 0) << "the forwarding page outlived the display";
}

INSTANTIATE_TEST_SUITE_P(Desktop, LifecycleTest, ::testing::Values(Wm::kOpenbox, Wm::kNone),
                         [](const ::testing::TestParamInfo<Wm>& info) {
                             return std::string(info.param == Wm::kOpenbox ? "Openbox" : "NoWindowManager");
                         });

class HandOverTest : public LifecycleTest {};

// A second start on the display of the running copy, however it spells it, hands its command line
// over and ends; one on another display is refused and hands nothing over.
TEST_P(HandOverTest, ASecondStartHandsOverOnlyOnTheSameDisplay) {
    ProgramOnDesktop& p = Start("s100");
    ASSERT_TRUE(Main(p).has_value()) << p.Log();
    const std::string number = x_->Display().substr(1);
    // Starts with the same data meet the one lock whatever runtime folder they have (copies with
    // different ones once ran side by side on one display and one data): another session's
    // folder, or none (the fallback under the home).
    const fs::path otherRuntime = p.Root() / "run-other";
    fs::create_directories(otherRuntime);
    ASSERT_EQ(chmod(otherRuntime.c_str(), 0700), 0);
    struct Spelling {
        const char* name;
        std::map<std::string, std::string> env;
    } spellings[] = {
        {"as written", {{"DISPLAY", ":" + number}}},
        {"with its screen", {{"DISPLAY", ":" + number + ".0"}}},
        {"by its socket", {{"DISPLAY", "unix:" + number}}},
        {"with another runtime folder", {{"XDG_RUNTIME_DIR", otherRuntime.string()}}},
        {"without a runtime folder", {{"XDG_RUNTIME_DIR", ""}}},
    };
    int n = 0;
    for (const Spelling& s : spellings) {
        SCOPED_TRACE(s.name);
        const std::string arg = "handed-" + std::to_string(++n);
        Child again;
        ASSERT_TRUE(p.StartAgain(again, {arg}, s.env, "again.log"));
        EXPECT_EQ(again.WaitExit(2 * kWaitBound), 0);
        EXPECT_TRUE(WaitForLogFile(p, "CmdLine:" + arg)) << p.LogFile();
    }

    XSession other(Wm::kNone, (root_ / "other").string());
    ASSERT_TRUE(other.Ok()) << other.Error();
    Child elsewhere;
    ASSERT_TRUE(p.StartAgain(elsewhere, {"elsewhere"}, {{"DISPLAY", other.Display()}}, "elsewhere.log"));
    EXPECT_EQ(elsewhere.WaitExit(2 * kWaitBound), 1);
    std::ifstream said(p.Root() / "elsewhere.log");
    const std::string text((std::istreambuf_iterator<char>(said)), {});
    EXPECT_NE(text.find("draws on another display"), std::string::npos) << text;
    EXPECT_TRUE(other.Windows().empty()) << "the refused start showed a window";
    EXPECT_EQ(p.LogFile().find("CmdLine:elsewhere"), std::string::npos);
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    EXPECT_EQ(p.Process().WaitExit(kWaitBound), 0);
}

// A start counted as handed over whether or not the running copy took the command line. A copy
// that holds the lock and its window but answers nothing (stopped) takes nothing: the start says
// so and ends with a failure, within its own bound.
TEST_P(HandOverTest, AStartToACopyThatAnswersNothingSaysSoAndFails) {
    ProgramOnDesktop& p = Start("s100");
    ASSERT_TRUE(Main(p).has_value()) << p.Log();
    ASSERT_EQ(kill(p.Pid(), SIGSTOP), 0);
    Child again;
    ASSERT_TRUE(p.StartAgain(again, {"unanswered"}, {}, "again.log"));
    const std::optional<int> code = again.WaitExit(2 * kWaitBound);
    ASSERT_EQ(kill(p.Pid(), SIGCONT), 0);
    ASSERT_TRUE(code.has_value()) << "the start did not end within its bound";
    EXPECT_NE(*code, 0);
    std::ifstream said(p.Root() / "again.log");
    const std::string text((std::istreambuf_iterator<char>(said)), {});
    EXPECT_NE(text.find("does not answer"), std::string::npos) << text;
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    EXPECT_EQ(p.Process().WaitExit(kWaitBound), 0);
}

// A forwarding page holds a live token: one a killed or crashed run left stayed for good. A start
// removes every page older than the keep time, and leaves a younger one (a browser may be reading
// it).
TEST_P(HandOverTest, AStartRemovesTheForwardingPagesAnEndedRunLeft) {
    const fs::path run = root_ / "stale" / "run";
    const fs::path pages = run / "vemra-forward";
    fs::create_directories(pages);
    ASSERT_EQ(chmod(run.c_str(), 0700), 0);
    ASSERT_EQ(chmod(pages.c_str(), 0700), 0);
    std::ofstream(pages / "page-OLD001.html") << "token";
    fs::last_write_time(pages / "page-OLD001.html",
                        fs::file_time_type::clock::now() - std::chrono::minutes(10));
    std::ofstream(pages / "page-NEW001.html") << "token";
    ProgramOnDesktop& p = Start("stale");
    ASSERT_TRUE(Main(p).has_value()) << p.Log();
    EXPECT_FALSE(fs::exists(pages / "page-OLD001.html")) << "a stale page stayed";
    EXPECT_TRUE(fs::exists(pages / "page-NEW001.html"));
    ASSERT_EQ(kill(p.Pid(), SIGTERM), 0);
    EXPECT_EQ(p.Process().WaitExit(kWaitBound), 0);
}

// A copy running offscreen (as an update may start it) is asked to end by a start on the display,
// which then shows the program there.
TEST_P(HandOverTest, AStartOnTheDisplayTakesTheOffscreenCopysPlace) {
    ProgramOnDesktop& p = Start("off", {.env = {{"QT_QPA_PLATFORM", "offscreen"}}});
    ASSERT_TRUE(WaitForLogFile(p, "Show MainDlg")) << p.Log();
    Child desk;
    ASSERT_TRUE(p.StartAgain(desk, {"on-desk"}, {{"QT_QPA_PLATFORM", "xcb"}}, "desk.log"));
    EXPECT_TRUE(p.Process().WaitExit(kWaitBound).has_value()) << "the offscreen copy did not end";
    const std::optional<TopWindow> main = x_->WaitForWindow(desk.Pid(), kMainTitle);
    EXPECT_TRUE(main.has_value()) << "the start did not show the program";
    ASSERT_EQ(kill(desk.Pid(), SIGTERM), 0);
    EXPECT_EQ(desk.WaitExit(kWaitBound), 0);
}

INSTANTIATE_TEST_SUITE_P(Desktop, HandOverTest, ::testing::Values(Wm::kNone),
                         [](const ::testing::TestParamInfo<Wm>&) { return std::string("NoWindowManager"); });

}  // namespace
