/*
 * Installs handlers for fatal signals that run on an alternate stack, write a plain-text crash
 * report into a new file, start the program again with an argument naming the crashed process, and
 * then let the process die of the same signal. InstallCrashHandler copies everything the handler
 * later needs (dump folder, name, program path, UTC offset) into fixed global buffers beforehand.
 * The handler works only from these buffers and formats text by hand with Out, AppendStr and
 * AppendNum. StopCrashRestart clears the program path, so later crashes still dump but start
 * nothing. ParseCrashRestartArgument and WaitForProcessEnd serve the restarted copy, which reads
 * the crashed pid from its argument and polls until that process is gone.
 */
#include "app/crash_handler.h"

#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/syscall.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <thread>

#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/text.h"

extern char** environ;

namespace {

// Everything the handler needs is prepared at installation, in fixed buffers.
char g_dumpDir[1024];
char g_appName[128];
char g_programPath[1024];
// Seconds to add to UTC for local time, fixed once at installation.
long g_utcOffsetSeconds = 0;
constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
constexpr size_t kAltStackSize = 64 * 1024;
// The bare name plus numbered names -1 to -99, so at most 100 dumps of the same second get files.
constexpr unsigned kDumpNameAttempts = 100;

// A tiny writer over a fixed buffer, for async-signal-safe formatting.
struct Out {
    int fd;
    void Str(const char* s) {
        if (fd >= 0) (void)!write(fd, s, strlen(s));
    }
    // Digits are produced least significant first, padded with zeros to width and then reversed.
    // For example, 255 in base 16 with width 4 gives "00ff". At most 31 characters are written.
    void Num(unsigned long long v, int base = 10, int width = 0) {
        char buf[32];
        int n = 0;
        do {
            buf[n++] = "0123456789abcdef"[v % base];
            v /= base;
        } while (v != 0 && n < 31);
        while (n < width && n < 31) buf[n++] = '0';
        char rev[32];
        for (int i = 0; i < n; ++i) rev[i] = buf[n - 1 - i];
        rev[n] = '\0';
        Str(rev);
    }
    // Always 16 hex digits after 0x, so addresses line up in the dump.
    void Hex(unsigned long long v) {
        Str("0x");
        Num(v, 16, 16);
    }
};

// Same digit scheme in decimal, appended to dst, which must already hold a NUL-terminated string.
// Output is cut off before cap is exceeded; for example, v = 7 with width 2 appends "07".
void AppendNum(char* dst, size_t cap, unsigned v, int width) {
    char buf[16];
    int n = 0;
    do {
        buf[n++] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0 && n < 15);
    while (n < width && n < 15) buf[n++] = '0';
    size_t len = strlen(dst);
    for (int i = n - 1; i >= 0 && len + 1 < cap; --i) dst[len++] = buf[i];
    dst[len] = '\0';
}

// Copies s onto the end of dst until its NUL or until only one byte is left for the terminator, so
// an overlong part is truncated rather than overflowing.
void AppendStr(char* dst, size_t cap, const char* s) {
    size_t len = strlen(dst);
    while (*s && len + 1 < cap) dst[len++] = *s++;
    dst[len] = '\0';
}

// Civil date from days since 1970 (no library calls).
void CivilFromDays(long long z, int& y, unsigned& m, unsigned& d) {
    // Shifts the count so years start in March, putting any leap day at a year's end; eras are
    // 400-year blocks of 146097 days. Tracing z = 0: z becomes 719468, era 4, doe 135080, yoe 369,
    // doy 306 and mp 10, giving day 1, month 1 and year 369 + 1600 + 1 = 1970.
    z += 719468;
    const long long era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    d = doy - (153 * mp + 2) / 5 + 1;
    m = mp < 10 ? mp + 3 : mp - 9;
    y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// Reads TracerPid from the process's status file with plain open and read; any first digit other
// than 0 means a tracer is attached. A failed open or read, or a missing field, counts as no
// debugger, so the crash is still handled.
bool DebuggerAttached() {
    int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buf[4096];
    ssize_t n = read(fd, buf, sizeof buf - 1);
    close(fd);
    if (n <= 0) return false;
    buf[n] = '\0';
    const char* p = strstr(buf, "TracerPid:");
    if (p == nullptr) return false;
    p += 10;
    while (*p == ' ' || *p == '\t') ++p;
    return *p != '0';
}

void WriteDump(int sig, siginfo_t* info, void* context) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    const long long local = static_cast<long long>(now.tv_sec) + g_utcOffsetSeconds;
    // Splits local seconds into days and time of day. C++ division truncates toward zero, so a
    // negative value is corrected: local = -1 gives days -1 and secs 86399.
    long long days = local / 86400;
    long long secs = local % 86400;
    if (secs < 0) secs += 86400, --days;
    int year;
    unsigned month, day;
    CivilFromDays(days, year, month, day);

    char path[1400] = {0};
    AppendStr(path, sizeof path, g_dumpDir);
    AppendStr(path, sizeof path, "/");
    AppendStr(path, sizeof path, g_appName);
    AppendStr(path, sizeof path, "-");
    AppendNum(path, sizeof path, static_cast<unsigned>(year), 4);
    AppendNum(path, sizeof path, month, 2);
    AppendNum(path, sizeof path, day, 2);
    AppendStr(path, sizeof path, "-");
    // Hours, minutes and seconds of the day, two digits each: secs = 3725 gives 01, 02 and 05.
    AppendNum(path, sizeof path, static_cast<unsigned>(secs / 3600), 2);
    AppendNum(path, sizeof path, static_cast<unsigned>(secs / 60 % 60), 2);
    AppendNum(path, sizeof path, static_cast<unsigned>(secs % 60), 2);
    // A new file only: a name that is taken (an earlier dump of the same second, or anything else)
    // is never followed or written over; the next names are tried.
    const size_t stem = strlen(path);
    // fd stays -1 until a create succeeds. O_EXCL with O_NOFOLLOW makes the open fail on any
    // existing name, including a symbolic link.
    Out out{-1};
    for (unsigned attempt = 0; attempt < kDumpNameAttempts && out.fd < 0; ++attempt) {
        path[stem] = '\0';
        if (attempt > 0) {
            AppendStr(path, sizeof path, "-");
            AppendNum(path, sizeof path, attempt, 0);
        }
        AppendStr(path, sizeof path, ".dmp");
        out.fd = open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        // Only a taken name moves on to the next attempt; any other error, such as a missing
        // folder, gives up without a dump. Attempt 3 tries the stem followed by -3.dmp.
        if (out.fd < 0 && errno != EEXIST) return;
    }
    if (out.fd < 0) return;
    out.Str("signal ");
    out.Num(static_cast<unsigned>(sig));
    out.Str("\npid ");
    out.Num(static_cast<unsigned>(getpid()));
    out.Str("\nfault address ");
    // A null info is printed as address 0.
    out.Hex(reinterpret_cast<unsigned long long>(info ? info->si_addr : nullptr));
    out.Str("\n");
#if defined(__x86_64__)
    if (context != nullptr) {
        const auto* uc = static_cast<const ucontext_t*>(context);
        // The names follow the glibc order of the first 17 entries of gregs, from r8 at index 0
        // through rip at 16.
        static const char* const kNames[] = {"r8",  "r9",  "r10", "r11", "r12", "r13", "r14", "r15", "rdi",
                                             "rsi", "rbp", "rbx", "rdx", "rax", "rcx", "rsp", "rip"};
        out.Str("registers\n");
        for (int i = 0; i < 17; ++i) {
            out.Str("  ");
            out.Str(kNames[i]);
            out.Str(" ");
            out.Hex(static_cast<unsigned long long>(uc->uc_mcontext.gregs[i]));
            out.Str("\n");
        }
    }
#endif
    out.Str("backtrace\n");
    void* frames[64];
    const int count = backtrace(frames, 64);
    // Writes symbolized frames straight to the descriptor, without building strings in memory.
    backtrace_symbols_fd(frames, count, out.fd);
    out.Str("memory map\n");
    int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    if (maps >= 0) {
        char buf[4096];
        ssize_t n;
        while ((n = read(maps, buf, sizeof buf)) > 0) (void)!write(out.fd, buf, static_cast<size_t>(n));
        close(maps);
    }
    close(out.fd);
}

void StartRestartingCopy() {
    // An empty path, whether set at installation or by StopCrashRestart, means no restart.
    if (g_programPath[0] == '\0') return;
    char argument[64] = "--crash-restart=";
    // For pid 4321 the argument reads --crash-restart=4321, the form ParseCrashRestartArgument
    // accepts.
    AppendNum(argument, sizeof argument, static_cast<unsigned>(getpid()), 0);
    // The raw system call, not the library's fork: that one runs fork handlers and takes the
    // allocator's locks, which the crashed thread may hold (a crash inside malloc is common).
    const long child = syscall(SYS_fork);
    // Only the child runs this branch; the crashed parent returns and goes on to die of its
    // signal. If execve fails, the child leaves with status 127 through _exit and never runs the
    // crashed program's cleanup.
    if (child == 0) {
        setsid();  // outlive the crashed process and its terminal group
        char* const argv[] = {g_programPath, argument, nullptr};
        execve(g_programPath, argv, environ);
        _exit(127);
    }
}

void OnFatalSignal(int sig, siginfo_t* info, void* context) {
    // Set on the first entry, so a signal raised while dumping skips straight to dying instead of
    // writing a second dump or starting a second copy.
    static volatile sig_atomic_t handling = 0;
    if (handling == 0) {
        handling = 1;
        if (!DebuggerAttached()) {
            if (g_dumpDir[0] != '\0') WriteDump(sig, info, context);
            StartRestartingCopy();
        }
    }
    // Die of the same signal, so the exit status tells what happened.
    signal(sig, SIG_DFL);
    raise(sig);
}

// Converts to UTF-8 and copies at most cap - 1 bytes, always terminating; a longer text is cut.
void CopyNative(char* dst, size_t cap, const std::wstring& text) {
    const std::string s = platform::WideToUtf8(text);
    const size_t n = std::min(s.size(), cap - 1);
    memcpy(dst, s.data(), n);
    dst[n] = '\0';
}

}  // namespace

