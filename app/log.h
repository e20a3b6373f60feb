// The program's log. A line carries the message, the qualified function name, the source file
// and the line number. When a log manager is installed (start-up installs the toolkit's when
// logging is switched on) and accepts the level, the line goes there; otherwise it goes to the
// debug output as "%s %s %s:%d\n". Messages are cut at 10240 bytes. Thread-safe.
#pragma once

#include <functional>
#include <string>

enum LogLevel { kLogInfo = 2, kLogWarning = 3, kLogError = 4 };

struct LogRecord {
    int level;
    const char* tag;       // "VemraVaultrine" for start-up lines, "soui" elsewhere
    std::string text;      // UTF-8
    const char* file;
    int line;
    const char* function;
};

// Returns true when it took the line; false sends it to the debug output instead.
using LogSink = std::function<bool(const LogRecord&)>;
void SetLogSink(LogSink sink);

void WriteLog(int level, const char* tag, const char* file, int line, const char* function, std::string text);
// printf-style (narrow format; %s takes UTF-8 char*).
void WriteLogF(int level, const char* tag, const char* file, int line, const char* function, const char* format, ...)
    __attribute__((format(printf, 6, 7)));

#define VLOG_TAGGED(level, tag, ...) WriteLogF(level, tag, __FILE__, __LINE__, __PRETTY_FUNCTION__, __VA_ARGS__)
#define VLOG_INFO(...) VLOG_TAGGED(kLogInfo, "soui", __VA_ARGS__)
#define VLOG_WARN(...) VLOG_TAGGED(kLogWarning, "soui", __VA_ARGS__)
#define VLOG_ERROR(...) VLOG_TAGGED(kLogError, "soui", __VA_ARGS__)
