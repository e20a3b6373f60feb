// The private page that carries a credential-bearing address to the desktop's browser: which
// addresses need one, and that the page is the user's alone and forwards to the address as given.
#include "platform/forward_page.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/temp_env.h"

namespace {

TEST(ForwardPage, AddressesThatCarryACredential) {
    const struct {
        const char* url;
        bool carries;
    } cases[] = {
        {"http://127.0.0.1:8/web/wendang?token=abc&version=1", true},
        {"https://h/menu/?MenuNames=income&token=abc", true},
        {"https://h/p?version=1&uuid=2&access_token=x", true},
        {"https://h/p?a=1;ticket=ST-1", true},
        {"https://h/p#access_token=x", true},
        {"https://user:pw@h/p", true},
        {"https://h/web/cooperateRules.html?version=", false},
        {"https://h/p?version=1&uuid=2&MD=3", false},
        {"https://user@h/p?tokens=3", false},
        {"https://h/a:b@c", false},
        {"/home/someone/token=1.pdf", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(platform::UrlCarriesCredential(c.url), c.carries);
    }
}

TEST(ForwardPage, OnlyTheUserReadsItAndItForwardsToTheAddress) {
    testing_support::TempEnv env;
    const std::string url = "http://127.0.0.1:8/web/wendang?token=a\"b<c>&version=1";
    std::string error;
    const std::optional<std::string> page = platform::WriteForwardPage(url, &error);
    ASSERT_TRUE(page) << error;
    struct stat st {};
    ASSERT_EQ(stat(page->c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0600u);
    // In the runtime folder's own folder for pages, nowhere a test sharing /tmp would also look.
    EXPECT_EQ(std::filesystem::path(*page).parent_path(), env.root() / "runtime" / "vemra-forward");
    ASSERT_EQ(stat(std::filesystem::path(*page).parent_path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    std::ifstream in(*page);
    std::ostringstream text;
    text << in.rdbuf();
    // The address as an attribute value: nothing in it ends the attribute or the tag.
    EXPECT_NE(text.str().find(
                  "content=\"0;url=http://127.0.0.1:8/web/wendang?token=a&quot;b&lt;c&gt;&amp;version=1\""),
              std::string::npos)
        << text.str();
    // Each page is a file of its own; removing one leaves the other, and nothing else is removed.
    const std::optional<std::string> second = platform::WriteForwardPage(url);
    ASSERT_TRUE(second);
    EXPECT_NE(*second, *page);
    platform::RemoveForwardPage(*page);
    EXPECT_FALSE(std::filesystem::exists(*page));
    EXPECT_TRUE(std::filesystem::exists(*second));
    const std::filesystem::path other = env.root() / "keep.html";
    std::ofstream(other) << "x";
    platform::RemoveForwardPage(other.string());
    EXPECT_TRUE(std::filesystem::exists(other));
    platform::RemoveForwardPage(*second);
}

// A folder of the pages that others may enter (left so, or made by someone else) is not used.
TEST(ForwardPage, AFolderOthersMayEnterIsRefused) {
    testing_support::TempEnv env;
    std::filesystem::create_directories(platform::ForwardPageFolder());
    ASSERT_EQ(chmod(platform::ForwardPageFolder().c_str(), 0755), 0);
    std::string error;
    EXPECT_FALSE(platform::WriteForwardPage("http://h/p?token=x", &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(std::filesystem::is_empty(platform::ForwardPageFolder()));
}

// A page holds a live token. A run that ended without its usual clean-up (the display lost, a kill,
// a crash) left its pages for good. The ends that skip the clean-up remove this process's pages, and
// a start removes every page older than the keep time, whoever wrote it; younger ones (a browser
// may still be reading one) and anything not a page stay.
TEST(ForwardPage, NoPageOutlivesItsKeepTime) {
    testing_support::TempEnv env;
    const std::optional<std::string> mine = platform::WriteForwardPage("http://h/p?token=mine");
    ASSERT_TRUE(mine);
    platform::RemoveOwnForwardPages();
    EXPECT_FALSE(std::filesystem::exists(*mine));

    const std::filesystem::path folder = platform::ForwardPageFolder();
    const auto now = std::filesystem::file_time_type::clock::now();
    const struct {
        const char* name;
        std::chrono::seconds age;
        bool stays;
    } cases[] = {
        {"page-OLD001.html", platform::kForwardPageKeep + std::chrono::seconds(5), false},
        {"page-DAYOLD.html", std::chrono::hours(30), false},
        {"page-YOUNG1.html", platform::kForwardPageKeep - std::chrono::seconds(30), true},
        {"notes-OLD.txt", std::chrono::hours(30), true},
    };
    for (const auto& c : cases) {
        std::ofstream(folder / c.name) << "token";
        std::filesystem::last_write_time(folder / c.name, now - c.age);
    }
    EXPECT_EQ(platform::RemoveStaleForwardPages(), 2);
    for (const auto& c : cases) EXPECT_EQ(std::filesystem::exists(folder / c.name), c.stays) << c.name;
}

}  // namespace
