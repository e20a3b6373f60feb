/*
 * Converts keys and strings between wide text and UTF-8 around jsoncpp values.
 */
#include "app/json_ext.h"

#include "platform/text.h"

Json::Value& JsonMember(Json::Value& object, const std::wstring& key) {
    return object[platform::WideToUtf8(key)];
}

const Json::Value& JsonMember(const Json::Value& object, const std::wstring& key) {
    // One shared null for every miss, so the returned reference stays valid.
    static const Json::Value kNull;
    if (!object.isObject()) return kNull;
    const std::string k = platform::WideToUtf8(key);
    const Json::Value* found = object.find(k.data(), k.data() + k.size());
    return found ? *found : kNull;
}

std::wstring JsonAsWString(const Json::Value& value) {
    // Numbers and booleans go through asString: 3 gives "3", true gives "true".
    if (value.isNull() || value.isArray() || value.isObject()) return {};
    return platform::Utf8ToWide(value.asString());
}

Json::Value JsonFromWString(const std::wstring& text) { return Json::Value(platform::WideToUtf8(text)); }
