/*
 * Decodes form queries, checks and normalises text values sent from outside, reads the clock,
 * masks personal fields and turns JSON into text and back. Each function works only on its
 * arguments and locals, apart from the clock and local time zone reads. DecodeQuery builds on
 * PercentDecode, and the hex and digit checks share HexValue and IsDigits. ParseJson runs
 * IsValidUtf8 over every string and key once the parser has accepted the text.
 */
#include "text_util.h"

#include <json/json.h>

#include <charconv>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sstream>
#include <vector>

namespace vemra::webservice {

namespace {
// Value of one hex digit in either case, or -1 for any other character, which callers treat as the
// not-hex signal.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}
}  // namespace

// Works byte by byte: a '%' with two hex digits after it becomes one byte, so "%2Fx" gives "/x". A
// '%' without two hex digits, such as "%G1" or a trailing "%4", is copied unchanged. Decoded bytes
// are not checked as UTF-8.
std::string PercentDecode(std::string_view text, bool plusIsBlank) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+' && plusIsBlank) {
            out.push_back(' ');
        } else if (c == '%' && i + 2 < text.size() + 0 && HexValue(text[i + 1]) >= 0 &&
                   HexValue(text[i + 2]) >= 0) {
            out.push_back(static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2])));
            // Skips the two digits just consumed so they are not copied again.
            i += 2;
        } else {
            out.push_back(c);
        }
    }
    return out;
}

QueryMap DecodeQuery(std::string_view query) {
    QueryMap out;
    // Empty pairs, as in "a=1&&b=2" or after a trailing '&', are skipped. A pair without '=' such
    // as "flag" maps to an empty value. Name and value are decoded only after splitting, so an
    // encoded %3D or %26 never splits them.
    while (!query.empty()) {
        std::size_t amp = query.find('&');
        std::string_view pair = query.substr(0, amp);
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
        if (pair.empty()) continue;
        std::size_t eq = pair.find('=');
        std::string name = PercentDecode(pair.substr(0, eq), true);
        std::string value =
            eq == std::string_view::npos ? std::string() : PercentDecode(pair.substr(eq + 1), true);
        out.emplace(std::move(name), std::move(value));  // emplace keeps the first value
    }
    return out;
}

// Takes the length and payload bits from each lead byte, then requires continuation bytes of the
// form 10xxxxxx. C3 A9 gives 0x03<<6 | 0x29 = 0xE9, which is at least the two-byte minimum 0x80,
// so it passes. C0 80 gives 0, which is below 0x80, so it is rejected as overlong.
bool IsValidUtf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        if (c < 0x80) {
            ++i;
            continue;
        }
        int extra;
        char32_t cp, min;
        if ((c & 0xE0) == 0xC0) {
            extra = 1, cp = c & 0x1F, min = 0x80;
        } else if ((c & 0xF0) == 0xE0) {
            extra = 2, cp = c & 0x0F, min = 0x800;
        } else if ((c & 0xF8) == 0xF0) {
            extra = 3, cp = c & 0x07, min = 0x10000;
        } else {
            // Stray continuation bytes and lead bytes F8 and above end up here.
            return false;
        }
        // Rejects a sequence whose last byte would fall past the end of the text.
        if (i + static_cast<std::size_t>(extra) >= s.size()) return false;
        for (int k = 1; k <= extra; ++k) {
            unsigned char d = static_cast<unsigned char>(s[i + static_cast<std::size_t>(k)]);
            if ((d & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (d & 0x3F);
        }
        if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        i += static_cast<std::size_t>(extra) + 1;
    }
    return true;
}

// Steps back from maxBytes over continuation bytes so the cut lands on a lead byte. For "aé" (61
// C3 A9) with maxBytes 2, s[2] is A9, so cut becomes 1 and "a" is returned.
std::string Utf8Prefix(std::string_view s, std::size_t maxBytes) {
    if (s.size() <= maxBytes) return std::string(s);
    std::size_t cut = maxBytes;
    while (cut > 0 && (static_cast<unsigned char>(s[cut]) & 0xC0) == 0x80) --cut;
    return std::string(s.substr(0, cut));
}

bool IsHex(std::string_view s, std::size_t length) {
    if (s.size() != length) return false;
    for (char c : s)
        if (HexValue(c) < 0) return false;
    return true;
}

