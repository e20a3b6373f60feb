/*
 * Drives the safe-box (strongbox) and receipt endpoints of a running server over HTTP. The tests
 * bind an email address or phone number with a six-digit code read back from the test outbox, then
 * set and check the safe-box password, lock the box after wrong tries, and limit codes per
 * address, per purpose and per account. SafeBoxTest adds two helpers to WebServiceTest: Code reads
 * a sent code from /_test/outbox, and Q builds the query prefix that every call carries. The
 * safe-box tests keep the order the service asks for: request a code, bind with it, set the
 * password, then verify.
 */
#include <atomic>

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

class SafeBoxTest : public WebServiceTest {
protected:
    // Returns an empty string when nothing was sent to the address. Otherwise it returns the code
    // of the first outbox entry, so tests that take a code check its size or the bind result.
    std::string Code(const std::string& address) {
        Json::Value box = GetJson("/_test/outbox?address=" + Enc(address));
        if (box["data"].empty()) return "";
        return box["data"][0]["code"].asString();
    }
    // Callers add further parameters with '&' after this prefix, which holds the platform and
    // token.
    std::string Q(const std::string& token) { return "?plateForm=PC&token=" + token; }
};

// The safe-box limit of 10 wrong passwords let 28 of 64 parallel attempts be checked.
TEST_F(SafeBoxTest, ParallelWrongPasswordsStopAtTheLimit) {
    // The box has to be bound and given a password before wrong tries are counted. An unbound box
    // answers -1 and a bound box without a password answers -2, as the next test shows.
    std::string token = NewUserToken("liam");
    std::string address = "liam@example.com";
    ASSERT_EQ(
        GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + "&email=" + Enc(address))["ret"].asInt(),
        0);
    ASSERT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                       "{\"email\":\"" + address + "\",\"tel\":\"\",\"verificationCode\":\"" + Code(address) +
                           "\"}")["ret"]
                  .asInt(),
              0);
    ASSERT_EQ(
        SendJson("PATCH", "/api/v2/strongbox/nowPasswd" + Q(token) + "&passwd=right-password", "")["ret"]
            .asInt(),
        0);
    // Each answer is sorted by its data field: 0 means checked and wrong, and -3 means locked.
    std::atomic<int> checked{0}, locked{0}, other{0};
    RunParallel(64, [&](int) {
        httplib::Client c("127.0.0.1", server_->Port());
        c.set_read_timeout(120, 0);  // 64 at once queue behind the password hashing: answers count, not speed
        auto res = c.Get(("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=wrong-password").c_str());
        // A request that gets no response scores 99, which lands in other and fails the check
        // below.
        int data = res ? Parse(res->body)["data"].asInt() : 99;
        (data == 0 ? checked : data == -3 ? locked : other)++;
    });
    // The limit holds even under races. For example, 10 checked plus 54 locked gives the 64
    // answers, and a locked box then refuses even the right password with -3.
    EXPECT_LE(checked.load(), 10);
    EXPECT_EQ(checked + locked, 64);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=right-password")["data"].asInt(),
              -3);
}

