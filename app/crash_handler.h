// Crash handling. Fatal signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) are caught on an
// alternate stack; the handler, using async-signal-safe calls only, writes a dump file named
// "<app>-YYYYMMDD-hhmmss.dmp" (a taken name: "<app>-YYYYMMDD-hhmmss-<n>.dmp", always a new file)
// into the dumps' folder, a per-user folder of the program's opened at installation through the
// private-folder opener (signal, faulting address, registers, backtrace, memory map; a folder the
// opener refuses gets no dump), starts the program again with the private argument
// "--crash-restart=<pid>" and lets the process die of the signal. The new copy waits until the
// crashed one has ended and only then asks whether to restart (never inside the crashed process).
// Under a debugger (TracerPid not 0) nothing is written and nothing is started.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

struct CrashHandlerOptions {
    std::wstring appName;      // "VemraVaultrine"
    std::wstring dumpDir;      // the dumps' folder (the data folder's "dump")
    std::wstring programPath;  // started again after the dump; empty: no restart
};

// Installs the handlers; call once, early, on the main thread.
void InstallCrashHandler(const CrashHandlerOptions& options);
// From now on a crash still leaves its dump but starts no copy: the program is ending for a
// reason of its own (its display went), and a restart would ask on whatever desktop comes next.
void StopCrashRestart();

// The dump file name for a local date and time: "%s-%04d%02d%02d-%02d%02d%02d.dmp".
std::wstring CrashDumpFileName(const std::wstring& appName, int year, int month, int day, int hour,
                               int minute, int second);

// The crashed process id when argument is "--crash-restart=<pid>".
std::optional<pid_t> ParseCrashRestartArgument(const std::string& argument);
// Waits until the process has ended (at most timeoutMs); true when it has.
bool WaitForProcessEnd(pid_t pid, int timeoutMs);
