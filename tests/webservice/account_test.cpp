#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

TEST_F(WebServiceTest, LoginIssuesTicketAndTicketBuysTokens) {
    std::string id =
        AddUser("alice", "secret-pw", ",\"tel\":\"13800001234\",\"email\":\"alice@example.com\"");
    EXPECT_EQ(id, "10001");
    Json::Value login = PostJson("/api/sso/login", R"({"account":"13800001234","password":"secret-pw"})");
    ASSERT_EQ(login["ret"].asInt(), 0) << login;
    std::string ticket = login["data"]["ticket"].asString();
    EXPECT_EQ(ticket.rfind("ST-", 0), 0u);
    EXPECT_EQ(ticket.size(), 46u);
    EXPECT_EQ(login["data"]["userId"].asString(), "10001");
    EXPECT_EQ(login["data"]["headImgUrl"].asString(), Base() + "/files/avatar/10001.png");

    std::string t1 = TokenFor(ticket), t2 = TokenFor(ticket);
    EXPECT_EQ(t1.size(), 43u);
    EXPECT_NE(t1, t2);
    for (char c : t1) EXPECT_TRUE(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_');
    // Both tokens of the session stay valid.
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + t1)["ret"].asInt(), 0);
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + t2)["ret"].asInt(), 0);

    Json::Value session = PostJson("/api/sso/session", "{\"ticket\":\"" + ticket + "\"}");
    EXPECT_EQ(session["ret"].asInt(), 0);
    EXPECT_FALSE(session["data"].isMember("ticket"));

    // Logging out ends the session and revokes every token at once.
    EXPECT_EQ(PostJson("/api/sso/logout", "{\"ticket\":\"" + ticket + "\"}")["ret"].asInt(), 0);
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + t1)["ret"].asInt(), 401);
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + t2)["ret"].asInt(), 401);
    Json::Value again = GetJson("/api/getCmisTokenByST?tickets=" + ticket + "&version=1.0.0.1");
    EXPECT_EQ(again["ret"].asInt(), 401);
    EXPECT_EQ(again["data"].asString(), "");
    EXPECT_EQ(PostJson("/api/sso/session", "{\"ticket\":\"" + ticket + "\"}")["ret"].asInt(), 401);
    EXPECT_EQ(PostJson("/api/sso/logout", R"({"ticket":"ST-unknown"})")["ret"].asInt(), 0);
}

