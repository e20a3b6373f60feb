// The service token cache against a loopback token exchange, the registry switches and the
// identity texts.
#include "service/service_token.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <deque>
#include <fstream>
#include <future>
#include <thread>
#include <vector>

#include "platform/crypto.h"
#include "platform/paths.h"
#include "platform/registry.h"
#include "platform/text.h"
#include "platform/win32_types.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service_test_env.h"
#include "tests/support/no_service.h"

namespace {

// Copies the ticket into the caller's buffer with no terminator and cuts it at capacity; it
// returns 0 on every call.
struct FakeTickets : ITicketSource {
    std::string ticket = "ST-abc";
    int GetServiceTicket(char* buffer, int capacity) override {
        std::memcpy(buffer, ticket.data(), std::min<size_t>(ticket.size(), static_cast<size_t>(capacity)));
        return 0;
    }
};

// The fixture answers the token exchange on a loopback server; unscripted replies are "tok-N",
// where N counts every request so far, scripted ones included.
class ServiceTokenTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.On("GET", "/api/getCmisTokenByST", [this](const httplib::Request&, httplib::Response& res) {
            // The delay comes before the lock and after Record, so parallel requests sleep
            // together and are already counted.
            if (delayMs_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(delayMs_.load()));
            std::lock_guard<std::mutex> lock(mutex_);
            ++issued_;
            // Scripted replies are used first, in order, one per request.
            if (!replies_.empty()) {
                auto [status, body] = replies_.front();
                replies_.pop_front();
                res.status = status;
                res.set_content(body, "application/json");
                return;
            }
            res.set_content(R"({"ret":0,"data":"tok-)" + std::to_string(issued_) + "\"}", "application/json");
        });
        server_.Start();
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = server_.Base() + "/api/";
        SetServiceSettings(s);
        // Each test starts with a ticket source, a fixed version and an empty cache.
        SetServiceTicketSource(&tickets_);
        SetProgramVersionSource([] { return std::wstring(L"1.0.0.1"); });
        ClearServiceToken();
    }
    void TearDown() override {
        // The source pointer refers to tickets_, a fixture member, so it is cleared before the
        // fixture is destroyed.
        SetServiceTicketSource(nullptr);
        SetProgramVersionSource(nullptr);
        SetServiceSettings(testing_support::NoServiceSettings());
        ClearServiceToken();
    }
    size_t Requests() { return server_.Requests().size(); }
    void Script(std::initializer_list<std::pair<int, std::string>> replies) {
        std::lock_guard<std::mutex> lock(mutex_);
        replies_.assign(replies.begin(), replies.end());
    }

    servicetest::LoopbackServer server_;
    FakeTickets tickets_;
    std::mutex mutex_;
    int issued_ = 0;
    // Atomic because the server thread reads it without the mutex.
    std::atomic<int> delayMs_{0};
    std::deque<std::pair<int, std::string>> replies_;
};

// false returns the cached token; true always exchanges and replaces it.
TEST_F(ServiceTokenTest, CachedUntilForced) {
    EXPECT_EQ(GetServiceToken(false), L"tok-1");
    EXPECT_EQ(GetServiceToken(false), L"tok-1");
    EXPECT_EQ(Requests(), 1u);
    EXPECT_EQ(GetServiceToken(true), L"tok-2");
    EXPECT_EQ(GetServiceToken(false), L"tok-2");
    EXPECT_EQ(Requests(), 2u);
}

// A ret other than 0, an empty body and a 500 with non-JSON text are three failed attempts: the
// forced call gives up and returns empty, the cached tok-1 stays, and the count is 1 + 3 = 4.
TEST_F(ServiceTokenTest, ThreeFailuresKeepTheOldToken) {
    ASSERT_EQ(GetServiceToken(false), L"tok-1");
    Script({{200, R"({"ret":401,"data":"","msg":"票据无效"})"}, {200, ""}, {500, "not json"}});
    EXPECT_EQ(GetServiceToken(true), L"");
    EXPECT_EQ(Requests(), 4u);
    EXPECT_EQ(GetServiceToken(false), L"tok-1");
    EXPECT_EQ(Requests(), 4u);
}

// Two failures and then an unscripted reply: the third request is counted as the third issue, so
// the result is tok-3.
TEST_F(ServiceTokenTest, ThirdAttemptMaySucceed) {
    Script({{200, "{}"}, {200, R"({"ret":1})"}});
    EXPECT_EQ(GetServiceToken(false), L"tok-3");
    EXPECT_EQ(Requests(), 3u);
}

// ret 0 with no data counts as an answer, so there is no retry: one request and an empty result.
TEST_F(ServiceTokenTest, SuccessWithoutDataCachesAnEmptyToken) {
    Script({{200, R"({"ret":0})"}});
    EXPECT_EQ(GetServiceToken(false), L"");
    EXPECT_EQ(Requests(), 1u);
    // Nothing usable is cached, so the next caller exchanges again.
    EXPECT_EQ(GetServiceToken(false), L"tok-2");
}