void InstallCrashHandler(const CrashHandlerOptions& options) {
    // The dumps' folder is opened here, once: the handler may call nothing that checks it.
    std::string error;
    if (const std::optional<std::string> dumps =
            platform::OpenUserFolder(platform::WideToUtf8(options.dumpDir), &error)) {
        CopyNative(g_dumpDir, sizeof g_dumpDir, platform::Utf8ToWide(*dumps));
    } else {
        // An empty folder tells OnFatalSignal to skip the dump while still restarting.
        g_dumpDir[0] = '\0';
        std::fprintf(stderr, "%s: crashes leave no dump: %s\n", platform::WideToUtf8(options.appName).c_str(),
                     error.c_str());
    }
    CopyNative(g_appName, sizeof g_appName, options.appName);
    CopyNative(g_programPath, sizeof g_programPath, options.programPath);
    std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    // The offset at the moment of installation, for example 28800 for eight hours east of UTC, is
    // used for every later dump name.
    g_utcOffsetSeconds = local.tm_gmtoff;
    // backtrace() loads its unwinder lazily; do that now, outside any handler.
    void* warm[2];
    backtrace(warm, 2);

    // Static, so the stack is allocated once and stays valid for the process's life. SA_ONSTACK
    // below makes handlers run on it, which lets a stack overflow still be handled.
    static char* altStack = new char[kAltStackSize];
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = kAltStackSize;
    sigaltstack(&ss, nullptr);

    struct sigaction sa {};
    sa.sa_sigaction = OnFatalSignal;
    // SA_RESETHAND restores the default action on entry, so a second delivery of the same signal
    // ends the process directly.
    sa.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
    sigemptyset(&sa.sa_mask);
    for (int sig : kSignals) sigaction(sig, &sa, nullptr);
}

