// Shared start of every reply reader (internal to the service folder): the body must be
// non-empty JSON whose root is an object; any exception raised while reading gives the failure
// value.
#pragma once

#include <json/json.h>

#include <exception>
#include <string>

#include "service/json_text.h"

namespace service {

// A value read as text: numbers and booleans give their text, null ""; objects and arrays throw.
std::wstring ReadText(const Json::Value& v);

template <typename R, typename F>
R WithReplyObject(const std::string& body, R failure, F&& read) {
    if (body.empty()) return failure;
    Json::Value root;
    if (!ReadJson(body, &root) || !root.isObject()) return failure;
    try {
        return read(static_cast<const Json::Value&>(root));
    } catch (const std::exception&) {
        return failure;
    }
}

}  // namespace service
