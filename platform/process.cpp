/*
 * Lists, starts and ends processes on Linux. ListProcesses scans /proc and takes each process's
 * name from its exe link, falling back to cmdline and then to comm. Its owner is the owner of its
 * /proc entry. Every start function goes through Spawn, which builds argv and the environment from
 * the wide arguments, resets signals in the child, and picks posix_spawnp or posix_spawn depending
 * on whether the program has a slash. Spawn may poll for the child's end for a while; otherwise it
 * hands the pid to a detached thread that reaps it.
 */
#include "platform/process.h"

#include <sys/stat.h>

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <thread>

#include "platform/paths.h"
#include "platform/text.h"

extern char** environ;

namespace platform {
namespace {

// Reads up to the first NUL byte, which for cmdline is argv[0]; a missing or unreadable file gives
// an empty string.
std::string ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string s;
    std::getline(in, s, '\0');
    return s;
}

std::wstring ExeNameOf(const std::string& pidDir) {
    std::string buf(4096, '\0');
    // One byte is held back and readlink does not terminate the text, so the returned length n is
    // what counts.
    ssize_t n = readlink((pidDir + "/exe").c_str(), buf.data(), buf.size() - 1);
    if (n > 0) {
        buf.resize(static_cast<size_t>(n));
        const std::string deleted = " (deleted)";
        // The link of a process whose file was removed ends in " (deleted)"; the suffix is cut, so
        // "/usr/bin/app (deleted)" gives app.
        if (buf.size() > deleted.size() &&
            buf.compare(buf.size() - deleted.size(), deleted.size(), deleted) == 0)
            buf.resize(buf.size() - deleted.size());
        // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole text is
        // kept.
        return Utf8ToWide(buf.substr(buf.find_last_of('/') + 1));
    }
    // Without access to the link, fall back to argv[0] and then to the (15-byte) command name.
    std::string argv0 = ReadSmallFile(pidDir + "/cmdline");
    if (!argv0.empty()) return Utf8ToWide(argv0.substr(argv0.find_last_of('/') + 1));
    std::string comm = ReadSmallFile(pidDir + "/comm");
    while (!comm.empty() && (comm.back() == '\n' || comm.back() == '\r')) comm.pop_back();
    return Utf8ToWide(comm);
}

// Gives the status as a shell reports it: exit 3 gives 3, and death by signal 9 gives 137; any
// other report gives nullopt.
std::optional<int> DecodeStatus(int status) {
    if (WIFEXITED(status)) return WEXITSTATUS(status);
    if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
    return std::nullopt;
}

void ReapInBackground(pid_t pid) {
    // One detached thread per child blocks until the child ends, so no zombie is left; EINTR
    // retries, and any other error ends the thread.
    std::thread([pid] {
        int status = 0;
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
}

}  // namespace

std::vector<ProcessEntry> ListProcesses() {
    std::vector<ProcessEntry> out;
    DIR* dir = opendir("/proc");
    if (dir == nullptr) return out;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        // Only entries whose names begin with a digit are processes; names such as self are
        // skipped.
        if (!std::isdigit(static_cast<unsigned char>(name[0]))) continue;
        ProcessEntry entry;
        entry.pid = static_cast<pid_t>(std::strtol(name, nullptr, 10));
        entry.exeName = ExeNameOf(std::string("/proc/") + name);
        struct stat st {};
        // When stat fails, uid keeps its default of -1.
        if (::stat((std::string("/proc/") + name).c_str(), &st) == 0) entry.uid = st.st_uid;
        // A process that vanished during the scan, or whose name cannot be read, is dropped.
        if (!entry.exeName.empty()) out.push_back(std::move(entry));
    }
    closedir(dir);
    return out;
}

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::wstring> args;
    std::wstring current;
    bool inQuotes = false;
    bool haveArg = false;
    for (size_t i = 0; i < commandLine.size(); ++i) {
        wchar_t c = commandLine[i];
        // A run of n backslashes before a quote gives n/2 backslashes, and an odd n also gives a
        // literal quote: three backslashes and a quote give one backslash and a quote, while four
        // give two backslashes and toggle quoting.
        if (c == L'\\') {
            size_t n = 0;
            while (i < commandLine.size() && commandLine[i] == L'\\') ++n, ++i;
            if (i < commandLine.size() && commandLine[i] == L'"') {
                current.append(n / 2, L'\\');
                if (n % 2 == 1) {
                    current += L'"';
                } else {
                    inQuotes = !inQuotes;
                }
            } else {
                current.append(n, L'\\');
                // Backslashes that are not before a quote are kept as they are; i steps back so
                // the loop's increment lands on the next character.
                --i;
            }
            haveArg = true;
        } else if (c == L'"') {
            // haveArg is set even for an empty pair of quotes, so "" yields an empty argument.
            inQuotes = !inQuotes;
            haveArg = true;
        } else if ((c == L' ' || c == L'\t') && !inQuotes) {
            // A blank outside quotes ends the argument; a run of blanks adds nothing between
            // arguments.
            if (haveArg) args.push_back(current);
            current.clear();
            haveArg = false;
        } else {
            current += c;
            haveArg = true;
        }
    }
    if (haveArg) args.push_back(current);
    return args;
}

