// Folders of the user's alone. Without XDG_RUNTIME_DIR the program used "$TMPDIR/vemra-runtime-<uid>"
// whoever had made it, and opened its instance lock there through any link at its name: another
// account that made the folder first (0777), with the lock's name linked to a file of the user's,
// had that file truncated and overwritten. Every private folder now passes one check (a real
// folder of this user, closed to others) in the one opener its users go through, the fallback
// lies under the user's home, and a private file is opened without following a link.
#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>

#include "platform/forward_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

mode_t ModeOf(const fs::path& p) {
    struct stat st {};
    return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
}

class PrivateFolderTest : public testing::Test {
protected:
    void SetUp() override { unsetenv("XDG_RUNTIME_DIR"); }
    fs::path Fallback() const { return env_.root() / "home/.cache/vemra-runtime"; }
    testing_support::TempEnv env_;
};

TEST_F(PrivateFolderTest, TheFallbackLiesUnderTheHomeAndIsMadeTheUsersAlone) {
    EXPECT_EQ(platform::WideToUtf8(platform::GetRuntimeDir()), Fallback().string());
    std::string error;
    const std::optional<std::string> folder = platform::OpenRuntimeFolder(&error);
    ASSERT_TRUE(folder) << error;
    EXPECT_EQ(*folder, Fallback().string());
    EXPECT_EQ(ModeOf(Fallback()), 0700u);
    // Every start finds the same one.
    EXPECT_EQ(platform::OpenRuntimeFolder(), folder);
    // Nothing was made in the temp folder, which other accounts may write.
    EXPECT_TRUE(fs::is_empty(env_.root() / "tmp"));
    // Without HOME, the account's home stands (not /tmp).
    unsetenv("HOME");
    EXPECT_EQ(platform::WideToUtf8(platform::GetRuntimeDir()).rfind("/tmp", 0), std::string::npos);
}

// The runtime-folder table: a fallback (or XDG_RUNTIME_DIR) folder that is not the user's alone is
// never used, and its refusal says why; nothing is written into it.
TEST_F(PrivateFolderTest, AFolderThatIsNotTheUsersAloneIsRefused) {
    const fs::path elsewhere = env_.root() / "elsewhere";
    fs::create_directories(elsewhere);
    ASSERT_EQ(chmod(elsewhere.c_str(), 0700), 0);
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;  // false: the row cannot be set up here
        const char* why;
    } cases[] = {
        {"owned by another user",
         [](const fs::path& p) { return mkdir(p.c_str(), 0700) == 0 && chown(p.c_str(), 65534, 65534) == 0; },
         "belongs to user 65534"},
        {"open to others",
         [](const fs::path& p) { return mkdir(p.c_str(), 0700) == 0 && chmod(p.c_str(), 0777) == 0; },
         "open to other users"},
        {"open to the group",
         [](const fs::path& p) { return mkdir(p.c_str(), 0750) == 0 && chmod(p.c_str(), 0750) == 0; },
         "open to other users"},
        {"a link to a folder of the user's",
         [&](const fs::path& p) { return symlink(elsewhere.c_str(), p.c_str()) == 0; }, "is a link"},
        {"a file", [](const fs::path& p) { return std::ofstream(p).good(); }, "is not a folder"},
    };
    for (const bool fallback : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(fallback ? "fallback, " : "XDG_RUNTIME_DIR, ") + c.name);
            const fs::path folder = fallback ? Fallback() : env_.root() / "xdg-runtime";
            std::error_code ec;
            fs::remove_all(folder, ec);
            fs::create_directories(folder.parent_path());
            if (fallback)
                unsetenv("XDG_RUNTIME_DIR");
            else
                setenv("XDG_RUNTIME_DIR", folder.c_str(), 1);
            if (!c.make(folder)) {
                ASSERT_NE(geteuid(), 0u) << "the row could not be set up";
                continue;  // only root makes a folder another user owns
            }
            std::string error;
            EXPECT_FALSE(platform::OpenRuntimeFolder(&error));
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
            EXPECT_FALSE(platform::OpenRuntimeSubfolder("vemra-forward"));
            EXPECT_FALSE(platform::WriteForwardPage("http://h/p?token=x"));
            EXPECT_FALSE(fs::exists(folder / "vemra-forward"));
            EXPECT_TRUE(fs::is_empty(elsewhere));
            fs::remove_all(folder, ec);
        }
    }
}

