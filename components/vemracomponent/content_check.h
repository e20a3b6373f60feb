// The check that a document's page contents decode whole. Content streams compressed with plain
// Flate (nearly all of them) are inflated here as they are added, whole-buffer where they fit;
// the caller checks any other stream itself, and checks again in its own way any stream found
// short or broken here, so this check decides nothing alone.
//
// It runs on the caller's thread: a second thread, even one that has ended, leaves the process's
// allocator taking a lock on every call from then on, which cost the writer more than the
// inflating saved it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct libdeflate_decompressor;

namespace vemra_component {

class ContentCheck {
public:
    // `budget`: the bytes the inflated streams may come to together.
    explicit ContentCheck(std::uint64_t budget);
    ~ContentCheck();
    ContentCheck(const ContentCheck&) = delete;
    ContentCheck& operator=(const ContentCheck&) = delete;

    // Inflates a stream's undecoded bytes, known by an id of the caller's.
    void Add(int id, const unsigned char* bytes, size_t size);
    // The ids of the streams that did not inflate whole (or would pass the budget), in the order
    // added, and the bytes the others came to.
    void Finish(std::vector<int>* broken, std::uint64_t* inflated) const;

private:
    bool Inflates(const unsigned char* bytes, size_t size, std::uint64_t budget, std::uint64_t* out);

    static constexpr size_t kMaxSink = 4 << 20;  // larger streams are inflated piece by piece
    const std::uint64_t budget_;
    std::uint64_t inflated_ = 0;
    std::vector<int> broken_;
    // Not cleared when made: only what streams inflate to is ever touched.
    std::unique_ptr<unsigned char[]> sink_;
    size_t sinkSize_ = 0;
    libdeflate_decompressor* whole_ = nullptr;
};

}  // namespace vemra_component