TEST_F(WebServiceTest, LoginRefusalsAndThrottle) {
    AddUser("bob");
    AddUser("acme");
    struct Case {
        const char* name;
        std::string body;
        int ret;
    } cases[] = {
        {"wrong password", R"({"account":"bob","password":"nope"})", 1001},
        {"unknown account", R"({"account":"nobody","password":"secret-pw"})", 1001},
        {"not JSON", "account=bob", 40000},
        {"password not a string", R"({"account":"bob","password":5})", 40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value v = PostJson("/api/sso/login", c.body);
        EXPECT_EQ(v["ret"].asInt(), c.ret) << v;
        if (c.ret == 1001) {
            EXPECT_EQ(v["msg"].asString(), "账号或密码错误");
        }
    }
    // One wrong password above; four more lock the account, even against the right password.
    for (int i = 0; i < 4; ++i) PostJson("/api/sso/login", R"({"account":"bob","password":"nope"})");
    EXPECT_EQ(PostJson("/api/sso/login", R"({"account":"bob","password":"secret-pw"})")["ret"].asInt(), 1002);
    // A name that is no account locks alike, so the lock does not tell which accounts exist (the unknown
    // account above tried once).
    for (int i = 0; i < 4; ++i) PostJson("/api/sso/login", R"({"account":"nobody","password":"nope"})");
    EXPECT_EQ(PostJson("/api/sso/login", R"({"account":"nobody","password":"secret-pw"})")["ret"].asInt(),
              1002);
}

// Names were kept as typed: "Alice", "ALICE", full-width, zero-width, Cyrillic look-alikes, padded and
// decomposed forms all became accounts of their own, and an account named like another user's phone number
// took that number's logins.
TEST_F(WebServiceTest, AccountNamesCannotPassForAnother) {
    std::string alice = AddUser("alice", "secret-pw", R"(,"tel":"13800000000","email":"alice@example.com")");
    AddUser("caf\u00e9");  // composed
    AddUser("ace");
    auto create = [&](const std::string& account) {
        return PostJson("/_test/user", "{\"account\":\"" + account + "\",\"password\":\"other-pw\"}")["ret"]
            .asInt();
    };
    auto login = [&](const std::string& account, const std::string& password) {
        Json::Value v =
            PostJson("/api/sso/login", "{\"account\":\"" + account + "\",\"password\":\"" + password + "\"}");
        return v["ret"].asInt() == 0 ? v["data"]["userId"].asString() : "ret " + v["ret"].asString();
    };
    struct Case {
        const char* name;
        std::string account;  // JSON text
        bool sameAsAlice;     // logs in as alice; else no account answers
    } cases[] = {
        {"capitals", "Alice", true},
        {"all capitals", "ALICE", true},
        {"full-width", "\uff41\uff4c\uff49\uff43\uff45", true},
        {"padded", "  alice\u3000", true},
        {"her phone number", "13800000000", true},
        {"her e-mail address", "Alice@Example.com", true},
        {"a zero-width space inside", "al\u200bice", false},
        {"a joiner at the end", "alice\u200d", false},
        {"a Cyrillic a", "\u0430lice", false},
        {"a Greek omicron", "b\u03bfb", false},
    };
    // Names that differ only in how their capitals or digits look were accounts of their own: a capital I for
    // the l of "alice", a zero for the o of "bob".
    AddUser("bob");
    AddUser("acme");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create(c.account), 40900);
        EXPECT_EQ(login(c.account, "secret-pw"), c.sameAsAlice ? alice : "ret 1001");
    }
    struct Other {
        const char* name;
        std::string account;
    } others[] = {
        {"decomposed", "cafe\u0301"},
        {"whole-script Cyrillic copy", "\u0430\u0441\u0435"},
        {"another's e-mail address", "alice@example.com"},
        {"a capital I for an l", "AIice"},
        {"a digit one for an l", "a1ice"},
        {"a zero for an o", "b0b"},
        {"capitals and a zero", "B0B"},
        {"r and n for an m", "acrne"},
    };
    for (const auto& c : others) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(create(c.account), 40900);
    }
    EXPECT_NE(login("cafe\u0301", "secret-pw").rfind("ret", 0), 0u);
    // Latin beside Chinese is an ordinary name; a phone number or e-mail address of an account cannot be
    // another's. Names that only share letters are names of their own.
    EXPECT_EQ(create("li\u674e"), 0);
    for (const char* distinct : {"alina", "bobby", "aiice", "ac me"}) {
        SCOPED_TRACE(distinct);
        EXPECT_EQ(create(distinct), 0);
    }
    // Skeletons an older server stored are taken again at start.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(options_.dataDir) / "webservice.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE users SET account_skeleton='stale'", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Restart();
    EXPECT_EQ(create("B0B"), 40900);
    EXPECT_EQ(create("AIice"), 40900);
    EXPECT_EQ(
        PostJson("/_test/user", R"({"account":"zed","password":"p","tel":"13800000000"})")["ret"].asInt(),
        40900);
    EXPECT_EQ(
        PostJson("/_test/user", R"({"account":"zed","password":"p","email":"ALICE@example.com"})")["ret"]
            .asInt(),
        40900);
}

