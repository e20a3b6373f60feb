#include "components/vemracomponent/content_check.h"

#include <zlib.h>

namespace vemra_component {

namespace {

// Inflates a zlib stream to nowhere; false when it is broken or stops before its end, or when
// it comes to more than `budget` bytes. *out: the bytes it came to.
bool Inflates(const std::string& in, std::uint64_t budget, std::uint64_t* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    unsigned char sink[16384];
    z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
    bool whole = false;
    *out = 0;
    for (size_t left = in.size();;) {
        if (z.avail_in == 0 && left > 0) {
            z.avail_in = static_cast<uInt>(std::min<size_t>(left, 1u << 30));
            left -= z.avail_in;
        }
        z.next_out = sink;
        z.avail_out = sizeof sink;
        int r = inflate(&z, Z_NO_FLUSH);
        *out += sizeof sink - z.avail_out;
        if (*out > budget) break;
        if (r == Z_STREAM_END) {
            whole = true;
            break;
        }
        if (r != Z_OK || (z.avail_in == 0 && left == 0 && z.avail_out != 0)) break;
    }
    inflateEnd(&z);
    return whole;
}

}  // namespace

ContentCheck::ContentCheck(std::uint64_t budget) : budget_(budget), thread_([this] { Run(); }) {}

ContentCheck::~ContentCheck() {
    {
        std::lock_guard<std::mutex> guard(lock_);
        closing_ = true;
        queue_.clear();
        changed_.notify_all();
    }
    thread_.join();
}

void ContentCheck::Add(int id, std::shared_ptr<const std::string> bytes) {
    std::unique_lock<std::mutex> guard(lock_);
    if (queued_ >= kMaxQueued) {
        callerAsleep_ = true;
        changed_.wait(guard, [&] { return queued_ < kMaxQueued; });
        callerAsleep_ = false;
    }
    queued_ += bytes->size();
    waiting_ += bytes->size();
    queue_.emplace_back(id, std::move(bytes));
    if (threadAsleep_ && (waiting_ >= kBatch || flushing_)) changed_.notify_all();
}

void ContentCheck::Flush() {
    std::lock_guard<std::mutex> guard(lock_);
    flushing_ = true;
    if (threadAsleep_ && waiting_ > 0) changed_.notify_all();
}

void ContentCheck::Finish(std::vector<int>* broken, std::uint64_t* inflated) {
    std::unique_lock<std::mutex> guard(lock_);
    flushing_ = true;
    if (threadAsleep_ && waiting_ > 0) changed_.notify_all();
    callerAsleep_ = true;
    changed_.wait(guard, [&] { return queue_.empty() && !busy_; });
    callerAsleep_ = false;
    *broken = broken_;
    *inflated = inflated_;
}

void ContentCheck::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        threadAsleep_ = true;
        changed_.wait(guard, [&] { return closing_ || (waiting_ > 0 && (waiting_ >= kBatch || flushing_)); });
        threadAsleep_ = false;
        if (closing_) return;
        // The whole batch at once, in the order queued.
        std::deque<std::pair<int, std::shared_ptr<const std::string>>> batch;
        batch.swap(queue_);
        waiting_ = 0;
        busy_ = true;
        const std::uint64_t left = inflated_ < budget_ ? budget_ - inflated_ : 0;
        guard.unlock();
        std::vector<int> broken;
        std::uint64_t inflated = 0;
        size_t size = 0;
        for (auto& [id, bytes] : batch) {
            if (closing_) break;
            std::uint64_t out = 0;
            if (Inflates(*bytes, left > inflated ? left - inflated : 0, &out))
                inflated += out;
            else
                broken.push_back(id);
            size += bytes->size();
            bytes.reset();
        }
        batch.clear();
        guard.lock();
        queued_ -= size;
        inflated_ += inflated;
        broken_.insert(broken_.end(), broken.begin(), broken.end());
        busy_ = false;
        if (callerAsleep_) changed_.notify_all();
    }
}

}  // namespace vemra_component