TEST_F(SafeBoxTest, BindByEmailThenSetAndVerifyPassword) {
    std::string token = NewUserToken("alice");
    Json::Value msg = GetJson("/api/v2/strongbox/getBindMsg" + Q(token));
    EXPECT_EQ(msg["data"]["bindType"].asInt(), 0);
    EXPECT_FALSE(GetJson("/api/v2/strongbox/isSetPasswd" + Q(token))["data"].asBool());
    // Before binding, the box reports bindType 0 and no password, verifyPasswd answers -1, and
    // setting a password is refused with 40300.
    EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=12345678")["data"].asInt(), -1);
    EXPECT_EQ(
        SendJson("PATCH", "/api/v2/strongbox/nowPasswd" + Q(token) + "&passwd=12345678", "")["ret"].asInt(),
        40300);

    std::string address = "a+b@example.com";
    EXPECT_EQ(
        GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + "&email=" + Enc(address))["ret"].asInt(),
        0);
    // Asking again at once for the same address is refused with 1002.
    EXPECT_EQ(
        GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + "&email=" + Enc(address))["ret"].asInt(),
        1002);
    std::string code = Code(address);
    ASSERT_EQ(code.size(), 6u);
    Json::Value outbox = GetJson("/_test/outbox?address=" + Enc(address));
    // The message text embeds the same code that Code returned, and the email channel is recorded.
    EXPECT_EQ(outbox["data"][0]["text"].asString(), "您的验证码是 " + code + "，10分钟内有效。");
    EXPECT_EQ(outbox["data"][0]["channel"].asString(), "email");

    // The client's own body layout, with its odd spacing.
    std::string wrong = code == "000000" ? "111111" : "000000";
    // The body copies the client's spacing and extra fields. A wrong code gives 1003, and a body
    // that is not JSON gives 40000 instead.
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                       "{\"account\": \"\",\"bindType\":1,\"email\" :\"" + address +
                           "\",\"tel\": \"\",\"verificationCode\":\"" + wrong + "\"}")["ret"]
                  .asInt(),
              1003);
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token), "{not json")["ret"].asInt(), 40000);
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                       "{\"account\": \"\",\"bindType\":1,\"email\" :\"" + address +
                           "\",\"tel\": \"\",\"verificationCode\":\"" + code + "\"}")["ret"]
                  .asInt(),
              0);
    msg = GetJson("/api/v2/strongbox/getBindMsg" + Q(token));
    // After binding, bindType is 2. The email is masked so that only its first character and its
    // domain stay visible, and no code is echoed back.
    EXPECT_EQ(msg["data"]["bindType"].asInt(), 2);
    EXPECT_EQ(msg["data"]["email"].asString(), "a***@example.com");
    EXPECT_EQ(msg["data"]["verificationCode"].asString(), "");
    // -2 here means the box is bound but has no password yet.
    EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=12345678")["data"].asInt(), -2);

    // Once the box is bound, a seven-character password is refused with 40000.
    EXPECT_EQ(
        SendJson("PATCH", "/api/v2/strongbox/nowPasswd" + Q(token) + "&passwd=1234567", "")["ret"].asInt(),
        40000);
    std::string password = "p%26ss+w=rd";  // "p&ss w=rd" after decoding
    // The percent escapes decode into a single value holding '&', a space and '='. A second
    // nowPasswd is then refused with 40900, so this call cannot replace a password.
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/nowPasswd" + Q(token) + "&passwd=" + password, "")["ret"]
                  .asInt(),
              0);
    EXPECT_EQ(
        SendJson("PATCH", "/api/v2/strongbox/nowPasswd" + Q(token) + "&passwd=other-pass", "")["ret"].asInt(),
        40900);
    EXPECT_TRUE(GetJson("/api/v2/strongbox/isSetPasswd" + Q(token))["data"].asBool());
    EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=" + password)["data"].asInt(),
              1);
    // Only the whole decoded value matches. "p&ss" answers 0, which shows that the '&' did not
    // split the query.
    EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=p%26ss")["data"].asInt(), 0);

    // The password is not stored in the clear.
    std::ifstream db(fs::path(options_.dataDir) / "webservice.db", std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(db)), std::istreambuf_iterator<char>());
    // The raw bytes of the database file are searched for the decoded password.
    EXPECT_EQ(bytes.find("p&ss w=rd"), std::string::npos);

    // The address is taken now, for this user and for others.
    EXPECT_EQ(GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + "&tel=13800001234")["ret"].asInt(),
              30005);
    // Another user is refused with 30005 for the same address with a capital first letter, so the
    // taken check does not depend on that letter's case.
    std::string other = NewUserToken("bob");
    EXPECT_EQ(
        GetJson("/api/v2/strongbox/getVerificationCode" + Q(other) + "&email=A%2Bb%40example.com")["ret"]
            .asInt(),
        30005);
}

TEST_F(SafeBoxTest, WrongPasswordsLockTheBox) {
    std::string token = NewUserToken("alice");
    ASSERT_EQ(GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + "&tel=13800001234")["ret"].asInt(),
              0);
    // A phone number gets its code over the sms channel.
    Json::Value box = GetJson("/_test/outbox?address=13800001234");
    EXPECT_EQ(box["data"][0]["channel"].asString(), "sms");
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                       "{\"account\":\"\",\"bindType\":1,\"email\":\"\",\"tel\":\"13800001234\","
                       "\"verificationCode\":\"" +
                           Code("13800001234") + "\"}")["ret"]
                  .asInt(),
              0);
    // The phone is shown with its first three and last four digits.
    EXPECT_EQ(GetJson("/api/v2/strongbox/getBindMsg" + Q(token))["data"]["tel"].asString(), "138****1234");
    ASSERT_EQ(
        SendJson("PATCH", "/api/v2/strongbox/nowPasswd" + Q(token) + "&passwd=rightpass", "")["ret"].asInt(),
        0);
    // Ten wrong tries each answer 0, and the eleventh try answers -3 even with the right password.
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=wrongpass")["data"].asInt(),
                  0);
    EXPECT_EQ(GetJson("/api/v2/strongbox/verifyPasswd" + Q(token) + "&passwd=rightpass")["data"].asInt(), -3);
}

