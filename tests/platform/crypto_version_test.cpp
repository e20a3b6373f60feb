/*
 * Checks platform helpers against fixed expectations: MD5 and Base64 on known inputs, the built-in
 * release key against the file in the source tree, the spread of RandomBelow, and reading the
 * version embedded in a program file. Each test calls the helpers directly and shares no state
 * with the others.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <set>

#include "platform/crypto.h"
#include "platform/file_version.h"
#include "platform/paths.h"
#include "platform/release_signer_key.h"
#include "platform/text.h"

namespace {

TEST(CryptoTest, Md5AndBase64KnownValues) {
    EXPECT_EQ(platform::Md5Hex(""), "d41d8cd98f00b204e9800998ecf8427e");
    EXPECT_EQ(platform::Md5Hex("abc"), "900150983cd24fb0d6963f7d28e17f72");
    struct Case {
        std::string plain, encoded;
    } cases[] = {{"", ""}, {"f", "Zg=="}, {"fo", "Zm8="}, {"foo", "Zm9v"}, {"\xE4\xB8\xAD", "5Lit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.plain);
        EXPECT_EQ(platform::Base64Encode(c.plain), c.encoded);
        EXPECT_EQ(platform::Base64Decode(c.encoded), c.plain);
    }
    // Decoding skips a newline and accepts input without padding. A character outside the
    // alphabet, or a lone leftover character, gives no value.
    EXPECT_EQ(platform::Base64Decode("Zm9v\nYmFy"), "foobar");
    EXPECT_EQ(platform::Base64Decode("Zg"), "f");
    EXPECT_FALSE(platform::Base64Decode("Zm9v!").has_value());
    EXPECT_FALSE(platform::Base64Decode("Z").has_value());
}

// The key README tells users to check a download with is the one built into the program and
// the installer.
TEST(CryptoTest, ThePublishedReleaseKeyIsTheBuiltInOne) {
    std::ifstream in(VEMRA_SOURCE_DIR "/resources/release-signer.pem", std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), platform::kReleaseSignerKey);
}

// Across 600 draws below 6, each of the six values is expected to appear. Missing one by chance is
// vanishingly unlikely, so a miss points to a skewed or narrowed range.
TEST(CryptoTest, RandomBelowCoversTheRange) {
    std::set<std::uint32_t> seen;
    for (int i = 0; i < 600; ++i) {
        auto r = platform::RandomBelow(6);
        ASSERT_LT(r, 6u);
        seen.insert(r);
    }
    EXPECT_EQ(seen.size(), 6u);
}

TEST(FileVersionTest, ReadsTheVersionEmbeddedByTheBuild) {
    // The L"" prefix turns the build-supplied version string into a wide literal. A file without
    // an embedded version, or one that does not exist, gives an empty string.
    EXPECT_EQ(platform::ReadEmbeddedFileVersion(platform::GetProgramPath()), L"" VEMRA_EXPECTED_VERSION);
    EXPECT_EQ(platform::ReadEmbeddedFileVersion(L"/etc/hostname"), L"");
    EXPECT_EQ(platform::ReadEmbeddedFileVersion(L"/no/such/file"), L"");
}

}  // namespace
