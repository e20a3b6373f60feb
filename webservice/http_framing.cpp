/*
 * Works out how a request's body is framed, either from a raw request head or from header fields
 * that are already parsed. FramingOfHead splits the head into CRLF lines, skips the request line,
 * checks that each header name uses only token characters, and passes the (name, value) pairs to
 * FramingOfFields. FramingOfFields accepts only a single plain-digit Content-Length or a single
 * "chunked" Transfer-Encoding, and notes any 100-continue expectation.
 */
#include "http_framing.h"

#include <cctype>
#include <string>

namespace vemra::webservice {

namespace {

// Case-insensitive ASCII comparison; the unsigned char cast keeps tolower defined for bytes above
// 127.
bool SameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

std::string_view Trim(std::string_view v) {
    while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
    while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
    return v;
}

bool IsTokenChar(unsigned char c) {
    return std::isalnum(c) ||
           std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

}  // namespace

RequestFraming FramingOfFields(const std::vector<std::pair<std::string_view, std::string_view>>& fields) {
    RequestFraming f;
    RequestFraming bad;
    bad.kind = RequestFraming::Kind::kBad;
    // Fields are counted rather than returned on the first match, so duplicates and mixtures can
    // be refused after the loop.
    int lengths = 0, codings = 0;
    for (const auto& [name, raw] : fields) {
        std::string_view value = Trim(raw);
        if (SameName(name, "Content-Length")) {
            ++lengths;
            // Plain digits only: a sign, a space inside, an escape or a second value would be read otherwise
            // elsewhere. Eighteen digits stay below the largest int64.
            if (value.empty() || value.size() > 18) return bad;
            std::int64_t n = 0;
            for (char c : value) {
                if (c < '0' || c > '9') return bad;
                n = n * 10 + (c - '0');
            }
            f.length = n;
        } else if (SameName(name, "Transfer-Encoding")) {
            ++codings;
            if (!SameName(value, "chunked")) return bad;
        } else if (SameName(name, "Expect")) {
            std::string lower(value);
            for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            // This is a substring match, so "100-continue" counts anywhere in the value, including
            // inside a list.
            if (lower.find("100-continue") != std::string::npos) f.expectContinue = true;
        }
    }
    // For example, "Content-Length: 5" beside "Transfer-Encoding: chunked" gives lengths 1 and
    // codings 1, which is bad.
    if (lengths > 1 || codings > 1 || (lengths && codings)) return bad;
    if (codings)
        f.kind = RequestFraming::Kind::kChunked;
    else if (lengths)
        f.kind = RequestFraming::Kind::kLength;
    // A zero length is treated the same as having no body field at all.
    if (f.kind == RequestFraming::Kind::kLength && f.length == 0) f.kind = RequestFraming::Kind::kNone;
    return f;
}

RequestFraming FramingOfHead(std::string_view head) {
    RequestFraming bad;
    bad.kind = RequestFraming::Kind::kBad;
    std::vector<std::pair<std::string_view, std::string_view>> fields;
    bool requestLine = true;
    while (!head.empty()) {
        std::size_t nl = head.find('\n');
        // A bare LF is refused. Checking nl == 0 first keeps head[nl - 1] in range.
        if (nl == std::string_view::npos || nl == 0 || head[nl - 1] != '\r') return bad;
        std::string_view line = head.substr(0, nl - 1);
        head.remove_prefix(nl + 1);
        // Bytes after the empty line are never looked at.
        if (line.empty()) break;  // the head's end
        if (requestLine) {
            requestLine = false;
            continue;
        }
        std::size_t colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return bad;
        std::string_view name = line.substr(0, colon);
        for (char c : name)
            if (!IsTokenChar(static_cast<unsigned char>(c)))
                return bad;  // also a folded line's leading space
        // The value keeps its leading space; FramingOfFields trims it.
        fields.emplace_back(name, line.substr(colon + 1));
    }
    return FramingOfFields(fields);
}

}  // namespace vemra::webservice
