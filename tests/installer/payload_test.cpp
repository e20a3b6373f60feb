// The package format: what goes in comes out with its mode, and a payload whose checksum matches
// but whose entry leads out of the extraction folder is refused.
#include <gtest/gtest.h>
#include <openssl/evp.h>

#include "installer/payload.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/temp_env.h"

namespace installer_test {
namespace {

using testing_support::TempEnvTest;
using PayloadTest = TempEnvTest;

TEST_F(PayloadTest, RoundTripKeepsBytesAndModes) {
    const fs::path src = env_.root() / "src";
    Write(src / "ab", "program", fs::perms::owner_all);
    Write(src / "lib/c.so", std::string(3 << 20, 'c'));  // larger than one copy block
    Write(env_.root() / "installer", "#!installer");
    const std::string package = (env_.root() / "package").string();
    std::string error;
    ASSERT_TRUE(installer::WritePackage((env_.root() / "installer").string(), src.string(), {"ab", "lib/c.so"}, package,
                                        &error))
        << error;
    EXPECT_EQ(Read(package).substr(0, 11), "#!installer");

    const auto payload = installer::ReadPayload(package, &error);
    ASSERT_TRUE(payload) << error;
    ASSERT_EQ(payload->entries.size(), 2u);
    const fs::path out = env_.root() / "out";
    fs::create_directories(out);
    ASSERT_TRUE(installer::ExtractPayload(package, *payload, out.string(), &error)) << error;
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"ab", "lib/c.so"}));
    EXPECT_EQ(Read(out / "lib/c.so"), Read(src / "lib/c.so"));
    EXPECT_EQ(fs::status(out / "ab").permissions(), fs::perms::owner_all);

    // A file without the trailer carries no payload, and that is no error.
    EXPECT_FALSE(installer::ReadPayload((env_.root() / "installer").string(), &error));
    EXPECT_TRUE(error.empty());
}

TEST_F(PayloadTest, AnEntryLeavingTheFolderIsRefusedEvenWithAMatchingChecksum) {
    Write(env_.root() / "src/ab", "x");
    Write(env_.root() / "installer", "I");
    const std::string package = (env_.root() / "package").string();
    std::string error;
    ASSERT_TRUE(installer::WritePackage((env_.root() / "installer").string(), (env_.root() / "src").string(), {"ab"},
                                        package, &error));
    // Rename the entry to ".." and give the payload a checksum that matches again.
    std::string bytes = Read(package);
    const size_t name = bytes.find("ab", 1);
    bytes.replace(name, 2, "..");
    const size_t trailer = bytes.size() - 48;
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(bytes.data() + 1, trailer - 1, digest, &length, EVP_sha256(), nullptr);
    bytes.replace(trailer + 8, 32, reinterpret_cast<const char*>(digest), 32);
    Write(package, bytes);
    EXPECT_FALSE(installer::ReadPayload(package, &error));
    EXPECT_NE(error.find("(entry 1)"), std::string::npos) << error;  // not the checksum
}

}  // namespace
}  // namespace installer_test
