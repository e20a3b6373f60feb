// The conversion workers: turn uploaded images, text and Office documents into PDF on threads of their own.
//
// Two lanes, each with its own workers, so that a quick job never waits behind a slow one: the server's own
// conversions (images and text, bounded in pixels and pages) and the office converter's (a headless office
// suite run as a child process). The child runs without any network (a network namespace of its own, plus the
// suite's own setting that blocks linked content), under an address-space limit and a time limit, without a
// shell, in a private profile and temporary folder.
//
// Each lane's queue is bounded (a full queue refuses a job at once) and every job has a time limit: the
// office converter is killed at its limit, the server's own conversions stop at theirs between pieces of
// work. Small documents queue apart from large ones, and one worker of each lane takes only small ones, so a
// few large documents (or a queue full of them) cannot keep a small one waiting longer than its own work
// takes.
#pragma once

#include <sys/types.h>

#include <cstdint>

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
inline constexpr int kJobCancelled = 6;

class Converter {
public:
    explicit Converter(Service& service);  // queues the jobs an earlier run left unfinished
    ~Converter();                          // stops the workers and kills running office converters
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Queues a stored job of a document of `sourceBytes`; `builtIn` from IsBuiltIn(type, ext). False when the
    // lane's queue is full.
    [[nodiscard]] bool Submit(const std::string& jobId, bool builtIn, std::int64_t sourceBytes);
    // Gives up a job its client no longer waits for: a queued one leaves its queue, a running office
    // converter is killed (the job then finishes with kJobCancelled and no result). Quick; the kill happens
    // on the job's worker within its next check.
    void Cancel(const std::string& jobId);
    // Forgets queued jobs (test reset).
    void Clear();
    // The office converter's path, or "" when none is installed or it cannot be run offline.
    const std::string& OfficePath() const { return office_; }
    // Whether a job type may convert a document of this (lower-case) extension.
    static bool TypeFits(int type, const std::string& ext);
    // Whether the server converts it itself (images and text it reads) rather than the office converter.
    static bool IsBuiltIn(int type, const std::string& ext);

private:
    struct Queued {
        std::string id;
        std::int64_t bytes = 0;
    };
    struct Lane {
        std::deque<Queued> queue;
        std::vector<std::thread> workers;
    };
    // A worker's loop; `smallOnly` takes only small documents.
    void Run(Lane& lane, bool smallOnly);
    bool HasWork(const Lane& lane, bool smallOnly) const;
    void Convert(const std::string& jobId);
    bool Cancelled(const std::string& jobId);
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
    std::set<std::string> running_, cancelled_;  // jobs on a worker, and those of them given up; by mutex_
};

}  // namespace vemra::webservice