TEST_F(ServiceTokenTest, LogoutClearsAndLoginFetchesAFreshOne) {
    ASSERT_EQ(GetServiceToken(false), L"tok-1");
    ClearServiceToken();
    EXPECT_EQ(GetServiceToken(false), L"tok-2");
    // The login refresh always exchanges, here for tok-3, and what it gets is what later
    // non-forced calls return.
    EXPECT_EQ(RefreshServiceTokenForLogin(), L"tok-3");
    EXPECT_EQ(GetServiceToken(false), L"tok-3");
    EXPECT_EQ(Requests(), 3u);
}

TEST_F(ServiceTokenTest, TicketAndVersionAreUrlEncoded) {
    tickets_.ticket = "ST-a&b+c #";
    SetProgramVersionSource([] { return std::wstring(L"1.0.0.1"); });
    ASSERT_EQ(GetServiceToken(true), L"tok-1");
    auto r = server_.Requests();
    ASSERT_EQ(r.size(), 1u);
    // '&' becomes %26, '+' becomes %2B, the space becomes '+' and '#' becomes %23, the same rule
    // QueryValue follows.
    EXPECT_EQ(r[0].target, "/api/getCmisTokenByST?tickets=ST-a%26b%2Bc+%23&version=1.0.0.1");
}

// The user system's text need not end within its 128-byte buffer.
TEST_F(ServiceTokenTest, UnterminatedTicketIsCutAtTheBuffer) {
    // Of a 200-character ticket, only the 128 bytes that fit the buffer reach the query.
    tickets_.ticket = std::string(200, 'T');
    ASSERT_EQ(GetServiceToken(true), L"tok-1");
    EXPECT_EQ(server_.Requests()[0].target,
              "/api/getCmisTokenByST?tickets=" + std::string(128, 'T') + "&version=1.0.0.1");
}

// Callers on many threads that find the cache empty share one exchange.
TEST_F(ServiceTokenTest, ConcurrentCallersShareOneExchange) {
    // The 200 ms delay keeps the first exchange on the wire while the other seven callers arrive
    // and wait for it.
    delayMs_ = 200;
    std::vector<std::future<std::wstring>> callers;
    for (int i = 0; i < 8; ++i)
        callers.push_back(std::async(std::launch::async, [] { return GetServiceToken(false); }));
    for (auto& c : callers) EXPECT_EQ(c.get(), L"tok-1");
    EXPECT_EQ(Requests(), 1u);
}

// A logout while an exchange is on the wire must not let the old session's token back in.
TEST_F(ServiceTokenTest, LogoutDuringAnExchangeKeepsTheCacheEmpty) {
    delayMs_ = 300;
    auto refresh = std::async(std::launch::async, [] { return GetServiceToken(true); });
    // Waits up to 200 × 5 ms for the server to record the request, so the clear happens in the
    // middle of the exchange.
    for (int i = 0; i < 200 && Requests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ClearServiceToken();
    // The caller still gets the token it fetched, but it is not cached: the next non-forced call
    // exchanges again and gets tok-2.
    EXPECT_EQ(refresh.get(), L"tok-1");
    delayMs_ = 0;
    EXPECT_EQ(GetServiceToken(false), L"tok-2");
    EXPECT_EQ(Requests(), 2u);
}

// A job given up (a window closing) still waited for another caller's exchange with a service
// that did not answer: its window's close waited with it, up to three of the service's limits.
TEST_F(ServiceTokenTest, AGivenUpCallerStopsWaitingForAnotherCallersExchange) {
    delayMs_ = 3000;
    auto slow = std::async(std::launch::async, [] { return GetServiceToken(true); });
    for (int i = 0; i < 400 && Requests() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::atomic<bool> givenUp{false};
    auto waiting = std::async(std::launch::async, [&] {
        // The second forced caller joins the exchange already in flight (the count stays at 1),
        // and its scope reports it as given up once the flag is set.
        const RequestScope scope([&] { return givenUp.load(); });
        return GetServiceToken(true);
    });
    // The 200 ms give the second caller time to start waiting before it is given up.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    givenUp = true;
    EXPECT_EQ(waiting.get(), L"");
    // It must return within 2 s, although the exchange it joined takes 3 s.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(2000));
    EXPECT_EQ(slow.get(), L"tok-1");
    EXPECT_EQ(Requests(), 1u);
}

TEST_F(ServiceTokenTest, DeadServerGivesEmptyToken) {
    ServiceSettings s = testing_support::NoServiceSettings();
    // Nothing listens on port 0, so the exchange fails and the result is empty.
    s.apiBase = "http://127.0.0.1:0/api";
    SetServiceSettings(s);
    EXPECT_EQ(GetServiceToken(false), L"");
}

const wchar_t* kKey = L"SOFTWARE\\Vemra Software\\VemraVaultrine";

// showmsg is true unless the stored text is "0", and firstshowmain is true only for "1"; both
// values get the same text in each case.
TEST(RegistrySwitchesTest, ShowMsgAndFirstShowMain) {
    struct Case {
        const wchar_t* stored;  // null: value absent
        bool showMsg;
        bool firstShowMain;
    } cases[] = {
        {nullptr, true, false}, {L"0", false, false}, {L"1", true, true},
        {L"yes", true, false},  {L"", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored ? platform::WideToUtf8(c.stored) : "absent");
        // Both values are deleted first so one case cannot leak into the next.
        platform::RegDeleteValue(HKEY_CURRENT_USER, kKey, L"showmsg");
        platform::RegDeleteValue(HKEY_CURRENT_USER, kKey, L"firstshowmain");
        if (c.stored) {
            ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, kKey, L"showmsg", c.stored));
            ASSERT_TRUE(platform::RegSetString(HKEY_CURRENT_USER, kKey, L"firstshowmain", c.stored));
        }
        EXPECT_EQ(GetRegShowMsg(), c.showMsg);
        EXPECT_EQ(GetRegFirstShowMain(), c.firstShowMain);
    }
    ASSERT_TRUE(SetRegShowMsg(false));
    EXPECT_EQ(platform::RegGetString(HKEY_CURRENT_USER, kKey, L"showmsg"), L"0");
    ASSERT_TRUE(SetRegFirstShowMain());
    EXPECT_TRUE(GetRegFirstShowMain());
    ASSERT_TRUE(SetRegUserId("10001"));
    EXPECT_EQ(platform::RegGetString(HKEY_CURRENT_USER, kKey, L"userId"), L"10001");
}

