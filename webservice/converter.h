// The conversion workers: turn uploaded images, text and Office documents into PDF on threads of their own.
//
// Two lanes, each with its own workers, so that a quick job never waits behind a slow one: the server's own
// conversions (images and text, bounded in pixels and pages) and the office converter's (a headless office
// suite run as a child process). The child runs without any network (a network namespace of its own, plus the
// suite's own setting that blocks linked content), under an address-space limit and a time limit, without a
// shell, in a private profile and temporary folder.
#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace vemra::webservice {

class Service;

// Final job values of the status reply.
inline constexpr int kJobSucceeded = 10000;
inline constexpr int kJobNoConverter = 2;
inline constexpr int kJobFailed = 3;
inline constexpr int kJobTimedOut = 4;
inline constexpr int kJobUnknown = 5;

class Converter {
public:
    explicit Converter(Service& service);  // queues the jobs an earlier run left unfinished
    ~Converter();                          // stops the workers and kills running office converters
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Queues a stored job; `builtIn` from IsBuiltIn(type, ext).
    void Submit(const std::string& jobId, bool builtIn);
    // Forgets queued jobs (test reset).
    void Clear();
    // The office converter's path, or "" when none is installed or it cannot be run offline.
    const std::string& OfficePath() const { return office_; }
    // Whether a job type may convert a document of this (lower-case) extension.
    static bool TypeFits(int type, const std::string& ext);
    // Whether the server converts it itself (images and text it reads) rather than the office converter.
    static bool IsBuiltIn(int type, const std::string& ext);

private:
    struct Lane {
        std::deque<std::string> queue;
        std::vector<std::thread> workers;
    };
    void Run(Lane& lane);
    void Convert(const std::string& jobId);
    int ConvertBuiltIn(const std::string& source, int type, const std::string& target);
    int ConvertWithOffice(const std::string& jobId, const std::string& source, const std::string& ext,
                          const std::string& target);

    Service& service_;
    std::string office_;
    std::mutex mutex_;
    std::condition_variable cv_;
    Lane builtIn_, officeLane_;
    bool stop_ = false;
    std::set<pid_t> children_;  // running office converters (process groups), guarded by mutex_
};

}  // namespace vemra::webservice
