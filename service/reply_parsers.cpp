// The web service's reply parsers: jsoncpp's conversions, every exception turned into the
// parser's failure value here.
#include "service/reply_parsers.h"

#include <climits>
#include <cstdint>
#include <exception>
#include <stdexcept>

#include "platform/text.h"
#include "service/json_text.h"
#include "service/reply_read.h"

namespace service {

// The text comes out of jsoncpp as UTF-8 and is widened by the platform helper. A throw from
// asString leaves the caller's target untouched, because the assignment happens only after the
// conversion returns.
std::wstring ReadText(const Json::Value& v) {
    // asString gives numbers and booleans as their text and null as ""; objects and arrays throw.
    return platform::Utf8ToWide(v.asString());
}

}  // namespace service

using service::ReadText;
using service::WithReplyObject;

namespace {

// Counters of the document list are shown as numbers: a negative or oversized value must not
// fail the whole list, so it is clamped. Texts and containers still fail as any wrong type does.
int ReadClampedCount(const Json::Value& v) {
    // Null gives 0 and a boolean gives 0 or 1 through asInt, so these two cases never throw.
    if (v.isNull() || v.isBool()) return v.asInt();
    // Strings, arrays and objects reach asUInt, whose throw WithReplyObject turns into -1 for the
    // whole list.
    if (!v.isNumeric()) return static_cast<int>(v.asUInt());  // throws
    // jsoncpp also counts integral doubles within range as Int64, so 3.0 takes this branch. Here
    // -7 gives 0 and 5000000000 gives INT_MAX.
    if (v.isInt64()) {
        Json::Int64 n = v.asInt64();
        if (n < 0) return 0;
        return n > INT_MAX ? INT_MAX : static_cast<int>(n);
    }
    // Only unsigned values above the Int64 range get here, and all of them are far above INT_MAX.
    if (v.isUInt64()) return INT_MAX;
    double d = v.asDouble();
    // The remaining doubles have a fraction: -1.5 gives 0, 2.7 truncates to 2, and anything from
    // INT_MAX up gives INT_MAX. The negated comparison also yields 0 for a NaN.
    if (!(d > 0)) return 0;
    return d >= static_cast<double>(INT_MAX) ? INT_MAX : static_cast<int>(d);
}

}  // namespace

// A "ret" that is present but not numeric throws in asInt, so it also gives -1, the same as a
// missing one.
int ParseRet(const std::string& body) {
    return WithReplyObject(
        body, -1, [](const Json::Value& root) { return root.isMember("ret") ? root["ret"].asInt() : -1; });
}

int ParseRetAndData(const std::string& body, std::wstring* data) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        int ret = root.isMember("ret") ? root["ret"].asInt() : -1;
        // "data" is read whether or not ret reports success. A null data pointer skips only the
        // copy, not the returned ret.
        if (root.isMember("data") && data) *data = ReadText(root["data"]);
        return ret;
    });
}

namespace {

bool ParseRetAndText(const std::string& body, const char* textKey, ReplyText* reply) {
    return WithReplyObject(body, false, [&](const Json::Value& root) {
        if (!root.isMember("ret")) return false;
        int ret = root["ret"].asInt();
        // The text goes into a local first, so a throw from ReadText leaves *reply wholly
        // untouched instead of half written. A null reply still gets the presence check and the
        // return of true.
        std::wstring text = root.isMember(textKey) ? ReadText(root[textKey]) : std::wstring();
        if (reply) {
            reply->ret = ret;
            reply->text = std::move(text);
        }
        return true;
    });
}

}  // namespace

bool ParseRetAndMsg(const std::string& body, ReplyText* reply) { return ParseRetAndText(body, "msg", reply); }

bool ParseReceiptReply(const std::string& body, ReplyText* reply) {
    return ParseRetAndText(body, "data", reply);
}

bool ParseDataBool(const std::string& body) {
    return WithReplyObject(body, false, [](const Json::Value& root) {
        // asBool accepts numbers (non-zero is true) and null. A string, array or object throws, so
        // it yields false.
        return root.isMember("data") ? root["data"].asBool() : false;
    });
}

int ParseDataInt(const std::string& body) {
    return WithReplyObject(
        body, -1, [](const Json::Value& root) { return root.isMember("data") ? root["data"].asInt() : -1; });
}

int ParseBindInfo(const std::string& body, BindInfo* info) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        // Unlike the other account parsers, this one ignores "ret" entirely. A missing "data"
        // reads as null on the const root, so the function still returns 0.
        const Json::Value& data = root["data"];
        if (!data.isObject() || !info) return 0;
        if (data.isMember("account")) info->account = ReadText(data["account"]);
        if (data.isMember("email")) info->email = ReadText(data["email"]);
        if (data.isMember("tel")) info->tel = ReadText(data["tel"]);
        if (data.isMember("bindType")) info->bindType = data["bindType"].asInt();
        if (data.isMember("verificationCode")) info->verificationCode = ReadText(data["verificationCode"]);
        return 0;
    });
}

