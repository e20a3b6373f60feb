#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/crash_handler.h"
#include "app/main_window_messages.h"
#include "app/main_window_requests.h"
#include "app/planted_library.h"
#include "app/single_instance.h"
#include "platform/crypto.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::TempEnvTest;

class AppContextTest : public TempEnvTest {};

TEST_F(AppContextTest, FoldersAreMadeAgainAfterTheUserDeletesThem) {
    auto& ctx = CAppContext::Instance();
    const std::wstring data = env_.Path("data/Vemra Software/VemraVaultrine/");
    EXPECT_EQ(ctx.GetDataDir(), data);
    EXPECT_EQ(ctx.GetCacheDir(), data + L"CacheFile/");
    std::filesystem::remove_all(env_.root() / "data/Vemra Software");
    EXPECT_EQ(ctx.GetCacheDir(), data + L"CacheFile/");
    for (const char* sub : {"CacheFile", "Update", "Setting", "Icon"}) {
        SCOPED_TRACE(sub);
        if (std::string(sub) == "Update") ctx.GetUpdateDir();
        if (std::string(sub) == "Setting") ctx.GetSettingDir();
        if (std::string(sub) == "Icon") ctx.GetIconDir();
        EXPECT_TRUE(std::filesystem::is_directory(env_.root() / "data/Vemra Software/VemraVaultrine" / sub));
    }
    EXPECT_EQ(ctx.GetConfigIniPath(), data + L"Setting/Config.ini");
    EXPECT_EQ(WideToUtf8(L"\u6587\u6863"), "\xE6\x96\x87\xE6\xA1\xA3");
    EXPECT_EQ(Utf8ToWide("\xE6\x96\x87\xE6\xA1\xA3"), L"\u6587\u6863");
}

TEST_F(AppContextTest, ProductIdFromTheProgramConfig) {
    platform::SetProgramDirForTesting(env_.Path("prog"));
    std::filesystem::create_directories(env_.root() / "prog");
    auto& ctx = CAppContext::Instance();
    EXPECT_EQ(ctx.GetConfigWua(), "");
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Config", L"wua", L"d3VhLXByb2R1Y3Q=",
                                                     env_.Path("prog/Config.ini")));
    EXPECT_EQ(ctx.GetConfigWua(), "wua-product");
    const std::string longValue = platform::Base64Encode(std::string(300, 'x'));
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Config", L"wua", platform::Utf8ToWide(longValue),
                                                     env_.Path("prog/Config.ini")));
    EXPECT_EQ(ctx.GetConfigWua(), "");  // too long for the product id: refused
}

// A dispatcher that runs sends on a "UI thread" of the test's own.
class FakeUi : public platform::IWindowMessageDispatcher {
public:
    HWND main = reinterpret_cast<HWND>(0x1234);
    std::thread::id uiThread;
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM) override {
        if (window != main) return 0;
        if (message == kMsgRunOnUiThread) {
            auto run = [wParam] { (*reinterpret_cast<std::function<void()>*>(wParam))(); };
            if (std::this_thread::get_id() == uiThread) {
                run();
            } else {
                std::thread ui([&] { run(); });  // stands in for the UI thread's turn
                ui.join();
            }
        }
        return 0;
    }
    bool Post(HWND, UINT, WPARAM, LPARAM) override { return false; }
    bool IsWindow(HWND w) override { return w == main; }
};

TEST_F(AppContextTest, RunOnUiThreadRunsBeforeReturningOrNotAtAll) {
    auto& ctx = CAppContext::Instance();
    FakeUi ui;
    ui.uiThread = std::this_thread::get_id();
    platform::SetWindowMessageDispatcher(&ui);
    bool ran = false;
    ctx.SetMainWnd(nullptr);
    ctx.RunOnUiThread([&] { ran = true; });
    EXPECT_FALSE(ran);  // no main window yet: nothing runs, no error
    ctx.SetMainWnd(ui.main);
    ctx.RunOnUiThread([&] { ran = true; });
    EXPECT_TRUE(ran);
    bool fromWorker = false;
    std::thread([&] { ctx.RunOnUiThread([&] { fromWorker = true; }); }).join();
    EXPECT_TRUE(fromWorker);
    ctx.SetMainWnd(nullptr);
    platform::SetWindowMessageDispatcher(nullptr);
}

