// JSON text in and out for the web service: one reader for every reply and two writers for
// request bodies and cache files. The writers keep jsoncpp's layouts (compact: no blanks and a
// final line feed; styled: three-space indentation, " : ", a final line feed) but put non-ASCII
// text into the output as raw UTF-8 instead of "\uXXXX" escapes. No function here throws.
#pragma once

#include <json/json.h>

#include <string>
#include <string_view>

namespace service {

// Parses text as JSON (comments allowed but not kept, nesting depth limited). False, with root
// untouched, on a syntax error.
[[nodiscard]] bool ReadJson(std::string_view text, Json::Value* root);

// The compact layout: {"a":1,"b":"x"} followed by "\n"; members in ascending byte order of keys.
std::string WriteCompactJson(const Json::Value& value);
// The styled layout, as a person reads it; ends with "\n".
std::string WriteStyledJson(const Json::Value& value);

// Replaces the "\uXXXX" escapes of non-ASCII characters (surrogate pairs joined) in JSON text by
// the characters' UTF-8 bytes; escapes of control characters, quotes and backslashes stay.
std::string UnescapeNonAsciiJson(std::string_view json);

}  // namespace service
