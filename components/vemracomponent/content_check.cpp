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
    changed_.wait(guard, [&] { return queued_ < kMaxQueued; });
    queued_ += bytes->size();
    queue_.emplace_back(id, std::move(bytes));
    changed_.notify_all();
}

void ContentCheck::Finish(std::vector<int>* broken, std::uint64_t* inflated) {
    std::unique_lock<std::mutex> guard(lock_);
    changed_.wait(guard, [&] { return queue_.empty() && !busy_; });
    *broken = broken_;
    *inflated = inflated_;
}

void ContentCheck::Run() {
    std::unique_lock<std::mutex> guard(lock_);
    for (;;) {
        changed_.wait(guard, [&] { return closing_ || !queue_.empty(); });
        if (closing_) return;
        auto [id, bytes] = std::move(queue_.front());
        queue_.pop_front();
        busy_ = true;
        std::uint64_t left = inflated_ < budget_ ? budget_ - inflated_ : 0, out = 0;
        guard.unlock();
        bool whole = Inflates(*bytes, left, &out);
        size_t size = bytes->size();
        bytes.reset();
        guard.lock();
        queued_ -= size;
        if (whole)
            inflated_ += out;
        else
            broken_.push_back(id);
        busy_ = false;
        changed_.notify_all();
    }
}

}  // namespace vemra_component