TEST_F(SafeBoxTest, CodesAreSingleUseAndBoundToTheirPurpose) {
    std::string token = NewUserToken("alice");
    struct Case {
        const char* name;
        std::string query;
        int ret;
    } invalid[] = {
        {"short phone", "&tel=1380000", 40000},
        {"phone with letters", "&tel=1380000123a", 40000},
        {"address without domain dot", "&email=a%40b", 40000},
        {"nothing", "", 40000},
    };
    // Each malformed or missing address is refused with 40000 before any code is sent.
    for (const auto& c : invalid) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + c.query)["ret"].asInt(),
                  c.ret);
    }
    // A receipt code does not bind the safe box.
    ASSERT_EQ(
        GetJson("/api/v2/receipt/getVerificationCode" + Q(token) + "&email=x%40example.com")["ret"].asInt(),
        0);
    // A code sent for the receipt binding is refused by the strongbox bind with 1003.
    std::string receiptCode = Code("x@example.com");
    EXPECT_EQ(SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                       "{\"email\":\"x@example.com\",\"tel\":\"\",\"verificationCode\":\"" + receiptCode +
                           "\"}")["ret"]
                  .asInt(),
              1003);
    // Five wrong tries void a code.
    ASSERT_EQ(
        GetJson("/api/v2/strongbox/getVerificationCode" + Q(token) + "&email=y%40example.com")["ret"].asInt(),
        0);
    std::string code = Code("y@example.com");
    std::string wrong = code == "000000" ? "111111" : "000000";
    // The answers are ignored here. Only the state after five wrong tries matters.
    for (int i = 0; i < 5; ++i)
        SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                 "{\"email\":\"y@example.com\",\"tel\":\"\",\"verificationCode\":\"" + wrong + "\"}");
    // The real code is now void as well.
    EXPECT_EQ(
        SendJson("PATCH", "/api/v2/strongbox/bind" + Q(token),
                 "{\"email\":\"y@example.com\",\"tel\":\"\",\"verificationCode\":\"" + code + "\"}")["ret"]
            .asInt(),
        1003);
}

// Bad tokens answer 401, but each endpoint keeps its own shape. getBindMsg and verifyPasswd omit
// data, isSetPasswd still has a bool, and sendReceiptInfo has an empty string.
TEST_F(SafeBoxTest, BadTokenShapes) {
    Json::Value bind = GetJson("/api/v2/strongbox/getBindMsg?token=bad");
    EXPECT_EQ(bind["ret"].asInt(), 401);
    EXPECT_FALSE(bind.isMember("data"));
    Json::Value isSet = GetJson("/api/v2/strongbox/isSetPasswd?token=bad");
    EXPECT_EQ(isSet["ret"].asInt(), 401);
    EXPECT_TRUE(isSet["data"].isBool());
    EXPECT_FALSE(GetJson("/api/v2/strongbox/verifyPasswd?token=bad&passwd=x").isMember("data"));
    Json::Value receipt = GetJson("/api/v2/receipt/sendReceiptInfo?token=bad");
    EXPECT_EQ(receipt["ret"].asInt(), 401);
    EXPECT_EQ(receipt["data"].asString(), "");
}