// Records posts instead of delivering them; the test plays the UI thread's turn.
class PostRecorder : public platform::IWindowMessageDispatcher {
public:
    HWND main = reinterpret_cast<HWND>(0x1234);
    int posts = 0;
    bool accept = true;
    LRESULT Send(HWND, UINT, WPARAM, LPARAM) override { return 0; }
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override {
        EXPECT_EQ(message, kMsgRunPostedCalls);
        EXPECT_EQ(wParam, 0u);  // no pointer travels with the message
        EXPECT_EQ(lParam, 0);
        if (!accept || window != main) return false;
        ++posts;
        return true;
    }
    bool IsWindow(HWND w) override { return w == main; }
};

TEST_F(AppContextTest, PostedCallsRunInOrderOnTheUiTurnOrAreDroppedWithTheWindow) {
    auto& ctx = CAppContext::Instance();
    PostRecorder ui;
    platform::SetWindowMessageDispatcher(&ui);
    std::vector<int> ran;
    auto alive = std::make_shared<int>(0);
    ctx.SetMainWnd(nullptr);
    ctx.PostToUiThread([&] { ran.push_back(0); });  // no window: dropped
    ctx.SetMainWnd(ui.main);
    std::thread([&] {
        ctx.PostToUiThread([&] { ran.push_back(1); });
        ctx.PostToUiThread([&] { ran.push_back(2); });
    }).join();
    EXPECT_EQ(ui.posts, 1);  // one message drains the queue
    ctx.RunPostedCalls();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));

    // Queued when the window goes: never run, and the captured state is released.
    ctx.PostToUiThread([&, alive] { ran.push_back(3); });
    EXPECT_EQ(alive.use_count(), 2);
    ctx.SetMainWnd(nullptr);
    EXPECT_EQ(alive.use_count(), 1);
    ctx.RunPostedCalls();
    // A post the window refuses drops the call as well.
    ctx.SetMainWnd(ui.main);
    ui.accept = false;
    ctx.PostToUiThread([&] { ran.push_back(4); });
    ui.accept = true;
    ctx.RunPostedCalls();
    EXPECT_EQ(ran, (std::vector<int>{1, 2}));
    ctx.SetMainWnd(nullptr);
    platform::SetWindowMessageDispatcher(nullptr);
}

class FrameTest : public TempEnvTest {};

TEST_F(FrameTest, PlantedLibrariesAreFoundInAnyLetterCase) {
    std::filesystem::create_directories(env_.root() / "prog");
    EXPECT_EQ(FindPlantedDll(env_.Path("prog")), L"");
    env_.WriteFile("prog/VERSION.DLL", "");
    EXPECT_EQ(FindPlantedDll(env_.Path("prog")), L"version.dll");
    env_.WriteFile("prog/userenv.dll", "");  // earlier in the list
    EXPECT_EQ(FindPlantedDll(env_.Path("prog")), L"USERENV.dll");
    EXPECT_EQ(FindPlantedDll(env_.Path("missing")), L"");
}

TEST_F(FrameTest, OnlyOneProcessHoldsTheInstanceLock) {
    const std::wstring name = L"{c4e1a9d2-7b36-4f85-9e20-5d8a13b6f7c9}";
    // flock locks belong to open files: a second process sees the lock, this one holds it.
    EXPECT_EQ(AcquireInstanceLock(name), InstanceLockResult::kFirstInstance);
    auto other = platform::StartProcess(
        L"/usr/bin/flock",
        {L"-n", CAppContext::Instance().GetDataDir() + L"Instance/" + name + L".lock", L"true"}, 5000);
    ASSERT_TRUE(other.started);
    EXPECT_EQ(other.exitCode, 1);  // would block: held
}

