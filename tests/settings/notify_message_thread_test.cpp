// The notice poller against the service stand-in (in-process, ephemeral loopback port), with a
// short pass period, and the merge rule of the notice caches.
#include "settings/notify_message_thread.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "platform/text.h"
#include "service/http_client.h"
#include "service/notify_list.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/no_service.h"
#include "tests/support/standin.h"
#include "tests/support/temp_env.h"

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

NotifyMsgItem Item(std::int64_t t, const wchar_t* msg) {
    NotifyMsgItem item;
    item.createTime = t;
    item.msg = msg;
    return item;
}

std::vector<std::wstring> Texts(const NotifyMsgList& list) {
    std::vector<std::wstring> out;
    for (const auto& item : list.list) out.push_back(item.createTime == 0 ? L"-" : item.msg);
    return out;
}

TEST(MergeNotificationList, InsertsTheNewBlockAndDropsRepeats) {
    const NotifyMsgItem o1 = Item(1, L"o1"), o2 = Item(2, L"o2"), o3 = Item(3, L"o3");
    const NotifyMsgItem a = Item(10, L"a"), b = Item(11, L"b");
    struct Case {
        std::vector<NotifyMsgItem> old, fresh;
        size_t inserted;
        std::vector<std::wstring> want;
    } cases[] = {
        {{o1, o2, o3}, {a}, 1, {L"o1", L"a", L"o2", L"o3"}},
        {{}, {a, b}, 2, {L"-", L"-", L"a", L"b"}},
        {{o1}, {a, b}, 2, {L"o1", L"-", L"a", L"b"}},
        {{o1, o2}, {o1, a}, 1, {L"o1", L"a", L"o2"}},       // a repeat is dropped first
        {{o1, o2}, {o2, o1}, 0, {L"o1", L"o2"}},            // nothing new: unchanged
        {{o1}, {Item(1, L"other")}, 1, {L"o1", L"other"}},  // same time, other text: new
        {{o1}, {}, 0, {L"o1"}},
    };
    for (const Case& c : cases) {
        NotifyMsgList old, fresh;
        old.list = c.old;
        fresh.list = c.fresh;
        EXPECT_EQ(MergeNotificationList(&old, fresh), c.inserted);
        EXPECT_EQ(Texts(old), c.want);
    }
}

class FixedTicket : public ITicketSource {
public:
    int GetServiceTicket(char* buffer, int capacity) override {
        std::lock_guard<std::mutex> lock(m_);
        std::snprintf(buffer, static_cast<size_t>(capacity), "%s", ticket_.c_str());
        return 0;
    }
    void Set(std::string t) {
        std::lock_guard<std::mutex> lock(m_);
        ticket_ = std::move(t);
    }

private:
    std::mutex m_;
    std::string ticket_;
};

class NotifyThreadTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { CHttpClient::GlobalInit(); }

    void SetUp() override {
        env_ = std::make_unique<testing_support::TempEnv>();
        standIn_ = std::make_unique<testing_support::StandIn>((env_->root() / "ws").string());
        ASSERT_TRUE(standIn_->Started()) << standIn_->Error();
        http_ = std::make_unique<httplib::Client>("127.0.0.1", Port());
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = standIn_->Base() + "/api";
        SetServiceSettings(s);
        SetProgramVersionSource([] { return std::wstring(L"1.0.0.1"); });
        userId_ = standIn_->AddUser("author");
        ASSERT_FALSE(userId_.empty());
        httplib::Result login = http_->Post(
            "/api/sso/login", R"({"account":"author","password":"Passw0rd!"})", "application/json");
        ASSERT_TRUE(login);
        Json::Value reply;
        ASSERT_TRUE(Json::Reader().parse(login->body, reply));
        ticket_.Set(reply["data"]["ticket"].asString());
        SetServiceTicketSource(&ticket_);
        ClearServiceToken();

        cacheDir_ = env_->root() / "cache";
        fs::create_directories(cacheDir_);
        thread_.SetPassPeriod(10);
        thread_.SetCacheDir(platform::Utf8ToWide(cacheDir_.string()) + L"/");
        thread_.SetLoginSource([this] { return loggedIn_.load() ? userId_ : std::string(); });
        thread_.SetNoticeSink([this] { ++posts_; });
    }

    void TearDown() override {
        thread_.RequestStop();
        EXPECT_TRUE(thread_.Wait(10000));
        SetServiceTicketSource(nullptr);
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
        SetProgramVersionSource(nullptr);
    }

    int Port() const { return std::stoi(standIn_->Base().substr(standIn_->Base().rfind(':') + 1)); }

    void Notice(const std::string& kind, const std::string& msg) {
        Json::Value b;
        b["kind"] = kind;
        b["userId"] = userId_;
        b["msg"] = msg;
        auto r = http_->Post("/_test/notice", Json::FastWriter().write(b), "application/json");
        ASSERT_TRUE(r && r->status == 200);
    }
    void FaultRet(const std::string& path, int ret, int times) {
        Json::Value b;
        b["method"] = "GET";
        b["path"] = path;
        b["ret"] = ret;
        b["times"] = times;
        auto r = http_->Post("/_test/fault", Json::FastWriter().write(b), "application/json");
        ASSERT_TRUE(r && r->status == 200);
    }

    fs::path Cache(const std::string& name) const { return cacheDir_ / name; }
    NotifyMsgList Read(const std::string& name) const {
        return NotifyMessageThread::ReadCache(platform::Utf8ToWide(Cache(name).string()));
    }
    // Returns once the loop has handled a whole reply of path that it asked for after this call:
    // the next `passes` requests of path are counted, and the last one is only sent after the
    // loop dealt with the one before it.
    bool PassesSeen(const std::string& path, int passes = 2) {
        return standIn_->Fault(path, "delay", passes, 0) && standIn_->WaitForFaultsTaken(path);
    }
    template <class Pred>
    static bool WaitFor(Pred pred, std::chrono::milliseconds limit = 10s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (!pred()) {
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(5ms);
        }
        return true;
    }

    std::unique_ptr<testing_support::TempEnv> env_;
    std::unique_ptr<testing_support::StandIn> standIn_;
    std::unique_ptr<httplib::Client> http_;
    FixedTicket ticket_;
    std::string userId_;
    fs::path cacheDir_;
    std::atomic<bool> loggedIn_{false};
    std::atomic<int> posts_{0};
    NotifyMessageThread thread_;
};

TEST_F(NotifyThreadTest, LoggedOutFetchesTheUpdateNoticeFirstAndActivitiesAtPass122) {
    Notice("activity", "春季活动");
    const auto started = std::chrono::steady_clock::now();
    thread_.Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Cache("CheckUpdateMsg.json")); }));
    EXPECT_FALSE(fs::exists(Cache("NotifyMsg.json")));  // not before pass 122
    EXPECT_FALSE(fs::exists(Cache(userId_ + ".json")));
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Cache("NotifyMsg.json")); }));
    // 121 waits of 10 ms lie before pass 122.
    EXPECT_GE(std::chrono::steady_clock::now() - started, 1200ms);
    EXPECT_EQ(Texts(Read("NotifyMsg.json")), std::vector<std::wstring>{L"春季活动"});
    EXPECT_FALSE(fs::exists(Cache(userId_ + ".json")));
    EXPECT_EQ(posts_.load(), 1);  // the activities; an empty update notice is no news
}

// The bell lights only for news: an empty update notice, history or notice list is none.
TEST_F(NotifyThreadTest, NothingNewLightsNothing) {
    thread_.Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Cache("CheckUpdateMsg.json")); }));
    loggedIn_ = true;  // an empty history and empty current notices
    ASSERT_TRUE(WaitFor([&] { return fs::exists(Cache(userId_ + ".json")); }));
    ASSERT_TRUE(PassesSeen("/api/getNotificationList"));
    EXPECT_EQ(posts_.load(), 0);
}

