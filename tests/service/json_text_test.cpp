// The raw-UTF-8 JSON writers: jsoncpp's escapes of non-ASCII text are turned back into UTF-8,
// every other escape stays.
#include "service/json_text.h"

#include <gtest/gtest.h>

namespace {

TEST(JsonTextTest, UnescapeTable) {
    struct Case {
        const char* name;
        std::string in;
        std::string out;
    } cases[] = {
        {"bmp character", R"({"a":"\u6587"})", "{\"a\":\"文\"}"},
        {"surrogate pair", R"(["\ud83d\ude00"])", "[\"\xF0\x9F\x98\x80\"]"},
        {"control escape stays", R"(["\u001f\n"])", R"(["\u001f\n"])"},
        {"escaped backslash before u stays", R"(["\\u6587"])", R"(["\\u6587"])"},
        {"quote escape stays", R"(["\"\u00e9"])", "[\"\\\"\xC3\xA9\"]"},
        {"lone high surrogate stays", R"(["\ud83dx"])", R"(["\ud83dx"])"},
        {"lone low surrogate stays", R"(["\ude00"])", R"(["\ude00"])"},
        {"outside strings untouched", R"({"k":1})", R"({"k":1})"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(service::UnescapeNonAsciiJson(c.in), c.out);
    }
}

// Keys come out sorted, a quote stays escaped, non-ASCII text is raw UTF-8, and the output ends
// with "\n".
TEST(JsonTextTest, CompactWriterSortsKeysAndEndsWithLineFeed) {
    Json::Value v(Json::objectValue);
    v["tel"] = "";
    v["email"] = "a\"b@x.cn";
    v["verificationCode"] = "验证";
    EXPECT_EQ(service::WriteCompactJson(v),
              "{\"email\":\"a\\\"b@x.cn\",\"tel\":\"\",\"verificationCode\":\"验证\"}\n");
}

// Deep nesting and a syntax error both return false and leave root untouched at 7. A trailing
// comment is accepted.
TEST(JsonTextTest, ReadRejectsDeepNestingAndSyntaxErrors) {
    Json::Value root(7);
    EXPECT_FALSE(service::ReadJson(std::string(100000, '['), &root));
    EXPECT_FALSE(service::ReadJson("{\"a\":", &root));
    EXPECT_EQ(root.asInt(), 7);
    EXPECT_TRUE(service::ReadJson("{\"a\":1} // note", &root));
    EXPECT_EQ(root["a"].asInt(), 1);
}

}  // namespace
