// The conversion workers: turn uploaded images, text and Office documents into PDF on threads of their own.
//
// Two lanes, each with its own workers, so that a quick job never waits behind a slow one: the server's own
// conversions (images and text, bounded in pixels and pages) and the office converter's (a headless office
// suite run as a child process). The child runs without any network (a network namespace of its own, plus the
// suite's own setting that blocks linked content), under an address-space limit and a time limit, without a
// shell, in a private profile and temporary folder.
//
// Every job has a time limit (the office converter is killed at its limit, the server's own conversions stop
// at theirs between pieces of work), so what a job costs is bounded by time, whatever its size in bytes. Jobs
// belong to the client that uploaded their document (its address: the conversion token is public), and each
// lane shares its workers among clients: a client's waiting jobs are bounded on their own (a full queue
// refuses that client's next job at once, no one else's), the last free worker of a lane is kept for a client
// with nothing running there, and a free worker takes the job of the waiting client that has used the least
// conversion time lately (in the order they came within a client). So one client's jobs, however many or
// slow, keep no other client's job waiting longer than the jobs already running elsewhere.
#pragma once

#include <sys/types.h>

#include <cstdint>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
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

    // Queues a stored job of `owner`'s document; `builtIn` from IsBuiltIn(type, ext). False when the owner's
    // queue in that lane (or the lane's, for every client together) is full.
    [[nodiscard]] bool Submit(const std::string& jobId, bool builtIn, const std::string& owner);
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
        std::string owner;
    };
    struct Lane {
        std::deque<Queued> queue;
        std::vector<std::thread> workers;
        int size = 0;                          // workers, set before any starts
        int busy = 0;                          // workers converting now
        std::map<std::string, int> runningBy;  // by owner
    };
    // Conversion time an owner used lately: seconds, halved every ten minutes.
    struct Usage {
        double seconds = 0;
        std::chrono::steady_clock::time_point at;
    };
    void Run(Lane& lane);
    // The queued job a free worker of the lane takes now; queue.end() for none. Caller holds mutex_.
    std::deque<Queued>::iterator Next(Lane& lane);
    double UsageOf(const std::string& owner, std::chrono::steady_clock::time_point now) const;
    void Convert(const std::string& jobId);
    bool Cancelled(const std::string& jobId);
    int ConvertBuiltIn(const std::string& source, int type, const std::string& target);
    int ConvertWithOffice(const std::string& jobId, const std::string& source, const std::string& ext,
                          const std::string& target);

    Service& service_;
    std::string office_;
    std::string marker_;  // the environment entry of this data folder's office converters
    std::mutex mutex_;
    std::condition_variable cv_;
    Lane builtIn_, officeLane_;
    bool stop_ = false;
    std::set<pid_t> children_;  // running office converters (process groups), guarded by mutex_
    std::set<std::string> running_, cancelled_;  // jobs on a worker, and those of them given up; by mutex_
    std::map<std::string, Usage> usage_;         // by owner, guarded by mutex_
};

}  // namespace vemra::webservice
