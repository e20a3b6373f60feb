// CJsonObject: a record that describes its members once (JSON name, type code, the member itself)
// and is then written to and read from JSON without conversion code of its own. The setup
// library's records FeedBackInfo (the uninstall survey) and ResStruct (the service's reply).
//
// Type codes: 1 int32 (read only from a JSON integer; one outside 32 bits is a conversion error;
// any other kind leaves the member as it is), 2 uint32, 3 float, 4 std::string (UTF-8; null reads
// "", true/false their names, numbers their decimal text, an array or object is an error),
// 5 bool, 6 int64, 7 uint64, 8 std::wstring (UTF-8 in JSON), 9 SStringW (as 8), 10 a nested
// CJsonObject, 11 a nested CJsonObject too (as 10; AddMember's `code` picks which of the two the
// table records). A member missing from the JSON object becomes 0/empty/false, except codes 1
// (unchanged) and 10/11 (the nested record reads null: unchanged). Members are registered in DeclareMembers,
// called once by the record's constructor; one member may be registered under two names ("ret" and "code").
//
// A record holds pointers to its own members: it is neither copied nor moved. One thread at a time.
#pragma once

#include <json/json.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "toolkit/core/sstring.h"

class CJsonObject {
public:
    CJsonObject() = default;
    virtual ~CJsonObject() = default;
    CJsonObject(const CJsonObject&) = delete;
    CJsonObject& operator=(const CJsonObject&) = delete;

    // A JSON object of the members in registration order (a later name replaces an earlier one);
    // null when the record has no members.
    virtual Json::Value ToJsonValue() const;
    // False, changing nothing, for a value that is neither null nor an object; true for null
    // (nothing changes). Otherwise reads each member in registration order; a conversion error
    // stops there and returns false (members read before keep their new values).
    virtual bool FromJsonValue(Json::Value value);
    virtual void DeclareMembers() {}

    // Compact JSON (no blanks, members sorted by name, raw UTF-8) and a line feed.
    std::string ToJsonString() const;
    // False, changing nothing, when the text does not parse; else FromJsonValue of it.
    bool FromJsonString(const char* text);

    static constexpr int kInt32 = 1, kUInt32 = 2, kFloat = 3, kString = 4, kBool = 5, kInt64 = 6, kUInt64 = 7,
                         kWString = 8, kSString = 9, kObject = 10, kObjectAlt = 11;

    // The type code of each registered member, in registration order.
    std::vector<int> MemberCodes() const;

protected:
    void AddMember(std::string name, std::int32_t* member);
    void AddMember(std::string name, std::uint32_t* member);
    void AddMember(std::string name, float* member);
    void AddMember(std::string name, std::string* member);
    void AddMember(std::string name, bool* member);
    void AddMember(std::string name, std::int64_t* member);
    void AddMember(std::string name, std::uint64_t* member);
    void AddMember(std::string name, std::wstring* member);
    void AddMember(std::string name, SOUI::SStringW* member);
    // code is kObject or kObjectAlt; the two read and write alike.
    void AddMember(std::string name, CJsonObject* member, int code = kObject);

private:
    struct Member {
        std::string name;
        int typeCode;
        std::function<Json::Value()> write;
        // present null: the JSON object lacks the member. Throws on a conversion error.
        std::function<void(const Json::Value* present)> read;
    };
    std::vector<Member> members_;
};

// The body of the uninstall survey post.
struct FeedBackInfo : CJsonObject {
    std::wstring contact;
    std::wstring content;
    std::int32_t infoType = 0;
    std::int64_t userId = 0;
    std::wstring version;

    FeedBackInfo() { DeclareMembers(); }
    void DeclareMembers() override;
};

// The service's reply: the result code comes from "ret" or "code" ("code" wins when both are
// integers).
struct ResStruct : CJsonObject {
    std::int32_t ret = -1;
    std::string msg;

    ResStruct() { DeclareMembers(); }
    void DeclareMembers() override;
};