// 64 parallel logins checked 63 wrong passwords and then accepted the right one against a limit of 5: each
// attempt read the count, hashed, and only then raised it.
TEST_F(WebServiceTest, ParallelWrongLoginsStopAtTheLimit) {
    AddUser("ivan");
    std::atomic<int> checked{0}, throttled{0}, other{0};
    RunParallel(64, [&](int) {
        httplib::Client c("127.0.0.1", server_->Port());
        c.set_read_timeout(std::chrono::seconds(120));  // what is counted here is answers, not their speed
        auto res = c.Post("/api/sso/login", R"({"account":"ivan","password":"wrong"})", "application/json");
        int ret = res ? Parse(res->body)["ret"].asInt() : -1;
        (ret == 1001 ? checked : ret == 1002 ? throttled : other)++;
    });
    EXPECT_LE(checked.load(), 5);
    EXPECT_EQ(checked + throttled, 64);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(PostJson("/api/sso/login", R"({"account":"ivan","password":"secret-pw"})")["ret"].asInt(),
              1002);
}

// Login time showed which accounts exist: an unknown account answered at once, a known one after the hash.
TEST_F(WebServiceTest, UnknownAccountsCostAsMuchAsKnownOnes) {
    AddUser("judy");
    auto timed = [&](const std::string& account) {
        auto started = std::chrono::steady_clock::now();
        EXPECT_EQ(
            PostJson("/api/sso/login", "{\"account\":\"" + account + "\",\"password\":\"wrong\"}")["ret"]
                .asInt(),
            1001);
        return std::chrono::steady_clock::now() - started;
    };
    auto known = std::chrono::steady_clock::duration::max(), unknown = known;
    for (int i = 0; i < 4; ++i) {  // a fifth wrong password would lock the account
        known = std::min(known, timed("judy"));
        unknown = std::min(unknown, timed("nobody-" + std::to_string(i)));
    }
    // The fastest of each, so that a busy machine does not decide: an answer without the hash would be a
    // hundred times faster, not a few.
    EXPECT_GT(unknown * 4, known);
}

TEST_F(WebServiceTest, EveryTokenCallRefusesMissingAndWrongTokens) {
    std::string token = NewUserToken("carol");
    const char* paths[] = {
        "/api/getUserInfo",
        "/api/getUserInfoDetail",
        "/api/preProtectCheck",
        "/api/createDocument",
        "/api/v2/user/myCommonDoc",
        "/api/v2/receipt/sendReceiptInfo",
        "/api/v2/receipt/getVerificationCode",
        "/api/v2/strongbox/getBindMsg",
        "/api/v2/strongbox/isSetPasswd",
        "/api/v2/strongbox/getVerificationCode",
        "/api/v2/strongbox/verifyPasswd",
        "/api/getNotificationHistoryList",
        "/api/getNotificationList",
        "/api/v2/tinyUrl/cancelReceipt/Ab3dEf9K",
    };
    for (const char* p : paths) {
        SCOPED_TRACE(p);
        EXPECT_EQ(GetJson(std::string(p) + "?plateForm=PC")["ret"].asInt(), 401);
        EXPECT_EQ(GetJson(std::string(p) + "?plateForm=PC&token=" + token + "x")["ret"].asInt(), 401);
    }
    const char* posts[] = {"/api/v2/doc/generateDoc", "/api/v2/doc/specialCodeGenerate",
                           "/api/v2/tinyUrl/insertQRCode", "/api/v2/receipt/bind", "/api/authorFeedBack"};
    for (const char* p : posts) {
        SCOPED_TRACE(p);
        EXPECT_EQ(PostJson(std::string(p) + "?token=wrong", "{}")["ret"].asInt(), 401);
    }
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind?token=wrong", "{}")["ret"].asInt(), 401);
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/nowPasswd?token=wrong&passwd=12345678", "")["ret"].asInt(),
              401);
    EXPECT_EQ(Delete("/api/v2/tinyUrl/cancelShare/Ab3dEf9K?token=wrong")["ret"].asInt(), 401);
}