void StopCrashRestart() { g_programPath[0] = '\0'; }

std::wstring CrashDumpFileName(const std::wstring& appName, int year, int month, int day, int hour,
                               int minute, int second) {
    char buf[64];
    // For hour 9, minute 5 and second 7 the name ends in -090507.dmp; unlike WriteDump, this adds
    // no numbered suffix for a taken name.
    std::snprintf(buf, sizeof buf, "-%04d%02d%02d-%02d%02d%02d.dmp", year, month, day, hour, minute, second);
    return appName + platform::Utf8ToWide(buf);
}

std::optional<pid_t> ParseCrashRestartArgument(const std::string& argument) {
    const std::string prefix = "--crash-restart=";
    // rfind at position 0 is a prefix test.
    if (argument.rfind(prefix, 0) != 0) return std::nullopt;
    pid_t pid = 0;
    const char* begin = argument.data() + prefix.size();
    const char* end = argument.data() + argument.size();
    auto [ptr, ec] = std::from_chars(begin, end, pid);
    // Trailing characters, an empty number, overflow of pid_t, zero and negative values all give
    // nothing, so "--crash-restart=12x" and "--crash-restart=0" are refused.
    if (ec != std::errc() || ptr != end || pid <= 0) return std::nullopt;
    return pid;
}

bool WaitForProcessEnd(pid_t pid, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (true) {
        // ESRCH means no such process; any other failure, such as EPERM for another user's
        // process, is treated as still alive.
        if (kill(pid, 0) != 0 && errno == ESRCH) return true;
        // A zombie still answers kill(); its /proc status says so.
        char path[64];
        std::snprintf(path, sizeof path, "/proc/%d/stat", static_cast<int>(pid));
        if (FILE* f = std::fopen(path, "r")) {
            char state = 0;
            // The third field of the stat line is the state letter; Z is a zombie and X is dead,
            // and both count as ended.
            const int matched = std::fscanf(f, "%*d %*s %c", &state);
            std::fclose(f);
            if (matched == 1 && (state == 'Z' || state == 'X')) return true;
        }
        // With timeoutMs 0 the process is checked once, and false is returned if it still runs;
        // otherwise polling repeats every 20 ms.
        if (std::chrono::steady_clock::now() >= deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}
