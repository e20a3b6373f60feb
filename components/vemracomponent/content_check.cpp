#include "components/vemracomponent/content_check.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>

namespace vemra_component {

namespace {

// Inflates a zlib stream piece by piece to nowhere; false when it is broken or stops before its
// end, or when it comes to more than `budget` bytes. *out: the bytes it came to.
bool InflatesInPieces(const unsigned char* in, size_t size, std::uint64_t budget, std::uint64_t* out) {
    z_stream z{};
    if (inflateInit(&z) != Z_OK) return false;
    unsigned char sink[16384];
    z.next_in = const_cast<Bytef*>(in);
    bool whole = false;
    *out = 0;
    for (size_t left = size;;) {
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

ContentCheck::ContentCheck(std::uint64_t budget) : budget_(budget), whole_(libdeflate_alloc_decompressor()) {}

ContentCheck::~ContentCheck() {
    if (whole_ != nullptr) libdeflate_free_decompressor(whole_);
}

void ContentCheck::Add(int id, const unsigned char* bytes, size_t size) {
    std::uint64_t left = inflated_ < budget_ ? budget_ - inflated_ : 0, out = 0;
    if (Inflates(bytes, size, left, &out))
        inflated_ += out;
    else
        broken_.push_back(id);
}

void ContentCheck::Finish(std::vector<int>* broken, std::uint64_t* inflated) const {
    *broken = broken_;
    *inflated = inflated_;
}

// Whole into the sink when the stream fits it (grown as needed up to kMaxSink, never past the
// budget); anything else, a stream that is larger or does not inflate whole there, piece by piece
// with zlib, whose answer stands.
bool ContentCheck::Inflates(const unsigned char* bytes, size_t size, std::uint64_t budget,
                            std::uint64_t* out) {
    const size_t cap = static_cast<size_t>(std::min<std::uint64_t>(budget, kMaxSink));
    if (whole_ != nullptr && cap > 0) {
        for (size_t room = std::min<size_t>(cap, 64 << 10);; room = std::min(cap, room * 2)) {
            if (sinkSize_ < room) {
                sink_.reset(new unsigned char[room]);
                sinkSize_ = room;
            }
            size_t used = 0, written = 0;
            libdeflate_result r =
                libdeflate_zlib_decompress_ex(whole_, bytes, size, sink_.get(), room, &used, &written);
            if (r == LIBDEFLATE_SUCCESS) {
                *out = written;
                return true;
            }
            if (r != LIBDEFLATE_INSUFFICIENT_SPACE || room >= cap) break;
        }
    }
    return InflatesInPieces(bytes, size, budget, out);
}

}  // namespace vemra_component