TEST_F(WebServiceTest, UserInfoMasksAndCertification) {
    std::string id =
        AddUser("dave", "secret-pw",
                ",\"tel\":\"13800001234\",\"realName\":\"张三\",\"balance\":7,\"balanceUseful\":12345");
    std::string token = TokenFor(Login("dave"));
    Json::Value info = GetJson("/api/getUserInfo?token=" + token);
    ASSERT_EQ(info["ret"].asInt(), 0);
    EXPECT_TRUE(info["data"]["authorId"].isInt());
    EXPECT_EQ(info["data"]["authorId"].asInt(), 10001);
    EXPECT_EQ(info["data"]["tel"].asString(), "138****1234");
    EXPECT_EQ(info["data"]["nickname"].asString(), "dave");
    EXPECT_EQ(info["data"]["headimg"].asString(), Base() + "/files/avatar/" + id + ".png");
    EXPECT_FALSE(info["data"].isMember("token"));
    const Json::Value& cert = info["data"]["vemraAuthorCertification"];
    EXPECT_EQ(cert["realName"].asString(), "张三");
    EXPECT_EQ(cert["idCardNum"].asString(), "1101**********1234");
    EXPECT_EQ(cert["createTime"].asString().size(), 19u);

    Json::Value detail = GetJson("/api/getUserInfoDetail?token=" + token);
    EXPECT_EQ(detail["data"]["balance"].asInt(), 7);
    EXPECT_EQ(detail["data"]["balanceUseful"].asInt(), 12345);
    EXPECT_EQ(detail["data"]["incomeAll"].asInt(), 0);
    EXPECT_TRUE(detail["data"]["status"].isInt());

    // Without a real name there is no certification block.
    std::string other = NewUserToken("erin");
    EXPECT_FALSE(GetJson("/api/getUserInfo?token=" + other)["data"].isMember("vemraAuthorCertification"));
}

TEST_F(WebServiceTest, ExpiredTokensAnswer401) {
    std::string id = AddUser("frank");
    std::string token = TokenFor(Login("frank"));
    EXPECT_EQ(PostJson("/_test/expire-tokens", "{\"userId\":\"" + id + "\"}")["ret"].asInt(), 0);
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + token)["ret"].asInt(), 401);
}

class ShortTokenTest : public WebServiceTest {
    // Long enough for the first use on a busy machine; seconds, not the default's hours.
    void Configure(Options& o) override { o.tokenTtlSeconds = 5; }
};

TEST_F(ShortTokenTest, TokenLifetimeFollowsTheOption) {
    std::string ticket = (AddUser("gina"), Login("gina"));
    std::string token = TokenFor(ticket);
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + token)["ret"].asInt(), 0);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (GetJson("/api/getUserInfo?token=" + token)["ret"].asInt() != 401 &&
           std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + token)["ret"].asInt(), 401);
    // The ticket still buys a fresh one.
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + TokenFor(ticket))["ret"].asInt(), 0);
}

TEST_F(WebServiceTest, UnknownPathsAndWrongMethodsAnswerJson) {
    auto res = Http().Get("/api/lockDocument?token=x");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 40400);
    res = Http().Post("/api/getUserInfo", "", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 405);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 40500);
}

TEST_F(WebServiceTest, LargeBodiesOnGetAreRefusedUnread) {
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    std::string head = "GET /api/getActivityList HTTP/1.1\r\nHost: x\r\nContent-Length: 104857600\r\n\r\n";
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ::close(fd);
    ASSERT_GT(n, 0);
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.1 413", 0), 0u);
}

