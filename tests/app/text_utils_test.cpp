/*
 * Table-driven checks of the app's text helpers: each row pairs an input with the output a helper
 * must give, and SCOPED_TRACE prints the input as UTF-8 so a failing row can be found. The tests
 * share no state and may run in any order; the last one covers the wide-string JSON helpers rather
 * than text formatting.
 */
#include "app/text_utils.h"

#include <gtest/gtest.h>

#include <regex>

#include "app/json_ext.h"
#include "app/task_error_text.h"
#include "platform/text.h"

namespace {

// Letters, digits and ~!*'() /:?"<>\| pass through unchanged, space becomes '+', and the other
// listed characters become %XX in upper-case hex. Non-ASCII text is escaped byte by byte in UTF-8:
// 中 is three bytes, so nine characters, and 3000 of them give 3000 × 9.
TEST(TextUtilsTest, UrlEncodeKeepsItsByteRules) {
    struct Case {
        std::wstring in, out;
    } cases[] = {
        {L"a b+c", L"a+b%2Bc"},         {L"中", L"%E4%B8%AD"},
        {L"a&b=c", L"a%26b%3Dc"},       {L"~!*'()", L"~!*'()"},
        {L"/:?\"<>\\|", L"/:?\"<>\\|"}, {L"#%^&;{}+=,[]@$", L"%23%25%5E%26%3B%7B%7D%2B%3D%2C%5B%5D%40%24"},
        {L"\t\n", L"%09%0A"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.in));
        EXPECT_EQ(UrlEncode(c.in), c.out);
    }
    // Long texts are not cut (no fixed buffer).
    EXPECT_EQ(UrlEncode(std::wstring(3000, L'中')).size(), 3000u * 9);
}

TEST(TextUtilsTest, ValidatorsAcceptAndRefuse) {
    struct Case {
        std::wstring text;
        bool fileName, email;
    } cases[] = {
        {L"report.v2", true, false},
        {L"a:b", false, false},
        {L"a|b", false, false},
        {L"a\\b", false, false},
        {L"a/b", false, false},
        {std::wstring(L"a\0b", 3), false, false},
        {L"user.name+tag@example.com", true, true},
        {L"a@b", true, false},
        {L"a@b.c", true, true},
        {L"a@-b.com", true, false},
        {L"@example.com", true, false},
        {L"用户@example.com", true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.text));
        EXPECT_EQ(IsValidFileName(c.text), c.fileName);
        EXPECT_EQ(IsLegalFileName(c.text), c.fileName);
        EXPECT_EQ(IsEmailAddress(c.text), c.email);
    }
    // A 250-character local part is refused even though its shape matches, so a length limit
    // applies on top of the pattern.
    EXPECT_FALSE(IsEmailAddress(std::wstring(250, L'a') + L"@b.cn"));
    EXPECT_FALSE(IsEmailAddress(std::wstring(100000, L'a')));  // bounded before the pattern runs
}

// The NUL row is built with an explicit length of 3, so the check must look at the whole wide
// string rather than stop at the NUL; signs, spaces, path pieces and full-width digits are
// refused.
TEST(TextUtilsTest, UserIdsAreOneToThirtyTwoAsciiDigits) {
    const struct {
        std::wstring text;
        bool valid;
    } cases[] = {
        {L"7", true},
        {std::wstring(32, L'9'), true},
        {std::wstring(33, L'9'), false},
        {L"", false},
        {L"12a", false},
        {L"-12", false},
        {L" 12", false},
        {L"１２", false},  // full-width digits
        {L"../1", false},
        {std::wstring(L"1\0"
                      L"2",
                      3),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.text));
        EXPECT_EQ(IsValidUserId(c.text), c.valid);
    }
}

// An empty or zero entry falls back to the default passed in ("10"), non-digits are dropped, and
// only one leading zero is removed: "007" becomes "07".
TEST(TextUtilsTest, NumberFieldsAndDisplayFormats) {
    struct NumCase {
        std::wstring typed, out;
    } nums[] = {{L"0", L"10"},    {L"", L"10"},    {L"05", L"5"},
                {L"a1b2", L"12"}, {L"007", L"07"}, {L"123", L"123"}};
    for (const auto& c : nums) {
        SCOPED_TRACE(platform::WideToUtf8(c.typed));
        EXPECT_EQ(NormalizeNumberText(c.typed, L"10"), c.out);
    }
    // Each unit is 1024 of the one below, and the two decimals are truncated, not rounded:
    // 1535/1024 = 1.4990 gives "1.49", and 4294967295/2^30 ≈ 3.99999 gives "3.99". The kilobyte
    // unit reads "KB", but the larger ones read only "M" and "G".
    struct SizeCase {
        unsigned n;
        std::wstring text;
    } sizes[] = {{0, L"0B"},          {1023, L"1023B"},        {1024, L"1.00KB"},      {1535, L"1.49KB"},
                 {1572864, L"1.50M"}, {1073741824u, L"1.00G"}, {4294967295u, L"3.99G"}};
    for (const auto& c : sizes) {
        SCOPED_TRACE(c.n);
        EXPECT_EQ(FormatFileSize(c.n), c.text);
    }
    // Digits are grouped in threes from the right with commas, and a minus sign stays in front of
    // the first group.
    EXPECT_EQ(FormatThousands(123), L"123");
    EXPECT_EQ(FormatThousands(1234), L"1,234");
    EXPECT_EQ(FormatThousands(123456), L"123,456");
    EXPECT_EQ(FormatThousands(-1234567), L"-1,234,567");
}

