// The package format: what goes in comes out with its mode and version; names that would leave
// the folder or break a listing are refused even under a matching checksum; a signature over the
// whole package fails at a flipped byte in any of its parts.
#include <gtest/gtest.h>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <memory>

#include "installer/payload.h"
#include "tests/installer/installer_test_support.h"
#include "tests/support/temp_env.h"

namespace installer_test {
namespace {

using testing_support::TempEnvTest;
using PayloadTest = TempEnvTest;

// Appends the low `bytes` bytes of v, least significant first: v = 0x0102 with bytes = 4 gives 02
// 01 00 00.
void PutLe(std::string& out, std::uint64_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

// A package built by hand, entries as given (no check of their names), with a matching checksum.
std::string RawPackage(const std::string& installer, const std::string& version,
                       const std::vector<std::pair<std::string, std::string>>& entries) {
    // The body is the version's length (4 bytes) and text, then for each entry its name's length
    // (4), name, mode 0644 (4), size (8) and bytes; only this body is hashed.
    std::string body;
    PutLe(body, version.size(), 4);
    body += version;
    for (const auto& [name, bytes] : entries) {
        PutLe(body, name.size(), 4);
        body += name;
        PutLe(body, 0644, 4);
        PutLe(body, bytes.size(), 8);
        body += bytes;
    }
    unsigned char digest[32];
    unsigned int length = 0;
    EVP_Digest(body.data(), body.size(), digest, &length, EVP_sha256(), nullptr);
    // The installer's bytes come first and the 48-byte trailer last: the installer's length (8),
    // the body's SHA-256 (32) and the 8-byte magic.
    std::string out = installer + body;
    PutLe(out, installer.size(), 8);
    out.append(reinterpret_cast<const char*>(digest), 32);
    return out + "VVPAYLD2";
}

TEST_F(PayloadTest, RoundTripKeepsBytesModesAndVersion) {
    const fs::path src = env_.root() / "src";
    Write(src / "ab", "program", fs::perms::owner_all);
    // 3 << 20 is 3145728 bytes.
    Write(src / "lib/c.so", std::string(3 << 20, 'c'));  // larger than one copy block
    Write(env_.root() / "installer", "#!installer");
    const std::string package = (env_.root() / "package").string();
    std::string error;
    ASSERT_TRUE(installer::WritePackage((env_.root() / "installer").string(), src.string(),
                                        {"ab", "lib/c.so"}, "1.2.3.4", package, &error))
        << error;
    const std::string bytes = Read(package);
    // 11 is the length of "#!installer": the package starts with the installer unchanged.
    EXPECT_EQ(bytes.substr(0, 11), "#!installer");

    const auto payload = installer::ParsePayload(bytes, &error);
    ASSERT_TRUE(payload) << error;
    EXPECT_EQ(payload->version, "1.2.3.4");
    ASSERT_EQ(payload->entries.size(), 2u);
    const fs::path out = env_.root() / "out";
    fs::create_directories(out);
    ASSERT_TRUE(installer::ExtractPayload(bytes, *payload, out.string(), &error)) << error;
    EXPECT_EQ(Listing(out), (std::vector<std::string>{"ab", "lib/c.so"}));
    EXPECT_EQ(Read(out / "lib/c.so"), Read(src / "lib/c.so"));
    // The mode is kept: "ab" was written as owner_all (0700), and "lib/c.so" keeps the default
    // owner read and write.
    EXPECT_EQ(fs::status(out / "ab").permissions(), fs::perms::owner_all);

    // Restamped: the same files under another version.
    std::string restamped;
    // The version grows from 7 to 8 characters, so every entry's offset in the restamped bytes
    // moves by one.
    ASSERT_TRUE(installer::RestampPackage(bytes, "1.2.3.10", &restamped, &error)) << error;
    const auto again = installer::ParsePayload(restamped, &error);
    ASSERT_TRUE(again) << error;
    EXPECT_EQ(again->version, "1.2.3.10");
    ASSERT_EQ(again->entries.size(), 2u);
    // The offset is taken from the new parse, so the bytes found there show the offsets were
    // worked out again for the restamped package.
    EXPECT_EQ(restamped.substr(again->entries[1].offset, 5), "ccccc");

    // A file without the trailer carries no payload, and that is no error.
    EXPECT_FALSE(installer::ParsePayload("#!installer", &error));
    // A package without a payload gives an empty error, which tells it apart from a damaged one.
    EXPECT_TRUE(error.empty());
}

TEST_F(PayloadTest, NamesThatLeaveTheFolderOrBreakAListingAreRefused) {
    const std::string nul("a\0b", 3);
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"line feed", "odd\nConfig.ini"},
        {"carriage return", "odd\rname"},
        {"tab", "a\tb"},
        {"delete", "a\x7f"},
        {"NUL", nul},
        {"parent", ".."},
        {"parent inside", "lib/../../x"},
        {"absolute", "/etc/passwd"},
        {"dot", "./x"},
        {"empty piece", "lib//x"},
        {"empty", ""},
    };
    ASSERT_TRUE(installer::IsSafeRelativePath("lib/c.so"));
    std::string sound;
    // This sound package shows that RawPackage by itself parses, so each refusal below comes from
    // the bad name alone.
    ASSERT_TRUE(installer::ParsePayload(RawPackage("I", "1.0.0.1", {{"lib/c.so", "x"}}), &sound)) << sound;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(installer::IsSafeRelativePath(c.path));
        std::string error;
        EXPECT_FALSE(
            installer::ParsePayload(RawPackage("I", "1.0.0.1", {{"ok", "1"}, {c.path, "x"}}), &error));
        // The bad name is the second entry and the checksum matches, so the error has to point at
        // that entry and not at the checksum.
        EXPECT_NE(error.find("(entry 2)"), std::string::npos) << error;  // not the checksum
    }
    // The refused versions are empty, not a number, an empty piece, five pieces and a trailing
    // dot.
    for (const char* version : {"", "1.0.x", "1..0", "1.0.0.0.1", "1.0."}) {
        SCOPED_TRACE(version);
        std::string error;
        EXPECT_FALSE(installer::ParsePayload(RawPackage("I", version, {{"ok", "1"}}), &error));
        EXPECT_NE(error.find("(version)"), std::string::npos) << error;
    }
}