// Invalid UTF-8 in query values and bodies was stored and sent back as if it were text.
TEST_F(WebServiceTest, TextThatIsNotUtf8IsRefused) {
    std::string token = NewUserToken("kate");
    auto feedback = CountRows("feedback"), surveys = CountRows("surveys"), documents = CountRows("documents");
    struct Case {
        const char* name;
        std::function<Json::Value()> call;
    } cases[] = {
        {"query value",
         [&] {
             return GetJson(
                 "/api/createDocument?docId=AB-1&docInfoMd5=0cc175b9c0f1b6a831c399e269772661&docMd5="
                 "0cc175b9c0f1b6a831c399e269772661&docName=%FF%FE.pdf&docPasswd=&docSize=1&pageSize=1&"
                 "price=0&token=" +
                 token + "&randomPwd=false&expiredTime=&tinyUrl=");
         }},
        {"overlong form in a query",
         [&] { return GetJson("/api/getCmisTokenByST?tickets=%C0%AF&version=1"); }},
        {"raw byte in a body",
         [&] { return PostJson("/api/authorFeedBack?token=" + token, "{\"body\":\"\xFF\"}"); }},
        {"lone surrogate escape in a body",
         [&] {
             return PostJson("/api/v2/feedbackInfo/addInfo",
                             R"({"contact":"","content":"\udc00","infoType":1,"userId":0,"version":""})");
         }},
        // A NUL cut names short wherever they were read as C strings.
        {"NUL in a name",
         [&] {
             return GetJson(
                 "/api/createDocument?docId=AB-1&docInfoMd5=0cc175b9c0f1b6a831c399e269772661&docMd5="
                 "0cc175b9c0f1b6a831c399e269772661&docName=a%00.exe.pdf&docPasswd=&docSize=1&pageSize=1&"
                 "price=0&token=" +
                 token + "&randomPwd=false&expiredTime=&tinyUrl=");
         }},
        {"NUL escaped in a body",
         [&] { return PostJson("/api/authorFeedBack?token=" + token, R"({"body":"a\u0000b"})"); }},
        // Numbers past any range were read as their default (page 1).
        {"a page number past any range",
         [&] {
             return GetJson("/api/getNotificationHistoryList?token=" + token +
                            "&pageNum=100000000000000000000");
         }},
        {"a page size that is no number",
         [&] { return GetJson("/api/v2/user/myCommonDoc?token=" + token + "&pageSize=1e3"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.call()["ret"].asInt(), 40000);
    }
    EXPECT_EQ(CountRows("feedback"), feedback);
    EXPECT_EQ(CountRows("surveys"), surveys);
    EXPECT_EQ(CountRows("documents"), documents);
    // An escaped backslash before "u0000" is text, not a NUL.
    EXPECT_EQ(PostJson("/api/authorFeedBack?token=" + token, R"({"body":"a\\u0000b"})")["ret"].asInt(), 0);
    ++feedback;
    // Text that is UTF-8 still goes through.
    EXPECT_EQ(
        PostJson("/api/authorFeedBack?token=" + token, "{\"body\":\"\u4e2d\xE6\x96\x87\"}")["ret"].asInt(),
        0);
}

TEST_F(WebServiceTest, FaultsFromTheTestControl) {
    std::string token = NewUserToken("hank");
    std::string q =
        "/api/preProtectCheck?docInfoMd5=0123456789abcdef0123456789abcdef&docMd5="
        "0123456789abcdef0123456789abcdef&token=" +
        token;
    ASSERT_EQ(PostJson("/_test/fault",
                       R"({"method":"GET","path":"/api/preProtectCheck","ret":1004,"times":1})")["ret"]
                  .asInt(),
              0);
    EXPECT_EQ(GetJson(q)["ret"].asInt(), 1004);
    EXPECT_EQ(GetJson(q)["ret"].asInt(), 0);  // only once

    PostJson("/_test/fault", R"({"method":"GET","path":"/api/preProtectCheck","action":"empty"})");
    auto res = Http().Get(q.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, "");

    PostJson("/_test/fault", R"({"method":"GET","path":"/api/preProtectCheck","action":"status500"})");
    res = Http().Get(q.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 500);

    PostJson("/_test/fault", R"({"method":"GET","path":"/api/preProtectCheck","action":"text"})");
    res = Http().Get(q.c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.front(), '<');

    PostJson("/_test/fault", R"({"method":"GET","path":"/api/preProtectCheck","action":"close"})");
    httplib::Client fresh("127.0.0.1", server_->Port());
    EXPECT_FALSE(fresh.Get(q.c_str()));
    EXPECT_EQ(GetJson(q)["ret"].asInt(), 0);
}

}  // namespace
}  // namespace vemra::webservice::test
