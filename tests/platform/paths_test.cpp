/*
 * Checks where the desktop and documents folders come from. An XDG_DESKTOP_DIR or
 * XDG_DOCUMENTS_DIR variable wins; next is the user-dirs.dirs file the temporary environment holds
 * under config; last is HOME itself for the desktop and HOME/Documents for documents. The fixture
 * points HOME into the temporary environment and clears both variables before each test.
 */
#include "platform/paths.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <optional>

#include "tests/support/temp_env.h"

namespace {

class UserDirsTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        home_ = env_.Path("home");
        setenv("HOME", platform::WideToUtf8(home_).c_str(), 1);
        unsetenv("XDG_DESKTOP_DIR");
        unsetenv("XDG_DOCUMENTS_DIR");
    }
    void TearDown() override {
        if (savedHome_) setenv("HOME", savedHome_->c_str(), 1);
    }
    std::wstring home_;
    // This is read when the fixture is constructed, which is before SetUp overwrites HOME, so
    // TearDown can put the caller's value back.
    std::optional<std::string> savedHome_ =
        getenv("HOME") ? std::optional<std::string>(getenv("HOME")) : std::nullopt;
};

TEST_F(UserDirsTest, DesktopAndDocumentsFromEnvironmentUserDirsOrFallback) {
    // The $HOME row also shows that a trailing slash is dropped. The absolute row shows that a key
    // missing from the file falls back on its own.
    struct Case {
        const char* name;
        const char* env;       // XDG_DESKTOP_DIR / XDG_DOCUMENTS_DIR value, or null
        const char* userDirs;  // user-dirs.dirs body, or null
        std::wstring desktop;  // relative to home when it starts with '~'
        std::wstring documents;
    } cases[] = {
        {"nothing set", nullptr, nullptr, L"~", L"~/Documents"},
        {"user-dirs with $HOME", nullptr,
         "XDG_DESKTOP_DIR=\"$HOME/桌面\"\nXDG_DOCUMENTS_DIR=\"$HOME/文档/\"\n", L"~/桌面", L"~/文档"},
        {"user-dirs absolute", nullptr, "# comment\nXDG_DESKTOP_DIR=\"/srv/desk\"\n", L"/srv/desk",
         L"~/Documents"},
        {"environment wins", "/env/dir", "XDG_DESKTOP_DIR=\"$HOME/Desk\"\n", L"/env/dir", L"/env/dir"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.env) {
            setenv("XDG_DESKTOP_DIR", c.env, 1);
            setenv("XDG_DOCUMENTS_DIR", c.env, 1);
        } else {
            unsetenv("XDG_DESKTOP_DIR");
            unsetenv("XDG_DOCUMENTS_DIR");
        }
        // Each case starts without the previous case's file. The remove call returns false rather
        // than failing when there is no file.
        std::filesystem::remove(env_.root() / "config/user-dirs.dirs");
        if (c.userDirs) env_.WriteFile("config/user-dirs.dirs", c.userDirs);
        // Turns the table's ~ form into a full path: for a home_ of /t/home, ~/桌面 becomes
        // /t/home/桌面.
        auto expand = [&](const std::wstring& v) { return v[0] == L'~' ? home_ + v.substr(1) : v; };
        EXPECT_EQ(platform::GetDesktopDir(), expand(c.desktop));
        EXPECT_EQ(platform::GetDocumentsDir(), expand(c.documents));
    }
    // Leaves both variables unset so later tests do not see the last case's value.
    unsetenv("XDG_DESKTOP_DIR");
    unsetenv("XDG_DOCUMENTS_DIR");
}

}  // namespace
