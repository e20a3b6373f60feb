// The web service's reply parsers, driven through one table: each row names a parser, a body and
// the outcome the parser must give (its result and the fields it filled, written as text).
#include "service/reply_parsers.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "platform/text.h"

namespace {

using platform::WideToUtf8;

// Joins the parts with '|' and no leading separator, so an empty list gives "".
std::string Join(std::initializer_list<std::string> parts) {
    std::string out;
    bool first = true;
    for (const auto& p : parts) {
        if (!first) out += "|";
        first = false;
        out += p;
    }
    return out;
}

std::string S(int v) { return std::to_string(v); }
std::string B(bool v) { return v ? "true" : "false"; }
std::string W(const std::wstring& w) { return WideToUtf8(w); }

// Every adapter starts the out-records with marker values so untouched fields are visible.
const std::map<std::string, std::function<std::string(const std::string&)>> kParsers = {
    {"Ret", [](const std::string& b) { return S(ParseRet(b)); }},
    {"RetAndData",
     [](const std::string& b) {
         // The "<keep>" marker shows whether the parser wrote data. It stays on every failure
         // shown, such as a null root or object data.
         std::wstring data = L"<keep>";
         int r = ParseRetAndData(b, &data);
         return Join({S(r), W(data)});
     }},
    {"RetAndMsg",
     [](const std::string& b) {
         // The markers 77 and "<keep>" show that a false result leaves both fields untouched.
         ReplyText t{L"<keep>", 77};
         bool r = ParseRetAndMsg(b, &t);
         return Join({B(r), S(t.ret), W(t.text)});
     }},
    {"Receipt",
     [](const std::string& b) {
         ReplyText t{L"<keep>", 77};
         bool r = ParseReceiptReply(b, &t);
         return Join({B(r), S(t.ret), W(t.text)});
     }},
    {"DataBool", [](const std::string& b) { return B(ParseDataBool(b)); }},
    {"DataInt", [](const std::string& b) { return S(ParseDataInt(b)); }},
    {"BindInfo",
     [](const std::string& b) {
         // The "wrong type after some fields" row shows that fields are written in turn: account
         // is already set when the text bindType fails the read with -1.
         BindInfo i{L"k", L"k", L"k", L"k", 7};
         int r = ParseBindInfo(b, &i);
         return Join({S(r), W(i.account), W(i.email), W(i.tel), W(i.verificationCode), S(i.bindType)});
     }},
    {"Balance",
     [](const std::string& b) {
         BalanceInfo i{7, 7, 7, 7};
         int r = ParseBalance(b, &i);
         return Join({S(r), S(i.balance), S(i.balanceUseful), S(i.incomeAll), S(i.status)});
     }},
    {"ShareList",
     [](const std::string& b) {
         // Rows start empty, so the size reported is exactly what this reply added.
         // ShareListAppendsToCallersRows covers rows that are already there.
         std::vector<CommonDocInfo> rows;
         int r = ParseShareList(b, &rows);
         std::string out = Join({S(r), S(static_cast<int>(rows.size()))});
         for (const auto& d : rows) {
             out += "|" + Join({W(d.docId), W(d.docName), W(d.shareDate), W(d.expireDate), W(d.tinyUrl),
                                W(d.linkId), W(d.qrCode), W(d.docPasswd), S(d.seePeopleNum), S(d.linkNum),
                                B(d.burnAfterReading), B(d.localSpecialCode), B(d.receiptType)});
         }
         return out;
     }},
    {"DocumentList",
     [](const std::string& b) {
         std::vector<DocumentListItem> rows;
         int r = ParseDocumentList(b, &rows);
         std::string out = Join({S(r), S(static_cast<int>(rows.size()))});
         for (const auto& d : rows) out += "|" + Join({W(d.docName), S(d.price), S(d.status)});
         return out;
     }},
    {"UserInfo",
     [](const std::string& b) {
         // Only nickname gets a marker; the other fields keep their defaults and show up as 0 or
         // empty text.
         UserInfo u;
         u.nickname = L"old";
         int r = ParseUserInfo(b, &u);
         return Join({S(r), S(u.authorId), W(u.tel), W(u.nickname), W(u.headimg), W(u.token),
                      S(u.certAuthorId), W(u.createTime), W(u.idCardNum), W(u.realName)});
     }},
    {"UploadReply",
     [](const std::string& b) {
         UploadReplyInfo i{L"k", L"k"};
         int r = ParseUploadReply(b, &i);
         return Join({S(r), W(i.id), W(i.key)});
     }},
    {"JobStatus",
     [](const std::string& b) {
         // value reads -1 in every row shown, even for a null root, so the parser resets it before
         // reading anything. state keeps "<keep>" unless the reply has a state.
         std::wstring state = L"<keep>";
         int value = 10000;
         int r = ParseJobStatus(b, &state, &value);
         return Join({S(r), W(state), S(value)});
     }},
};

struct Case {
    const char* name;
    const char* parser;
    std::string body;
    const char* expected;
};

// The size-rule text must match exactly. With its trailing blank it maps to -2, and without the
// blank it is an ordinary failure, -1.
const std::string kSizeRule =
    "Failid To Upload Docs,Single Doc Size Must Be Greater Then 0b And Less than 100M,"
    "And The Total Size Of Batch Files Must Be Less Than 200M ";

// The shared failures come first, then each parser's own rows. An empty object is 0 for BindInfo
// and JobStatus but -1 for the rest. UploadReply and JobStatus decide by the "code" text instead
// of ret. Counters are clamped into int range: -5 gives 0, and 99999999999 gives 2147483647.
const Case kCases[] = {
    // Bodies that fail the common start, for every parser.
    {"empty body", "Ret", "", "-1"},
    {"not json", "Ret", "<html>", "-1"},
    {"array root", "Ret", "[1]", "-1"},
    {"null root", "RetAndData", "null", "-1|<keep>"},
    {"array root", "RetAndMsg", "[]", "false|77|<keep>"},
    {"null root", "Receipt", "null", "false|77|<keep>"},
    {"empty body is false", "DataBool", "", "false"},
    {"array root", "DataInt", "[]", "-1"},
    {"empty body", "BindInfo", "", "-1|k|k|k|k|7"},
    {"array root", "Balance", "[{\"ret\":0}]", "-1|7|7|7|7"},
    {"null root", "ShareList", "null", "-1|0"},
    {"array root", "DocumentList", "[]", "-1|0"},
    {"null root", "UserInfo", "null", "-1|0||old|||0|||"},
    {"array root", "UploadReply", "[]", "-1|k|k"},
    {"null root", "JobStatus", "null", "-1|<keep>|-1"},

    // An empty object.
    {"empty object", "Ret", "{}", "-1"},
    {"empty object", "RetAndData", "{}", "-1|<keep>"},
    {"empty object", "RetAndMsg", "{}", "false|77|<keep>"},
    {"empty object", "Receipt", "{}", "false|77|<keep>"},
    {"empty object", "DataBool", "{}", "false"},
    {"empty object", "DataInt", "{}", "-1"},
    {"empty object", "BindInfo", "{}", "0|k|k|k|k|7"},
    {"empty object", "Balance", "{}", "-1|7|7|7|7"},
    {"empty object", "ShareList", "{}", "-1|0"},
    {"empty object", "DocumentList", "{}", "-1|0"},
    {"empty object", "UserInfo", "{}", "-1|0||old|||0|||"},
    {"empty object without code is a failure", "UploadReply", "{}", "-1|k|k"},
    {"empty object", "JobStatus", "{}", "0|<keep>|-1"},

    // ParseRet and ParseRetAndData.
    {"ret zero", "Ret", R"({"ret":0})", "0"},
    {"ret as text fails", "Ret", R"({"ret":"0"})", "-1"},
    {"ret 401", "Ret", R"({"ret":401,"msg":"x"})", "401"},
    {"number data becomes text", "RetAndData", R"({"ret":0,"data":123})", "0|123"},
    {"data kept whatever ret", "RetAndData", R"({"ret":5,"data":"tok"})", "5|tok"},
    {"data without ret", "RetAndData", R"({"data":"tok"})", "-1|tok"},
    {"object data fails", "RetAndData", R"({"ret":0,"data":{"a":1}})", "-1|<keep>"},
    {"utf8 data", "RetAndData", R"({"ret":0,"data":"文档"})", "0|文档"},

    // ParseRetAndMsg and ParseReceiptReply.
    {"msg read", "RetAndMsg", R"({"ret":1001,"msg":"邮箱格式不正确"})", "true|1001|邮箱格式不正确"},
    {"msg missing gives empty", "RetAndMsg", R"({"ret":0})", "true|0|"},
    {"receipt data", "Receipt", R"({"ret":401,"data":"a@b.cn"})", "true|401|a@b.cn"},
    {"receipt ret as text", "Receipt", R"({"ret":"x","data":"a"})", "false|77|<keep>"},

    // ParseDataBool and ParseDataInt.
    {"true", "DataBool", R"({"ret":0,"data":true})", "true"},
    {"text data throws", "DataBool", R"({"ret":0,"data":"true"})", "false"},
    {"number data", "DataBool", R"({"data":1})", "true"},
    {"int", "DataInt", R"({"ret":0,"data":1})", "1"},
    {"negative", "DataInt", R"({"ret":0,"data":-2})", "-2"},
    {"text fails", "DataInt", R"({"ret":0,"data":"1"})", "-1"},

    // ParseBindInfo.
    {"bound by e-mail", "BindInfo",
     R"({"ret":0,"data":{"account":"","email":"a***@x.cn","tel":"","bindType":2,"verificationCode":""}})",
     "0||a***@x.cn|||2"},
    {"only present members", "BindInfo", R"({"data":{"tel":"138"}})", "0|k|k|138|k|7"},
    {"data not an object", "BindInfo", R"({"ret":401,"data":"x"})", "0|k|k|k|k|7"},
    {"wrong type after some fields", "BindInfo", R"({"data":{"account":"a","bindType":"x"}})",
     "-1|a|k|k|k|7"},

    // ParseBalance.
    {"balances", "Balance",
     R"({"ret":0,"data":{"balance":1,"balanceUseful":12345,"incomeAll":3,"status":0}})", "0|1|12345|3|0"},
    {"ret not zero stops", "Balance", R"({"ret":1004,"data":{"balance":1}})", "1004|7|7|7|7"},
    {"negative unsigned fails", "Balance", R"({"ret":0,"data":{"balance":-1}})", "-1|7|7|7|7"},

    // ParseShareList.
    {"one row", "ShareList",
     R"({"ret":0,"data":{"total":1,"list":[{"docId":"d","docName":"r.pdf","shareDate":"2024-01-05 10:00:00",
       "expireDate":"2024-02-04 23:59:59","tinyUrl":"http://h/s/Ab","linkId":"Ab","qrCode":"q","docPasswd":"p",
       "seePeopleNum":3,"linkNum":4,"burnAfterReading":false,"localSpecialCode":true,"receiptType":true}]}})",
     "0|1|d|r.pdf|2024-01-05 10:00:00|2024-02-04 23:59:59|http://h/s/Ab|Ab|q|p|3|4|false|true|true"},
    {"missing keys keep defaults", "ShareList", R"({"ret":0,"data":{"list":[{}]}})",
     "0|1|||||||||0|0|false|false|false"},
    {"no list", "ShareList", R"({"ret":0,"data":{}})", "-1|0"},
    {"list not an array", "ShareList", R"({"ret":0,"data":{"list":{}}})", "-1|0"},
    {"no data", "ShareList", R"({"ret":0})", "0|0"},
    {"ret 401", "ShareList", R"({"ret":401,"data":{"list":[{}]}})", "401|0"},
    {"negative and huge counters are clamped", "ShareList",
     R"({"ret":0,"data":{"list":[{"seePeopleNum":-5,"linkNum":99999999999}]}})",
     "0|1|||||||||0|2147483647|false|false|false"},
    {"text counter fails", "ShareList", R"({"ret":0,"data":{"list":[{"seePeopleNum":"3"}]}})", "-1|0"},
    {"element not an object fails", "ShareList", R"({"ret":0,"data":{"list":[1]}})", "-1|0"},

    // ParseDocumentList.
    {"rows", "DocumentList", R"({"ret":0,"data":[{"docName":"a","price":5,"status":2}]})", "0|1|a|5|2"},
    {"data not an array", "DocumentList", R"({"ret":0,"data":{}})", "0|0"},
    {"ret only", "DocumentList", R"({"ret":0})", "0|0"},
    {"ret not zero", "DocumentList", R"({"ret":401})", "401|0"},

    // ParseUserInfo.
    {"full record", "UserInfo",
     R"({"ret":0,"data":{"authorId":10001,"tel":"138****0000","nickname":"张三","headimg":"http://h/a.png",
       "vemraAuthorCertification":{"authorId":4294977297,"createTime":"2024-01-05 10:00:00",
       "idCardNum":"1101**1234","realName":"张三"}}})",
     "0|10001|138****0000|张三|http://h/a.png||10001|2024-01-05 10:00:00|1101**1234|张三"},
    {"ret not zero leaves record", "UserInfo", R"({"ret":401,"data":{"nickname":"x"}})", "401|0||old|||0|||"},
    {"certification not an object", "UserInfo",
     R"({"ret":0,"data":{"token":"t","vemraAuthorCertification":"x"}})", "0|0||old||t|0|||"},

    // ParseUploadReply.
    {"upload success", "UploadReply", R"({"code":"SUCCESS","desc":"","data":{"id":"abc","key":"k1"}})",
     "0|abc|k1"},
    {"job success", "UploadReply", R"({"code":"SUCCESS","data":{"id":"j1"}})", "0|j1|k"},
    {"size rule", "UploadReply", R"({"code":"UPLOAD_FAILED","desc":")" + kSizeRule + R"("})", "-2|k|k"},
    {"size rule without its trailing blank", "UploadReply",
     R"({"code":"UPLOAD_FAILED","desc":")" + kSizeRule.substr(0, kSizeRule.size() - 1) + R"("})", "-1|k|k"},
    {"other failure", "UploadReply", R"({"code":"INVALID_TOKEN","desc":"invalid token"})", "-1|k|k"},

    // ParseJobStatus.
    {"finished", "JobStatus", R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d1":10000}}})",
     "0|FINISH|10000"},
    {"last signed member wins", "JobStatus", R"({"code":"SUCCESS","data":{"docStateMap":{"a":1,"b":10000}}})",
     "0|<keep>|10000"},
    {"text member skipped", "JobStatus", R"({"code":"SUCCESS","data":{"docStateMap":{"a":10000,"b":"x"}}})",
     "0|<keep>|10000"},
    {"real member skipped", "JobStatus", R"({"data":{"state":"CONVERTING","docStateMap":{"a":2.5}}})",
     "0|CONVERTING|-1"},
    {"finish without a value is not success", "JobStatus", R"({"code":"SUCCESS","data":{"state":"FINISH"}})",
     "0|FINISH|-1"},
    {"code not success", "JobStatus", R"({"code":"FAILED","data":{"state":"FINISH"}})", "-1|<keep>|-1"},
};