// An empty string passes; only ASCII letters and digits count, whatever the locale.
bool IsAlnum(std::string_view s) {
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

bool IsDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string ToLower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// from_chars takes a leading '-' but no '+' or blanks. The end-pointer check rejects trailing text
// such as "12a", and an out-of-range value sets an error code, so both give nullopt.
std::optional<std::int64_t> ParseInt64(std::string_view s) {
    std::int64_t v = 0;
    if (s.empty()) return std::nullopt;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Exactly eleven ASCII digits; '+', spaces or dashes fail.
bool IsPhoneNumber(std::string_view s) { return s.size() == 11 && IsDigits(s); }

// A shape check only: no control bytes, blanks or DEL, exactly one '@' and not at the start, and a
// domain holding a dot that is neither its first nor its last character.
bool IsEmailAddress(std::string_view s) {
    if (s.empty() || s.size() > 254) return false;
    for (unsigned char c : s)
        if (c <= 0x20 || c == 0x7F) return false;
    std::size_t at = s.find('@');
    if (at == std::string_view::npos || at == 0 || s.find('@', at + 1) != std::string_view::npos)
        return false;
    std::string_view domain = s.substr(at + 1);
    std::size_t dot = domain.find('.');
    return !domain.empty() && dot != std::string_view::npos && dot > 0 && domain.back() != '.';
}

// Reads six runs of one to four digits, joined by '-', '-', ' ', ':', ':', with nothing after
// them. Single-digit fields, such as a month of 7, come back padded as 07. A fifth digit ends its
// run and then fails the separator or end-of-text check.
std::optional<std::string> NormaliseDateTime(std::string_view s) {
    int v[6];
    std::size_t pos = 0;
    const char seps[] = {'-', '-', ' ', ':', ':', '\0'};
    for (int i = 0; i < 6; ++i) {
        std::size_t start = pos;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9' && pos - start < 4) ++pos;
        if (pos == start) return std::nullopt;
        std::from_chars(s.data() + start, s.data() + pos, v[i]);
        if (i < 5) {
            if (pos >= s.size() || s[pos] != seps[i]) return std::nullopt;
            ++pos;
        }
    }
    if (pos != s.size()) return std::nullopt;
    // February allows 29 here; the leap-year test below then rejects the 29th in other years.
    static const int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (v[0] < 1970 || v[0] > 9999 || v[1] < 1 || v[1] > 12 || v[2] < 1 || v[2] > kDays[v[1] - 1])
        return std::nullopt;
    // Gregorian rule: a year divisible by 100 is leap only if divisible by 400, so 1900 is not and
    // 2000 is.
    bool leap = (v[0] % 4 == 0 && v[0] % 100 != 0) || v[0] % 400 == 0;
    if (v[1] == 2 && v[2] == 29 && !leap) return std::nullopt;
    if (v[3] > 23 || v[4] > 59 || v[5] > 59) return std::nullopt;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d %02d:%02d:%02d", v[0], v[1], v[2], v[3], v[4], v[5]);
    return std::string(buf);
}

std::int64_t NowSeconds() {
    // Wall-clock time since the Unix epoch; system_clock can jump when the host clock is set.
    return std::chrono::duration_cast<std::chrono::seconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::int64_t NowMillis() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

// Formats in the process's local time zone through localtime_r; the 19-character result fits the
// 32-byte buffer.
std::string LocalDateTime(std::int64_t epochSeconds) {
    std::time_t t = static_cast<std::time_t>(epochSeconds);
    std::tm tm{};
    localtime_r(&t, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y-%m-%d %H:%M:%S", &tm);
    return buf;
}

// Keeps the first three and the last four characters, so "12345678901" becomes "123****8901".
// Anything shorter than 8 becomes all stars, so the kept ends never overlap.
std::string MaskPhone(std::string_view tel) {
    if (tel.empty()) return "";
    if (tel.size() < 8) return std::string(tel.size(), '*');
    return std::string(tel.substr(0, 3)) + "****" + std::string(tel.substr(tel.size() - 4));
}

std::string MaskEmail(std::string_view email) {
    std::size_t at = email.find('@');
    if (at == std::string_view::npos || at == 0) return email.empty() ? "" : "***";
    return std::string(email.substr(0, 1)) + "***" + std::string(email.substr(at));
}

// Keeps four characters at each end and stars the middle, so 18 characters show as 4 + 10 stars +
// 4. Eight or fewer become all stars.
std::string MaskIdCard(std::string_view id) {
    if (id.size() <= 8) return std::string(id.size(), '*');
    return std::string(id.substr(0, 4)) + std::string(id.size() - 8, '*') +
           std::string(id.substr(id.size() - 4));
}

std::string JsonText(const Json::Value& value) {
    Json::StreamWriterBuilder b;
    b["indentation"] = "";
    b["emitUTF8"] = true;
    return Json::writeString(b, value);
}

// A parse error and a thrown exception both give nullopt. After a successful parse, an explicit
// stack visits every value and checks each string and object key as UTF-8, without recursion.
std::optional<Json::Value> ParseJson(std::string_view text) {
    Json::CharReaderBuilder b;
    b["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(b.newCharReader());
    Json::Value root;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &root, &errors)) return std::nullopt;
    } catch (const std::exception&) {
        return std::nullopt;
    }
    // An escape such as \udc00 decodes to bytes that are not UTF-8.
    std::vector<const Json::Value*> pending = {&root};
    while (!pending.empty()) {
        const Json::Value* v = pending.back();
        pending.pop_back();
        if (v->isString()) {
            const char *b = nullptr, *e = nullptr;
            if (v->getString(&b, &e) && !IsValidUtf8(std::string_view(b, static_cast<std::size_t>(e - b))))
                return std::nullopt;
        } else if (v->isObject()) {
            for (auto it = v->begin(); it != v->end(); ++it) {
                if (!IsValidUtf8(it.name())) return std::nullopt;
                pending.push_back(&*it);
            }
        } else if (v->isArray()) {
            for (const auto& item : *v) pending.push_back(&item);
        }
    }
    return root;
}

// Escapes the five HTML-special characters, quotes included, so the result also fits inside an
// attribute value; every other byte passes unchanged.
std::string HtmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            case '\'':
                out += "&#39;";
                break;
            default:
                out.push_back(c);
        }
    }
    return out;
}

}  // namespace vemra::webservice
