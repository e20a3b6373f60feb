#include "platform/text.h"

#include <gtest/gtest.h>

namespace {

TEST(TextTest, Utf8RoundTripsEveryPlane) {
    const std::wstring text = L"a中\U0001F600é";
    EXPECT_EQ(platform::WideToUtf8(text), "a\xE4\xB8\xAD\xF0\x9F\x98\x80\xC3\xA9");
    EXPECT_EQ(platform::Utf8ToWide(platform::WideToUtf8(text)), text);
    EXPECT_EQ(platform::Utf16ToWide(platform::WideToUtf16(text)), text);
    EXPECT_EQ(platform::WideToUtf16(L"\U0001F600").size(), 2u);
}

TEST(TextTest, StrictUtf8RefusesMalformedSequences) {
    struct Case {
        const char* name;
        std::string bytes;
        bool valid;
    } cases[] = {
        {"ascii", "abc", true},
        {"chinese", "\xE4\xB8\xAD", true},
        {"truncated", "\xE4\xB8", false},
        {"overlong slash", "\xC0\xAF", false},
        {"surrogate", "\xED\xA0\x80", false},
        {"beyond unicode", "\xF4\x90\x80\x80", false},
        {"gbk bytes", "\xD6\xD0\xCE\xC4", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform::Utf8ToWideStrict(c.bytes).has_value(), c.valid);
    }
    EXPECT_EQ(platform::Utf8ToWide("a\xFF"), L"a\uFFFD");
}

TEST(TextTest, DecodesCodePage936AndUtf16Bytes) {
    EXPECT_EQ(platform::DecodeCp936("\xD6\xD0\xCE\xC4").value(), L"中文");
    EXPECT_FALSE(platform::DecodeCp936("\xFF\xFF\xFF").has_value());
    EXPECT_EQ(platform::DecodeUtf16Bytes(std::string("\x2D\x4E\x41\x00", 4), false), L"中A");
    EXPECT_EQ(platform::DecodeUtf16Bytes(std::string("\x4E\x2D\x00\x41", 4), true), L"中A");
}

}  // namespace
