// The log manager component ("log4z") over spdlog. Each logger writes every line to
// "<folder>/<name>.log" when a folder is set, in the program's shape (the text, then the function,
// the file and the line), and warnings and errors to standard error, as the text alone (without
// a folder, every line goes there). A line loses its credentials first (platform/redact.h),
// whoever pushed it.
#include <spdlog/sinks/basic_file_sink.h>
#include <spdlog/sinks/stdout_sinks.h>
#include <spdlog/spdlog.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/redact.h"
#include "toolkit/ui/interfaces.h"

namespace SOUI {
namespace {

// Loggers are addressed by their index in loggers_; entries are only appended, never removed, so
// an id stays valid for the object's life.
class LogMgrSpd : public TObjRefImpl<ILogMgr> {
public:
    ~LogMgrSpd() override { Stop(); }

    int CreateLogger(const char* name) override {
        std::lock_guard<std::mutex> g(lock_);
        // At most 16 loggers; a null name or a 17th call gives -1. The entry is only a name until
        // Start builds its spdlog loggers.
        if (!name || loggers_.size() >= 16) return -1;
        loggers_.push_back(Entry{name, "", nullptr});
        return static_cast<int>(loggers_.size() - 1);
    }
    // The folder is read only by Start, and Start skips entries it has already built, so a path
    // set after that has no effect.
    BOOL SetLoggerPath(int id, const char* folder) override {
        std::lock_guard<std::mutex> g(lock_);
        if (id < 0 || id >= static_cast<int>(loggers_.size()) || !folder) return FALSE;
        loggers_[id].folder = folder;
        return TRUE;
    }
    BOOL Start() override {
        std::lock_guard<std::mutex> g(lock_);
        try {
            for (auto& e : loggers_) {
                // A built entry (terminal set) is skipped, so a second Start only builds loggers
                // created since the first.
                if (e.terminal) continue;
                auto terminal = std::make_shared<spdlog::sinks::stderr_sink_mt>();
                // The sink's level decides what reaches standard error: everything without a
                // folder, warnings and errors with one. The logger itself lets every level
                // through.
                terminal->set_level(e.folder.empty() ? spdlog::level::trace : spdlog::level::warn);
                e.terminal = std::make_shared<spdlog::logger>(e.name, terminal);
                e.terminal->set_pattern("%n: %l: %v");
                e.terminal->set_level(spdlog::level::trace);
                if (!e.folder.empty()) {
                    e.logger = std::make_shared<spdlog::logger>(
                        e.name, std::make_shared<spdlog::sinks::basic_file_sink_mt>(e.folder + "/" + e.name +
                                                                                    ".log"));
                    e.logger->set_pattern("%Y-%m-%d %H:%M:%S.%e %l [%n] %v");
                    e.logger->set_level(spdlog::level::trace);
                    // Warnings and errors reach the file at once; lower levels wait in spdlog's
                    // buffer until a later flush or Stop.
                    e.logger->flush_on(spdlog::level::warn);
                }
            }
        } catch (const std::exception&) {
            // A failure (such as a file that cannot be opened) leaves started_ unchanged; entries
            // built before the failing one stay built.
            return FALSE;
        }
        started_ = true;
        return TRUE;
    }
    // Only flushes and clears started_; the loggers stay, so a later Start resumes them.
    void Stop() override {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& e : loggers_) {
            if (e.logger) e.logger->flush();
            if (e.terminal) e.terminal->flush();
        }
        started_ = false;
    }
    BOOL PrePushLog(int id, int level) override {
        std::lock_guard<std::mutex> g(lock_);
        // Levels below 1 are refused here, though PushLog would map them to debug.
        return started_ && id >= 0 && id < static_cast<int>(loggers_.size()) && loggers_[id].terminal &&
               level >= 1;
    }
    BOOL PushLog(int id, int level, const char* filter, const char* log, const char* file, int line,
                 const char* func, const void*) override {
        std::shared_ptr<spdlog::logger> logger, terminal;
        {
            // The pointers are copied under the lock and written outside it, so a slow sink never
            // holds lock_.
            std::lock_guard<std::mutex> g(lock_);
            if (!started_ || id < 0 || id >= static_cast<int>(loggers_.size())) return FALSE;
            logger = loggers_[id].logger;
            terminal = loggers_[id].terminal;
        }
        if (!terminal) return FALSE;
        // Levels map as 1 or less to debug, 2 to info, 3 to warn and anything above to err; e.g. 5
        // becomes err and reaches standard error even when a folder is set.
        const auto lvl = level <= 1   ? spdlog::level::debug
                         : level == 2 ? spdlog::level::info
                         : level == 3 ? spdlog::level::warn
                                      : spdlog::level::err;
        try {
            // Redacted once, so the file and standard error get the same text.
            const std::string text = platform::RedactSecrets(log ? log : "");
            if (logger)
                logger->log(lvl, "{} {} {} {}:{}", filter ? filter : "", text, func ? func : "",
                            file ? file : "", line);
            terminal->log(lvl, "{}", text);
        } catch (const std::exception&) {
            return FALSE;
        }
        return TRUE;
    }

private:
    struct Entry {
        std::string name;
        std::string folder;
        std::shared_ptr<spdlog::logger> logger;    // the file, every line
        std::shared_ptr<spdlog::logger> terminal;  // standard error
    };
    std::mutex lock_;
    std::vector<Entry> loggers_;
    bool started_ = false;
};

}  // namespace
}  // namespace SOUI

// FALSE only for a null out; otherwise the new manager is handed to the caller.
extern "C" __attribute__((visibility("default"))) BOOL SCreateInstance(SOUI::IObjRef** out) {
    if (!out) return FALSE;
    *out = new SOUI::LogMgrSpd();
    return TRUE;
}
