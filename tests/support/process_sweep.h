// The processes a test starts, and whatever they start in turn, found by a mark in their
// environment: while a ProcessSweep lives, every process started from the test inherits
// VEMRA_TEST_SCOPE=<its own value>; at its end, every process still carrying the mark is killed
// and waited for, also when an assertion ended the test early. A detached grandchild (the
// program an installer starts) carries the mark as well, so it cannot outlive the test.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/proc_file.h"

namespace testing_support {

inline constexpr const char* kTestScopeVariable = "VEMRA_TEST_SCOPE";

// The processes other than this one whose environment, as they were started, holds name=value.
inline std::vector<pid_t> ProcessesWithEnvironment(const std::string& name, const std::string& value) {
    std::vector<pid_t> found;
    const std::string entry = name + "=" + value;
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return found;
    while (dirent* d = readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(d->d_name, &end, 10);
        if (pid <= 0 || *end != '\0' || pid == getpid()) continue;
        const std::string environ_text = ReadProcFile("/proc/" + std::string(d->d_name) + "/environ");
        size_t start = 0;
        while (start < environ_text.size()) {
            size_t stop = environ_text.find('\0', start);
            if (stop == std::string::npos) stop = environ_text.size();
            if (environ_text.compare(start, stop - start, entry) == 0) {
                found.push_back(static_cast<pid_t>(pid));
                break;
            }
            start = stop + 1;
        }
    }
    closedir(proc);
    return found;
}

class ProcessSweep {
public:
    ProcessSweep() {
        static std::atomic<int> counter{0};
        mark_ = std::to_string(getpid()) + "-" + std::to_string(counter++);
        if (const char* previous = getenv(kTestScopeVariable)) previous_ = previous;
        setenv(kTestScopeVariable, mark_.c_str(), 1);
    }
    ~ProcessSweep() {
        KillAll();
        if (previous_) {
            setenv(kTestScopeVariable, previous_->c_str(), 1);
        } else {
            unsetenv(kTestScopeVariable);
        }
    }
    ProcessSweep(const ProcessSweep&) = delete;
    ProcessSweep& operator=(const ProcessSweep&) = delete;

    const std::string& mark() const { return mark_; }

    // The marked processes still running.
    std::vector<pid_t> Running() const { return ProcessesWithEnvironment(kTestScopeVariable, mark_); }

    // Kills every marked process and waits (up to 60 s) until none is left; true when none is.
    // A process that has ended but is not yet reaped shows no environment and counts as gone; its
    // parent (this test's process, or init for a detached one) reaps it.
    bool KillAll() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        for (;;) {
            const std::vector<pid_t> left = Running();
            if (left.empty()) return true;
            if (std::chrono::steady_clock::now() > deadline) return false;
            for (pid_t pid : left) kill(pid, SIGKILL);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

private:
    std::string mark_;
    std::optional<std::string> previous_;
};

// What a test leaves when it is killed (a ctest timeout sends SIGKILL, and no destructor runs):
// a reaper, a shell of its own outside the test's process tree and session, waits on a pipe from
// the test. When the test ends without releasing it (its end of the pipe closes with the
// process), the reaper ends every process carrying the test's mark (asked first, so that a server
// removes its own files from /tmp, then killed) and removes the test's folder. Release() at the
// test's own end lets the reaper go without doing anything.
//
// keepLogsIn, when given: before the folder goes, what a person needs to see why the test did not
// end is kept there, bounded: the last kKeptLogBytes of each *.log file of the folder (at most
// kKeptLogFiles of them), under their paths in the folder.
inline constexpr int kKeptLogBytes = 256 * 1024;
inline constexpr int kKeptLogFiles = 32;

class Reaper {
public:
    Reaper(const std::string& mark, const std::string& folder, const std::string& keepLogsIn = {})
        : folder_(folder) {
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return;
        // The reaper carries no mark: it must not kill itself, nor be killed by a sweep.
        std::vector<std::string> environment;
        for (char** e = environ; *e != nullptr; ++e)
            if (std::string(*e).rfind(std::string(kTestScopeVariable) + "=", 0) != 0)
                environment.push_back(*e);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        // The outer shell leaves at once; its background job, the reaper, is nobody's child in the
        // test's tree any more, so a kill of that tree does not reach it.
        std::string script =
            "( read -r line <&3; [ \"$line\" = done ] && exit 0\n"
            "  signal=TERM\n"
            "  for round in 1 2 3 4 5 6 7 8 9 10 11 12 13 14 15 16 17 18 19 20; do\n"
            "    pids=$(grep -lzxF \"$0=$1\" /proc/[0-9]*/environ 2>/dev/null | sed 's|^/proc/||; "
            "s|/environ$||')\n"
            "    [ -z \"$pids\" ] && break\n"
            "    kill -s $signal $pids 2>/dev/null\n"
            "    [ $round -ge 5 ] && signal=KILL\n"
            "    sleep 0.2\n"
            "  done\n"
            "  if [ -n \"$3\" ]; then\n"
            "    find \"$2\" -type f -name '*.log' 2>/dev/null | head -n \"$5\" | while IFS= read -r f; do\n"
            "      kept=\"$3/${f#\"$2\"/}\"\n"
            "      mkdir -p \"${kept%/*}\" && tail -c \"$4\" \"$f\" >\"$kept\"\n"
            "    done\n"
            "  fi\n"
            "  rm -rf -- \"$2\" ) >/dev/null 2>&1 &";
        std::string sh = "/bin/sh", dashC = "-c", name = kTestScopeVariable, markArg = mark,
                    folderArg = folder, keepArg = keepLogsIn, bytesArg = std::to_string(kKeptLogBytes),
                    filesArg = std::to_string(kKeptLogFiles);
        char* argv[] = {sh.data(),        dashC.data(),   script.data(),   name.data(),     markArg.data(),
                        folderArg.data(), keepArg.data(), bytesArg.data(), filesArg.data(), nullptr};
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, fds[0], 3);  // a background job's stdin is /dev/null
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK);
        pid_t pid = 0;
        const bool started = posix_spawn(&pid, argv[0], &actions, &attributes, argv, envp.data()) == 0;
        posix_spawnattr_destroy(&attributes);
        posix_spawn_file_actions_destroy(&actions);
        close(fds[0]);
        if (!started) {
            close(fds[1]);
            return;
        }
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        write_ = fds[1];
    }
    ~Reaper() { Release(); }
    Reaper(const Reaper&) = delete;
    Reaper& operator=(const Reaper&) = delete;

    void Release() {
        if (write_ < 0) return;
        const char done[] = "done\n";
        if (write(write_, done, sizeof done - 1) < 0) {
        }
        Abandon();
    }
    // Closes the test's end as the kernel does when the test is killed (tests of the reaper).
    void Abandon() {
        if (write_ >= 0) close(write_);
        write_ = -1;
    }
    // Has the reaper do its work now, as for a killed test (a failed test keeps its logs so), and
    // waits until the folder is gone; false when it is still there after `deadline`.
    bool Reap(std::chrono::milliseconds deadline) {
        const bool started = write_ >= 0;
        Abandon();
        std::error_code ec;
        if (!started) std::filesystem::remove_all(folder_, ec);
        const auto end = std::chrono::steady_clock::now() + deadline;
        while (std::filesystem::exists(folder_, ec)) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return true;
    }

private:
    std::string folder_;
    int write_ = -1;
};

}  // namespace testing_support
