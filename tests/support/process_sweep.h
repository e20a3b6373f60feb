// The processes a test starts, and whatever they start in turn, found by a mark in their
// environment: while a ProcessSweep lives, every process started from the test inherits
// VEMRA_TEST_SCOPE=<its own value>; at its end, every process still carrying the mark is killed
// and waited for, also when an assertion ended the test early. A detached grandchild (the
// program an installer starts) carries the mark as well, so it cannot outlive the test.
#pragma once

#include <dirent.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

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
        std::ifstream in("/proc/" + std::string(d->d_name) + "/environ", std::ios::binary);
        const std::string environ_text(std::istreambuf_iterator<char>(in), {});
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

    // The marked processes still running.
    std::vector<pid_t> Running() const { return ProcessesWithEnvironment(kTestScopeVariable, mark_); }

    // Kills every marked process and waits (up to 10 s) until none is left; true when none is.
    // A process that has ended but is not yet reaped shows no environment and counts as gone; its
    // parent (this test's process, or init for a detached one) reaps it.
    bool KillAll() const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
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

}  // namespace testing_support
