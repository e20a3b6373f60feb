// A desktop test that ctest kills at its time limit (SIGKILL: no destructor, no TearDown) leaves
// nothing behind in /tmp: not its folder (the program folder, the stand-in's data, the documents,
// some hundreds of MB), not a process, not the X server's socket; what it logged is kept under the
// test output for a look, bounded.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "tests/desktop/x_session.h"
#include "tests/support/process_sweep.h"
#include "tests/support/scratch_folder.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::Child;

std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The processes whose test scope is one of the test process `pid`'s: pid → the program they run.
std::map<pid_t, fs::path> StartedBy(pid_t pid) {
    std::map<pid_t, fs::path> found;
    const std::string entry =
        std::string(testing_support::kTestScopeVariable) + "=" + std::to_string(pid) + "-";
    for (const auto& e : fs::directory_iterator("/proc")) {
        const std::string name = e.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string environ_text = ReadAll(e.path() / "environ");
        if (environ_text.find(std::string(1, '\0') + entry) == std::string::npos &&
            environ_text.rfind(entry, 0) != 0)
            continue;
        std::error_code ec;
        found[static_cast<pid_t>(std::stol(name))] = fs::read_symlink(e.path() / "exe", ec);
    }
    return found;
}

// The sockets the process `pid` listens on in /tmp/.X11-unix (an X server's display).
std::vector<fs::path> XSocketsOf(pid_t pid) {
    std::set<std::string> inodes;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", ec)) {
        const std::string target = fs::read_symlink(e.path(), ec).string();
        if (target.rfind("socket:[", 0) == 0) inodes.insert(target.substr(8, target.size() - 9));
    }
    std::vector<fs::path> sockets;
    std::istringstream table(ReadAll("/proc/net/unix"));
    for (std::string line; std::getline(table, line);) {
        std::istringstream fields(line);
        std::string num, refs, protocol, flags, type, state, inode, path;
        fields >> num >> refs >> protocol >> flags >> type >> state >> inode >> path;
        if (inodes.count(inode) != 0 && path.rfind("/tmp/.X11-unix/", 0) == 0) sockets.emplace_back(path);
    }
    return sockets;
}

TEST(DesktopKilledTest, LeavesNothingInTmpAndKeepsItsLogs) {
    testing_support::ScratchFolder scratch("vemra-desktop-killed");
    ASSERT_TRUE(scratch.Ok());
    const fs::path output = scratch.path() / "output";
    // The sign-in dialogs' case of this program, run as ctest runs it, until the program shows.
    std::error_code ec;
    const fs::path self = fs::read_symlink("/proc/self/exe", ec);
    ASSERT_FALSE(ec);
    const std::string name =
        "Desktop/DesktopTest.DialogsOpenOverTheMainWindowOnTopAndClose/NoWindowManager_100";
    Child test;
    ASSERT_TRUE(test.Start({self.string(), "--gtest_filter=" + name},
                           {{"VEMRA_TEST_OUTPUT_DIR", output.string()}},
                           (scratch.path() / "test.log").string()));
    const pid_t killed = test.Pid();  // the Child forgets it once it has ended
    // Whatever fails below, nothing of the killed test outlives this one.
    struct Cleanup {
        pid_t killed;
        fs::path folder;
        ~Cleanup() {
            for (const auto& [pid, exe] : StartedBy(killed)) kill(pid, SIGKILL);
            std::error_code ignored;
            if (!folder.empty()) fs::remove_all(folder, ignored);
        }
    } cleanup{killed, {}};
    fs::path program, folder;
    pid_t server = 0;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(120);
         (program.empty() || server == 0) && std::chrono::steady_clock::now() < end && test.Running();) {
        for (const auto& [pid, exe] : StartedBy(killed)) {
            if (exe.filename() == "VemraVaultrine") program = exe;
            if (exe.filename() == "Xvfb") server = pid;
        }
        if (program.empty() || server == 0) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_FALSE(program.empty()) << "the program did not start\n" << ReadAll(scratch.path() / "test.log");
    ASSERT_NE(server, 0);
    // <folder>/s100/prog/VemraVaultrine
    folder = program.parent_path().parent_path().parent_path();
    ASSERT_EQ(folder.parent_path(), "/tmp") << program;
    cleanup.folder = folder;
    ASSERT_TRUE(fs::exists(folder / "s100" / "program.log"));
    const std::vector<fs::path> sockets = XSocketsOf(server);
    EXPECT_FALSE(sockets.empty()) << "the X server " << server << " listens on no socket in /tmp";

    ASSERT_EQ(kill(killed, SIGKILL), 0);
    ASSERT_TRUE(test.WaitExit(std::chrono::seconds(60)).has_value());
    bool gone = false;
    for (const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !gone && std::chrono::steady_clock::now() < end;) {
        gone = StartedBy(killed).empty() && !fs::exists(folder) &&
               std::none_of(sockets.begin(), sockets.end(), [](const fs::path& p) { return fs::exists(p); });
        if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(StartedBy(killed).empty()) << "a process of the killed test is still running";
    EXPECT_FALSE(fs::exists(folder)) << folder << " stayed";
    for (const fs::path& socket : sockets) EXPECT_FALSE(fs::exists(socket)) << socket << " stayed";

    // Its logs, each no longer than the reaper keeps, and nothing but logs.
    const fs::path kept = output / "desktop" / "failed" /
                          "Desktop_DesktopTest.DialogsOpenOverTheMainWindowOnTopAndClose_NoWindowManager_100";
    EXPECT_TRUE(fs::exists(kept / "s100" / "program.log"));
    EXPECT_TRUE(fs::exists(kept / "s100" / "webservice.log"));
    EXPECT_TRUE(fs::exists(kept / "xvfb.log"));
    for (const auto& e : fs::recursive_directory_iterator(kept, ec)) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(e.path().extension(), ".log") << e.path();
        EXPECT_LE(e.file_size(), static_cast<uintmax_t>(testing_support::kKeptLogBytes)) << e.path();
    }
}

}  // namespace
