#include "offline_spawn.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

namespace vemra::webservice {

namespace {

// Everything the child needs, prepared before fork: after it the child only makes system calls.
struct Prepared {
    const char* program = nullptr;
    std::vector<char*> argv, envp;
    bool root = false;
    char uidMap[64] = {}, gidMap[64] = {};
    bool limitMemory = false;
    rlimit memory{RLIM_INFINITY, RLIM_INFINITY};
    int report = -1;  // write end of the pipe the child reports a failed step on
    pid_t server = 0;
};

enum Step : int { kOk = 0, kNamespace, kIdMap, kLimit, kStreams, kExec };

const char* StepText(int step) {
    switch (step) {
        case kNamespace:
            return "no network namespace can be made (unshare)";
        case kIdMap:
            return "the user namespace's id maps cannot be written";
        case kLimit:
            return "the memory limit cannot be set";
        case kStreams:
            return "the standard streams cannot be set";
        case kExec:
            return "the program cannot be run";
        default:
            return "unknown failure";
    }
}

bool WriteProc(const char* path, const char* text) {
    int fd = ::open(path, O_WRONLY | O_CLOEXEC);
    if (fd < 0) return false;
    std::size_t len = std::strlen(text);
    bool ok = ::write(fd, text, len) == static_cast<ssize_t>(len);
    return ::close(fd) == 0 && ok;
}

// Runs in the child between fork and exec. Only async-signal-safe calls.
int Isolate(const Prepared& p) {
    ::setpgid(0, 0);
    if (::unshare(p.root ? CLONE_NEWNET : CLONE_NEWUSER | CLONE_NEWNET) != 0) return kNamespace;
    if (!p.root && (!WriteProc("/proc/self/setgroups", "deny") ||
                    !WriteProc("/proc/self/uid_map", p.uidMap) || !WriteProc("/proc/self/gid_map", p.gidMap)))
        return kIdMap;
    if (p.limitMemory && ::setrlimit(RLIMIT_AS, &p.memory) != 0) return kLimit;
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    // The server raises its own descriptor limit for connections; the converter gets the usual one back.
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0 && files.rlim_cur > 1024) {
        files.rlim_cur = 1024;
        ::setrlimit(RLIMIT_NOFILE, &files);
    }
    return kOk;
}

[[noreturn]] void Report(const Prepared& p, int step) {
    [[maybe_unused]] auto n = ::write(p.report, &step, sizeof step);
    ::_exit(126);
}

// Closes every descriptor from `from` on.
void CloseFrom(unsigned from) {
    if (::syscall(SYS_close_range, from, ~0U, 0U) == 0) return;
    for (int fd = static_cast<int>(from); fd < 65536; ++fd) ::close(fd);
}

// The child stays as the guard of its process group: it runs the program as a child of its own and ends
// the whole group (the program and whatever it started) when the server ends, however it ends, since the
// kernel tells it so (the parent-death signal is not inherited by the program's own children). It holds
// none of the server's descriptors. Exits as the program did.
[[noreturn]] void Guard(const Prepared& p) {
    sigset_t watched, before;
    ::sigemptyset(&watched);
    ::sigaddset(&watched, SIGCHLD);
    ::sigaddset(&watched, SIGTERM);
    ::sigprocmask(SIG_BLOCK, &watched, &before);
    if (::prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || ::getppid() != p.server) ::kill(0, SIGKILL);
    pid_t program = ::fork();
    if (program < 0) Report(p, kExec);
    if (program == 0) {
        ::sigprocmask(SIG_SETMASK, &before, nullptr);
        ::execve(p.program, p.argv.data(), p.envp.data());
        Report(p, kExec);
    }
    // The server learns of a failed exec from the program's report; the guard's end of the pipe goes.
    if (p.report > 2) ::close(p.report);
    for (;;) {
        int signal = 0;
        if (::sigwait(&watched, &signal) != 0) continue;
        if (signal == SIGTERM) ::kill(0, SIGKILL);  // the server is gone
        int status = 0;
        if (::waitpid(program, &status, WNOHANG) == program)
            ::_exit(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
}

// Forks; in the child runs Isolate and then, unless probing, the program. The child's pid, or -1 with `why`.
pid_t Start(Prepared& p, bool probe, std::string* why) {
    int pipefd[2];
    if (::pipe2(pipefd, O_CLOEXEC) != 0) {
        *why = "no pipe";
        return -1;
    }
    p.report = pipefd[1];
    pid_t pid = ::fork();
    if (pid < 0) {
        ::close(pipefd[0]);
        ::close(pipefd[1]);
        *why = std::string("fork failed: ") + std::strerror(errno);
        return -1;
    }
    if (pid == 0) {
        if (int step = Isolate(p)) Report(p, step);
        if (probe) ::_exit(0);
        int null = ::open("/dev/null", O_RDWR);
        if (null < 0 || ::dup2(null, 0) < 0 || ::dup2(null, 1) < 0 || ::dup2(null, 2) < 0)
            Report(p, kStreams);
        // None of the server's descriptors (client connections, the database) may reach the program or
        // stay open in its guard: only the report pipe, which closes at the program's exec.
        int report = ::fcntl(p.report, F_DUPFD_CLOEXEC, 3);
        if (report < 0 || (report != 3 && ::dup3(report, 3, O_CLOEXEC) < 0)) Report(p, kStreams);
        p.report = 3;
        CloseFrom(4);
        Guard(p);
    }
    ::close(pipefd[1]);
    int step = 0;
    ssize_t n;
    do {
        n = ::read(pipefd[0], &step, sizeof step);
    } while (n < 0 && errno == EINTR);
    ::close(pipefd[0]);
    if (n == sizeof step && step != kOk) {
        ::waitpid(pid, nullptr, 0);
        *why = StepText(step);
        return -1;
    }
    return pid;
}

void Prepare(Prepared* p) {
    p->root = ::geteuid() == 0;
    p->server = ::getpid();
    std::snprintf(p->uidMap, sizeof p->uidMap, "%u %u 1\n", static_cast<unsigned>(::geteuid()),
                  static_cast<unsigned>(::geteuid()));
    std::snprintf(p->gidMap, sizeof p->gidMap, "%u %u 1\n", static_cast<unsigned>(::getegid()),
                  static_cast<unsigned>(::getegid()));
}

}  // namespace

pid_t SpawnOffline(const OfflineChild& child, std::string* why) {
    Prepared p;
    Prepare(&p);
    std::vector<std::string> args = child.args, env = child.env;
    std::string program = child.program;
    p.program = program.c_str();
    p.argv.push_back(program.data());
    for (auto& a : args) p.argv.push_back(a.data());
    p.argv.push_back(nullptr);
    for (auto& e : env) p.envp.push_back(e.data());
    p.envp.push_back(nullptr);
    if (child.memoryBytes > 0) {
        p.limitMemory = true;
        p.memory.rlim_cur = p.memory.rlim_max = static_cast<rlim_t>(child.memoryBytes);
    }
    return Start(p, false, why);
}

int EndMarkedProcesses(const std::string& marker) {
    DIR* proc = ::opendir("/proc");
    if (!proc) return 0;
    int ended = 0;
    const pid_t self = ::getpid(), ownGroup = ::getpgrp();
    while (dirent* entry = ::readdir(proc)) {
        char* end = nullptr;
        const long pid = std::strtol(entry->d_name, &end, 10);
        if (*end != '\0' || pid <= 1 || pid == self) continue;
        // Only processes whose environment carries the marker are ours (another user's cannot be read).
        std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
        std::string environment((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        const std::string nul(1, '\0');
        if ((nul + environment).find(nul + marker + nul) == std::string::npos) continue;
        const pid_t group = ::getpgid(static_cast<pid_t>(pid));
        if (group > 1 && group != ownGroup) ::kill(-group, SIGKILL);
        ::kill(static_cast<pid_t>(pid), SIGKILL);
        ++ended;
    }
    ::closedir(proc);
    return ended;
}

bool CanSpawnOffline(std::string* why) {
    Prepared p;
    Prepare(&p);
    pid_t pid = Start(p, true, why);
    if (pid < 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace vemra::webservice
