/*
 * Exercises notification, activity, update, feedback, survey and seed-file endpoints through the
 * WebServiceTest fixture. Notices are injected with the /_test/notice call and then read back with
 * a user's token. Each test checks the fields, order and paging of the replies, along with which
 * inputs get ret 0 and which get 40000.
 */
#include <fstream>

#include "crypto.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

// getNotificationList returns the undelivered notices oldest first and consumes them, so a second
// fetch comes back empty.
TEST_F(WebServiceTest, NotificationsAreDeliveredOnce) {
    std::string id = AddUser("alice");
    std::string token = TokenFor(Login("alice"));
    for (const char* msg : {"第一条", "第二条", "第三条"})
        ASSERT_EQ(PostJson("/_test/notice", "{\"kind\":\"notification\",\"userId\":\"" + id +
                                                "\",\"msg\":\"" + msg + "\",\"url\":\"\",\"type\":1}")["ret"]
                      .asInt(),
                  0);
    Json::Value first = GetJson("/api/getNotificationList?token=" + token);
    ASSERT_EQ(first["ret"].asInt(), 0);
    EXPECT_TRUE(first["currentTime"].isInt64());
    ASSERT_EQ(first["data"].size(), 3u);
    EXPECT_EQ(first["data"][0]["msg"].asString(), "第一条");  // oldest first
    EXPECT_GT(first["data"][0]["createTime"].asInt64(), 0);
    // createTime must rise strictly between consecutive notices, which is what makes the
    // oldest-first order testable.
    EXPECT_LT(first["data"][0]["createTime"].asInt64(), first["data"][1]["createTime"].asInt64());
    EXPECT_TRUE(first["data"][0]["type"].isInt());
    EXPECT_EQ(GetJson("/api/getNotificationList?token=" + token)["data"].size(), 0u);

    // The history pages newest first and marks everything older as delivered.
    PostJson("/_test/notice", "{\"kind\":\"notification\",\"userId\":\"" + id + "\",\"msg\":\"第四条\"}");
    // With four notices, page 1 of size 2 holds the newest two. Page 2 ends with the oldest one.
    Json::Value history = GetJson("/api/getNotificationHistoryList?pageNum=1&pageSize=2&token=" + token);
    ASSERT_EQ(history["data"]["list"].size(), 2u);
    EXPECT_EQ(history["data"]["list"][0]["msg"].asString(), "第四条");
    EXPECT_EQ(history["data"]["total"].asInt(), 4);
    EXPECT_EQ(GetJson("/api/getNotificationHistoryList?pageNum=2&pageSize=2&token=" +
                      token)["data"]["list"][1]["msg"]
                  .asString(),
              "第一条");
    // Reading the history marked the fourth notice as delivered, so the undelivered list stays
    // empty.
    EXPECT_EQ(GetJson("/api/getNotificationList?token=" + token)["data"].size(), 0u);

    // Another user sees none of them.
    std::string other = NewUserToken("bob");
    EXPECT_EQ(GetJson("/api/getNotificationList?token=" + other)["data"].size(), 0u);
}

// pageNum and pageSize were multiplied before either was bounded: a huge pageNum overflowed.
TEST_F(WebServiceTest, HistoryPagesAreBoundedBeforeUse) {
    // A pageNum above 1000000 is rejected, and so is a zero pageNum or pageSize. An oversized
    // pageSize with pageNum 1000000 is accepted and clamped to 100.
    std::string token = NewUserToken("carl");
    struct Case {
        const char* query;
        int ret;
    } cases[] = {
        {"pageNum=9223372036854775807&pageSize=20", 40000},
        {"pageNum=1000001&pageSize=100", 40000},
        {"pageNum=1000000&pageSize=9223372036854775807", 0},
        {"pageNum=0&pageSize=20", 40000},
        {"pageNum=1&pageSize=0", 40000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.query);
        Json::Value v =
            GetJson(std::string("/api/getNotificationHistoryList?") + c.query + "&token=" + token);
        EXPECT_EQ(v["ret"].asInt(), c.ret);
        if (c.ret == 0) {
            EXPECT_EQ(v["data"]["pageSize"].asInt(), 100);
        }
    }
}

