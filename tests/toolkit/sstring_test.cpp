/*
 * These tests cover SStringW and SStringA: Windows-style printf formatting, copy-on-write sharing,
 * editing and searching with out-of-range arguments, comparison and hashing, and UTF-8 conversion.
 * In a wide format string, %s is wide and %S is narrow text read as UTF-8; in a narrow one the
 * roles swap. Copies share one buffer until a write, and the thread test checks that this sharing
 * survives concurrent copies and moves. Malformed UTF-8 turns into replacement characters instead
 * of failing.
 */
#include "toolkit/core/sstring.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "toolkit/core/string_convert.h"

using SOUI::SStringA;
using SOUI::SStringW;

namespace {

// This is a variadic front end for FormatV, so each case can build its string inline inside the
// table.
SStringW FormatW(const wchar_t* fmt, ...) {
    SStringW s;
    va_list args;
    va_start(args, fmt);
    s.FormatV(fmt, args);
    va_end(args);
    return s;
}

TEST(SStringFormat, WindowsWideRules) {
    struct Case {
        const char* name;
        // Each string is formatted when the table is built, before any check runs.
        SStringW got;
        const wchar_t* expected;
    } cases[] = {
        {"wide %s", FormatW(L"CmdLine:%s", L"-a \"x\""), L"CmdLine:-a \"x\""},
        {"chinese %s", FormatW(L"密钥：%s", L"甲乙"), L"密钥：甲乙"},
        {"%d with suffix", FormatW(L"%d页", 12), L"12页"},
        {"narrow %S is UTF-8", FormatW(L"[%S]", "中文abc"), L"[中文abc]"},
        {"%hs narrow", FormatW(L"%hs", "abc"), L"abc"},
        {"%ls wide", FormatW(L"%ls", L"abc"), L"abc"},
        {"%c wide char", FormatW(L"%c%c", L'中', L'x'), L"中x"},
        {"%C narrow char", FormatW(L"%C", 'q'), L"q"},
        {"widths", FormatW(L"%04d-%02d-%02d %02d:%02d:%2d", 2026, 3, 7, 9, 5, 4), L"2026-03-07 09:05: 4"},
        {"string width and left align", FormatW(L"[%5s|%-5s]", L"ab", L"cd"), L"[   ab|cd   ]"},
        {"string precision", FormatW(L"%.2s", L"abcdef"), L"ab"},
        {"star width", FormatW(L"%*d", 4, 7), L"   7"},
        {"unsigned and hex", FormatW(L"%u %x %X %#x", 4000000000u, 255, 255, 16), L"4000000000 ff FF 0x10"},
        {"float", FormatW(L"%.2f %g", 3.14159, 0.5), L"3.14 0.5"},
        {"I64", FormatW(L"%I64d %lld %I64u", -5000000000LL, 7LL, 18446744073709551615ULL),
         L"-5000000000 7 18446744073709551615"},
        {"percent", FormatW(L"100%%"), L"100%"},
        {"null string", FormatW(L"%s", static_cast<const wchar_t*>(nullptr)), L"(null)"},
        {"%n writes nothing", FormatW(L"a%nb", static_cast<int*>(nullptr)), L"ab"},
        {"unknown conversion kept", FormatW(L"%y!"), L"%y!"},
        {"lone percent at end", FormatW(L"50%"), L"50%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.got.c_str(), c.expected);
    }
}

TEST(SStringFormat, NarrowRulesAndAppend) {
    SStringA a;
    // In a narrow format, %s is narrow and %S takes the wide argument and writes it out as UTF-8.
    a.Format("%s=%S;%d", "k", L"值", 3);
    EXPECT_STREQ(a.c_str(), "k=\xE5\x80\xBC;3");

    SStringW w(L"x");
    w.AppendFormat(L"%s%d", L"y", 1);
    // The argument points into w's own buffer, which grows while appending. The result shows the
    // argument was read as it stood before the append.
    w.AppendFormat(L"%s", w.c_str());  // formatting from its own buffer
    EXPECT_STREQ(w.c_str(), L"xy1xy1");

    // Long output goes past any fixed buffer.
    SStringW big;
    // The length is 20000 'z' characters, then one '|', then 300 zero-padded digits, which is
    // 20301.
    big.Format(L"%s|%0300d", std::wstring(20000, L'z').c_str(), 1);
    EXPECT_EQ(big.GetLength(), 20000 + 1 + 300);
}

TEST(SString, CopyOnWriteSharesUntilChanged) {
    SStringW a(L"hello");
    SStringW b = a;
    // Copying shares the buffer pointer itself. Each mutation below must detach before it writes.
    EXPECT_EQ(a.c_str(), b.c_str());  // one buffer
    b += L" world";
    EXPECT_STREQ(a.c_str(), L"hello");
    EXPECT_STREQ(b.c_str(), L"hello world");

    SStringW c = a;
    c.MakeUpper();
    EXPECT_STREQ(a.c_str(), L"hello");
    EXPECT_STREQ(c.c_str(), L"HELLO");

    SStringW d = a;
    // The writable buffer is private to d. ReleaseBuffer then takes the length from the
    // terminator, which gives 3.
    wchar_t* buf = d.GetBuffer(10);
    wcscpy(buf, L"abc");
    d.ReleaseBuffer();
    EXPECT_STREQ(a.c_str(), L"hello");
    EXPECT_EQ(d.GetLength(), 3);
}

TEST(SString, EditingAndSearch) {
    struct Case {
        const char* name;
        SStringW got;
        const wchar_t* expected;
    } cases[] = {
        {"Left", SStringW(L"abcdef").Left(2), L"ab"},
        {"Left too long", SStringW(L"ab").Left(9), L"ab"},
        {"Right", SStringW(L"abcdef").Right(2), L"ef"},
        {"Mid", SStringW(L"abcdef").Mid(2, 3), L"cde"},
        {"Mid past end", SStringW(L"abc").Mid(5), L""},
        {"Mid negative", SStringW(L"abc").Mid(-3, 2), L"ab"},
        {"Trim", SStringW(L"  a b \t\n").Trim(), L"a b"},
        {"Trim char", SStringW(L"xxaxx").Trim(L'x'), L"a"},
        {"TrimLeft", SStringW(L"  a ").TrimLeft(), L"a "},
        {"MakeLower", SStringW(L"AbC中").MakeLower(), L"abc中"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_STREQ(c.got.c_str(), c.expected);
    }

    SStringW s(L"a.b.c");
    EXPECT_EQ(s.Find(L'.'), 1);
    EXPECT_EQ(s.Find(L'.', 2), 3);
    EXPECT_EQ(s.Find(L"b.c"), 2);
    EXPECT_EQ(s.Find(L"zz"), -1);
    EXPECT_EQ(s.ReverseFind(L'.'), 3);
    EXPECT_EQ(s.Replace(L'.', L'/'), 2);
    EXPECT_STREQ(s.c_str(), L"a/b/c");
    EXPECT_EQ(s.Replace(L"/", L"::"), 2);
    EXPECT_STREQ(s.c_str(), L"a::b::c");
    EXPECT_EQ(s.Replace(L"::", L""), 2);
    EXPECT_STREQ(s.c_str(), L"abc");
    EXPECT_EQ(s.Insert(1, L"XY"), 5);
    EXPECT_STREQ(s.c_str(), L"aXYbc");
    EXPECT_EQ(s.Insert(99, L'!'), 6);
    EXPECT_EQ(s.Delete(1, 2), 4);
    EXPECT_STREQ(s.c_str(), L"abc!");
    // A count that runs past the end is cut at the end, leaving "ab".
    EXPECT_EQ(s.Delete(2, 100), 2);
    EXPECT_EQ(s.Remove(L'a'), 1);
    EXPECT_STREQ(s.c_str(), L"b");
    // Indexing past the length reads '\0' instead of failing.
    EXPECT_EQ(s[5], L'\0');

    SStringW self(L"ab");
    self += self;
    // Here += doubled the string to "abab". The Append then copies "ba" from the string's own
    // buffer, at offset 1, onto its end.
    self.Append(self.c_str() + 1, 2);
    EXPECT_STREQ(self.c_str(), L"ababba");
}

TEST(SString, CompareAndOperators) {
    SStringW a(L"Abc");
    EXPECT_EQ(a.CompareNoCase(L"aBC"), 0);
    EXPECT_NE(a.Compare(L"abc"), 0);
    EXPECT_TRUE(a == L"Abc");
    EXPECT_TRUE(L"Abc" == a);
    EXPECT_TRUE(a != SStringW(L"Abd"));
    EXPECT_TRUE(SStringW(L"ab") < SStringW(L"abc"));
    EXPECT_STREQ((L"<" + a + L'>').c_str(), L"<Abc>");
    EXPECT_EQ(std::hash<SStringW>()(a), std::hash<SStringW>()(SStringW(L"Abc")));
    // The explicit length of 3 keeps the embedded null, and comparison does not stop at it.
    SStringW withNull(L"a\0b", 3);
    EXPECT_EQ(withNull.GetLength(), 3);
    EXPECT_NE(withNull, SStringW(L"a"));
}

TEST(SString, CopiesAcrossThreadsKeepCountsRight) {
    const SStringW shared(L"shared text");
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // Each lambda captures its own copy of shared, so eight threads hold the one buffer. 20000
        // rounds of copy, move and an occasional write must leave the count consistent and the
        // original text untouched.
        threads.emplace_back([shared] {
            for (int i = 0; i < 20000; ++i) {
                SStringW copy = shared;
                SStringW other = std::move(copy);
                if (i % 1000 == 0) other += L"x";
            }
        });
    }
    for (auto& t : threads) t.join();
    EXPECT_STREQ(shared.c_str(), L"shared text");
}

TEST(StringConvert, Utf8RoundTripAndBadInput) {
    struct Case {
        const char* name;
        std::string utf8;
        std::wstring wide;
    } cases[] = {
        {"ascii", "abc", L"abc"},
        {"chinese", "\xE7\xBB\xB4\xE6\x9C\x97", L"维朗"},
        {"astral", "\xF0\x9F\x98\x80", L"\U0001F600"},
        {"truncated sequence", "a\xE7\xBB", L"a\uFFFD"},
        {"stray continuation", "\x80z", L"\uFFFDz"},
        {"overlong", "\xC0\xAF", L"\uFFFD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SOUI::detail::Utf8ToWide(c.utf8), c.wide);
    }
    EXPECT_EQ(SOUI::detail::WideToUtf8(L"维朗\U0001F600"), "\xE7\xBB\xB4\xE6\x9C\x97\xF0\x9F\x98\x80");
    // A surrogate pair given as two wchar_t values gives the same four bytes as the astral literal
    // above. A lone high surrogate still yields one three-byte sequence.
    EXPECT_EQ(SOUI::detail::WideToUtf8(std::wstring{wchar_t(0xD83D), wchar_t(0xDE00)}), "\xF0\x9F\x98\x80");
    EXPECT_EQ(SOUI::detail::WideToUtf8(std::wstring{wchar_t(0xD800)}), "\xEF\xBF\xBD");
    // A wide string survives a round trip through S_CW2A and S_CA2W when both use CP_UTF8.
    EXPECT_STREQ(SOUI::S_CA2W(SOUI::S_CW2A(L"密钥", CP_UTF8), CP_UTF8).c_str(), L"密钥");
}

}  // namespace