namespace {

StartResult Spawn(const std::wstring& program, const std::vector<std::wstring>& args, std::int64_t waitMs,
                  bool hidden, bool newSession, const std::vector<std::string>* environment = nullptr) {
    StartResult result;
    std::vector<std::string> argStore;
    // argStore owns the strings that argv points into, so it must outlive the spawn call.
    argStore.push_back(NativePath(program));
    for (const auto& a : args) argStore.push_back(WideToUtf8(a));
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (hidden) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    // A program starts as from a fresh session, whatever the caller blocks or ignores (the
    // installer blocks SIGTERM, SIGINT and SIGHUP in every thread): no signal blocked, every one
    // at its default action, so a log-out or shut-down ends it.
    sigset_t none, standard;
    sigemptyset(&none);
    sigemptyset(&standard);
    // Every signal from 1 up to the first real-time signal is reset to its default in the child,
    // except SIGKILL and SIGSTOP, whose actions cannot be changed.
    for (int signal = 1; signal < SIGRTMIN; ++signal)
        if (signal != SIGKILL && signal != SIGSTOP) sigaddset(&standard, signal);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &standard);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (newSession) {
        // A detached child reads from /dev/null and leads a new session, so it is not tied to the
        // caller's terminal.
        posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
        flags |= POSIX_SPAWN_SETSID;
    }
    posix_spawnattr_setflags(&attributes, flags);
    std::vector<char*> envp;
    if (environment) {
        // envp borrows the strings of the caller's vector, which lives until Spawn returns;
        // without an environment the child gets environ.
        for (const std::string& entry : *environment) envp.push_back(const_cast<char*>(entry.c_str()));
        envp.push_back(nullptr);
    }
    char** const env = environment ? envp.data() : environ;
    pid_t pid = 0;
    // A bare name is looked up on PATH; anything with a '/' is taken as it stands.
    int rc = program.find(L'/') == std::wstring::npos
                 ? posix_spawnp(&pid, argStore[0].c_str(), &actions, &attributes, argv.data(), env)
                 : posix_spawn(&pid, argStore[0].c_str(), &actions, &attributes, argv.data(), env);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn and posix_spawnp return the error number instead of setting errno.
    if (rc != 0) {
        result.error = std::strerror(rc);
        return result;
    }
    result.started = true;
    result.pid = pid;

    // Polls every 10 ms with WNOHANG until the child ends or the deadline passes, e.g. a waitMs of
    // 500 gives about fifty polls.
    if (waitMs > 0) {
        auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(waitMs);
        while (true) {
            int status = 0;
            pid_t r = waitpid(pid, &status, WNOHANG);
            if (r == pid) {
                result.exitCode = DecodeStatus(status);
                return result;
            }
            // When waitpid fails with anything but EINTR, the result keeps started and pid but
            // gets no exit code.
            if (r < 0 && errno != EINTR) return result;
            if (std::chrono::steady_clock::now() >= deadline) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    // A child still running after the wait, or never waited for, is reaped by the background
    // thread.
    ReapInBackground(pid);
    return result;
}

}  // namespace

StartResult StartProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         std::int64_t waitMs, bool hidden) {
    return Spawn(program, args, waitMs, hidden, false);
}

StartResult StartDetachedProcess(const std::wstring& program, const std::vector<std::wstring>& args) {
    return Spawn(program, args, 0, false, true);
}

StartResult StartProcessWithEnvironment(const std::wstring& program, const std::vector<std::wstring>& args,
                                        const std::vector<std::string>& environment, bool detached) {
    return Spawn(program, args, 0, false, detached, &environment);
}

bool ShellOpen(const std::wstring& target) {
    if (target.empty()) return false;
    // Output is hidden and xdg-open is not waited for, so true only means it started, not that the
    // target opened.
    return StartProcess(L"xdg-open", {target}, 0, true).started;
}

bool TerminateProcess(pid_t pid, std::int64_t graceMs) {
    if (pid <= 0) return false;
    // ESRCH means the process is already gone, which counts as success; other errors, such as
    // EPERM, give false.
    if (kill(pid, SIGTERM) != 0) return errno == ESRCH;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(graceMs);
    while (std::chrono::steady_clock::now() < deadline) {
        // Signal 0 only tests whether the pid exists; waitpid reaps the process when it is this
        // process's child, since an unreaped child would still pass that test.
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        int status = 0;
        if (waitpid(pid, &status, WNOHANG) == pid) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // After the grace period, SIGKILL is sent and true is returned without waiting any longer.
    kill(pid, SIGKILL);
    return true;
}

// Each special character is escaped twice, once inside the quoted argument and once for the key's
// string value. For example, the path a$b becomes a, two backslashes, $, b inside double quotes, a
// single backslash becomes four, and 50% becomes 50%%.
std::string DesktopExecQuote(const std::string& path) {
    std::string out = "\"";
    for (char c : path) {
        switch (c) {
            case '"':
                out += "\\\\\"";
                break;
            case '`':
                out += "\\\\`";
                break;
            case '$':
                out += "\\\\$";
                break;
            case '\\':
                out += "\\\\\\\\";
                break;
            case '%':
                out += "%%";
                break;
            case '\n':
            case '\r':
                break;  // cannot appear in a key's value
            default:
                out += c;
        }
    }
    return out + "\"";
}

}  // namespace platform