// Without XDG_RUNTIME_DIR the lock went to "$TMPDIR/vemra-runtime-<uid>" whoever had made it, and
// was opened through a link at its name: a file of the user's linked there by another account was
// cut to "display ...". The lock (now kept with the user's data, so that starts with different
// runtime folders meet it) is taken only in a folder of the user's alone, never through a link;
// when there is none, the start says why. The record names the runtime folder of the holder.
TEST_F(FrameTest, TheInstanceLockIsTakenOnlyInAPrivateFolderAndNeverThroughALink) {
    const std::wstring name = L"{0b7d3c1e-5a24-4e61-8f90-2c6a1d4e9b37}";
    const std::string precious = platform::WideToUtf8(env_.Path("home/precious.txt"));
    std::ofstream(precious) << "the user's own words";
    const std::string folder = platform::WideToUtf8(CAppContext::Instance().GetDataDir()) + "Instance";
    std::filesystem::create_directories(folder);
    const struct {
        const char* name;
        mode_t mode;
        bool linkAtTheName;
        InstanceLockResult result;
        const char* why;
    } cases[] = {
        {"open to others", 0777, false, InstanceLockResult::kFailed, "open to other users"},
        {"open to the group", 0770, false, InstanceLockResult::kFailed, "open to other users"},
        {"the lock's name a link to a file", 0700, true, InstanceLockResult::kFailed, "is a link"},
        {"the user's alone", 0700, false, InstanceLockResult::kFirstInstance, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        const std::string lock = folder + "/" + platform::WideToUtf8(name) + ".lock";
        std::filesystem::remove(lock);
        if (c.linkAtTheName) ASSERT_EQ(symlink(precious.c_str(), lock.c_str()), 0);
        std::string error;
        EXPECT_EQ(AcquireInstanceLock(name, &error), c.result);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        EXPECT_EQ(env_.ReadFile("home/precious.txt"), "the user's own words");
    }
    EXPECT_EQ(RunningInstanceRuntime(name), platform::WideToUtf8(env_.Path("runtime")));
}

// A start from the desktop handed its command line to a copy an update had started offscreen, and
// nothing showed. The lock records the instance's display; a start hands over only to a copy that
// draws where it does.
TEST_F(FrameTest, AStartHandsOverOnlyToACopyOnItsDisplay) {
    struct DisplayCase {
        const char* name;
        const char *platform, *wayland, *x11;
        std::string display;
    } displays[] = {
        {"X", nullptr, nullptr, ":0", "x11::0"},
        {"Wayland", nullptr, "wayland-0", nullptr, "wayland:wayland-0"},
        {"Wayland with XWayland", nullptr, "wayland-0", ":0", "x11::0"},
        {"Wayland asked for", "wayland", "wayland-0", ":0", "wayland:wayland-0"},
        {"offscreen with a display", "offscreen", nullptr, ":0", ""},
        {"none", nullptr, nullptr, nullptr, ""},
        {"an empty variable", nullptr, "", "", ""},
    };
    for (const DisplayCase& c : displays) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DisplayOf(c.platform, c.wayland, c.x11), c.display);
    }
    // A copy on ":61" was refused to a start on ":61.0" or "unix:61" as on another display: the
    // display is compared as X reads it, by host and number.
    struct NameCase {
        const char* name;
        std::optional<XDisplayName> expected;
    } names[] = {
        {":61", XDisplayName{"", 61}},
        {":61.0", XDisplayName{"", 61}},
        {":61.3", XDisplayName{"", 61}},
        {"unix:61", XDisplayName{"", 61}},
        {"unix/:61", XDisplayName{"", 61}},
        {"UNIX:61.0", XDisplayName{"", 61}},
        {"localhost:10.0", XDisplayName{"localhost", 10}},
        {"tcp/Example.org:2", XDisplayName{"example.org", 2}},
        {"[::1]:0", XDisplayName{"[::1]", 0}},
        {"", std::nullopt},
        {"61", std::nullopt},
        {":", std::nullopt},
        {":x", std::nullopt},
        {":61.", std::nullopt},
        {":61.0.0", std::nullopt},
        {":61x", std::nullopt},
        {":-1", std::nullopt},
        {":99999999999999999999", std::nullopt},
    };
    for (const NameCase& c : names) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ParseXDisplayName(c.name), c.expected);
    }
    struct Case {
        const char* name;
        std::string start;
        std::optional<std::string> instance;
        bool instanceReachable;
        HandOver expected;
    } cases[] = {
        {"the same display", "x11::0", "x11::0", true, HandOver::kHandOver},
        {"the same display with its screen", "x11::61.0", "x11::61", true, HandOver::kHandOver},
        {"the same display by its socket's name", "x11:unix:61", "x11::61.0", true, HandOver::kHandOver},
        {"both without one", "", "", true, HandOver::kHandOver},
        {"a copy of a release before the record", "x11::0", std::nullopt, true, HandOver::kHandOver},
        {"a copy started offscreen", "x11::0", "", true, HandOver::kAskToEnd},
        {"a copy on another display", "x11::1", "x11::0", true, HandOver::kRefuse},
        {"a copy on another screen's number", "x11::61", "x11::610", true, HandOver::kRefuse},
        {"a copy on another host", "x11:localhost:61", "x11::61", true, HandOver::kRefuse},
        {"a copy whose display went away", "x11::1", "x11::0", false, HandOver::kAskToEnd},
        {"a start without a display, the copy on one", "", "x11::0", true, HandOver::kRefuse},
        {"a start without a display, the copy's gone", "", "x11::0", false, HandOver::kRefuse},
        {"an unreadable record on the same text", "x11:what", "x11:what", true, HandOver::kHandOver},
        {"an unreadable record", "x11::0", "x11:what", true, HandOver::kRefuse},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(
            DecideHandOver(c.start, c.instance, [&](const std::string&) { return c.instanceReachable; }),
            c.expected);
    }
    // Only a display of this machine that nothing serves counts as gone.
    EXPECT_FALSE(DisplayReachable("x11::59999"));
    EXPECT_FALSE(DisplayReachable("x11:unix:59999.0"));
    EXPECT_TRUE(DisplayReachable("x11:example.org:0"));
    EXPECT_TRUE(DisplayReachable("wayland:wayland-0"));
    // The record as a second start reads it.
    const std::wstring name = L"{5a0e3c21-9d4b-4c7e-8f12-3b6a9d0c4e75}";
    std::vector<std::pair<std::string, std::string>> saved;
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        if (const char* value = getenv(variable)) saved.emplace_back(variable, value);
    setenv("DISPLAY", ":42", 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("QT_QPA_PLATFORM");
    const InstanceLockResult lock = AcquireInstanceLock(name);
    unsetenv("DISPLAY");
    for (const auto& [variable, value] : saved) setenv(variable.c_str(), value.c_str(), 1);
    ASSERT_EQ(lock, InstanceLockResult::kFirstInstance);
    EXPECT_EQ(RunningInstanceDisplay(name), std::optional<std::string>("x11::42"));
    EXPECT_EQ(RunningInstanceDisplay(L"{no-such-lock}"), std::nullopt);
}