// Parts compare as numbers, so "1.10" is after "1.9" and "1.02" equals "1.2". Results are 0, 1 or
// -1, except that texts equal up to a differing part count give 2, as "1.2" against "1.2.0" shows.
TEST(TextUtilsTest, VersionsCompareByNumber) {
    struct Case {
        std::wstring a, b;
        int result;
    } cases[] = {{L"1.02.3", L"1.2.3", 0},     {L"1.2", L"1.2.0", 2}, {L"1.10", L"1.9", 1},
                 {L"1.0.0.1", L"1.0.1.0", -1}, {L"2.0", L"10.0", -1}, {L"1.0.0.0", L"1.0.0.0", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.a + L" vs " + c.b));
        EXPECT_EQ(CompareVersion(c.a, c.b), c.result);
    }
}

// An empty input gives no pieces rather than one empty piece, while a trailing delimiter does give
// a trailing empty piece; a delimiter never found returns the input whole.
TEST(TextUtilsTest, SplitKeepsEmptyPieces) {
    EXPECT_EQ(SplitString(L"a..b", L"."), (std::vector<std::wstring>{L"a", L"", L"b"}));
    EXPECT_EQ(SplitString(L"a,", L","), (std::vector<std::wstring>{L"a", L""}));
    EXPECT_TRUE(SplitString(L"", L",").empty());
    EXPECT_EQ(SplitString(L"abc", L"::"), (std::vector<std::wstring>{L"abc"}));
}

// Each of 300 passwords has 16 characters drawn only from letters, digits and the six symbols.
// Each starts with a letter and meets every per-class minimum, and all 300 must differ.
TEST(TextUtilsTest, RandomPasswordsFollowTheClassRules) {
    const std::wstring symbols = L"!@#$%&";
    std::set<std::wstring> seen;
    for (int n = 0; n < 300; ++n) {
        const std::wstring p = GenerateRandomPassword();
        ASSERT_EQ(p.size(), 16u);
        ASSERT_TRUE(iswalpha(p[0]));
        int lower = 0, upper = 0, digit = 0, symbol = 0;
        for (wchar_t c : p) {
            lower += c >= L'a' && c <= L'z';
            upper += c >= L'A' && c <= L'Z';
            digit += c >= L'0' && c <= L'9';
            symbol += symbols.find(c) != std::wstring::npos;
        }
        ASSERT_EQ(lower + upper + digit + symbol, 16);
        EXPECT_GE(lower, 2);
        EXPECT_GE(upper, 2);
        EXPECT_GE(digit, 1);
        EXPECT_GE(symbol, 1);
        seen.insert(p);
    }
    EXPECT_EQ(seen.size(), 300u);
}

// Two GUIDs must fit the hyphenated 8-4-4-4-12 hex shape and differ. MD5 gives lower-case hex;
// empty text and a file that cannot be opened both give an empty result instead of a digest.
TEST(TextUtilsTest, GuidAndMd5Texts) {
    const std::wregex shape(L"[0-9A-F]{8}-[0-9A-F]{4}-[0-9a-f]{4}-[0-9A-F]{4}-[0-9A-F]{12}");
    auto a = CreateGuidText(), b = CreateGuidText();
    ASSERT_TRUE(a && b);
    EXPECT_TRUE(std::regex_match(*a, shape)) << platform::WideToUtf8(*a);
    EXPECT_NE(*a, *b);
    EXPECT_EQ(Md5OfText(L""), L"");
    EXPECT_EQ(Md5OfText(L"abc"), L"900150983cd24fb0d6963f7d28e17f72");
    EXPECT_EQ(Md5OfFile(L"/no/such/file"), L"");
}

// Known codes map to fixed texts; any code without one, zero included, falls back to the generic
// text with the code appended.
TEST(TextUtilsTest, TaskErrorTexts) {
    EXPECT_EQ(GetTaskErrorText(-12), L"文件大小需在0-100M之间");
    EXPECT_EQ(GetTaskErrorText(504), L"该文档带有签名验证，无法进行保护");
    EXPECT_EQ(GetTaskErrorText(50007), L"文档内容涉及违法违规内容，请修改后上传");
    // The network dropping during a conversion, or its result not coming down, says so.
    EXPECT_EQ(GetTaskErrorText(-9), L"网络连接中断，文件转换未完成，请检查网络后重试");
    EXPECT_EQ(GetTaskErrorText(-10), L"转换后的文件下载失败，请检查网络后重试");
    // An upload refused for its size or for the account's full upload space read "未知错误,错误码：41300".
    EXPECT_EQ(GetTaskErrorText(41300), L"文件过大或云端存储空间已满，无法上传");
    // A preview the component stopped at its time limit says so.
    EXPECT_EQ(GetTaskErrorText(kResultPreviewTimedOut), L"页面内容过于复杂，预览超时");
    EXPECT_EQ(GetTaskErrorText(-2), L"未知错误,错误码：-2");
    EXPECT_EQ(GetTaskErrorText(0), L"未知错误,错误码：0");
    EXPECT_EQ(GetTaskErrorText(-3), L"未知错误,错误码：-3");
}

// JsonMember turns a wide key into the UTF-8 key the value stores; on a const value, a missing key
// reads as null and is not added. JsonAsWString renders a number as its digits and gives an empty
// string for an array.
TEST(JsonExtTest, WideKeysAndValues) {
    Json::Value v;
    JsonMember(v, L"标题") = JsonFromWString(L"文档");
    EXPECT_EQ(v["标题"].asString(), "文档");
    const Json::Value& cv = v;
    EXPECT_EQ(JsonAsWString(JsonMember(cv, L"标题")), L"文档");
    EXPECT_TRUE(JsonMember(cv, L"missing").isNull());
    EXPECT_FALSE(cv.isMember("missing"));
    EXPECT_EQ(JsonAsWString(Json::Value(12)), L"12");
    EXPECT_EQ(JsonAsWString(Json::Value(Json::arrayValue)), L"");
}

}  // namespace
