// Whole-process tests of the program: single instance and hand-over, the planted-library refusal.
// The program runs from a folder of the test's own whose services are a port that refuses at once.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "platform/process.h"
#include "platform/text.h"
#include "tests/support/program_folder.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using testing_support::TempEnvTest;

// How long a wait for the program may last before the test says it did not happen: a start of a
// sanitizer build on a machine at load 50 takes tens of seconds. Each wait ends as soon as what it
// waits for has happened.
constexpr int kWaitMs = 120000;

class ProgramTest : public TempEnvTest {
protected:
    void SetUp() override {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
        unsetenv("VEMRA_AUTO_MESSAGEBOX");
        ASSERT_NE(refusing_.Port(), 0);
        testing_support::MakeProgramFolder(VEMRA_BIN_DIR, folder_, refusing_.Base());
        program_ = (folder_ / "VemraVaultrine").string();
    }
    void TearDown() override {
        for (pid_t pid : started_) platform::TerminateProcess(pid, 3000);
    }
    // Starts the program with its standard error in a log file; returns the start result.
    platform::StartResult Start(const std::string& program, const std::vector<std::string>& args,
                                const std::string& log, std::int64_t waitMs) {
        std::string cmd = "exec '" + program + "'";
        for (const auto& a : args) cmd += " '" + a + "'";
        cmd += " 2>'" + (env_.root() / log).string() + "'";
        auto r = platform::StartProcess(L"/bin/sh", {L"-c", platform::Utf8ToWide(cmd)}, waitMs);
        if (r.started && !r.exitCode) started_.push_back(r.pid);
        return r;
    }
    // What a run wrote: its standard error, then the program's log file (the lines the terminal
    // does not get).
    std::string Logged(const std::string& log) {
        return env_.ReadFile(log) +
               env_.ReadFile("data/Vemra Software/VemraVaultrine/log/VemraVaultrine.log");
    }
    bool WaitForLog(const std::string& log, const std::string& text, int ms = kWaitMs) {
        for (int waited = 0; waited < ms; waited += 50) {
            if (Logged(log).find(text) != std::string::npos) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    std::vector<pid_t> started_;
    testing_support::RefusingPort refusing_;
    const fs::path folder_ = env_.root() / "prog";
    std::string program_;
};

TEST_F(ProgramTest, ASecondStartHandsOverItsCommandLineAndEnds) {
    const std::string program = program_;
    ASSERT_TRUE(Start(program, {}, "first.log", 0).started);
    ASSERT_TRUE(WaitForLog("first.log", "Show MainDlg")) << Logged("first.log");

    auto second = Start(program, {"open", "a b.vemra"}, "second.log", kWaitMs);
    ASSERT_TRUE(second.exitCode.has_value());
    EXPECT_EQ(*second.exitCode, 0);
    EXPECT_TRUE(WaitForLog("first.log", "CmdLine:open \"a b.vemra\"")) << Logged("first.log");

    // 2560 characters make a block of 10241 bytes: ignored.
    const std::string tooLong(2560, 'y');
    auto third = Start(program, {tooLong}, "third.log", kWaitMs);
    EXPECT_EQ(third.exitCode, 0);
    auto fourth = Start(program, {}, "fourth.log", kWaitMs);  // an empty line brings the window forward
    EXPECT_EQ(fourth.exitCode, 0);
    auto fifth = Start(program, {"last"}, "fifth.log", kWaitMs);
    EXPECT_EQ(fifth.exitCode, 0);
    ASSERT_TRUE(WaitForLog("first.log", "CmdLine:last"));
    EXPECT_EQ(Logged("first.log").find(tooLong), std::string::npos);
}

TEST_F(ProgramTest, APlantedSystemLibraryStopsTheStartWithAMessage) {
    // In the test's own program folder (a copy of the program, the rest linked from the build).
    env_.WriteFile("prog/Version.DLL", "");
    setenv("VEMRA_AUTO_MESSAGEBOX", "1", 1);
    auto run = Start(program_, {}, "planted.log", kWaitMs);
    unsetenv("VEMRA_AUTO_MESSAGEBOX");
    ASSERT_TRUE(run.exitCode.has_value());
    EXPECT_EQ(*run.exitCode, 0);
    const std::string log = env_.ReadFile("planted.log");
    EXPECT_NE(log.find("MESSAGEBOX 维朗文盾: 我们在安装程序的目录中找到的version.dll可能包含潜在安全风险。"
                       "为了保护您的系统，请将其删除，然后重新运行程序。"),
              std::string::npos)
        << log;
    EXPECT_EQ(log.find("Show MainDlg"), std::string::npos);
}

TEST_F(ProgramTest, ACrashLeavesOneDumpAndAsksFromANewCopy) {
    setenv("VEMRA_AUTO_MESSAGEBOX", "2", 1);  // the restart question is answered "cancel"
    auto run = Start(program_, {}, "crash.log", 0);
    ASSERT_TRUE(run.started);
    ASSERT_TRUE(WaitForLog("crash.log", "Show MainDlg")) << Logged("crash.log");
    ASSERT_EQ(kill(run.pid, SIGSEGV), 0);
    // The copy started by the handler waits for the crashed one to end, then asks.
    EXPECT_TRUE(WaitForLog("crash.log", "MESSAGEBOX 软件意外错误提示: 重启维朗文盾？"))
        << env_.ReadFile("crash.log");
    unsetenv("VEMRA_AUTO_MESSAGEBOX");
    int dumps = 0;
    for (const auto& e : fs::directory_iterator(env_.root() / "data/Vemra Software/VemraVaultrine/dump"))
        if (e.path().extension() == ".dmp" && e.path().filename().string().rfind("VemraVaultrine-", 0) == 0)
            ++dumps;
    EXPECT_EQ(dumps, 1);
}

// A start whose folders others could have made or may write does not go on: it says why and ends,
// and nothing is written or removed through them. (With HOME unset the data folder lay in
// /tmp/.local: another account that made it first, with the cache folder a link to a folder of
// the user's, had the start clear that folder's "preview".)
TEST_F(ProgramTest, AStartWithFoldersOthersCouldHaveMadeSaysWhyAndEnds) {
    env_.WriteFile("home/Documents/preview/report.pdf", "the user's own");
    const struct {
        const char* name;
        std::function<bool()> make;
        const char* said;
    } cases[] = {
        {"the data folder under a folder another account made",
         [&] {
             const fs::path top = env_.root() / "tmp/.local";
             fs::create_directories(top / "share/Vemra Software/VemraVaultrine");
             fs::create_directory_symlink(env_.root() / "home/Documents",
                                          top / "share/Vemra Software/VemraVaultrine/CacheFile");
             setenv("XDG_DATA_HOME", (top / "share").c_str(), 1);
             return chmod(top.c_str(), 0777) == 0 && chown(top.c_str(), 65534, 65534) == 0;
         },
         "cannot start: the data folder cannot be used"},
        {"a runtime folder open to others",
         [&] {
             fs::create_directories(env_.root() / "open-runtime");
             setenv("XDG_RUNTIME_DIR", (env_.root() / "open-runtime").c_str(), 1);
             return chmod((env_.root() / "open-runtime").c_str(), 0755) == 0;
         },
         "cannot start: the runtime folder cannot be used"},
    };
    const std::string data = getenv("XDG_DATA_HOME"), runtime = getenv("XDG_RUNTIME_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (!c.make()) {
            ASSERT_NE(geteuid(), 0u) << "the row could not be set up";
            continue;
        }
        // Where there is a display the reason is shown in a box too (answered at once here).
        setenv("VEMRA_AUTO_MESSAGEBOX", "1", 1);
        auto run = Start(program_, {}, "refused.log", kWaitMs);
        unsetenv("VEMRA_AUTO_MESSAGEBOX");
        setenv("XDG_DATA_HOME", data.c_str(), 1);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ASSERT_TRUE(run.exitCode.has_value());
        EXPECT_EQ(*run.exitCode, 1);
        const std::string said = env_.ReadFile("refused.log");
        EXPECT_NE(said.find(c.said), std::string::npos) << said;
        EXPECT_NE(said.find("MESSAGEBOX 维朗文盾: 维朗文盾无法启动："), std::string::npos) << said;
        EXPECT_EQ(said.find("Show MainDlg"), std::string::npos) << said;
        EXPECT_EQ(env_.ReadFile("home/Documents/preview/report.pdf"), "the user's own");
        EXPECT_FALSE(fs::exists(env_.root() / "data/Vemra Software"));
    }
}

// A run killed in a protection's hidden window, or while its upload waited, left a complete
// protected copy in the output folder, or a readable one in the cache folder, for good; a page it
// left in the fallback runtime folder outlived every start with XDG_RUNTIME_DIR set. A start
// removes what no live run holds (a page once its keep time is past).
TEST_F(ProgramTest, AStartRemovesWhatAKilledRunLeft) {
    const std::string data = "data/Vemra Software/VemraVaultrine/";
    const std::vector<std::string> left = {
        data + "document/.protecting-Zq81xe/protected.pdf",
        data + "document/.protecting-{6b1c0d9e}.pdf",
        data + "CacheFile/Upload/{0d9e6b1c}/report.pdf",
        "home/.cache/vemra-runtime/vemra-forward/page-Ab3dE5.html",
    };
    for (const std::string& file : left)
        env_.WriteFile(file, "a live token, or a document readable without its password");
    for (const char* folder : {"home/.cache/vemra-runtime", "home/.cache/vemra-runtime/vemra-forward"})
        ASSERT_EQ(chmod((env_.root() / folder).c_str(), 0700), 0);
    fs::last_write_time(env_.root() / left.back(), fs::file_time_type::clock::now() - std::chrono::hours(1));
    env_.WriteFile(data + "document/report-已保护.pdf", "the user's own");
    ASSERT_TRUE(Start(program_, {}, "start.log", 0).started);
    ASSERT_TRUE(WaitForLog("start.log", "Show MainDlg")) << Logged("start.log");
    for (const std::string& file : left) EXPECT_FALSE(fs::exists(env_.root() / file)) << file;
    EXPECT_EQ(env_.ReadFile(data + "document/report-已保护.pdf"), "the user's own");
}

TEST_F(ProgramTest, TheSessionsTerminationRequestEndsItAsQuittingDoes) {
    for (int sig : {SIGTERM, SIGHUP}) {
        SCOPED_TRACE(sig);
        // A child of the test's own, so that its exit status can be read.
        posix_spawn_file_actions_t files;
        posix_spawn_file_actions_init(&files);
        posix_spawn_file_actions_addopen(&files, 2, (env_.root() / "term.log").c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0600);
        char* argv[] = {program_.data(), nullptr};
        pid_t pid = 0;
        ASSERT_EQ(posix_spawn(&pid, program_.c_str(), &files, nullptr, argv, environ), 0);
        posix_spawn_file_actions_destroy(&files);
        started_.push_back(pid);
        ASSERT_TRUE(WaitForLog("term.log", "Show MainDlg")) << Logged("term.log");
        ASSERT_EQ(kill(pid, sig), 0);
        int status = 0;
        pid_t ended = 0;
        for (int waited = 0; waited < kWaitMs && ended == 0; waited += 50) {
            ended = waitpid(pid, &status, WNOHANG);
            if (ended == 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ASSERT_EQ(ended, pid) << "the program did not end";
        std::erase(started_, pid);
        ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status) << "\n"
                                       << Logged("term.log");
        EXPECT_EQ(WEXITSTATUS(status), 0);
        EXPECT_EQ(Logged("term.log").find("MESSAGEBOX"), std::string::npos);  // nothing was asked
        fs::remove(env_.root() / "term.log");
        fs::remove(env_.root() /
                   "data/Vemra Software/VemraVaultrine/log/VemraVaultrine.log");  // the next run's own
    }
}

}  // namespace
