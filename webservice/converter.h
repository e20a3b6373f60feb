// The conversion worker: turns uploaded images, text and Office documents into PDF, one job at a time,
// on a thread of its own. Office documents go through a headless office converter when one is installed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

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
    explicit Converter(Service& service);
    ~Converter();  // stops the worker and kills a running office converter
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    void Submit(const std::string& jobId);
    // Forgets queued jobs (test reset).
    void Clear();
    // The office converter's path, or "" when none is installed.
    const std::string& OfficePath() const { return office_; }
    // Whether a job type may convert a document of this (lower-case) extension.
    static bool TypeFits(int type, const std::string& ext);

private:
    void Run();
    void Convert(const std::string& jobId);
    int ConvertWithOffice(const std::string& jobId, const std::string& source, const std::string& ext,
                          const std::string& target);

    Service& service_;
    std::string office_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<std::string> queue_;
    bool stop_ = false;
    std::atomic<int> childPid_{0};
    std::thread worker_;
};

}  // namespace vemra::webservice
