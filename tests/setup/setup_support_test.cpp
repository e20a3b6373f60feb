// The setup library's small rules: registry text values, the user id, the install folder chosen in
// the folder browser, and what the contact box accepts.
#include <gtest/gtest.h>

#include "platform/registry.h"
#include "setup/setup_support.h"
#include "setup/setup_wizard_dlg.h"
#include "tests/support/temp_env.h"

namespace {

using testing_support::TempEnvTest;

class SetupSupportTest : public TempEnvTest {};

// GetRegString accepts at most 128 characters: a longer value reads back as an empty string rather
// than a cut-off one, and an embedded terminator ends the text.
TEST_F(SetupSupportTest, RegistryTextFitsItsBuffer) {
    const std::wstring key = L"SOFTWARE\\Vemra Software\\VemraVaultrine";
    struct Case {
        const char* name;
        std::wstring stored;
        std::wstring read;
    } cases[] = {
        {"short", L"10001", L"10001"},
        {"128 characters", std::wstring(128, L'7'), std::wstring(128, L'7')},
        {"129 characters", std::wstring(129, L'7'), L""},
        {"130 characters", std::wstring(130, L'7'), L""},
        {"embedded terminator", std::wstring(L"12\0 34", 6), L"12"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, key, L"userId", c.stored));
        EXPECT_EQ(setup::GetRegString(HKEY_CURRENT_USER, key, L"userId"), c.read);
    }
    // A missing value and a missing key both read as an empty string.
    EXPECT_EQ(setup::GetRegString(HKEY_CURRENT_USER, key, L"missing"), L"");
    EXPECT_EQ(setup::GetRegString(HKEY_CURRENT_USER, L"SOFTWARE\\Nothing", L"userId"), L"");
    // No version is stored in this environment, so the installed version is empty.
    EXPECT_EQ(std::wstring(setup::GetInstalledVersion().c_str()), L"");
}

// Leading space is skipped, a sign is allowed and trailing text is ignored ("42abc" gives 42);
// text with no digits, and any number past INT64_MAX, gives 0 instead of being clamped.
TEST(SetupRules, UserIdFromText) {
    struct Case {
        const wchar_t* text;
        std::int64_t id;
    } cases[] = {{L"10001", 10001},
                 {L"", 0},
                 {L"abc", 0},
                 {L"42abc", 42},
                 {L"-5", -5},
                 {L"9223372036854775807", INT64_MAX},
                 {L"9223372036854775808", 0},
                 {L" 7", 7}};
    for (const Case& c : cases) EXPECT_EQ(setup::ParseUserId(c.text), c.id) << platform::WideToUtf8(c.text);
}

// The folder name is appended only when the chosen folder does not already end in it, compared
// without case; "MyVemraVaultrine" also counts, so the match is on the end of the text, not a
// whole path part, and a trailing slash is not doubled.
TEST(SetupRules, InstallFolderFromChoice) {
    struct Case {
        const wchar_t* chosen;
        const wchar_t* folder;
    } cases[] = {
        {L"/", L"/VemraVaultrine"},
        {L"/opt/apps", L"/opt/apps/VemraVaultrine"},
        {L"/opt/apps/", L"/opt/apps/VemraVaultrine"},
        {L"/opt/VEMRAVAULTRINE", L"/opt/VEMRAVAULTRINE"},
        {L"/opt/MyVemraVaultrine", L"/opt/MyVemraVaultrine"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InstallFolderFromChoice(c.chosen), c.folder) << platform::WideToUtf8(c.chosen);
}

TEST(SetupRules, ContactBoxCharacters) {
    // ASCII letters, digits and the listed punctuation are allowed, and so is backspace.
    for (wchar_t c : std::wstring(L"0123456789.@azAZ_-+`~")) EXPECT_TRUE(ContactCharAllowed(c)) << int(c);
    EXPECT_TRUE(ContactCharAllowed(VK_BACK));
    // Whitespace, DEL and every non-ASCII character are rejected.
    for (wchar_t c : std::wstring(L" \t\r\n\x7f中。é")) EXPECT_FALSE(ContactCharAllowed(c)) << int(c);
}

}  // namespace