// A private file is opened without following a link, and only when it is a regular file of the
// user's with one name: the target of a link or of a second name stays as it was.
TEST_F(PrivateFolderTest, APrivateFileIsNeverReachedThroughALink) {
    const std::optional<std::string> folder = platform::OpenRuntimeFolder();
    ASSERT_TRUE(folder);
    const fs::path precious = env_.root() / "home/precious.txt";
    std::ofstream(precious) << "the user's own words";
    // One at a time: a second name also counts the target's names up, which would hide the link.
    const struct {
        const char* name;
        int (*make)(const char*, const char*);
    } cases[] = {{"a link", &symlink}, {"a second name", &link}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path at = fs::path(*folder) / "taken.lock";
        ASSERT_EQ(c.make(precious.c_str(), at.c_str()), 0);
        std::string error;
        EXPECT_EQ(platform::OpenPrivateFile(at.string(), O_RDWR | O_CREAT | O_TRUNC, &error), -1);
        EXPECT_FALSE(error.empty());
        EXPECT_EQ(Read(precious), "the user's own words");
        fs::remove(at);
    }
    EXPECT_EQ(Read(precious), "the user's own words");
    // A name that holds no regular file of the user's is not opened either (and nothing blocks).
    const struct {
        const char* name;
        std::function<bool(const fs::path&)> make;
        const char* why;
    } others[] = {
        {"another user's file",
         [](const fs::path& p) {
             std::ofstream(p) << "theirs";
             return chown(p.c_str(), 65534, 65534) == 0;
         },
         "belongs to another user"},
        {"a FIFO", [](const fs::path& p) { return mkfifo(p.c_str(), 0600) == 0; }, "is not a regular file"},
        {"a folder", [](const fs::path& p) { return mkdir(p.c_str(), 0700) == 0; }, ""},
    };
    for (const auto& [c, flags] : {std::pair{others[0], O_RDWR}, std::pair{others[1], O_RDWR},
                                   std::pair{others[1], O_WRONLY}, std::pair{others[2], O_RDWR}}) {
        SCOPED_TRACE(std::string(c.name) + (flags == O_WRONLY ? ", for writing only" : ""));
        const fs::path at = fs::path(*folder) / "other.lock";
        if (!c.make(at)) {
            ASSERT_NE(geteuid(), 0u) << "the row could not be set up";
            continue;
        }
        std::string error;
        EXPECT_EQ(platform::OpenPrivateFile(at.string(), flags | O_CREAT | O_APPEND, &error), -1);
        EXPECT_NE(error.find(c.why), std::string::npos) << error;
        if (fs::is_regular_file(at)) EXPECT_EQ(Read(at), "theirs");
        fs::remove(at);
    }
    std::string error;
    const int fd = platform::OpenPrivateFile(*folder + "/own.lock", O_RDWR | O_CREAT, &error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    EXPECT_EQ(ModeOf(fs::path(*folder) / "own.lock"), 0600u);
}

}  // namespace

