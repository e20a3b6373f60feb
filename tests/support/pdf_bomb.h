// The pieces of damaged PDF documents that the component's hostile-input test and the protection
// benchmark's hostile inputs both build: a stream object, and a deflated stream that inflates far
// beyond its size; and the page the preview test and benchmark stop at the time limit. Header-only;
// the includer links zlib.
#pragma once

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/make_pdf.h"

namespace testing_support {

// A stream object's text: `dictionary` (without its brackets) with the stream's length, then `data`.
inline std::string StreamObject(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
           "\nendstream";
}

// `head` followed by `bytes` copies of `fill`, deflated without holding them (a megabyte at a time).
inline std::string DeflateFilled(const std::string& head, char fill, long long bytes) {
    z_stream z{};
    deflateInit(&z, 9);
    std::string out, chunk(1 << 20, fill);
    std::string buffer(1 << 16, '\0');
    auto feed = [&](const char* in, size_t size, int flush) {
        z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in));
        z.avail_in = static_cast<uInt>(size);
        do {
            z.next_out = reinterpret_cast<Bytef*>(buffer.data());
            z.avail_out = static_cast<uInt>(buffer.size());
            deflate(&z, flush);
            out.append(buffer.data(), buffer.size() - z.avail_out);
        } while (z.avail_out == 0);
    };
    feed(head.data(), head.size(), Z_NO_FLUSH);
    for (long long left = bytes; left > 0; left -= static_cast<long long>(chunk.size()))
        feed(chunk.data(), std::min(chunk.size(), static_cast<size_t>(left)), Z_NO_FLUSH);
    feed(nullptr, 0, Z_FINISH);
    deflateEnd(&z);
    return out;
}

// `head` followed by `megabytes` MiB of spaces, deflated without holding them.
inline std::string DeflateBomb(const std::string& head, int megabytes) {
    return DeflateFilled(head, ' ', static_cast<long long>(megabytes) << 20);
}

// One page that draws one small form (a word of text) `times` times: its content stream repeats
// "q /X0 Do Q" and is deflated, so a million of them make a file of some tens of kilobytes whose
// page keeps a renderer busy for minutes.
inline std::string RepeatedFormPdf(int times) {
    std::string content;
    content.reserve(static_cast<size_t>(times) * 11);
    for (int i = 0; i < times; ++i) content += "q /X0 Do Q\n";
    return PdfOfObjects({
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /X0 6 0 R >> >> "
        "/Contents 5 0 R >>",
        StreamObject("/Filter /FlateDecode", DeflateBomb(content, 0)),
        StreamObject(
            "/Type /XObject /Subtype /Form /BBox [0 0 100 100] /Resources << /Font << /F1 3 0 R >> >>",
            "BT /F1 12 Tf 10 10 Td (Hello) Tj ET"),
    });
}

}  // namespace testing_support
