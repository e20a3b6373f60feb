// Wide-text additions to jsoncpp's value type, used by every request body and reply parser.
#pragma once

#include <json/json.h>

#include <string>

// The member of that name (UTF-8 of the key), created as null when missing, as operator[] does.
Json::Value& JsonMember(Json::Value& object, const std::wstring& key);
// Read-only lookup: the member, or a null value when missing or when value is not an object.
const Json::Value& JsonMember(const Json::Value& object, const std::wstring& key);
// The value's string form (as jsoncpp's asString gives it) as wide text; empty for null, and
// for arrays and objects (which have no string form) instead of throwing.
std::wstring JsonAsWString(const Json::Value& value);
// A string value holding the UTF-8 form of the wide text.
Json::Value JsonFromWString(const std::wstring& text);
