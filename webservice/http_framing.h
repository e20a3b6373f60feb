// How a request's body is framed, read one way for the connection gate (from the raw head) and for the
// request handlers (from the parsed header fields), so that both agree on where a body ends.
//
// Only unambiguous framings pass: at most one Content-Length of plain digits, or one Transfer-Encoding that
// is exactly "chunked", never both. Anything else (two lengths, a length beside a coding, another coding, a
// length the parser would read differently, a head line the parser would skip or fold) is refused with 400,
// because a reader that guessed could stream a body the gate judged small.
#pragma once

#include <cstdint>
#include <string_view>
#include <utility>
#include <vector>

namespace vemra::webservice {

struct RequestFraming {
    enum class Kind { kNone, kLength, kChunked, kBad };
    Kind kind = Kind::kNone;
    std::int64_t length = 0;  // kLength
    bool expectContinue = false;
};

// From header fields as (name, value) pairs; names in any case, values as the parser keeps them.
RequestFraming FramingOfFields(const std::vector<std::pair<std::string_view, std::string_view>>& fields);

// From a whole request head (request line, header lines, the empty line), as it came from the socket. Every
// line must end in CRLF, and every header line must be "name: value" with a name free of white space.
RequestFraming FramingOfHead(std::string_view head);

}  // namespace vemra::webservice
