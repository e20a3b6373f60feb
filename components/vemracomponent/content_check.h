// The check that a document's page contents decode whole, on a thread of its own while the
// writer runs. Content streams compressed with plain Flate (nearly all of them) are inflated
// there; the caller checks any other stream itself, and checks again in its own way any stream
// the thread found short or broken, so the thread decides nothing alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vemra_component {

class ContentCheck {
public:
    // `budget`: the bytes the inflated streams may come to together.
    explicit ContentCheck(std::uint64_t budget);
    // Stops and waits for the thread.
    ~ContentCheck();
    ContentCheck(const ContentCheck&) = delete;
    ContentCheck& operator=(const ContentCheck&) = delete;

    // Queues a stream's undecoded bytes under an id of the caller's; waits while too much is
    // queued. The thread is woken once a batch is queued, not for each stream: page contents are
    // mostly small, and a wake-up per stream cost the writer more than the inflating.
    void Add(int id, std::shared_ptr<const std::string> bytes);
    // Lets the thread take what is queued, however little (the caller queued its last stream).
    void Flush();
    // Waits for the queued streams. The ids of the streams that did not inflate whole (or would
    // pass the budget), in the order added, and the bytes the others came to.
    void Finish(std::vector<int>* broken, std::uint64_t* inflated);

private:
    void Run();

    static constexpr size_t kMaxQueued = 4 << 20;
    static constexpr size_t kBatch = 256 << 10;
    const std::uint64_t budget_;
    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::deque<std::pair<int, std::shared_ptr<const std::string>>> queue_;
    size_t queued_ = 0;   // bytes queued or being inflated
    size_t waiting_ = 0;  // bytes queued
    std::atomic<bool> closing_{false};
    bool flushing_ = false, busy_ = false;
    bool threadAsleep_ = false, callerAsleep_ = false;
    std::vector<int> broken_;
    std::uint64_t inflated_ = 0;
    std::thread thread_;
};

}  // namespace vemra_component
