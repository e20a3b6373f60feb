// JSON reading and the raw-UTF-8 writers of the web-service client.
#include "service/json_text.h"

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/text.h"

namespace service {

namespace {

// Reads exactly four hex digits from pos, for example "00e9" gives 0xE9. Fewer than four
// characters left, or any character that is not hex, gives nullopt.
std::optional<std::uint32_t> HexQuad(std::string_view s, size_t pos) {
    if (pos + 4 > s.size()) return std::nullopt;
    std::uint32_t v = 0;
    for (size_t i = pos; i < pos + 4; ++i) {
        char c = s[i];
        v <<= 4;
        if (c >= '0' && c <= '9')
            v |= static_cast<std::uint32_t>(c - '0');
        else if (c >= 'a' && c <= 'f')
            v |= static_cast<std::uint32_t>(c - 'a' + 10);
        else if (c >= 'A' && c <= 'F')
            v |= static_cast<std::uint32_t>(c - 'A' + 10);
        else
            return std::nullopt;
    }
    return v;
}

}  // namespace

// Comments are not kept. A parse error and a thrown exception both return false and leave root
// untouched; root is replaced only on success.
bool ReadJson(std::string_view text, Json::Value* root) {
    Json::CharReaderBuilder builder;
    builder["collectComments"] = false;
    std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
    Json::Value parsed;
    std::string errors;
    try {
        if (!reader->parse(text.data(), text.data() + text.size(), &parsed, &errors)) return false;
    } catch (const std::exception&) {
        return false;
    }
    *root = std::move(parsed);
    return true;
}

std::string UnescapeNonAsciiJson(std::string_view s) {
    std::string out;
    out.reserve(s.size());
    bool inString = false;
    for (size_t i = 0; i < s.size(); ++i) {
        char c = s[i];
        if (!inString) {
            if (c == '"') inString = true;
            out += c;
            continue;
        }
        if (c == '"') {
            inString = false;
            out += c;
            continue;
        }
        if (c != '\\' || i + 1 >= s.size()) {
            out += c;
            continue;
        }
        // An escape: keep every kind but \u of a non-ASCII character.
        if (s[i + 1] != 'u') {
            out += c;
            // The escaped character is copied along with the backslash, so \" does not end the
            // string.
            out += s[++i];
            continue;
        }
        auto first = HexQuad(s, i + 2);
        if (!first || *first < 0x80) {
            out += c;
            continue;
        }
        std::uint32_t cp = *first;
        size_t consumed = 6;
        if (cp >= 0xD800 && cp <= 0xDBFF) {
            auto second =
                (i + 7 < s.size() && s[i + 6] == '\\' && s[i + 7] == 'u') ? HexQuad(s, i + 8) : std::nullopt;
            if (!second || *second < 0xDC00 || *second > 0xDFFF) {
                out += c;  // a lone surrogate has no UTF-8 form: leave the escape
                continue;
            }
            cp = 0x10000 + ((cp - 0xD800) << 10) + (*second - 0xDC00);
            consumed = 12;
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
            // A low surrogate with no high one before it has no UTF-8 form and stays escaped.
            out += c;
            continue;
        }
        out += platform::WideToUtf8(std::wstring(1, static_cast<wchar_t>(cp)));
        // consumed minus one, because the loop itself adds the last step.
        i += consumed - 1;
    }
    return out;
}

// jsoncpp marks its classic writers deprecated; their layouts are the ones the service and the
// cache files use, so they stay.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

std::string WriteCompactJson(const Json::Value& value) {
    Json::FastWriter writer;
    return UnescapeNonAsciiJson(writer.write(value));
}

std::string WriteStyledJson(const Json::Value& value) {
    Json::StyledWriter writer;
    return UnescapeNonAsciiJson(writer.write(value));
}

#pragma GCC diagnostic pop

}  // namespace service
