// Text helpers of the service stand-in: query decoding, validation of the values the client sends,
// times and masks. Pure functions, thread-safe.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace Json {
class Value;
}

namespace vemra::webservice {

// A decoded query: name -> first value.
using QueryMap = std::map<std::string, std::string>;

// Form decoding of a query text: split at '&', then at the first '='; '+' is a blank, %XX a byte
// (a malformed escape stays as it is). A repeated name keeps its first value.
QueryMap DecodeQuery(std::string_view query);
std::string PercentDecode(std::string_view text, bool plusIsBlank);

// Strict UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view s);
// At most `maxBytes` of UTF-8 text, cut before a character, never inside one.
std::string Utf8Prefix(std::string_view s, std::size_t maxBytes);
bool IsHex(std::string_view s, std::size_t length);
bool IsAlnum(std::string_view s);
bool IsDigits(std::string_view s);
std::string ToLower(std::string s);
// Strict decimal parsers for outside data; nullopt unless the whole text is a number in range.
std::optional<std::int64_t> ParseInt64(std::string_view s);

bool IsPhoneNumber(std::string_view s);
bool IsEmailAddress(std::string_view s);

// Parses "%d-%d-%d %d:%d:%d" (a valid calendar date-time) and returns it zero-padded as
// "YYYY-MM-DD HH:MM:SS"; nullopt when it is not one.
std::optional<std::string> NormaliseDateTime(std::string_view s);

std::int64_t NowSeconds();
std::int64_t NowMillis();
// Local time as "YYYY-MM-DD HH:MM:SS".
std::string LocalDateTime(std::int64_t epochSeconds);

std::string MaskPhone(std::string_view tel);
std::string MaskEmail(std::string_view email);
std::string MaskIdCard(std::string_view id);

// Compact JSON text of a value (no line feed, UTF-8 left raw).
std::string JsonText(const Json::Value& value);
// Parses JSON text; nullopt when it is not JSON or a string in it (an escape included) is not valid UTF-8.
std::optional<Json::Value> ParseJson(std::string_view text);

// Escapes text for HTML.
std::string HtmlEscape(std::string_view text);

}  // namespace vemra::webservice
