/*
 * Checks file-type registration and library signature checks inside the temporary environment that
 * TempEnvTest provides. AssociationTest calls EnsureFileAssociation with a program path, then
 * reads back the registry class keys, the desktop entry, the mime glob and the mimeapps default.
 * It then shows that a repeated call changes nothing until the class value or the desktop file is
 * wrong or missing. SignerTest makes throw-away ed25519 key pairs with the openssl tool and copies
 * a built library into a fake program folder. It signs that library and trusts keys on demand, so
 * IsTrustedSigner, LoadTrustedLibrary and AcceptedSignerKeys can be checked against signed,
 * unsigned, altered and wrongly signed bytes.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "app/file_association.h"
#include "app/signer_check.h"
#include "platform/library.h"
#include "platform/profile.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::TempEnvTest;

class AssociationTest : public TempEnvTest {};

TEST_F(AssociationTest, RegistersOnceAndQuotesTheProgram) {
    // The path holds a space, a dollar sign and double quotes, so it tests both the quoting of the
    // registry command and the escaping in the desktop entry's Exec line.
    const std::wstring program = L"/opt/My Apps/Vemra$\"x\"/VemraVaultrine";
    EnsureFileAssociation(program);
    EXPECT_TRUE(IsRegClassValue(L".vemra", L"VemraVaultrine"));
    EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine", L""), L"维朗文盾保险箱");
    // The icon value is the bare program path with ",0" added and no quotes, unlike the command
    // below.
    EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\DefaultIcon", L""),
              program + L",0");
    EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell", L""), L"Open");
    // The command quotes the program and the "%1" placeholder separately, so a path with spaces
    // stays one argument.
    EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell\\Open\\Command", L""),
              L"\"" + program + L"\" \"%1\"");

    const std::string desktop = env_.ReadFile("data/applications/vemravaultrine.desktop");
    // The whole path is double-quoted in the file, and each dollar sign and inner quote is
    // preceded by two backslashes (each "\\\\" in the literal is two characters in the file); %f
    // passes on the opened file.
    EXPECT_NE(desktop.find("Exec=\"/opt/My Apps/Vemra\\\\$\\\\\"x\\\\\"/VemraVaultrine\" %f\n"),
              std::string::npos)
        << desktop;
    EXPECT_NE(desktop.find("MimeType=application/x-vemravaultrine;"), std::string::npos);
    EXPECT_NE(env_.ReadFile("data/mime/packages/vemravaultrine.xml").find("<glob pattern=\"*.vemra\"/>"),
              std::string::npos);
    // mimeapps.list is read as an ini file: its Default Applications section maps the mime type to
    // the desktop file's name.
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Default Applications", L"application/x-vemravaultrine",
                                                 L"", env_.Path("config/mimeapps.list")),
              L"vemravaultrine.desktop");

    // Pointing at the class already: nothing else is touched, even a changed command.
    ASSERT_TRUE(
        platform::RegSetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell\\Open\\Command", L"", L"changed"));
    // The program path differs here, so a rewrite would have shown up in the command.
    EnsureFileAssociation(L"/elsewhere/VemraVaultrine");
    EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell\\Open\\Command", L""),
              L"changed");

    // A wrong class value, or missing desktop files, registers again.
    std::filesystem::remove(env_.root() / "data/applications/vemravaultrine.desktop");
    EnsureFileAssociation(L"/new/VemraVaultrine");
    EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L"VemraVaultrine\\Shell\\Open\\Command", L""),
              L"\"/new/VemraVaultrine\" \"%1\"");
}

// Each test gets fresh keys and a fresh library copy under its own temporary root, and the program
// folder points at "prog", so Config.ini and the key files are looked up there.
class SignerTest : public TempEnvTest {
protected:
    void SetUp() override {
        // Throw-away key pairs made for this test only.
        for (const char* name : {"good", "other"}) {
            const std::string key = (env_.root() / name).string();
            // The two openssl commands are chained with &&, so a failed key generation fails the
            // assertion. Their error output is discarded.
            ASSERT_EQ(std::system(("openssl genpkey -algorithm ed25519 -out " + key +
                                   ".key 2>/dev/null && "
                                   "openssl pkey -in " +
                                   key + ".key -pubout -out " + key + ".pem 2>/dev/null")
                                      .c_str()),
                      0);
        }
        std::filesystem::create_directories(env_.root() / "prog");
        // A real built library is copied so that signing covers genuine bytes and a later symbol
        // lookup can succeed on the loaded copy.
        std::filesystem::copy_file(VEMRA_BIN_DIR "/VemraUtilityLib.so", env_.root() / "prog/Tessaryn.so");
        platform::SetProgramDirForTesting(env_.Path("prog"));
        lib_ = env_.Path("prog/Tessaryn.so");
    }
    // Signs the library's raw bytes with Ed25519 (-rawin) and writes the signature beside it under
    // the same name plus ".sig". A later Sign replaces that file.
    void Sign(const char* keyName) {
        const std::string lib = platform::WideToUtf8(lib_);
        const std::string key = (env_.root() / keyName).string() + ".key";
        ASSERT_EQ(std::system(
                      ("openssl pkeyutl -sign -rawin -inkey " + key + " -in " + lib + " -out " + lib + ".sig")
                          .c_str()),
                  0);
    }
    // Copies the chosen key's public half over prog/build-signer.pem and lists the key files in
    // Config.ini, separated by semicolons.
    void Trust(const char* keyName) {
        std::filesystem::copy_file(env_.root() / (std::string(keyName) + ".pem"),
                                   env_.root() / "prog/build-signer.pem",
                                   std::filesystem::copy_options::overwrite_existing);
        // The second entry climbs out of the program folder. KeyNamesCannotLeaveTheProgramFolder
        // checks that it is ignored.
        ASSERT_TRUE(platform::WritePrivateProfileStringW(
            L"Security", L"SignerKeys", L"build-signer.pem;../good.pem", env_.Path("prog/Config.ini")));
    }
    std::wstring lib_;
};

TEST_F(SignerTest, AcceptsOnlyAValidSignatureOfAnAcceptedSigner) {
    EXPECT_FALSE(IsTrustedSigner(lib_));  // unsigned
    Sign("other");
    Trust("good");
    // Only good.pem is trusted here, so the signature by "other" fails even though it verifies
    // against its own key.
    EXPECT_FALSE(IsTrustedSigner(lib_));  // valid signature, unknown signer
    EXPECT_FALSE(IsTrustedSigner(L""));
    EXPECT_FALSE(IsTrustedSigner(env_.Path("prog/missing.so")));
    Sign("good");
    EXPECT_TRUE(IsTrustedSigner(lib_));

    // One changed byte breaks it.
    std::string bytes = env_.ReadFile("prog/Tessaryn.so");
    // Flips the lowest bit of the middle byte. The .sig file is unchanged, so it no longer matches
    // the bytes.
    bytes[bytes.size() / 2] ^= 1;
    env_.WriteFile("prog/Tessaryn.so", bytes);
    EXPECT_FALSE(IsTrustedSigner(lib_));
}

TEST_F(SignerTest, LoadsExactlyTheVerifiedBytes) {
    Trust("good");
    std::string error;
    EXPECT_EQ(LoadTrustedLibrary(lib_, &error), nullptr);
    // Without a .sig file, loading stops with this exact message and returns no module.
    EXPECT_EQ(error, "library has no signature");
    Sign("good");
    HMODULE module = LoadTrustedLibrary(lib_, &error);
    ASSERT_NE(module, nullptr) << error;
    // A successful symbol lookup shows that the returned handle is a real loaded module.
    EXPECT_NE(platform::GetProcAddress(module, "_ZN12VX_CHECKPATH12VX_FileExistEPKw"), nullptr);
    platform::FreeLibrary(module);

    // Each refusal says why: a missing library, one changed byte, another signer.
    TrustedLoadFailure failure = TrustedLoadFailure::kNone;
    EXPECT_EQ(LoadTrustedLibrary(env_.Path("prog/missing.so"), &error, &failure), nullptr);
    EXPECT_EQ(failure, TrustedLoadFailure::kMissing);
    std::string bytes = env_.ReadFile("prog/Tessaryn.so");
    bytes[bytes.size() / 2] ^= 1;
    env_.WriteFile("prog/Tessaryn.so", bytes);
    EXPECT_EQ(LoadTrustedLibrary(lib_, &error, &failure), nullptr);
    // An altered byte is reported as kUntrustedSigner, the same as a wrong signer.
    EXPECT_EQ(failure, TrustedLoadFailure::kUntrustedSigner);
    EXPECT_EQ(error, "library is not from an accepted signer");
    // The second XOR undoes the first, so the bytes match again and the next failure can only come
    // from the signer.
    bytes[bytes.size() / 2] ^= 1;
    env_.WriteFile("prog/Tessaryn.so", bytes);
    Sign("other");
    EXPECT_EQ(LoadTrustedLibrary(lib_, &error, &failure), nullptr);
    EXPECT_EQ(failure, TrustedLoadFailure::kUntrustedSigner);
}

TEST_F(SignerTest, KeyNamesCannotLeaveTheProgramFolder) {
    // The good key still counts through its copy as build-signer.pem, not through the
    // "../good.pem" entry.
    Trust("good");
    // "../good.pem" is listed but ignored; only the built-in key and build-signer.pem count.
    EXPECT_EQ(AcceptedSignerKeys().size(), 2u);
}

}  // namespace
