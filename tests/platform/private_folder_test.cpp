// Folders of the user's alone. Without XDG_RUNTIME_DIR the program used "$TMPDIR/vemra-runtime-<uid>"
// whoever had made it, and opened its instance lock there through any link at its name: another
// account that made the folder first (0777), with the lock's name linked to a file of the user's,
// had that file truncated and overwritten. Every private folder now passes one check (a real
// folder of this user, closed to others) in the one opener its users go through, the fallback
// lies under the user's home, and a private file is opened without following a link.
#include "platform/private_folder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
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
    std::string error;
    const int fd = platform::OpenPrivateFile(*folder + "/own.lock", O_RDWR | O_CREAT, &error);
    ASSERT_GE(fd, 0) << error;
    close(fd);
    EXPECT_EQ(ModeOf(fs::path(*folder) / "own.lock"), 0600u);
}

}  // namespace
