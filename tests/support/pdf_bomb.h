// The pieces of damaged PDF documents that the component's hostile-input test and the protection
// benchmark's hostile inputs both build: a stream object, and a deflated stream that inflates far
// beyond its size. Header-only; the includer links zlib.
#pragma once

#include <zlib.h>

#include <string>

namespace testing_support {

// A stream object's text: `dictionary` (without its brackets) with the stream's length, then `data`.
inline std::string StreamObject(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// `head` followed by `megabytes` MiB of spaces, deflated without holding them.
inline std::string DeflateBomb(const std::string& head, int megabytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out, chunk(1 << 20, ' ');
    std::string buffer(1 << 16, '\0');
    auto feed = [&](const std::string& in, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
        z.avail_in = static_cast<uInt>(in.size());
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head, Z_NO_FLUSH);
    for (int i = 0; i < megabytes; ++i) feed(chunk, Z_NO_FLUSH);
    feed("", Z_FINISH);
    deflateEnd(&z);
    return out;
}

}  // namespace testing_support