// The activity list needs no token. It returns the newest activity first, with type 2, and an
// unknown notice kind gets 40000.
TEST_F(WebServiceTest, ActivitiesNeedNoToken) {
    EXPECT_EQ(GetJson("/api/getActivityList")["data"].size(), 0u);
    PostJson("/_test/notice", R"({"kind":"activity","msg":"活动一","url":"http://127.0.0.1/a"})");
    PostJson("/_test/notice", R"({"kind":"activity","msg":"活动二"})");
    Json::Value list = GetJson("/api/getActivityList");
    ASSERT_EQ(list["data"].size(), 2u);
    EXPECT_EQ(list["data"][0]["msg"].asString(), "活动二");
    EXPECT_EQ(list["data"][0]["type"].asInt(), 2);
    EXPECT_EQ(PostJson("/_test/notice", R"({"kind":"poster","msg":"x"})")["ret"].asInt(), 40000);
}

TEST_F(WebServiceTest, CheckUpdateOffersANewerRelease) {
    EXPECT_EQ(GetJson("/api/checkUpdate?curVersion=1.0.0.1")["data"].size(), 0u);
    fs::path release = fs::path(options_.dataDir) / "release";
    std::ofstream(release / "VemraVaultrineSetup.exe") << "installer";
    std::ofstream(release / "newversion.json")
        << R"({"version":"1.0.2.0","information":"说明","focus":false,"slient":false})";
    struct Case {
        const char* current;
        std::size_t offers;
    } cases[] = {{"1.0.0.1", 1}, {"1.0.2.0", 0}, {"1.0.10.0", 0}, {"2.0.0.0", 0}, {"1.0", 0}, {"", 0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.current);
        Json::Value v = GetJson(std::string("/api/checkUpdate?curVersion=") + c.current);
        ASSERT_EQ(v["data"].size(), c.offers);
        if (c.offers) {
            EXPECT_EQ(v["data"][0]["msg"].asString(), "发现新版本V1.0.2.0");
            EXPECT_EQ(v["data"][0]["type"].asInt(), 3);
            EXPECT_GT(v["data"][0]["createTime"].asInt64(), 0);
        }
    }
}

// Feedback needs a token and accepts pretty-printed JSON. Body or tag may be empty, but not both.
// The survey posts without a token: infoType 5 is rejected, userId must be a number, and content
// of 2001 characters is rejected.
TEST_F(WebServiceTest, FeedbackAndSurvey) {
    std::string token = NewUserToken("alice");
    struct Case {
        const char* name;
        std::string body;
        int ret;
    } feedback[] = {
        {"styled body", "{\n   \"body\" : \"很好\",\n   \"tag\" : \"界面;速度\"\n}\n", 0},
        {"tags only", R"({"body":"","tag":"速度"})", 0},
        {"both empty", R"({"body":"","tag":""})", 40000},
        {"not JSON", "body=x", 40000},
        {"body not text", R"({"body":[1],"tag":"x"})", 40000},
    };
    for (const auto& c : feedback) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostJson("/api/authorFeedBack?token=" + token, c.body)["ret"].asInt(), c.ret);
    }
    Case survey[] = {
        {"full", R"({"contact":"qq 123","content":"太难用","infoType":2,"userId":10001,"version":"1.0.0.1"})",
         0},
        {"no user", R"({"contact":"","content":"","infoType":4,"userId":0,"version":""})", 0},
        {"reason out of range", R"({"contact":"","content":"","infoType":5,"userId":0,"version":""})", 40000},
        {"user id as text", R"({"contact":"","content":"","infoType":1,"userId":"1","version":""})", 40000},
        {"text too long",
         "{\"contact\":\"\",\"content\":\"" + std::string(2001, 'x') +
             "\",\"infoType\":1,\"userId\":0,\"version\":\"\"}",
         40000},
    };
    for (const auto& c : survey) {
        SCOPED_TRACE(c.name);
        // Rejected surveys still return HTTP 200, and the result is carried only in ret.
        auto res = Http().Post("/api/v2/feedbackInfo/addInfo", c.body, "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        Json::Value v = Parse(res->body);
        EXPECT_EQ(v["ret"].asInt(), c.ret);
        if (c.ret == 0) {
            EXPECT_EQ(v["msg"].asString(), "ok");
        }
    }
}

// The seed file is read on restart. Restarting twice still leaves exactly one activity, so the
// seed is applied once. The seeded user logs in by tel and gets its notification. The listed
// docMd5 makes preProtectCheck return 50007.
TEST_F(WebServiceTest, SeedFileIsLoadedOnce) {
    fs::path seed = fs::path(options_.dataDir) / "seed.json";
    std::ofstream(seed)
        << R"({"users":[{"account":"seeded","password":"pw-123456","userName":"种子","tel":"13900000000"}],
        "notices":[{"kind":"activity","msg":"开业"},{"kind":"notification","account":"seeded","msg":"欢迎"}],
        "contentLists":[{"docMd5":"0cc175b9c0f1b6a831c399e269772661","list":"blocked"}]})";
    Restart();
    Restart();
    EXPECT_EQ(GetJson("/api/getActivityList")["data"].size(), 1u);
    std::string token = TokenFor(Login("13900000000", "pw-123456"));
    EXPECT_EQ(GetJson("/api/getNotificationList?token=" + token)["data"][0]["msg"].asString(), "欢迎");
    EXPECT_EQ(GetJson("/api/preProtectCheck?docInfoMd5=0cc175b9c0f1b6a831c399e269772661&docMd5="
                      "0cc175b9c0f1b6a831c399e269772661&token=" +
                      token)["ret"]
                  .asInt(),
              50007);
}

}  // namespace
}  // namespace vemra::webservice::test