TEST(CrashHandlerTest, NamesAndArguments) {
    EXPECT_EQ(CrashDumpFileName(L"VemraVaultrine", 2026, 3, 4, 5, 6, 7),
              L"VemraVaultrine-20260304-050607.dmp");
    EXPECT_EQ(ParseCrashRestartArgument("--crash-restart=1234"), 1234);
    EXPECT_FALSE(ParseCrashRestartArgument("--crash-restart=12x").has_value());
    EXPECT_FALSE(ParseCrashRestartArgument("--crash-restart=").has_value());
    EXPECT_FALSE(ParseCrashRestartArgument("--other=1").has_value());
}

class CrashTest : public TempEnvTest {
protected:
    // Runs the probe, which crashes under the handler with its dumps in `dumps`.
    platform::StartResult CrashProbe(const std::wstring& dumps) {
        const std::wstring probe = platform::Utf8ToWide(VEMRA_TEST_BIN_DIR "/crash_probe");
        // Under the address sanitizer, let the program's own handler take the fault: for this probe
        // only, beside the options the test run gives.
        const char* given = getenv("ASAN_OPTIONS");
        const std::string before = given ? given : "";
        setenv("ASAN_OPTIONS",
               (before + (before.empty() ? "" : ":") + "handle_segv=0:allow_user_segv_handler=1").c_str(), 1);
        auto run = platform::StartProcess(probe, {dumps, env_.Path("restarted")}, 20000, true);
        if (given) {
            setenv("ASAN_OPTIONS", before.c_str(), 1);
        } else {
            unsetenv("ASAN_OPTIONS");
        }
        return run;
    }
    std::vector<std::string> Dumps(const std::filesystem::path& folder) {
        std::vector<std::string> dumps;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            if (e.path().extension() == ".dmp" && !e.is_symlink())
                dumps.push_back(e.path().filename().string());
        return dumps;
    }
};

