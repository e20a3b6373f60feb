// The setup library's JSON records: the survey body as the service receives it, and the reply's
// result code and message from every shape of reply.
#include <gtest/gtest.h>

#include "setup/json_object.h"

namespace {

struct Empty : CJsonObject {};

TEST(JsonObjectTest, WritesCompactSortedRawUtf8) {
    EXPECT_EQ(Empty().ToJsonString(), "null\n");
    FeedBackInfo info;
    info.contact = L"a";
    info.content = L"b";
    info.infoType = 2;
    info.userId = 123;
    info.version = L"1.0.0.1";
    EXPECT_EQ(
        info.ToJsonString(),
        "{\"contact\":\"a\",\"content\":\"b\",\"infoType\":2,\"userId\":123,\"version\":\"1.0.0.1\"}\n");
    info.content = L"功能太烂";
    info.userId = -9007199254740993;
    EXPECT_EQ(info.ToJsonString(),
              "{\"contact\":\"a\",\"content\":\"功能太烂\",\"infoType\":2,\"userId\":-9007199254740993,"
              "\"version\":\"1.0.0.1\"}\n");
}

TEST(JsonObjectTest, ReadsTheReply) {
    struct Case {
        const char* name;
        const char* text;
        bool ok;
        int ret;
        const char* msg;
    } cases[] = {
        {"code and msg", R"({"code":0,"msg":"ok"})", true, 0, "ok"},
        {"ret only", R"({"ret":401})", true, 401, ""},
        {"ret as text", R"({"ret":"0"})", true, -1, ""},
        {"ret 2^31", R"({"ret":2147483648})", false, -1, "before"},
        {"ret real", R"({"ret":1.5})", true, -1, ""},
        {"ret negative", R"({"ret":-7})", true, -7, ""},
        {"only msg", R"({"msg":"x"})", true, -1, "x"},
        {"code wins", R"({"ret":5,"code":7})", true, 7, ""},
        {"msg number", R"({"msg":12})", true, -1, "12"},
        {"msg real", R"({"msg":1.5})", true, -1, "1.5"},
        {"msg true", R"({"msg":true})", true, -1, "true"},
        {"msg object", R"({"ret":3,"msg":{}})", false, 3, "before"},
        {"null", "null", true, -1, "before"},
        {"comment allowed", "// reply\n{\"ret\":1}", true, 1, ""},
        {"array", "[]", false, -1, "before"},
        {"bare number", "5", false, -1, "before"},
        {"empty", "", false, -1, "before"},
        {"broken", "{\"ret\":", false, -1, "before"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ResStruct reply;
        reply.msg = "before";
        EXPECT_EQ(reply.FromJsonString(c.text), c.ok);
        EXPECT_EQ(reply.ret, c.ret);
        EXPECT_EQ(reply.msg, c.msg);
    }
}

TEST(JsonObjectTest, ReadsTheSurveyBack) {
    FeedBackInfo info;
    ASSERT_TRUE(info.FromJsonString(
        R"({"contact":"q","content":"意见","infoType":3,"userId":1234567890123,"version":9})"));
    EXPECT_EQ(info.contact, L"q");
    EXPECT_EQ(info.content, L"意见");
    EXPECT_EQ(info.infoType, 3);
    EXPECT_EQ(info.userId, 1234567890123);
    EXPECT_EQ(info.version, L"9");
    // Missing members empty what they hold, except the 32-bit code.
    ASSERT_TRUE(info.FromJsonString("{}"));
    EXPECT_EQ(info.contact, L"");
    EXPECT_EQ(info.infoType, 3);
    EXPECT_EQ(info.userId, 0);
}

// A record with a wide-text member of the toolkit's string type (code 9) and two nested records,
// one registered with code 10 and one with 11: both kinds read and write alike.
struct Inner : CJsonObject {
    std::int32_t n = 0;
    SOUI::SStringW label;
    Inner() { DeclareMembers(); }
    void DeclareMembers() override {
        AddMember("n", &n);
        AddMember("label", &label);
    }
};

struct Outer : CJsonObject {
    SOUI::SStringW title = L"初始";
    Inner first;
    Inner second;
    Outer() { DeclareMembers(); }
    void DeclareMembers() override {
        AddMember("title", &title);
        AddMember("first", &first, kObject);
        AddMember("second", &second, kObjectAlt);
    }
};

TEST(JsonObjectTest, WideTextAndBothNestedCodes) {
    Outer rec;
    EXPECT_EQ(rec.MemberCodes(), (std::vector<int>{9, 10, 11}));
    rec.title = L"标题\"x\"";
    rec.first.n = 1;
    rec.second.n = 2;
    rec.second.label = L"二";
    EXPECT_EQ(rec.ToJsonString(),
              "{\"first\":{\"label\":\"\",\"n\":1},\"second\":{\"label\":\"二\",\"n\":2},\"title\":"
              "\"标题\\\"x\\\"\"}\n");

    // Read back into a fresh record: every member of both nested kinds comes back.
    Outer back;
    ASSERT_TRUE(back.FromJsonString(rec.ToJsonString().c_str()));
    EXPECT_TRUE(back.title == rec.title);
    EXPECT_EQ(back.first.n, 1);
    EXPECT_EQ(back.second.n, 2);
    EXPECT_TRUE(back.second.label == L"二");

    struct Case {
        const char* name;
        const char* text;
        bool ok;
        const wchar_t* title;
        int secondN;
    } cases[] = {
        // code 9 reads as code 8: numbers and booleans as their text, missing empties it
        {"number title", R"({"title":12,"second":{"n":5}})", true, L"12", 5},
        {"bool title", R"({"title":false})", true, L"false", 9},
        {"missing title", R"({})", true, L"", 9},
        // a missing nested record reads null and keeps its values
        {"nested null", R"({"title":"t","second":null})", true, L"t", 9},
        // a code-11 record that refuses its value stops the reading
        {"nested array", R"({"title":"t","second":[1]})", false, L"t", 9},
        {"title object", R"({"title":{}})", false, L"初始", 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Outer r;
        r.second.n = 9;
        EXPECT_EQ(r.FromJsonString(c.text), c.ok);
        EXPECT_TRUE(r.title == c.title);
        EXPECT_EQ(r.second.n, c.secondN);
    }
}

}  // namespace