// Each row finds its adapter by name. The ASSERT stops the test on a parser name that is not in
// kParsers.
TEST(ReplyParsersTest, Table) {
    for (const Case& c : kCases) {
        SCOPED_TRACE(std::string(c.parser) + ": " + c.name);
        auto it = kParsers.find(c.parser);
        ASSERT_NE(it, kParsers.end());
        EXPECT_EQ(it->second(c.body), c.expected);
    }
}

TEST(ReplyParsersTest, ShareListAppendsToCallersRows) {
    std::vector<CommonDocInfo> rows(1);
    rows[0].docId = L"earlier";
    // The two new rows go after the caller's row, which is left as it was.
    ASSERT_EQ(ParseShareList(R"({"ret":0,"data":{"list":[{"docId":"a"},{"docId":"b"}]}})", &rows), 0);
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0].docId, L"earlier");
    EXPECT_EQ(rows[2].docId, L"b");
}

TEST(RequestBodiesTest, StyledLayoutWithRawUtf8) {
    // Both builders write styled JSON with a three-space indent and a final "\n", with quotes
    // escaped and non-ASCII text raw. A character outside the BMP becomes its 4-byte UTF-8 form.
    EXPECT_EQ(WideToUtf8(BuildJobRequest(L"5f1a")), "[\n   {\n      \"id\" : \"5f1a\"\n   }\n]\n");
    EXPECT_EQ(WideToUtf8(BuildFeedbackJson(L"很好 \"quoted\"", L"a;b")),
              "{\n   \"body\" : \"很好 \\\"quoted\\\"\",\n   \"tag\" : \"a;b\"\n}\n");
    EXPECT_EQ(SStringWToUtf8(L"文档\U0001F600"), "文档\xF0\x9F\x98\x80");
}

}  // namespace
