// Processes: listing (from /proc), starting (posix_spawn, never through a shell), waiting,
// and opening a file or URL with the desktop's handler.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace platform {

struct ProcessEntry {
    pid_t pid = 0;
    std::wstring exeName;                // file name of the executable, without folder
    uid_t uid = static_cast<uid_t>(-1);  // real user id of the owner; -1 when unknown
};

// Every process this user can see. Empty when /proc cannot be read.
std::vector<ProcessEntry> ListProcesses();

// Splits a command line by the Windows rules: blanks separate arguments, double quotes group,
// backslashes escape a quote only when they precede one.
std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine);

struct StartResult {
    bool started = false;
    pid_t pid = 0;
    // Set when the process ended within the wait; its exit status (128+signal when killed).
    std::optional<int> exitCode;
    std::string error;
};

// Starts program with the arguments. waitMs > 0 waits at most that long for its end; a child
// that is not waited for to its end is reaped in the background, so no zombie is left.
// hidden: standard output and error go to /dev/null. The program starts with no signal blocked and
// every signal at its default action, whatever the caller blocks or ignores.
StartResult StartProcess(const std::wstring& program, const std::vector<std::wstring>& args,
                         std::int64_t waitMs, bool hidden = false);

// Starts program in a session of its own (setsid), standard input from /dev/null, not waited
// for: it keeps running when the caller's terminal closes or the caller's session ends.
StartResult StartDetachedProcess(const std::wstring& program, const std::vector<std::wstring>& args);

// Starts program, not waited for, with environment ("NAME=value" entries) in place of this
// process's; detached: in a session of its own, as StartDetachedProcess.
StartResult StartProcessWithEnvironment(const std::wstring& program, const std::vector<std::wstring>& args,
                                        const std::vector<std::string>& environment, bool detached);

// Opens a file, folder or URL with the desktop's default handler (xdg-open). True when started.
bool ShellOpen(const std::wstring& target);

// Ends a process (SIGTERM, then SIGKILL after graceMs). True when it is gone.
bool TerminateProcess(pid_t pid, std::int64_t graceMs = 2000);

// A program path as the Exec key of a desktop entry gives it: quoted, with the characters special
// inside quotes escaped, then escaped again for the key's string value; '%' doubled, line breaks
// dropped. The program's own entries and the installer's checks of them both use it.
std::string DesktopExecQuote(const std::string& path);

}  // namespace platform
