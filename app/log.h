// The program's log. A line carries the message, the qualified function name, the source file
// and the line number. When a log manager is installed (start-up installs the toolkit's when
// logging is switched on) and accepts the level, the line goes there. Otherwise it goes whole to
// the log file when one is set (a time, the level, "%s %s %s:%d"), and warnings and errors also to
// the debug output, as "VemraVaultrine: warning: <text>" without the source place; without a log
// file every line goes to the debug output in that short form. Messages are cut at 10240 bytes.
// Every line loses its credentials first (platform/redact.h), whoever wrote it. Thread-safe.
#pragma once

#include <functional>
#include <string>

enum LogLevel { kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

struct LogRecord {
    int level;
    const char* tag;   // "VemraVaultrine" for start-up lines, "soui" elsewhere
    std::string text;  // UTF-8
    const char* file;
    int line;
    const char* function;
};

// Returns true when it took the line; false sends it to the debug output instead.
using LogSink = std::function<bool(const LogRecord&)>;
void SetLogSink(LogSink sink);
// The file that takes every line (appended; its folder is made). Only the user may read them: the
// folder is made (or set) 0700 and the file 0600. Empty closes it. False when it cannot be opened
// (a symbolic link is not followed): lines then go to the debug output.
bool SetLogFile(const std::string& path);

void WriteLog(int level, const char* tag, const char* file, int line, const char* function, std::string text);
// printf-style (narrow format; %s takes UTF-8 char*).
void WriteLogF(int level, const char* tag, const char* file, int line, const char* function,
               const char* format, ...) __attribute__((format(printf, 6, 7)));

#define VLOG_TAGGED(level, tag, ...) \
    WriteLogF(level, tag, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define VLOG_INFO(...) VLOG_TAGGED(kLogInfo, "soui", __VA_ARGS__)
#define VLOG_WARN(...) VLOG_TAGGED(kLogWarning, "soui", __VA_ARGS__)
#define VLOG_ERROR(...) VLOG_TAGGED(kLogError, "soui", __VA_ARGS__)
