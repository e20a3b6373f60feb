#include "offline_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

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
        // None of the server's descriptors (client connections, the database) may reach the program.
        if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0) {
            for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        }
        ::execve(p.program, p.argv.data(), p.envp.data());
        Report(p, kExec);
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