TEST_F(CrashTest, ACrashLeavesOneDumpAndStartsTheWaitingCopy) {
    auto run = CrashProbe(env_.Path("data/dump"));
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 128 + SIGSEGV);

    const std::vector<std::string> dumps = Dumps(env_.root() / "data/dump");
    ASSERT_EQ(dumps.size(), 1u);
    EXPECT_TRUE(std::regex_match(dumps[0], std::regex(R"(VemraVaultrine-\d{8}-\d{6}\.dmp)"))) << dumps[0];
    const std::string dump = env_.ReadFile("data/dump/" + dumps[0]);
    EXPECT_NE(dump.find("signal 11"), std::string::npos);
    EXPECT_NE(dump.find("backtrace"), std::string::npos);
    EXPECT_NE(dump.find("memory map"), std::string::npos);
    struct stat st {};
    ASSERT_EQ(stat((env_.root() / "data/dump").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // The restarted copy waits for the crashed one to end, then leaves its mark.
    // (The mark is created before it is written: wait for its content.)
    for (int i = 0; i < 250 && env_.ReadFile("restarted").empty(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(env_.ReadFile("restarted"), "waited for " + std::to_string(run.pid));
}

// The dump went to a name anyone could foresee in the temp folder, opened through a link and cut:
// links another account left at the next names had a crash overwrite a file of the user's. Now it
// is a new file (never followed, never cut) in a folder of the user's alone; taken names are
// passed over, and a folder others may write gets no dump at all.
TEST_F(CrashTest, TheDumpNeverReachesAFileThroughALinkOrATakenName) {
    const std::filesystem::path precious = env_.root() / "home/thesis.txt";
    env_.WriteFile("home/thesis.txt", "the user's own words");
    const auto linkNextNames = [&](const std::filesystem::path& folder) {
        std::filesystem::create_directories(folder);
        // Every name of the next seconds, and the names after a taken one.
        const std::time_t now = std::time(nullptr);
        for (int ahead = -1; ahead <= 25; ++ahead) {
            const std::time_t t = now + ahead;
            std::tm local{};
            localtime_r(&t, &local);
            const std::string stem = platform::WideToUtf8(
                CrashDumpFileName(L"VemraVaultrine", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                                  local.tm_hour, local.tm_min, local.tm_sec));
            const std::string bare = stem.substr(0, stem.size() - 4);
            for (const std::string& name : {stem, bare + "-1.dmp", bare + "-2.dmp"})
                std::filesystem::create_symlink(precious, folder / name);
        }
    };
    const struct {
        const char* name;
        mode_t mode;
        bool dumped;
    } cases[] = {{"the user's own folder", 0700, true}, {"a folder others may write", 0777, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::filesystem::path folder =
            env_.root() / "data" / (std::string("dump-") + std::to_string(c.mode));
        linkNextNames(folder);
        ASSERT_EQ(chmod(folder.c_str(), c.mode), 0);
        auto run = CrashProbe(platform::Utf8ToWide(folder.string()));
        ASSERT_TRUE(run.exitCode.has_value());
        EXPECT_EQ(*run.exitCode, 128 + SIGSEGV);
        EXPECT_EQ(env_.ReadFile("home/thesis.txt"), "the user's own words");
        const std::vector<std::string> dumps = Dumps(folder);
        EXPECT_EQ(dumps.size(), c.dumped ? 1u : 0u);
        for (const std::string& name : dumps)
            EXPECT_TRUE(std::regex_match(name, std::regex(R"(VemraVaultrine-\d{8}-\d{6}-3\.dmp)"))) << name;
        for (int i = 0; i < 250 && env_.ReadFile("restarted").empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        std::filesystem::remove(env_.root() / "restarted");
    }
}

}  // namespace

namespace {

class RecordingUi : public platform::IWindowMessageDispatcher {
public:
    HWND main = reinterpret_cast<HWND>(0x77);
    std::vector<std::pair<UINT, std::wstring>> received;
    HWND lastOwner = nullptr;
    LRESULT Send(HWND w, UINT m, WPARAM wp, LPARAM) override {
        if (w != main) return 0;
        Take(m, wp);
        return 0;
    }
    bool Post(HWND w, UINT m, WPARAM wp, LPARAM lp) override {
        if (w != main) return false;
        lastOwner = reinterpret_cast<HWND>(lp);
        Take(m, wp);
        return true;
    }
    bool IsWindow(HWND w) override { return w == main; }

private:
    void Take(UINT m, WPARAM wp) {
        std::unique_ptr<SOUI::SStringW> text(reinterpret_cast<SOUI::SStringW*>(wp));  // the receiver owns it
        received.emplace_back(m, text->ToStd());
    }
};

TEST(MainWindowRequestsTest, ToastsAndMessagesReachTheMainWindowOnly) {
    RecordingUi ui;
    platform::SetWindowMessageDispatcher(&ui);
    CAppContext::Instance().SetMainWnd(nullptr);
    ShowToast(L"lost", nullptr);  // no main window: the copy is freed, nothing arrives
    ShowMainWindowMessage(L"lost too");
    EXPECT_TRUE(ui.received.empty());

    CAppContext::Instance().SetMainWnd(ui.main);
    ShowToast(L"已复制", reinterpret_cast<HWND>(0x99));
    ShowMainWindowMessage(L"组件缺失，请重新下载最新版本！");
    ASSERT_EQ(ui.received.size(), 2u);
    EXPECT_EQ(ui.received[0], (std::pair<UINT, std::wstring>{kMsgShowToast, L"已复制"}));
    EXPECT_EQ(ui.lastOwner, reinterpret_cast<HWND>(0x99));
    EXPECT_EQ(ui.received[1],
              (std::pair<UINT, std::wstring>{kMsgShowMessage, L"组件缺失，请重新下载最新版本！"}));
    CAppContext::Instance().SetMainWnd(nullptr);
    platform::SetWindowMessageDispatcher(nullptr);
}

}  // namespace
