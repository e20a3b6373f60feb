// What the component's timing tools share: a run of a program in a process of its own, measured,
// and the median and spread of a series.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

extern char** environ;

namespace bench {

struct Measure {
    double seconds = 0;
    double cpuSeconds = 0;  // user and system time of the process and those it waited for
    double peakMb = 0;
    double faults = 0;  // page faults, minor and major
    bool ok = false;
    int exitCode = -1;
};

// Starts argv as a process of its own and waits for it; its wall time and peak RSS (its own, or
// that of the largest process it started and waited for, whichever is larger).
// `output`, when given, is fsynced after the process ended, inside the timed span.
inline Measure Run(const std::vector<std::string>& args, const std::string& output = {},
                   std::string* stdoutText = nullptr) {
    std::vector<std::string> copy = args;
    std::vector<char*> argv;
    for (std::string& a : copy) argv.push_back(a.data());
    argv.push_back(nullptr);
    int pipeFds[2] = {-1, -1};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (stdoutText != nullptr && ::pipe(pipeFds) == 0) {
        posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    }
    Measure m;
    auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (pipeFds[1] >= 0) ::close(pipeFds[1]);
    if (spawned != 0) return m;
    if (pipeFds[0] >= 0) {
        char buffer[4096];
        ssize_t n;
        while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) stdoutText->append(buffer, n);
        ::close(pipeFds[0]);
    }
    int status = 0;
    rusage usage{};
    ::wait4(pid, &status, 0, &usage);
    bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (ok && !output.empty()) {
        int fd = ::open(output.c_str(), O_RDONLY);
        ok = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0) ::close(fd);
    }
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.cpuSeconds = usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
                   (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    m.peakMb = usage.ru_maxrss / 1024.0;
    m.faults = static_cast<double>(usage.ru_minflt + usage.ru_majflt);
    m.ok = ok;
    return m;
}

struct Spread {
    double median = 0, low = 0, high = 0;
};

inline Spread SpreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    size_t n = v.size();
    double median = n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
    return {median, v.front(), v.back()};
}

inline std::string Show(const Spread& s, const char* format) {
    char text[96];
    std::string f = std::string(format) + " [" + format + ".." + format + "]";
    std::snprintf(text, sizeof text, f.c_str(), s.median, s.low, s.high);
    return text;
}

}  // namespace bench