int ParseBalance(const std::string& body, BalanceInfo* info) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        if (!root.isMember("ret")) return -1;
        int ret = root["ret"].asInt();
        if (ret != 0) return ret;
        const Json::Value& data = root["data"];
        if (data.isObject() && info) {
            // asUInt throws on a negative number, so a negative balance makes the function return
            // -1 and keeps the members copied before it.
            if (data.isMember("balance")) info->balance = static_cast<int>(data["balance"].asUInt());
            if (data.isMember("balanceUseful"))
                info->balanceUseful = static_cast<int>(data["balanceUseful"].asUInt());
            if (data.isMember("incomeAll")) info->incomeAll = static_cast<int>(data["incomeAll"].asUInt());
            if (data.isMember("status")) info->status = data["status"].asInt();
        }
        return 0;
    });
}

int ParseShareList(const std::string& body, std::vector<CommonDocInfo>* rows) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        if (!root.isMember("ret")) return -1;
        int ret = root["ret"].asInt();
        if (ret != 0) return ret;
        const Json::Value& data = root["data"];
        // A missing or non-object "data" counts as a successful empty list. An object whose "list"
        // is not an array is a failure, and that includes a missing "list", which reads as null.
        if (!data.isObject()) return 0;
        const Json::Value& list = data["list"];
        if (!list.isArray()) return -1;
        for (const Json::Value& e : list) {
            CommonDocInfo row;
            if (e.isMember("docName")) row.docName = ReadText(e["docName"]);
            if (e.isMember("shareDate")) row.shareDate = ReadText(e["shareDate"]);
            // Only the two counters use the clamping reader. Any other field of the wrong type
            // fails the whole list, and the rows pushed before that element are kept.
            if (e.isMember("seePeopleNum")) row.seePeopleNum = ReadClampedCount(e["seePeopleNum"]);
            if (e.isMember("docId")) row.docId = ReadText(e["docId"]);
            if (e.isMember("expireDate")) row.expireDate = ReadText(e["expireDate"]);
            if (e.isMember("tinyUrl")) row.tinyUrl = ReadText(e["tinyUrl"]);
            if (e.isMember("linkId")) row.linkId = ReadText(e["linkId"]);
            if (e.isMember("linkNum")) row.linkNum = ReadClampedCount(e["linkNum"]);
            if (e.isMember("qrCode")) row.qrCode = ReadText(e["qrCode"]);
            if (e.isMember("burnAfterReading")) row.burnAfterReading = e["burnAfterReading"].asBool();
            if (e.isMember("localSpecialCode")) row.localSpecialCode = e["localSpecialCode"].asBool();
            if (e.isMember("receiptType")) row.receiptType = e["receiptType"].asBool();
            if (e.isMember("docPasswd")) row.docPasswd = ReadText(e["docPasswd"]);
            // With a null rows pointer every element is still read and checked, so the return
            // value keeps its meaning.
            if (rows) rows->push_back(std::move(row));
        }
        return 0;
    });
}

int ParseDocumentList(const std::string& body, std::vector<DocumentListItem>* rows) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        if (!root.isMember("ret")) return -1;
        int ret = root["ret"].asInt();
        if (ret != 0) return ret;
        const Json::Value& data = root["data"];
        if (!data.isArray()) return 0;
        for (const Json::Value& e : data) {
            // WithReplyObject catches this throw, so any non-object row turns the whole reply into
            // -1, and rows appended before it stay in *rows.
            if (!e.isObject()) throw std::runtime_error("document row is not an object");
            DocumentListItem row;
            if (e.isMember("docName")) row.docName = ReadText(e["docName"]);
            if (e.isMember("createTime")) row.createTime = ReadText(e["createTime"]);
            if (e.isMember("docId")) row.docId = ReadText(e["docId"]);
            if (e.isMember("docMd5")) row.docMd5 = ReadText(e["docMd5"]);
            if (e.isMember("docInfoMd5")) row.docInfoMd5 = ReadText(e["docInfoMd5"]);
            if (e.isMember("docPasswd")) row.docPasswd = ReadText(e["docPasswd"]);
            if (e.isMember("tinyUrl")) row.tinyUrl = ReadText(e["tinyUrl"]);
            // price and incomeAll go through asUInt, so a negative value throws and ends the list
            // with -1.
            if (e.isMember("price")) row.price = static_cast<int>(e["price"].asUInt());
            if (e.isMember("incomeAll")) row.incomeAll = static_cast<int>(e["incomeAll"].asUInt());
            if (e.isMember("status")) row.status = e["status"].asInt();
            if (e.isMember("forbidden")) row.forbidden = e["forbidden"].asInt();
            if (rows) rows->push_back(std::move(row));
        }
        return 0;
    });
}

