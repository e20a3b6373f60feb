// The program on a real X server, as a person meets it: its own Xvfb under openbox and with no
// window manager at all, the stand-in on a port of the test's own, the program started from a
// program folder of the test's own. The test clicks and types through XTest and reads what the X
// server shows: where each window is, what lies above what, which window has the keyboard, and
// whether the process is still there. Screenshots go to test-output/desktop.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "tests/desktop/x_session.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::Child;
using desktop_test::Rect;
using desktop_test::TopWindow;
using desktop_test::XSession;
using Wm = XSession::Wm;

constexpr char kMainTitle[] = "维朗文盾";
constexpr char kSettingsTitle[] = "设置";
constexpr char kBoxTitle[] = "提示";
constexpr char kLoginTitle[] = "账号登录";

// The caption's points, in dp from the main window's corner (a 7-dp shadow margin around it).
constexpr int kCaptionY = 31;
constexpr int kBellX = 842;
constexpr int kCloseX = 983;
constexpr int kHomeX = 668;
constexpr int kLoginX = 736;
constexpr int kFreeDocX = 692, kFreeDocY = 351;
constexpr int kMaskOkX = 675, kMaskOkY = 133;

std::string WmName(Wm wm) { return wm == Wm::kOpenbox ? "openbox" : "nowm"; }

// The program, the stand-in and their folders, all under one temporary root.
class ProgramOnDesktop {
public:
    ProgramOnDesktop(XSession& x, const fs::path& root, int scale) : x_(x), root_(root), scale_(scale) {}

