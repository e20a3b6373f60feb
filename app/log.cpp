#include "app/log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <vector>

#include "platform/debug.h"
#include "platform/private_folder.h"
#include "platform/redact.h"

namespace {

constexpr size_t kMaxLogBytes = 10240;

std::mutex g_sinkLock;
LogSink g_sink;
std::mutex g_fileLock;
FILE* g_file = nullptr;

const char* LevelName(int level) {
    return level >= kLogError ? "error" : level == kLogWarning ? "warning" : "info";
}

// The log file for appending, readable by the user alone: its folder through the private-folder
// opener and the file 0600, also when an earlier run (or an older version) made them readable by
// others. Null when it cannot be opened.
FILE* OpenPrivateLog(const std::filesystem::path& path) {
    const std::filesystem::path folder = path.parent_path();
    if (!platform::OpenUserFolder(folder.string())) return nullptr;
    const int fd = platform::OpenPrivateFile(path.string(), O_WRONLY | O_CREAT | O_APPEND);
    if (fd < 0) return nullptr;
    FILE* file = fchmod(fd, S_IRUSR | S_IWUSR) == 0 ? fdopen(fd, "a") : nullptr;
    if (file == nullptr) close(fd);
    return file;
}

}  // namespace

void SetLogSink(LogSink sink) {
    std::lock_guard<std::mutex> guard(g_sinkLock);
    g_sink = std::move(sink);
}

bool SetLogFile(const std::string& path) {
    std::lock_guard<std::mutex> guard(g_fileLock);
    if (g_file) std::fclose(g_file);
    g_file = nullptr;
    if (path.empty()) return true;
    g_file = OpenPrivateLog(path);
    return g_file != nullptr;
}

void WriteLog(int level, const char* tag, const char* file, int line, const char* function,
              std::string text) {
    // Whoever wrote the line, no credential it holds reaches the file, the terminal or the log
    // manager.
    text = platform::RedactSecrets(text);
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
    bool filed = false;
    {
        std::lock_guard<std::mutex> guard(g_fileLock);
        if (g_file) {
            char stamp[32] = "";
            const std::time_t now = std::time(nullptr);
            std::tm local{};
            localtime_r(&now, &local);
            std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
            std::fprintf(g_file, "%s %s %s %s %s:%d\n", stamp, LevelName(level), record.text.c_str(),
                         function, file, line);
            std::fflush(g_file);
            filed = true;
        }
    }
    // The terminal gets what a user may need to see, without the program's source places.
    if (filed && level < kLogWarning) return;
    platform::OutputDebugStringA(std::string("VemraVaultrine: ") + LevelName(level) + ": " + record.text +
                                 "\n");
}

void WriteLogF(int level, const char* tag, const char* file, int line, const char* function,
               const char* format, ...) {
    std::vector<char> buf(kMaxLogBytes);
    va_list args;
    va_start(args, format);
    std::vsnprintf(buf.data(), buf.size(), format, args);
    va_end(args);
    WriteLog(level, tag, file, line, function, buf.data());
}
