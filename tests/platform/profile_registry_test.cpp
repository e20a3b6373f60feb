/*
 * Tests the INI profile functions and the registry store, both over files in a temporary
 * environment. Profile lookups ignore case and fall back to the caller's default, and writes keep
 * every line they do not touch. A multi-key save that is killed leaves all old or all new values,
 * and cleanup removes the temporaries of writers that are gone. Registry hives are kept apart, any
 * text round-trips, and deleting a key takes only its own subtree.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "platform/profile.h"
#include "platform/registry.h"
#include "tests/support/temp_env.h"

namespace {

using platform::GetPrivateProfileIntW;
using platform::GetPrivateProfileStringW;
using platform::WritePrivateProfileStringW;
using testing_support::TempEnvTest;

class ProfileTest : public TempEnvTest {};

TEST_F(ProfileTest, ReadsWindowsStyleFilesWithDefaultsAndCaseInsensitiveNames) {
    env_.WriteFile("a.ini",
                   "\xEF\xBB\xBF; comment\r\n[Setting]\r\n Path = /home/u/文档 \r\n"
                   "Quoted=\"  padded \"\r\nCount=42abc\r\nNeg=-7\r\nWord=abc\r\n[Other]\r\nPath=x\r\n");
    const std::wstring file = env_.Path("a.ini");
    // Neither name's case matters, and blanks around an unquoted value are trimmed.
    EXPECT_EQ(GetPrivateProfileStringW(L"setting", L"PATH", L"d", file), L"/home/u/文档");
    // Quotes are removed, and the blanks inside them are kept.
    EXPECT_EQ(GetPrivateProfileStringW(L"Setting", L"Quoted", L"d", file), L"  padded ");
    EXPECT_EQ(GetPrivateProfileStringW(L"Setting", L"Missing", L"d", file), L"d");
    EXPECT_EQ(GetPrivateProfileStringW(L"Nope", L"Path", L"d", file), L"d");
    EXPECT_EQ(GetPrivateProfileStringW(L"Setting", L"Path", L"d", env_.Path("missing.ini")), L"d");
    EXPECT_EQ(GetPrivateProfileIntW(L"Setting", L"Count", 5, file), 42);
    EXPECT_EQ(GetPrivateProfileIntW(L"Setting", L"Neg", 5, file), -7);
    // Numbers come from the leading digits, so 42abc gives 42. Word has no digits and gives 0, not
    // the default, which is returned only for a missing key.
    EXPECT_EQ(GetPrivateProfileIntW(L"Setting", L"Word", 5, file), 0);
    EXPECT_EQ(GetPrivateProfileIntW(L"Setting", L"Missing", 5, file), 5);
}

TEST_F(ProfileTest, WritesKeepOtherLinesAndLineEnds) {
    env_.WriteFile("b.ini", "; keep me\r\n[Setting]\r\nPath=old\r\n\r\n[Update]\r\nIgnore=1\r\n");
    const std::wstring file = env_.Path("b.ini");
    // Replaces the value in place. The existing line keeps its spelling Path even though path was
    // asked for.
    ASSERT_TRUE(WritePrivateProfileStringW(L"SETTING", L"path", L"new", file));
    // A new key goes after the section's last key, ahead of the blank line. A value with outer
    // blanks is written quoted so it reads back whole.
    ASSERT_TRUE(WritePrivateProfileStringW(L"Setting", L"SafePath", L" spaced ", file));
    // A missing section is appended after a blank line, using the CR LF ends the file already has.
    ASSERT_TRUE(WritePrivateProfileStringW(L"New", L"k", L"中", file));
    EXPECT_EQ(env_.ReadFile("b.ini"),
              "; keep me\r\n[Setting]\r\nPath=new\r\nSafePath=\" spaced \"\r\n\r\n[Update]\r\nIgnore=1\r\n"
              "\r\n[New]\r\nk=中\r\n");
    EXPECT_EQ(GetPrivateProfileStringW(L"Setting", L"SafePath", L"", file), L" spaced ");
    ASSERT_TRUE(platform::DeletePrivateProfileKey(L"Update", L"IGNORE", file));
    EXPECT_EQ(GetPrivateProfileStringW(L"Update", L"Ignore", L"gone", file), L"gone");
    EXPECT_EQ(platform::GetPrivateProfileSectionNames(file),
              (std::vector<std::wstring>{L"Setting", L"Update", L"New"}));
}

TEST_F(ProfileTest, NewFileUsesLineFeedsAndUnwritableFolderFails) {
    ASSERT_TRUE(WritePrivateProfileStringW(L"S", L"k", L"v", env_.Path("c.ini")));
    EXPECT_EQ(env_.ReadFile("c.ini"), "[S]\nk=v\n");
    // The missing folders are not made, so the write fails.
    EXPECT_FALSE(WritePrivateProfileStringW(L"S", L"k", L"v", env_.Path("no/such/dir/c.ini")));
}

class RegistryTest : public TempEnvTest {};

// Saving a page's settings rewrote the whole file once per key, so a kill in the middle left half
// of the new values, and the killed write's temporary "<file>.tmp<pid>" stayed for good.
TEST_F(ProfileTest, KilledSavesLeaveOldOrNewValuesAndTheNextStartRemovesTheirTemporaries) {
    const std::wstring file = env_.Path("10001WM.ini");
    env_.WriteFile("10001WM.ini", "; the user's\n[Other]\nkeep=1\n");
    auto values = [](const std::wstring& mark) {
        std::vector<platform::ProfileValue> v;
        for (int i = 0; i < 22; ++i) v.push_back({L"key" + std::to_wstring(i), mark + std::to_wstring(i)});
        return v;
    };
    // The first save writes old0 to old21 under Setting, beside the user's untouched Other
    // section.
    ASSERT_TRUE(platform::WritePrivateProfileValues(L"Setting", values(L"old"), file));
    // Every key keeps its mark: all old or all new, never a mix.
    auto generation = [&]() -> std::wstring {
        // The mark is key0's value less its last digit, so old0 gives old. Every keyN must then
        // read the mark followed by N.
        const std::wstring first = GetPrivateProfileStringW(L"Setting", L"key0", L"", file);
        const std::wstring mark = first.substr(0, first.size() - 1);
        for (int i = 0; i < 22; ++i) {
            const std::wstring key = L"key" + std::to_wstring(i);
            if (GetPrivateProfileStringW(L"Setting", key, L"", file) != mark + std::to_wstring(i))
                return L"mixed";
        }
        return mark;
    };
    const std::string before = env_.ReadFile("10001WM.ini");
    for (int round = 0; round < 12; ++round) {
        SCOPED_TRACE(round);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        // The child saves forever, alternating new and old, until it is killed, so it never
        // reaches the test code below.
        if (child == 0) {
            for (int n = 0;; ++n)
                (void)platform::WritePrivateProfileValues(L"Setting", values(n % 2 ? L"old" : L"new"), file);
        }
        // The writer is under way once the file changed; the kill then lands anywhere in a save.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        // The child's first save is a new one, so the text stops matching once a save has landed.
        // The 20-second bound keeps a stuck child from hanging the test.
        while (env_.ReadFile("10001WM.ini") == before && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // The delay grows with the round, from none up to 2200 yields, so the kill lands at
        // different points of a save.
        for (int spin = 0; spin < round * 200; ++spin) std::this_thread::yield();
        kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        const std::wstring seen = generation();
        EXPECT_TRUE(seen == L"old" || seen == L"new") << platform::WideToUtf8(seen);
        // Keys outside the saved section must survive every save, whether it finished or was
        // killed.
        EXPECT_EQ(GetPrivateProfileStringW(L"Other", L"keep", L"", file), L"1");
    }
    // The killed writers' temporaries go; one of a writer that still runs stays.
    const pid_t running = fork();
    ASSERT_GE(running, 0);
    if (running == 0) {
        pause();
        _exit(0);
    }
    const std::string live = "10001HF.ini.tmp" + std::to_string(running);
    env_.WriteFile(live, "being written");
    // 99999999 is above any pid Linux hands out, so this name stands for a writer that is gone.
    env_.WriteFile("other.ini.tmp99999999", "killed long ago");
    platform::RemoveStaleProfileTemporaries(env_.Path(""));
    std::vector<std::string> left;
    for (const auto& e : std::filesystem::directory_iterator(platform::WideToUtf8(env_.Path(""))))
        if (e.path().filename().string().find(".tmp") != std::string::npos)
            left.push_back(e.path().filename().string());
    // Killed only after the listing, so it was alive while the cleanup ran.
    kill(running, SIGKILL);
    waitpid(running, nullptr, 0);
    EXPECT_EQ(left, std::vector<std::string>{live});
}

TEST_F(RegistryTest, HivesAreSeparateAndNamesIgnoreCase) {
    const std::wstring key = L"SOFTWARE\\Vemra Software\\VemraVaultrine";
    EXPECT_FALSE(platform::RegGetString(HKEY_CURRENT_USER, key, L"userId").has_value());
    ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, key, L"userId", L"123"));
    ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE, key, L"userId", L"machine"));
    // Both the key path and the value name match in any case.
    EXPECT_EQ(
        platform::RegGetString(HKEY_CURRENT_USER, L"software\\vemra software\\VEMRAVAULTRINE", L"USERID"),
        L"123");
    EXPECT_EQ(platform::RegGetString(HKEY_LOCAL_MACHINE, key, L"userId"), L"machine");
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CURRENT_USER, key));
    // The file for the HKLM hive lies under the temporary environment's machine path.
    EXPECT_NE(platform::RegistryHiveFile(HKEY_LOCAL_MACHINE).find(env_.Path("machine")), std::wstring::npos);
}

TEST_F(RegistryTest, AnyTextSurvivesTheStore) {
    const std::wstring values[] = {
        L"",         L"  blanks  ", L"\"quoted\"", L"line\nbreak\r\n", L"C:\\path\\n",
        L"a=b;c[d]", L"'single",    L"中文"};
    for (const auto& v : values) {
        SCOPED_TRACE(platform::WideToUtf8(v));
        // The empty value name is the key's own value. Each text, with quotes, line breaks,
        // backslashes or = ; [ ] characters, must read back unchanged.
        ASSERT_TRUE(platform::RegSetString(HKEY_CLASSES_ROOT, L".vemra", L"", v));
        EXPECT_EQ(platform::RegGetString(HKEY_CLASSES_ROOT, L".vemra", L""), v);
    }
    ASSERT_TRUE(platform::RegDeleteValue(HKEY_CLASSES_ROOT, L".vemra", L""));
    // After deletion the value is absent, which is distinct from the empty string stored in the
    // first row.
    EXPECT_FALSE(platform::RegGetString(HKEY_CLASSES_ROOT, L".vemra", L"").has_value());
}

TEST_F(RegistryTest, DeletingAKeyTakesItsSubkeysButNotItsNeighbours) {
    for (const wchar_t* key : {L"App", L"App\\Shell\\Open", L"Apple", L"Other\\App"})
        ASSERT_TRUE(platform::RegSetString(HKEY_CLASSES_ROOT, key, L"", L"x"));
    // Lower case and a trailing backslash still name App, and its subkeys go with it. Apple shares
    // only the prefix and Other\App shares only the last name, so both stay.
    EXPECT_TRUE(platform::RegDeleteKey(HKEY_CLASSES_ROOT, L"app\\"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"App"));
    EXPECT_FALSE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"App\\Shell\\Open"));
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"Apple"));
    EXPECT_TRUE(platform::RegKeyExists(HKEY_CLASSES_ROOT, L"Other\\App"));
}

}  // namespace