    bool Start(std::string* error) {
        for (const char* d : {"prog", "home", "config", "data", "cache", "run", "tmp", "hklm", "ws"})
            fs::create_directories(root_ / d);
        chmod((root_ / "run").c_str(), 0700);
        // The stand-in on a port of its own choosing.
        const fs::path wsLog = root_ / "webservice.log";
        if (!service_.Start({VEMRA_BIN_DIR "/vemra-webservice", "--port", "0", "--data", (root_ / "ws").string(),
                             "--test-control"},
                            {}, wsLog.string())) {
            *error = "the stand-in did not start";
            return false;
        }
        int port = 0;
        for (int i = 0; i < 300 && port == 0; ++i) {
            std::ifstream log(wsLog);
            std::string line;
            while (std::getline(log, line))
                if (line.rfind("LISTENING ", 0) == 0) port = std::atoi(line.c_str() + 10);
            if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        if (port == 0) {
            *error = "the stand-in did not listen";
            return false;
        }
        // A program folder of the test's own (links to the build's files), its services the
        // stand-in's: the program never reaches the user's own stand-in.
        for (const auto& entry : fs::directory_iterator(VEMRA_BIN_DIR)) {
            if (!entry.is_regular_file() || entry.path().filename() == "Config.ini") continue;
            std::error_code ec;
            fs::create_hard_link(entry.path(), root_ / "prog" / entry.path().filename(), ec);
            if (ec) fs::copy_file(entry.path(), root_ / "prog" / entry.path().filename(), ec);
        }
        std::ifstream in(fs::path(VEMRA_BIN_DIR) / "Config.ini");
        std::stringstream config;
        config << in.rdbuf() << "\n[Service]\n";
        const std::string base = "http://127.0.0.1:" + std::to_string(port);
        for (const char* key : {"api_base=/api", "conversion_base=/convert", "wxa_base=/wxa", "update_base=/update",
                                "web_base=/web", "agreement_base=/legal", "maker_base=/maker",
                                "member_base=/member", "weibo_base=/ext/weibo"}) {
            const std::string k = key;
            config << k.substr(0, k.find('=')) << "=" << base << k.substr(k.find('=') + 1) << "\n";
        }
        std::ofstream(root_ / "prog" / "Config.ini") << config.str();
        std::map<std::string, std::string> env = {
            {"DISPLAY", x_.Display()},
            {"QT_QPA_PLATFORM", "xcb"},
            {"HOME", (root_ / "home").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_DATA_HOME", (root_ / "data").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"TMPDIR", (root_ / "tmp").string()},
            {"VEMRA_HKLM_DIR", (root_ / "hklm").string()},
            {"VEMRA_UI_SCALE", std::to_string(scale_)},
        };
        if (!program_.Start({(root_ / "prog" / "VemraVaultrine").string()}, env, (root_ / "program.log").string())) {
            *error = "the program did not start";
            return false;
        }
        return true;
    }
    int Pid() const { return program_.Pid(); }
    Child& Process() { return program_; }
    int Px(int dp) const { return dp * scale_ / 100; }
    // A point of a window given in dp from its top-left corner.
    void ClickAt(const TopWindow& w, int xDp, int yDp) { x_.Click(w.rect.x + Px(xDp), w.rect.y + Px(yDp)); }
    std::string Log() const {
        std::ifstream in(root_ / "program.log");
        std::stringstream s;
        s << in.rdbuf();
        return s.str();
    }

private:
    XSession& x_;
    fs::path root_;
    int scale_;
    Child service_, program_;
};

class DesktopTest : public ::testing::TestWithParam<Wm> {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/vemra-desktop-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
        shots_ = fs::path(VEMRA_TEST_OUTPUT_DIR) / "desktop";
        fs::create_directories(shots_);
        x_ = std::make_unique<XSession>(GetParam(), root_.string());
        ASSERT_TRUE(x_->Ok()) << x_->Error();
    }
    void TearDown() override {
        if (HasFailure() && x_ && x_->Ok()) x_->Screenshot({0, 0, 1600, 1000}, (root_ / "failure.png").string());
        program_.reset();
        x_.reset();
        std::error_code ec;
        if (!HasFailure()) fs::remove_all(root_, ec);
        else std::fprintf(stderr, "kept for a look: %s\n", root_.c_str());
    }
    ProgramOnDesktop& Start(int scale) {
        program_ = std::make_unique<ProgramOnDesktop>(*x_, root_ / ("s" + std::to_string(scale)), scale);
        std::string error;
        EXPECT_TRUE(program_->Start(&error)) << error;
        return *program_;
    }
    TopWindow Main() {
        std::optional<TopWindow> main = x_->WaitForWindow(program_->Pid(), kMainTitle, std::chrono::seconds(30));
        EXPECT_TRUE(main.has_value()) << program_->Log();
        return main.value_or(TopWindow{});
    }
    // The window is mapped, inside the work area, centred over its owner within a few pixels, and
    // no other window of the program that overlaps it lies above it.
    void ExpectPlacedOnTop(const TopWindow& w, const TopWindow& owner) {
        SCOPED_TRACE(w.title);
        EXPECT_TRUE(w.viewable);
        const Rect work = x_->WorkArea();
        EXPECT_TRUE(work.Contains(w.rect)) << w.rect.x << "," << w.rect.y << " " << w.rect.w << "x" << w.rect.h;
        EXPECT_NEAR(w.rect.CentreX(), owner.rect.CentreX(), 4);
        EXPECT_NEAR(w.rect.CentreY(), owner.rect.CentreY(), 4);
        // Stacking may settle a moment after the map.
        const bool top = x_->WaitFor(program_->Pid(), [&](const std::vector<TopWindow>& all) {
            for (const TopWindow& other : all) {
                if (other.client == w.client) continue;
                const TopWindow* self = nullptr;
                for (const TopWindow& t : all)
                    if (t.client == w.client) self = &t;
                if (!self) return false;
                if (other.viewable && other.stackIndex > self->stackIndex && other.rect.Intersects(w.rect)) return false;
            }
            return true;
        }, std::chrono::seconds(5));
        EXPECT_TRUE(top) << "a window of the program lies over " << w.title;
        EXPECT_TRUE(x_->WaitFor(program_->Pid(), [&](const std::vector<TopWindow>&) {
            return x_->FocusedClient() == w.client || x_->FocusedClient() == w.frame;
        }, std::chrono::seconds(5))) << w.title << " does not have the keyboard";
    }
    // The account button's menu, then its first row, "登录账号".
    void OpenSignIn(ProgramOnDesktop& p, const TopWindow& main) {
        p.ClickAt(main, kLoginX, kCaptionY);
        std::optional<TopWindow> menu;
        x_->WaitFor(p.Pid(), [&](const std::vector<TopWindow>& all) {
            for (const TopWindow& t : all)
                if (t.viewable && t.rect.w == p.Px(164) && t.rect.h < p.Px(160)) menu = t;
            return menu.has_value();
        });
        ASSERT_TRUE(menu.has_value()) << "the account menu did not open";
        p.ClickAt(*menu, 60, 7 + 18);
    }
    void Shot(const TopWindow& w, const std::string& name, int scale) {
        // The window with a margin, so that what lies around it shows too.
        const Rect r{std::max(0, w.rect.x - 24), std::max(0, w.rect.y - 24), w.rect.w + 48, w.rect.h + 48};
        EXPECT_TRUE(x_->Screenshot(r, (shots_ / (WmName(GetParam()) + "_" + name + "_" + std::to_string(scale) + ".png")).string()));
    }

    fs::path root_, shots_;
    std::unique_ptr<XSession> x_;
    std::unique_ptr<ProgramOnDesktop> program_;
};


TEST_P(DesktopTest, DialogsOpenOverTheMainWindowOnTopAndClose) {
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ProgramOnDesktop& p = Start(scale);
        const TopWindow main = Main();
        ASSERT_NE(main.client, 0u);
        EXPECT_TRUE(x_->WorkArea().Contains(main.rect));
        Shot(main, "main", scale);

        // The bell opens the settings window on its notices, centred over the main window, on top
        // and with the keyboard; Escape closes it, and so does its close button. (The program may
        // still be starting: a person clicks again when nothing happened.)
        std::optional<TopWindow> settings;
        for (int attempt = 0; attempt < 4 && !settings; ++attempt) {
            p.ClickAt(main, kBellX, kCaptionY);
            settings = x_->WaitForWindow(p.Pid(), kSettingsTitle, std::chrono::seconds(attempt < 3 ? 4 : 15));
        }
        ASSERT_TRUE(settings.has_value()) << p.Log();
        ExpectPlacedOnTop(*settings, main);
        Shot(*settings, "settings", scale);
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
        Shot(*box, "messagebox", scale);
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
        EXPECT_TRUE(x_->WaitFor(p.Pid(), [&](const std::vector<TopWindow>& all) {
            int mainAt = -1, loginAt = -1;
            for (const TopWindow& t : all) {
                if (t.client == main.client) mainAt = t.stackIndex;
                if (t.client == login->client && t.viewable) loginAt = t.stackIndex;
            }
            return loginAt > mainAt && mainAt >= 0;
        }, std::chrono::seconds(5))) << "the sign-in window went behind the main window";
        Shot(*login, "signin", scale);
        x_->Click(login->rect.x + 60, login->rect.y + 40);  // its title: the keyboard goes to it
        ASSERT_TRUE(x_->Key("Escape"));
        EXPECT_TRUE(x_->WaitGone(p.Pid(), kLoginTitle));
        OpenSignIn(p, main);
        login = x_->WaitForWindow(p.Pid(), kLoginTitle);
        ASSERT_TRUE(login.has_value());
        x_->Click(login->rect.Right() - 22, login->rect.y + 22);
        EXPECT_TRUE(x_->WaitGone(p.Pid(), kLoginTitle));

        // Without a notification area there is no tray icon: × ends the program.
        p.ClickAt(main, kCloseX, kCaptionY);
        const std::optional<int> code = p.Process().WaitExit(std::chrono::seconds(15));
        ASSERT_TRUE(code.has_value()) << "the program did not end";
        EXPECT_EQ(*code, 0) << p.Log();
        program_.reset();
    }
}

INSTANTIATE_TEST_SUITE_P(Desktop, DesktopTest, ::testing::Values(Wm::kOpenbox, Wm::kNone),
                         [](const ::testing::TestParamInfo<Wm>& info) { return WmName(info.param) == "openbox" ? std::string("Openbox") : std::string("NoWindowManager"); });

}  // namespace