// An empty token is accepted and stored as empty; a non-empty token is refused and leaves the
// stored value empty.
TEST(RegistrySwitchesTest, TokenIsNeverStored) {
    ASSERT_TRUE(SetRegToken(L""));
    EXPECT_EQ(platform::RegGetString(HKEY_CURRENT_USER, kKey, L"token"), L"");
    EXPECT_FALSE(SetRegToken(L"tok-secret"));
    EXPECT_EQ(platform::RegGetString(HKEY_CURRENT_USER, kKey, L"token"), L"");
}

// The first key wins when it is non-empty, else the second is used; the value is trimmed, inner
// spaces are dropped, '+' becomes "pl_" and '/' becomes "vi_", so " a+b/c d " gives "apl_bvi_cd",
// and with neither key the result is empty.
TEST(IdentityTest, MachineUuid) {
    const wchar_t* first = L"Software\\Vemra Software";
    const wchar_t* second = L"Software\\Vemra Software\\VemraVaultrine\\Vemra Information";
    struct Case {
        const wchar_t* firstValue;
        const wchar_t* secondValue;
        const wchar_t* expected;
    } cases[] = {
        {L" a+b/c d ", L"other", L"apl_bvi_cd"},
        {nullptr, L"  x/y ", L"xvi_y"},
        {L"", L"z+", L"zpl_"},
        {nullptr, nullptr, L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.expected));
        platform::RegDeleteValue(HKEY_LOCAL_MACHINE, first, L"UUID");
        platform::RegDeleteValue(HKEY_LOCAL_MACHINE, second, L"UUID");
        if (c.firstValue) {
            ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE, first, L"UUID", c.firstValue));
        }
        if (c.secondValue) {
            ASSERT_TRUE(platform::RegSetString(HKEY_LOCAL_MACHINE, second, L"UUID", c.secondValue));
        }
        EXPECT_EQ(GetMachineUuid(), c.expected);
    }
}

// GetAgent reads ag from Config.ini in the program folder: a missing file and a missing or empty
// key each give their own text; otherwise the value is Base64-decoded and every space is removed,
// so "  my chan nel " gives "mychannel" and only spaces give empty.
TEST(IdentityTest, Agent) {
    const std::string dir = servicetest::MakeTempDir("agent");
    platform::SetProgramDirForTesting(platform::Utf8ToWide(dir));
    struct Case {
        const char* name;
        const char* ini;  // null: no Config.ini
        const wchar_t* expected;
    } cases[] = {
        {"no file", nullptr, L"config-ini-path-not-exist!"},
        {"no key", "[Config]\nwua=1\n", L"config-ini-path-exist!"},
        {"empty key", "[Config]\nag=\n", L"config-ini-path-exist!"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::remove((dir + "/Config.ini").c_str());
        if (c.ini) std::ofstream(dir + "/Config.ini") << c.ini;
        EXPECT_EQ(GetAgent(), c.expected);
    }
    std::ofstream(dir + "/Config.ini") << "[Config]\nag=" << platform::Base64Encode("  my chan nel ") << "\n";
    EXPECT_EQ(GetAgent(), L"mychannel");
    std::ofstream(dir + "/Config.ini") << "[Config]\nag=" << platform::Base64Encode("   ") << "\n";
    EXPECT_EQ(GetAgent(), L"");
    // Resets the override so later tests use the real program folder.
    platform::SetProgramDirForTesting(L"");
}

}  // namespace