TEST_F(SafeBoxTest, ReceiptAddressBinding) {
    std::string token = NewUserToken("alice");
    EXPECT_EQ(GetJson("/api/v2/receipt/sendReceiptInfo" + Q(token))["data"].asString(), "");
    Json::Value bad = GetJson("/api/v2/receipt/getVerificationCode" + Q(token) + "&email=not-an-address");
    // A malformed receipt address gets 1001 with its own message, unlike the strongbox 40000.
    EXPECT_EQ(bad["ret"].asInt(), 1001);
    EXPECT_EQ(bad["msg"].asString(), "邮箱格式不正确");
    // "a&x=1@b.cn" arrives encoded and stays one value.
    std::string address = "a&x=1@b.cn";
    // Enc keeps '&' and '=' inside the one email value.
    Json::Value sent = GetJson("/api/v2/receipt/getVerificationCode" + Q(token) + "&email=" + Enc(address));
    EXPECT_EQ(sent["ret"].asInt(), 0);
    EXPECT_EQ(sent["msg"].asString(), "发送成功");
    Json::Value soon = GetJson("/api/v2/receipt/getVerificationCode" + Q(token) + "&email=" + Enc(address));
    EXPECT_EQ(soon["ret"].asInt(), 1002);
    EXPECT_EQ(soon["msg"].asString(), "验证码发送过于频繁，请稍后再试");
    std::string code = Code(address);
    ASSERT_EQ(code.size(), 6u);
    // The trailing line feed in the body is accepted.
    std::string body = "{\"email\":\"" + address + "\",\"tel\":\"\",\"verificationCode\":\"" + code + "\"}\n";
    // A code with an extra character is refused with 1003.
    EXPECT_EQ(PostJson("/api/v2/receipt/bind" + Q(token),
                       "{\"email\":\"" + address + "\",\"tel\":\"\",\"verificationCode\":\"999999x\"}")["ret"]
                  .asInt(),
              1003);
    EXPECT_EQ(PostJson("/api/v2/receipt/bind" + Q(token), body)["ret"].asInt(), 0);
    // Binding again with the same body gives 50004, and an email that is not a string gives 40000.
    EXPECT_EQ(PostJson("/api/v2/receipt/bind" + Q(token), body)["ret"].asInt(), 50004);
    EXPECT_EQ(PostJson("/api/v2/receipt/bind" + Q(token), "{\"email\":5}")["ret"].asInt(), 40000);
    // The bound address is returned as sent.
    EXPECT_EQ(GetJson("/api/v2/receipt/sendReceiptInfo" + Q(token))["data"].asString(), address);
}

TEST_F(SafeBoxTest, ViewingADocumentWithReceiptsWritesAMessage) {
    std::string token = NewUserToken("alice");
    GetJson("/api/v2/receipt/getVerificationCode" + Q(token) + "&email=me%40example.com");
    PostJson("/api/v2/receipt/bind" + Q(token),
             "{\"email\":\"me@example.com\",\"tel\":\"\",\"verificationCode\":\"" + Code("me@example.com") +
                 "\"}");
    // The receipt address has to be bound before the document is made with receiptType "true".
    std::string stored = UploadPdf(token);
    Json::Value gen = PostJson(
        "/api/v2/doc/generateDoc?token=" + token,
        "{\"addFileName\":\"r.pdf\",\"coverPage\":\"\",\"coverPageState\":\"true\",\"docInfoMD5\":\"\","
        "\"docMD5\":\"\","
        "\"emails\":\"\",\"endPage\":0,\"expiredTime\":\"\",\"filePath\":\"" +
            stored +
            "\",\"permission\":0,\"preview\":\"false\",\"protectMode\":\"NOT_PASSWD\",\"receiptStyle\":1,"
            "\"receiptType\":\"true\",\"startPage\":0,\"userPassword\":\"\"}");
    ASSERT_EQ(gen["ret"].asInt(), 0) << gen;
    // The link id is the text after the last '/' of the returned link.
    std::string linkId = gen["data"].asString().substr(gen["data"].asString().rfind('/') + 1);
    // Opening the share link is the view that writes the message to the bound address.
    ASSERT_EQ(Http().Get(("/s/" + linkId).c_str())->status, 200);
    Json::Value box = GetJson("/_test/outbox?address=me%40example.com");
    EXPECT_EQ(box["data"][0]["text"].asString(), "您的文档《r.pdf》被查看");
}

// One account sent 300 receipt codes to 300 addresses in 0.2 s: the per-address interval was the only limit.
TEST_F(SafeBoxTest, OneAccountSendsFewCodesAnHour) {
    std::string token = NewUserToken("olga");
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"receipt codes", "/api/v2/receipt/getVerificationCode"},
        {"safe-box codes", "/api/v2/strongbox/getVerificationCode"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int sent = 0;
        // Each request uses a new address, so the per-address interval never applies. The first
        // refusal has to be 1002.
        for (int i = 0; i < 30; ++i) {
            int ret =
                GetJson(c.path + Q(token) + "&email=" + Enc("r" + std::to_string(i) + "@example.com"))["ret"]
                    .asInt();
            if (ret != 0) {
                EXPECT_EQ(ret, 1002);
                break;
            }
            ++sent;
        }
        // Both paths run on the same token and each allows 10, so receipt codes and safe-box codes
        // are counted separately.
        EXPECT_EQ(sent, 10);
    }
    // Another account is not held by this one's count.
    EXPECT_EQ(GetJson("/api/v2/receipt/getVerificationCode" + Q(NewUserToken("pete")) +
                      "&email=p%40example.com")["ret"]
                  .asInt(),
              0);
}

}  // namespace
}  // namespace vemra::webservice::test
