// The private page that carries a credential-bearing address to the desktop's browser: which
// addresses need one, and that the page is the user's alone and forwards to the address as given.
#include "platform/forward_page.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include "platform/held_item.h"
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

namespace {

namespace fs = std::filesystem;

// A probe run (leftover_probe) that made an item and waits to be killed.
struct ProbeRun {
    pid_t pid = -1;
    std::string item;
    void Kill() {
        if (pid <= 0) return;
        kill(pid, SIGKILL);
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
    }
    ~ProbeRun() { Kill(); }
};

std::unique_ptr<ProbeRun> StartProbe(const std::vector<std::string>& args) {
    int out[2];
    if (pipe(out) != 0) return nullptr;
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_adddup2(&files, out[1], 1);
    posix_spawn_file_actions_addclose(&files, out[0]);
    std::string program = VEMRA_TEST_BIN_DIR "/leftover_probe";
    std::vector<char*> argv{program.data()};
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    auto run = std::make_unique<ProbeRun>();
    const int spawned = posix_spawn(&run->pid, program.c_str(), &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    close(out[1]);
    if (spawned != 0) {
        close(out[0]);
        return nullptr;
    }
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') run->item.push_back(c);
    close(out[0]);
    return run;
}

void Age(const fs::path& item, std::chrono::seconds age) {
    fs::last_write_time(item, fs::file_time_type::clock::now() - age);
}

// What a run makes for itself held a live token or a complete document, and a run killed before it
// removed them left them: pages younger than the keep time survived a start soon after the death
// (the crash handler's own restart is one) for that whole run, a page in the fallback runtime
// folder survived every start with XDG_RUNTIME_DIR set, and a hidden output or an upload copy
// stayed for good. Each is now held by its live run; a sweep removes every one no live run holds
// (a page once its keep time is past), in every runtime folder the user's runs may have used.
TEST(Leftovers, WhatAKilledRunLeftGoesAndWhatALiveRunHoldsStays) {
    testing_support::TempEnv env;
    const fs::path output = env.root() / "home/Documents";
    const fs::path uploads = env.root() / "data/cache/Upload";
    fs::create_directories(output);
    fs::create_directories(uploads);
    const struct {
        const char* name;
        std::vector<std::string> args;
        bool fallback;  // the page's writer ran without XDG_RUNTIME_DIR
    } cases[] = {
        {"a forwarding page", {"page", "http://h/p?token=live"}, false},
        {"a forwarding page in the fallback runtime folder", {"page", "http://h/p?token=live"}, true},
        {"a protection's hidden folder", {"folder", output.string(), ".protecting-"}, false},
        {"an upload copy", {"folder", uploads.string(), ""}, false},
    };
    const std::string runtime = getenv("XDG_RUNTIME_DIR");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const bool page = c.args[0] == "page";
        if (c.fallback) unsetenv("XDG_RUNTIME_DIR");
        std::unique_ptr<ProbeRun> killed = StartProbe(c.args);
        std::unique_ptr<ProbeRun> live = StartProbe(c.args);
        setenv("XDG_RUNTIME_DIR", runtime.c_str(), 1);
        ASSERT_TRUE(killed && live);
        ASSERT_TRUE(fs::exists(killed->item) && fs::exists(live->item)) << killed->item;
        killed->Kill();
        const auto sweep = [&] {
            return page ? platform::RemoveStaleForwardPages()
                        : platform::RemoveUnheldItems(fs::path(killed->item).parent_path().string(),
                                                      c.args[2]);
        };
        if (page) {
            // A young page stays (a browser may be opening it), whoever's.
            EXPECT_EQ(sweep(), 0);
            EXPECT_TRUE(fs::exists(killed->item));
            Age(killed->item, platform::kForwardPageKeep + std::chrono::seconds(1));
            Age(live->item, std::chrono::hours(30));
        }
        EXPECT_EQ(sweep(), 1);
        EXPECT_FALSE(fs::exists(killed->item));
        EXPECT_TRUE(fs::exists(live->item)) << "a live run's item went";
        live->Kill();
        EXPECT_EQ(sweep(), 1);
        EXPECT_FALSE(fs::exists(live->item));
    }
}

// While the program runs, its sweeps take a killed run's page once the keep time is past.
TEST(Leftovers, ThePagesOfAKilledRunGoWhileTheProgramRuns) {
    testing_support::TempEnv env;
    std::unique_ptr<ProbeRun> killed = StartProbe({"page", "http://h/p?token=live"});
    ASSERT_TRUE(killed && fs::exists(killed->item));
    killed->Kill();
    const platform::ForwardPageSweeps sweeps(std::chrono::milliseconds(20));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_TRUE(fs::exists(killed->item)) << "a young page went";
    Age(killed->item, platform::kForwardPageKeep + std::chrono::seconds(1));
    for (int i = 0; i < 500 && fs::exists(killed->item); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(fs::exists(killed->item));
}

// The rule over generated runs (a fixed seed): items of both kinds, their runs killed or alive,
// pages of any age; an item goes exactly when no live run holds it and, for a page, its keep time
// is past.
TEST(Leftovers, GeneratedRunsFollowTheRule) {
    testing_support::TempEnv env;
    const fs::path parent = env.root() / "data/held";
    fs::create_directories(parent);
    std::mt19937 random(931217);
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        struct Item {
            std::unique_ptr<ProbeRun> run;
            bool page, killed, old;
        };
        std::vector<Item> items;
        for (int i = 0; i < 5; ++i) {
            Item item;
            item.page = random() % 2 == 0;
            item.killed = random() % 2 == 0;
            item.old = random() % 2 == 0;
            item.run = item.page ? StartProbe({"page", "http://h/p?token=t"})
                                 : StartProbe({"folder", parent.string(), "job-"});
            ASSERT_TRUE(item.run && fs::exists(item.run->item));
            items.push_back(std::move(item));
        }
        for (Item& item : items) {
            if (item.killed) item.run->Kill();
            Age(item.run->item,
                item.old ? platform::kForwardPageKeep + std::chrono::seconds(2) : std::chrono::seconds(1));
        }
        platform::RemoveStaleForwardPages();
        platform::RemoveUnheldItems(parent.string(), "job-");
        for (const Item& item : items) {
            const bool gone = item.killed && (!item.page || item.old);
            EXPECT_EQ(fs::exists(item.run->item), !gone)
                << item.run->item << (item.page ? " page" : " folder") << (item.killed ? " killed" : " live")
                << (item.old ? " old" : " young");
        }
        for (Item& item : items) item.run->Kill();
        platform::RemoveStaleForwardPages(std::chrono::seconds(0));
        platform::RemoveUnheldItems(parent.string(), "job-");
    }
}

}  // namespace