namespace {

// The program's per-user folders (data, settings, cache, previews, logs, dumps). With HOME unset
// they lay under /tmp/.local/share: another account that made /tmp/.local first, with a link as
// the cache folder, had the start remove a folder of the user's through it. The home now comes
// from the password database, and every such folder is opened through the one opener: each folder
// on the way this user's or root's and closed to others' writes, the folder itself a real folder
// of this user's.
class UserFolderTest : public testing::Test {
protected:
    fs::path Root() const { return env_.root(); }
    testing_support::TempEnv env_;
};

TEST_F(UserFolderTest, TheHomeIsTheAccountsOwnNeverTheTempFolder) {
    unsetenv("HOME");
    unsetenv("XDG_RUNTIME_DIR");
    unsetenv("XDG_DATA_HOME");
    unsetenv("XDG_CONFIG_HOME");
    const passwd* entry = getpwuid(getuid());
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(platform::WideToUtf8(platform::GetHomeDir()), std::string(entry->pw_dir));
    for (const std::wstring& dir :
         {platform::GetHomeDir(), platform::GetUserDataDir(), platform::GetUserConfigDir(),
          platform::GetDocumentsDir(), platform::GetRuntimeDir()})
        EXPECT_EQ(platform::WideToUtf8(dir).rfind("/tmp", 0), std::string::npos) << platform::WideToUtf8(dir);
    setenv("HOME", "relative/home", 1);  // not a full path: not a home either
    EXPECT_EQ(platform::WideToUtf8(platform::GetHomeDir()), std::string(entry->pw_dir));
}

// Rows: the folder as another account (or the user, unwisely) left it, and what the opener says.
TEST_F(UserFolderTest, AFolderOthersCouldHaveTouchedIsRefusedAndNothingIsWrittenThroughIt) {
    const fs::path precious = Root() / "home/Documents";
    fs::create_directories(precious / "preview");
    std::ofstream(precious / "preview/report.pdf") << "the user's own";
    const struct {
        const char* name;
        std::function<bool(const fs::path& top)> make;  // top: the folder above the data folder
        const char* why;                                // empty: opened
    } cases[] = {
        {"made by another account, open to all (the shared temp folder's .local)",
         [](const fs::path& top) {
             return chmod(top.c_str(), 0777) == 0 && chown(top.c_str(), 65534, 65534) == 0;
         },
         "belongs to user 65534"},
        {"another account's, closed",
         [](const fs::path& top) { return chown(top.c_str(), 65534, 65534) == 0; }, "belongs to user 65534"},
        {"the user's, open to others' writes",
         [](const fs::path& top) { return chmod(top.c_str(), 0777) == 0; }, "may be written by other users"},
        {"the user's, open to the group's writes",
         [](const fs::path& top) { return chmod(top.c_str(), 0770) == 0; }, "may be written by other users"},
        {"sticky and open, as the temp folder is",
         [](const fs::path& top) { return chmod(top.c_str(), 01777) == 0; }, ""},
        {"the user's, others may read", [](const fs::path& top) { return chmod(top.c_str(), 0755) == 0; },
         ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path top = Root() / "tmp/.local";
        std::error_code ec;
        fs::remove_all(top, ec);
        fs::create_directories(top / "share/Vemra Software/VemraVaultrine");
        // The cache folder is a link to a folder of the user's.
        ASSERT_EQ(symlink(precious.c_str(), (top / "share/Vemra Software/VemraVaultrine/CacheFile").c_str()),
                  0);
        if (!c.make(top)) {
            ASSERT_NE(geteuid(), 0u) << "the row could not be set up";
            continue;
        }
        const std::string data = (top / "share/Vemra Software/VemraVaultrine").string();
        std::string error;
        const std::optional<std::string> opened = platform::OpenUserFolder(data, &error);
        EXPECT_EQ(opened.has_value(), *c.why == '\0') << error;
        if (*c.why != '\0') {
            EXPECT_NE(error.find(c.why), std::string::npos) << error;
        }
        // The link itself is never a folder of the program's, whoever made the folders above; a
        // folder beyond it only when nobody else could have put it there.
        EXPECT_FALSE(platform::OpenUserFolder(data + "/CacheFile", &error));
        EXPECT_EQ(platform::OpenUserFolder(data + "/CacheFile/preview", &error).has_value(), *c.why == '\0');
        EXPECT_TRUE(fs::exists(precious / "preview/report.pdf"));
        fs::remove_all(top, ec);
    }
}

TEST_F(UserFolderTest, AMissingFolderIsMadeTheUsersAloneAndAnEarlierOneIsClosed) {
    const fs::path data = Root() / "data/a/b/VemraVaultrine";
    std::string error;
    ASSERT_TRUE(platform::OpenUserFolder(data.string() + "/", &error)) << error;
    for (const fs::path& p : {Root() / "data/a", Root() / "data/a/b", data}) EXPECT_EQ(ModeOf(p), 0700u) << p;
    // An earlier version made it 0755: it is the user's, nobody else could write in it; it is closed.
    ASSERT_EQ(chmod(data.c_str(), 0755), 0);
    ASSERT_TRUE(platform::OpenUserFolder(data.string(), &error)) << error;
    EXPECT_EQ(ModeOf(data), 0700u);
    // A link the user made, in a folder of the user's, to a folder of the user's, on the way: followed.
    fs::create_directories(Root() / "elsewhere/real");
    fs::create_symlink(Root() / "elsewhere/real", Root() / "data/linked");
    EXPECT_TRUE(platform::OpenUserFolder((Root() / "data/linked/VemraVaultrine").string(), &error)) << error;
    EXPECT_TRUE(fs::is_directory(Root() / "elsewhere/real/VemraVaultrine"));
    // ... but one leading into a folder others may write is not.
    fs::create_directories(Root() / "open");
    ASSERT_EQ(chmod((Root() / "open").c_str(), 0777), 0);
    fs::create_symlink(Root() / "open", Root() / "data/to-open");
    EXPECT_FALSE(platform::OpenUserFolder((Root() / "data/to-open/VemraVaultrine").string(), &error));
    EXPECT_NE(error.find("may be written by other users"), std::string::npos) << error;
    EXPECT_FALSE(fs::exists(Root() / "open/VemraVaultrine"));
    for (const char* bad : {"", "relative/folder", "/", "/tmp/../etc"})
        EXPECT_FALSE(platform::OpenUserFolder(bad, &error)) << bad;
}

// The rule over generated chains (a fixed seed): each folder above the target of one of four
// owners/modes, the target of one of its own kinds; the expectation is the rule as words, judged
// from what lstat reads back, not from the opener.
TEST_F(UserFolderTest, GeneratedChainsFollowTheRule) {
    if (geteuid() != 0) GTEST_SKIP() << "another account's folders need root to make";
    std::mt19937 random(20261217);
    const mode_t modes[] = {0700, 0755, 0770, 0777, 01777};
    const uid_t owners[] = {0, 65534};
    for (int round = 0; round < 60; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const fs::path base = Root() / ("chain" + std::to_string(round));
        fs::create_directories(base);
        ASSERT_EQ(chmod(base.c_str(), 0700), 0);
        fs::path at = base;
        bool sound = true;
        const int depth = 1 + static_cast<int>(random() % 3);
        for (int i = 0; i < depth; ++i) {
            at /= "p" + std::to_string(i);
            ASSERT_EQ(mkdir(at.c_str(), 0700), 0);
            const mode_t mode = modes[random() % 5];
            const uid_t owner = owners[random() % 2];
            ASSERT_EQ(chmod(at.c_str(), mode), 0);
            ASSERT_EQ(chown(at.c_str(), owner, owner), 0);
            struct stat st {};
            ASSERT_EQ(lstat(at.c_str(), &st), 0);
            const bool othersMayWrite = (st.st_mode & 022) != 0 && (st.st_mode & S_ISVTX) == 0;
            if (!(st.st_uid == 0 || st.st_uid == geteuid()) || othersMayWrite) sound = false;
        }
        const fs::path target = at / "VemraVaultrine";
        switch (random() % 4) {
            case 0:  // missing: made
                break;
            case 1:  // a link
                ASSERT_EQ(symlink(base.c_str(), target.c_str()), 0);
                sound = false;
                break;
            case 2:  // another account's
                ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
                ASSERT_EQ(chown(target.c_str(), 65534, 65534), 0);
                sound = false;
                break;
            default:  // open to others' writes
                ASSERT_EQ(mkdir(target.c_str(), 0700), 0);
                ASSERT_EQ(chmod(target.c_str(), 0733), 0);
                sound = false;
                break;
        }
        std::string error;
        EXPECT_EQ(platform::OpenUserFolder(target.string(), &error).has_value(), sound) << error;
        struct stat st {};
        if (sound) {
            ASSERT_EQ(lstat(target.c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(st.st_mode & 0777, 0700u);
        }
    }
}

}  // namespace