int ParseUserInfo(const std::string& body, UserInfo* info) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        if (!root.isMember("ret")) return -1;
        int ret = root["ret"].asInt();
        if (ret != 0) return ret;
        const Json::Value& data = root["data"];
        if (!data.isObject() || !info) return 0;
        if (data.isMember("token")) info->token = ReadText(data["token"]);
        if (data.isMember("authorId")) info->authorId = static_cast<int>(data["authorId"].asUInt());
        if (data.isMember("tel")) info->tel = ReadText(data["tel"]);
        if (data.isMember("nickname")) info->nickname = ReadText(data["nickname"]);
        if (data.isMember("headimg")) info->headimg = ReadText(data["headimg"]);
        // A missing certification object reads as null and is skipped, so the account fields above
        // are still filled and 0 is returned.
        const Json::Value& cert = data["vemraAuthorCertification"];
        if (cert.isObject()) {
            if (cert.isMember("authorId")) {
                // The id is read as Int64 and only its low 32 bits are kept: 4294967297 gives 1,
                // and -1 passes through as all ones, giving -1. Values beyond the Int64 range
                // throw.
                auto id = static_cast<std::uint64_t>(cert["authorId"].asInt64());
                info->certAuthorId = static_cast<int>(static_cast<std::uint32_t>(id));
            }
            if (cert.isMember("createTime")) info->createTime = ReadText(cert["createTime"]);
            if (cert.isMember("idCardNum")) info->idCardNum = ReadText(cert["idCardNum"]);
            if (cert.isMember("realName")) info->realName = ReadText(cert["realName"]);
        }
        return 0;
    });
}

int ParseUploadReply(const std::string& body, UploadReplyInfo* info) {
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        // A reply without "code" is not a success: nothing was uploaded or created that we know of.
        if (!root.isMember("code")) return -1;
        // asString throws for arrays and objects, so such a "code" gives -1; a number is compared
        // as its text.
        std::string code = root["code"].asString();
        std::string desc = root.isMember("desc") ? root["desc"].asString() : std::string();
        // The size-rule case is recognised only when "desc" equals kUploadSizeRuleText byte for
        // byte, trailing space included.
        if (code != "SUCCESS") return desc == kUploadSizeRuleText ? -2 : -1;
        const Json::Value& data = root["data"];
        if (data.isObject() && info) {
            if (data.isMember("id")) info->id = ReadText(data["id"]);
            if (data.isMember("key")) info->key = ReadText(data["key"]);
        }
        return 0;
    });
}

int ParseJobStatus(const std::string& body, std::wstring* state, int* value) {
    // *value is reset before parsing, so every failure path, an empty body included, leaves -1
    // there instead of a value from an earlier poll.
    if (value) *value = -1;
    return WithReplyObject(body, -1, [&](const Json::Value& root) {
        // A missing "code" is not a failure here, unlike in ParseUploadReply.
        if (root.isMember("code") && root["code"].asString() != "SUCCESS") return -1;
        const Json::Value& data = root["data"];
        if (!data.isObject()) return 0;
        if (data.isMember("state") && state) *state = ReadText(data["state"]);
        const Json::Value& map = data["docStateMap"];
        if (map.isObject()) {
            // getMemberNames returns the names in sorted order, and each signed-int member
            // overwrites *value. With members a=5 and b=7 the result is 7. Members of other types
            // are passed over.
            for (const std::string& name : map.getMemberNames()) {
                const Json::Value& v = map[name];
                if (v.type() == Json::intValue && value) *value = v.asInt();
            }
        }
        return 0;
    });
}

std::wstring BuildJobRequest(const std::wstring& docId) {
    Json::Value item(Json::objectValue);
    item["id"] = SStringWToUtf8(docId);
    Json::Value root(Json::arrayValue);
    root.append(item);
    // WriteStyledJson produces UTF-8 text, which is widened for the caller; the result ends with a
    // line feed.
    return platform::Utf8ToWide(service::WriteStyledJson(root));
}

std::wstring BuildFeedbackJson(const std::wstring& body, const std::wstring& tag) {
    Json::Value root(Json::objectValue);
    root["body"] = SStringWToUtf8(body);
    root["tag"] = SStringWToUtf8(tag);
    return platform::Utf8ToWide(service::WriteStyledJson(root));
}

std::string SStringWToUtf8(const std::wstring& text) { return platform::WideToUtf8(text); }