TEST_F(NotifyThreadTest, LoggedInTakesTheHistoryOnceThenMergesCurrentNotices) {
    Notice("notification", "旧消息一");
    Notice("notification", "旧消息二");
    loggedIn_ = true;
    thread_.Start();
    const std::string file = userId_ + ".json";
    ASSERT_TRUE(WaitFor([&] { return Read(file).list.size() == 2; }));
    // Newest first as the history gives them; delivered, so the current list stays empty and
    // nothing more is written.
    EXPECT_EQ(Texts(Read(file)), (std::vector<std::wstring>{L"旧消息二", L"旧消息一"}));
    ASSERT_TRUE(PassesSeen("/api/getNotificationList"));
    const int settled = posts_.load();
    EXPECT_EQ(settled, 1);  // the history; the empty update notice is no news
    ASSERT_TRUE(PassesSeen("/api/getNotificationList"));
    EXPECT_EQ(posts_.load(), settled);

    Notice("notification", "新消息");
    ASSERT_TRUE(WaitFor([&] { return Read(file).list.size() == 3; }));
    EXPECT_EQ(Texts(Read(file)), (std::vector<std::wstring>{L"旧消息二", L"新消息", L"旧消息一"}));
    // The cache is written before the window is told: the post follows it, once.
    EXPECT_TRUE(WaitFor([&] { return posts_.load() == settled + 1; }));
    EXPECT_EQ(posts_.load(), settled + 1);

    // A failed reply keeps the cache as it is.
    FaultRet("/api/getNotificationList", 401, 1000);
    Notice("notification", "不会到达");
    const int left = standIn_->FaultsLeft("/api/getNotificationList");
    ASSERT_TRUE(WaitFor([&] { return standIn_->FaultsLeft("/api/getNotificationList") <= left - 2; }));
    EXPECT_EQ(Read(file).list.size(), 3u);
    EXPECT_EQ(posts_.load(), settled + 1);
}

TEST_F(NotifyThreadTest, UpdateNoticeWithAFailureKeepsTheOldCache) {
    NotifyMsgList old;
    old.list = {Item(5, L"旧的升级通知")};
    ASSERT_TRUE(
        NotifyMessageThread::WriteCache(platform::Utf8ToWide(Cache("CheckUpdateMsg.json").string()), old));
    FaultRet("/api/checkUpdate", 500, 1);
    loggedIn_ = true;  // each pass asks for the current notices: the second shows the first pass done
    thread_.Start();
    ASSERT_TRUE(PassesSeen("/api/getNotificationList"));
    EXPECT_EQ(Texts(Read("CheckUpdateMsg.json")), std::vector<std::wstring>{L"旧的升级通知"});
    EXPECT_EQ(posts_.load(), 0);
}

TEST_F(NotifyThreadTest, StopThenStartKeepsOneLoopAndStopEndsIt) {
    thread_.SetPassPeriod(300);  // Stop and Start land inside one wait
    const fs::path update = Cache("CheckUpdateMsg.json");
    loggedIn_ = true;  // each pass asks for the current notices
    thread_.Start();
    ASSERT_TRUE(WaitFor([&] { return fs::exists(update); }));
    fs::remove(update);
    thread_.Stop();
    thread_.Start();  // before the loop looked at the flag: the same loop goes on
    ASSERT_TRUE(PassesSeen("/api/getNotificationList"));
    EXPECT_TRUE(thread_.IsRunning());
    EXPECT_FALSE(fs::exists(update));  // the update notice is not fetched again by the same loop
    thread_.Stop();
    EXPECT_TRUE(thread_.Wait(2000));
    thread_.Start();  // a new run: its first pass fetches the update notice again
    EXPECT_TRUE(WaitFor([&] { return fs::exists(update); }));
}

TEST_F(NotifyThreadTest, RequestStopCancelsASlowReply) {
    ASSERT_TRUE(standIn_->Fault("/api/checkUpdate", "delay", 1, 60000));
    thread_.Start();
    ASSERT_TRUE(standIn_->WaitForFaultsTaken("/api/checkUpdate"));  // the loop is waiting on the reply
    thread_.RequestStop();
    EXPECT_TRUE(thread_.Wait(20000));  // long before the reply
    EXPECT_FALSE(fs::exists(Cache("CheckUpdateMsg.json")));
}

TEST(NotifyCacheFile, AReaderDuringRewritesNeverSeesAPartialFile) {
    testing_support::TempEnv env;
    const std::wstring path = platform::Utf8ToWide((env.root() / "u.json").string());
    NotifyMsgList big;
    for (int i = 1; i <= 2000; ++i) big.list.push_back(Item(i, L"一条相当长的通知文字，用来让文件大一些"));
    ASSERT_TRUE(NotifyMessageThread::WriteCache(path, big));
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 50; ++i) NotifyMessageThread::WriteCache(path, big);
        done = true;
    });
    int reads = 0;
    while (!done) {
        EXPECT_EQ(NotifyMessageThread::ReadCache(path).list.size(), 2000u);
        ++reads;
    }
    writer.join();
    EXPECT_GT(reads, 0);
    // No temporaries are left beside the cache.
    int files = 0;
    for (const auto& e : fs::directory_iterator(env.root())) files += e.is_regular_file();
    EXPECT_EQ(files, 1);
}

}  // namespace
