#include "app/log.h"

#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <vector>

#include "platform/debug.h"

namespace {

constexpr size_t kMaxLogBytes = 10240;

std::mutex g_sinkLock;
LogSink g_sink;

}  // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_sink = std::move(sink);
}

void WriteLog(int level, const char* tag, const char* file, int line, const char* function, std::string text) {
    if (text.size() >= kMaxLogBytes) {
        // Cut at the buffer's end without splitting a UTF-8 sequence.
        size_t cut = kMaxLogBytes - 1;
        while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
        text.resize(cut);
    }
    LogRecord record{level, tag, std::move(text), file, line, function};
    {
        std::lock_guard<std::mutex> guard(g_sinkLock);
        if (g_sink && g_sink(record)) return;
    }
    std::string out = record.text + " " + function + " " + file + ":" + std::to_string(line) + "\n";
    platform::OutputDebugStringA(out);
}

void WriteLogF(int level, const char* tag, const char* file, int line, const char* function, const char* format, ...) {
    std::vector<char> buf(kMaxLogBytes);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    WriteLog(level, tag, file, line, function, buf.data());
}
