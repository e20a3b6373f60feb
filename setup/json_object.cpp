/*
 * Implements the table behind CJsonObject: each AddMember overload appends a Member with its name,
 * type code and two lambdas that capture a pointer to the field, one writing it as a Json::Value
 * and one reading it back. ToJsonValue and FromJsonValue walk that table in registration order. A
 * read reports a failed conversion by throwing, and FromJsonValue turns the throw into false. The
 * string, wide-string and SStringW members share TextOf, so numbers and booleans in the JSON still
 * read into text fields.
 */
#include "setup/json_object.h"

#include <sstream>
#include <stdexcept>

#include "platform/text.h"
#include "service/json_text.h"

namespace {

// Derives from std::runtime_error so that FromJsonValue's single catch of std::exception takes it
// together with jsoncpp's own exceptions.
struct ConversionError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Text of a JSON value as the string members read it.
std::string TextOf(const Json::Value& v) {
    // For example: 42 gives "42", true gives "true", 0.1 gives "0.1", and 1234567.0 gives
    // "1.23457e+06", because a stream's default precision is 6.
    switch (v.type()) {
        case Json::nullValue:
            return std::string();
        case Json::stringValue:
            return v.asString();
        case Json::booleanValue:
            return v.asBool() ? "true" : "false";
        case Json::intValue:
            return std::to_string(v.asLargestInt());
        case Json::uintValue:
            return std::to_string(v.asLargestUInt());
        case Json::realValue: {
            std::ostringstream out;  // six significant digits, as a stream writes a double
            out << v.asDouble();
            return out.str();
        }
        default:
            // A string member given an array or an object therefore makes the whole FromJsonValue
            // return false.
            throw ConversionError("an array or object is no text");
    }
}

}  // namespace

Json::Value CJsonObject::ToJsonValue() const {
    Json::Value out;
    // Assigning through operator[] turns the null `out` into an object. With no members it stays
    // null. A repeated name overwrites the earlier one, so ResStruct emits its ret under both
    // "ret" and "code".
    for (const Member& m : members_) out[m.name] = m.write();
    return out;
}

std::vector<int> CJsonObject::MemberCodes() const {
    std::vector<int> codes;
    for (const Member& m : members_) codes.push_back(m.typeCode);
    return codes;
}

bool CJsonObject::FromJsonValue(Json::Value value) {
    // Returns before any member is touched, so a nested record whose JSON is absent or null keeps
    // its values.
    if (value.isNull()) return true;
    if (!value.isObject()) return false;
    try {
        // isMember is checked first because operator[] on the non-const value would insert a null.
        // An absent member gets nullptr and falls back to its reader's default.
        for (const Member& m : members_) m.read(value.isMember(m.name) ? &value[m.name] : nullptr);
    } catch (const std::exception&) {  // ConversionError and jsoncpp's refusals (Json::LogicError)
        return false;
    }
    return true;
}

std::string CJsonObject::ToJsonString() const { return service::WriteCompactJson(ToJsonValue()); }

bool CJsonObject::FromJsonString(const char* text) {
    Json::Value root;
    if (!text || !service::ReadJson(text, &root)) return false;
    return FromJsonValue(std::move(root));
}

void CJsonObject::AddMember(std::string name, std::int32_t* member) {
    members_.push_back({std::move(name), kInt32, [member] { return Json::Value(*member); },
                        [member](const Json::Value* v) {
                            // A uintValue, real or string leaves the field unchanged. An intValue
                            // such as 3000000000 fails isInt and throws.
                            if (!v || v->type() != Json::intValue) return;  // other kinds leave it
                            if (!v->isInt()) throw ConversionError("integer outside 32 bits");
                            *member = v->asInt();
                        }});
}

void CJsonObject::AddMember(std::string name, std::uint32_t* member) {
    members_.push_back({std::move(name), kUInt32, [member] { return Json::Value(*member); },
                        [member](const Json::Value* v) { *member = v ? v->asUInt() : 0; }});
}

void CJsonObject::AddMember(std::string name, float* member) {
    members_.push_back({std::move(name), kFloat,
                        [member] { return Json::Value(static_cast<double>(*member)); },
                        [member](const Json::Value* v) { *member = v ? v->asFloat() : 0.0f; }});
}

void CJsonObject::AddMember(std::string name, std::string* member) {
    members_.push_back({std::move(name), kString, [member] { return Json::Value(*member); },
                        [member](const Json::Value* v) { *member = v ? TextOf(*v) : std::string(); }});
}

void CJsonObject::AddMember(std::string name, bool* member) {
    members_.push_back({std::move(name), kBool, [member] { return Json::Value(*member); },
                        [member](const Json::Value* v) { *member = v ? v->asBool() : false; }});
}

void CJsonObject::AddMember(std::string name, std::int64_t* member) {
    members_.push_back({std::move(name), kInt64,
                        [member] { return Json::Value(static_cast<Json::Int64>(*member)); },
                        [member](const Json::Value* v) { *member = v ? v->asInt64() : 0; }});
}

void CJsonObject::AddMember(std::string name, std::uint64_t* member) {
    members_.push_back({std::move(name), kUInt64,
                        [member] { return Json::Value(static_cast<Json::UInt64>(*member)); },
                        [member](const Json::Value* v) { *member = v ? v->asUInt64() : 0; }});
}

void CJsonObject::AddMember(std::string name, std::wstring* member) {
    members_.push_back({std::move(name), kWString,
                        [member] { return Json::Value(platform::WideToUtf8(*member)); },
                        [member](const Json::Value* v) {
                            *member = v ? platform::Utf8ToWide(TextOf(*v)) : std::wstring();
                        }});
}

void CJsonObject::AddMember(std::string name, SOUI::SStringW* member) {
    members_.push_back({std::move(name), kSString,
                        [member] {
                            return Json::Value(
                                platform::WideToUtf8(std::wstring(member->c_str(), member->GetLength())));
                        },
                        [member](const Json::Value* v) {
                            const std::wstring text = v ? platform::Utf8ToWide(TextOf(*v)) : std::wstring();
                            *member = SOUI::SStringW(text.c_str(), static_cast<int>(text.size()));
                        }});
}

void CJsonObject::AddMember(std::string name, CJsonObject* member, int code) {
    // Any other code returns without registering anything, so the field is left out of
    // ToJsonValue, FromJsonValue and MemberCodes.
    if (code != kObject && code != kObjectAlt) return;  // no other code holds a nested record
    members_.push_back({std::move(name), code, [member] { return member->ToJsonValue(); },
                        [member](const Json::Value* v) {
                            // An absent member passes null, which the nested FromJsonValue accepts
                            // unchanged. A non-object, or a nested read that fails, becomes a
                            // throw here, so the outer read stops.
                            if (!member->FromJsonValue(v ? *v : Json::Value()))
                                throw ConversionError("nested record refused its value");
                        }});
}

void FeedBackInfo::DeclareMembers() {
    AddMember("contact", &contact);
    AddMember("content", &content);
    AddMember("infoType", &infoType);
    AddMember("userId", &userId);
    AddMember("version", &version);
}

void ResStruct::DeclareMembers() {
    AddMember("ret", &ret);
    // Both names point at ret. Reads run in order, so "code" overrides "ret" when it is an
    // integer, and leaves the value from "ret" when it is missing.
    AddMember("code", &ret);
    AddMember("msg", &msg);
}
