/*
 * Table-driven tests of the query, date-time, address and mask helpers from text_util.h and of the
 * encoding, hashing and comparison helpers from crypto.h. Each table runs its rows under
 * SCOPED_TRACE so that a failure names its row, and every helper is called directly with no shared
 * state.
 */
#include <gtest/gtest.h>

#include "crypto.h"
#include "text_util.h"

namespace vemra::webservice {
namespace {

// Each row checks one key's decoded value: a plus becomes a space, an escaped ampersand stays
// inside the value, the first of two equal keys wins, and a malformed escape is kept as written.
TEST(TextUtil, DecodeQuery) {
    struct Case {
        const char* name;
        const char* query;
        const char* key;
        const char* value;
    } cases[] = {
        {"plain", "a=1&b=2", "b", "2"},
        {"plus is a blank", "t=2024-01-05+23%3A59%3A59", "t", "2024-01-05 23:59:59"},
        {"encoded ampersand stays inside", "email=a%26x%3D1%40b.cn&x=2", "email", "a&x=1@b.cn"},
        {"first value wins", "k=1&k=2", "k", "1"},
        {"no value", "flag&k=v", "flag", ""},
        {"UTF-8 bytes", "n=%E6%8A%A5%E5%91%8A", "n", "报告"},
        {"bad escape kept", "n=%zz%4", "n", "%zz%4"},
        {"value with equals", "k=a=b", "k", "a=b"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto q = DecodeQuery(c.query);
        // ASSERT stops the row before the value is compared when the key is missing.
        ASSERT_TRUE(q.count(c.key));
        EXPECT_EQ(q[c.key], c.value);
    }
}

TEST(TextUtil, NormaliseDateTime) {
    struct Case {
        const char* input;
        const char* expected;  // nullptr: refused
    } cases[] = {
        {"2024-1-5 9:0:0", "2024-01-05 09:00:00"},
        {"2099-12-31 23:59:59", "2099-12-31 23:59:59"},
        {"2024-02-29 00:00:00", "2024-02-29 00:00:00"},
        {"2023-02-29 00:00:00", nullptr},
        {"2024-13-01 00:00:00", nullptr},
        {"2024-01-01 24:00:00", nullptr},
        {"2024-01-01", nullptr},
        {"2024-01-01 00:00:00x", nullptr},
        {"", nullptr},
        {"-2024-01-01 00:00:00", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        auto n = NormaliseDateTime(c.input);
        // A null expectation means the input must be refused, as with 2023-02-29 (not a leap
        // year), month 13, hour 24, a missing time or trailing text.
        if (c.expected) {
            ASSERT_TRUE(n);
            EXPECT_EQ(*n, c.expected);
        } else {
            EXPECT_FALSE(n);
        }
    }
}

TEST(TextUtil, AddressesAndMasks) {
    struct Case {
        const char* address;
        bool valid;
    } cases[] = {{"a@b.cn", true}, {"a+b@example.com", true}, {"a&x=1@b.cn", true}, {"@b.cn", false},
                 {"a@b", false},   {"a@@b.cn", false},        {"a b@c.cn", false},  {"a@b.cn.", false},
                 {"a@.cn", false}};
    for (const auto& c : cases) EXPECT_EQ(IsEmailAddress(c.address), c.valid) << c.address;
    // Here 250 letters plus "@b.cn" make 255 characters, and the address is refused although its
    // form is plain.
    EXPECT_FALSE(IsEmailAddress(std::string(250, 'a') + "@b.cn"));
    EXPECT_TRUE(IsPhoneNumber("13800001234"));
    // Ten digits instead of eleven are refused.
    EXPECT_FALSE(IsPhoneNumber("1380000123"));
    // The first three and last four digits stay visible, so eleven digits give 3 + 4 stars + 4.
    EXPECT_EQ(MaskPhone("13800001234"), "138****1234");
    EXPECT_EQ(MaskPhone(""), "");
    EXPECT_EQ(MaskEmail("alice@example.com"), "a***@example.com");
    // Eighteen characters give 4 + 10 stars + 4.
    EXPECT_EQ(MaskIdCard("110101199001011234"), "1101**********1234");
}

TEST(Crypto, Base64RoundTripAndStrictness) {
    // Lengths 0 to 4 cover each remainder mod 3, and the PNG signature adds NUL and high bytes, so
    // its length is given explicitly.
    for (const std::string& s : {std::string(), std::string("a"), std::string("ab"), std::string("abc"),
                                 std::string("abcd"), std::string("\x89PNG\r\n\x1a\n", 8)}) {
        auto back = Base64Decode(Base64Encode(s));
        ASSERT_TRUE(back) << s;
        EXPECT_EQ(*back, s);
    }
    EXPECT_FALSE(Base64Decode("ab$d"));
    EXPECT_FALSE(Base64Decode("a"));
    EXPECT_EQ(Md5Hex("a"), "0cc175b9c0f1b6a831c399e269772661");
    // 32 bytes take 44 base64 characters with one '=' of padding, which leaves 43 without it.
    EXPECT_EQ(Base64UrlNoPad(std::string(32, '\xff')).size(), 43u);
    EXPECT_EQ(
        RandomAlnum(100).find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789"),
        std::string::npos);
    EXPECT_TRUE(ConstantTimeEquals("abc", "abc"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "abd"));
    EXPECT_FALSE(ConstantTimeEquals("abc", "ab"));
}

}  // namespace
}  // namespace vemra::webservice
