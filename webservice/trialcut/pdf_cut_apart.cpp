#include "pdf_cut_apart.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <thread>
#include <vector>

#include "pdf_pages.h"

namespace vemra::webservice {

namespace {

// Exit statuses of the child, one per result; any other end (a signal, a failed start) is no result.
constexpr int kExitFor[] = {0, 3, 4, 5};  // kOk, kOutOfRange, kUnreadable, kWriteFailed

int ExitFor(CutResult result) { return kExitFor[static_cast<int>(result)]; }

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kLimitAddressSpace = false;  // the sanitizer's shadow memory is address space too
#else
constexpr bool kLimitAddressSpace = true;
#endif

// Runs in the child between fork and exec: only system calls.
[[noreturn]] void StartChild(char* const* argv, int input, int output, int parent, const CutLimits& limits) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (::getppid() != parent) ::_exit(127);  // the server ended before the line above
    rlimit cpu{static_cast<rlim_t>(limits.seconds), static_cast<rlim_t>(limits.seconds) + 1};
    ::setrlimit(RLIMIT_CPU, &cpu);
    rlimit noCore{0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (kLimitAddressSpace) {
        rlimit memory{static_cast<rlim_t>(limits.memoryBytes), static_cast<rlim_t>(limits.memoryBytes)};
        ::setrlimit(RLIMIT_AS, &memory);
    }
    int out = output >= 0 ? output : ::open("/dev/null", O_WRONLY);
    if (::dup2(input, 0) < 0 || out < 0 || ::dup2(out, 1) < 0) ::_exit(127);
    // None of the server's descriptors (client connections, the database) stays open in the child.
    if (::syscall(SYS_close_range, 3U, ~0U, CLOSE_RANGE_CLOEXEC) != 0)
        for (int fd = 3; fd < 65536; ++fd) ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::execv(argv[0], argv);
    ::_exit(127);
}

// Waits for the child up to `seconds`, then kills it; its wait status.
int WaitFor(pid_t pid, int seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int pidfd = static_cast<int>(::syscall(SYS_pidfd_open, pid, 0));
    int status = 0;
    for (;;) {
        pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid || (done < 0 && errno != EINTR)) break;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline -
                                                                          std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            ::kill(pid, SIGKILL);
            ::waitpid(pid, &status, 0);
            break;
        }
        if (pidfd >= 0) {
            pollfd p{pidfd, POLLIN, 0};
            ::poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 1000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));  // no pidfd on this kernel
        }
    }
    if (pidfd >= 0) ::close(pidfd);
    return status;
}

CutResult ResultOf(int status) {
    if (WIFEXITED(status)) {
        for (int result = 0; result < 4; ++result)
            if (WEXITSTATUS(status) == kExitFor[result]) return static_cast<CutResult>(result);
        if (WEXITSTATUS(status) == 127) {
            std::fprintf(stderr, "vemra-webservice: the trial cut could not be started\n");
            return CutResult::kWriteFailed;
        }
    }
    std::fprintf(stderr, "vemra-webservice: a trial cut ended by signal %d: the document is refused\n",
                 WIFSIGNALED(status) ? WTERMSIG(status) : 0);
    return CutResult::kUnreadable;
}

}  // namespace

namespace {

// Runs `args` (the program first) as a child under `limits`, `input` on its standard input; its wait status,
// with what it wrote to its standard output (a line at most) in `output`. -1 when it could not be started.
int RunChild(std::vector<std::string> args, const std::string& input, const CutLimits& limits,
             std::string* output) {
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // The input goes on a socket, whose send raises no SIGPIPE when the child is gone already.
    int channel[2], out[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, channel) != 0) return -1;
    if (::pipe2(out, O_CLOEXEC) != 0) {
        ::close(channel[0]);
        ::close(channel[1]);
        return -1;
    }
    const pid_t parent = ::getpid();
    pid_t pid = ::fork();
    if (pid == 0) StartChild(argv.data(), channel[1], out[1], parent, limits);
    ::close(channel[1]);
    ::close(out[1]);
    if (pid < 0) {
        ::close(channel[0]);
        ::close(out[0]);
        return -1;
    }
    // Passwords are far shorter than the socket's buffer.
    [[maybe_unused]] ssize_t n = ::send(channel[0], input.data(), input.size(), MSG_NOSIGNAL);
    ::close(channel[0]);
    const int status = WaitFor(pid, limits.seconds);
    // The child wrote a line at most, long before it ended: the pipe holds it.
    char buffer[64] = {};
    const ssize_t got = ::read(out[0], buffer, sizeof buffer - 1);
    ::close(out[0]);
    if (output && got > 0) output->assign(buffer, static_cast<std::size_t>(got));
    return status;
}

}  // namespace

CutResult CutPdfPagesApart(const std::string& program, const std::filesystem::path& source,
                           const std::string& password, int first, int last,
                           const std::filesystem::path& target, const CutLimits& limits,
                           bool* needsPassword) {
    if (needsPassword) *needsPassword = true;
    if (program.empty())
        return CutPdfPages(source, password, first, last, target, nullptr, {}, needsPassword);
    std::string said;
    const int status =
        RunChild({program, "cut-trial", "--source", source.string(), "--target", target.string(), "--first",
                  std::to_string(first), "--last", std::to_string(last)},
                 password, limits, &said);
    if (status < 0) return CutResult::kWriteFailed;
    if (needsPassword && said.rfind("password-free", 0) == 0) *needsPassword = false;
    return ResultOf(status);
}

std::optional<long long> CountPdfPagesApart(const std::string& program, const std::filesystem::path& path,
                                            const std::vector<std::string>& passwords,
                                            const CutLimits& limits) {
    if (program.empty()) return CountPdfPages(path, passwords);
    std::string input, said;
    for (const std::string& password : passwords) input += password + '\0';
    const int status = RunChild({program, "count-pages", "--source", path.string()}, input, limits, &said);
    if (status < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0 || said.empty()) return std::nullopt;
    long long pages = 0;
    auto [end, ec] = std::from_chars(said.data(), said.data() + said.size(), pages);
    if (ec != std::errc() || pages < 0) return std::nullopt;
    return pages;
}

int CountPagesCommand(const std::string& source) {
    if (source.empty()) return 2;
    std::string input(std::istreambuf_iterator<char>(std::cin), {});
    std::vector<std::string> passwords;
    for (std::size_t start = 0, end; (end = input.find('\0', start)) != std::string::npos; start = end + 1)
        passwords.push_back(input.substr(start, end - start));
    if (passwords.empty()) passwords.push_back("");
    auto pages = CountPdfPages(source, passwords);
    if (!pages) return 4;
    std::printf("%lld\n", *pages);
    return std::fflush(stdout) == 0 ? 0 : 4;
}

int CutTrialCommand(const std::string& source, const std::string& target, const std::string& first,
                    const std::string& last) {
    int from = 0, to = 0;
    auto number = [](const std::string& text, int* out) {
        auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), *out);
        return ec == std::errc() && end == text.data() + text.size();
    };
    if (source.empty() || target.empty() || !number(first, &from) || !number(last, &to)) return 2;
    std::string password(std::istreambuf_iterator<char>(std::cin), {});
    bool needsPassword = true;
    const CutResult result = CutPdfPages(source, password, from, to, target, nullptr, {}, &needsPassword);
    // Whether the cut's result holds whatever the password: the server's memory of a refusal depends on it.
    if (!needsPassword) std::printf("password-free\n");
    std::fflush(stdout);
    return ExitFor(result);
}

}  // namespace vemra::webservice