TEST_F(PayloadTest, TheSignatureCoversEveryPart) {
    // A fresh Ed25519 key, so that the signature is made here and not by the build's key.
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> keygen(
        EVP_PKEY_CTX_new_id(EVP_PKEY_ED25519, nullptr), &EVP_PKEY_CTX_free);
    EVP_PKEY* raw = nullptr;
    ASSERT_EQ(EVP_PKEY_keygen_init(keygen.get()), 1);
    ASSERT_EQ(EVP_PKEY_keygen(keygen.get(), &raw), 1);
    std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(raw, &EVP_PKEY_free);
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), &BIO_free);
    // Only the public key, as PEM, goes to VerifyPackage, as the list of keys it accepts.
    PEM_write_bio_PUBKEY(bio.get(), key.get());
    char* pemData = nullptr;
    const long pemLength = BIO_get_mem_data(bio.get(), &pemData);
    const std::string pem(pemData, static_cast<size_t>(pemLength));

    const std::string package =
        RawPackage("#!installer part", "1.0.0.2", {{"VemraVaultrine", "program bytes"}});
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> md(EVP_MD_CTX_new(), &EVP_MD_CTX_free);
    // An Ed25519 signature is 64 bytes long; Ed25519 signs the message in one pass, so no digest
    // is given to EVP_DigestSignInit.
    size_t length = 64;
    std::string signature(64, '\0');
    ASSERT_EQ(EVP_DigestSignInit(md.get(), nullptr, nullptr, nullptr, key.get()), 1);
    ASSERT_EQ(EVP_DigestSign(md.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                             reinterpret_cast<const unsigned char*>(package.data()), package.size()),
              1);
    ASSERT_TRUE(installer::VerifyPackage(package, signature, {pem}));
    // An empty key list or an empty signature has to fail even when the package is untouched.
    EXPECT_FALSE(installer::VerifyPackage(package, signature, {}));
    EXPECT_FALSE(installer::VerifyPackage(package, "", {pem}));

    // The installer part and the trailer's offset lie outside the hashed body, so only the
    // signature can catch a change there; the offsets are size - 48 for the length field, size -
    // 20 inside the checksum, and size - 1 for the last byte of the magic.
    struct Case {
        const char* name;
        size_t at;
    } cases[] = {
        {"installer part", 3},
        {"version", package.find("1.0.0.2") + 6},
        {"entry name", package.find("VemraVaultrine")},
        {"entry bytes", package.find("program bytes") + 4},
        {"trailer offset", package.size() - 48},
        {"trailer checksum", package.size() - 20},
        {"trailer magic", package.size() - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string changed = package;
        // Only the lowest bit of one byte is flipped, the smallest change there is, and each case
        // starts again from a fresh copy of the package.
        changed[c.at] ^= 0x01;
        EXPECT_FALSE(installer::VerifyPackage(changed, signature, {pem}));
    }
}

}  // namespace
}  // namespace installer_test
