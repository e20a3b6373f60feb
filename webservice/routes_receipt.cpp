// Read receipts: the author's receipt address and its binding by e-mailed code.
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

// Answers with the read-receipt address stored for the token's account; an unknown token gets ret
// 401 with empty data and a message instead.
Reply ReceiptInfo(Service& s, Call& c) {
    Json::Value v(Json::objectValue);
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) {
        v["ret"] = 401;
        v["data"] = "";
        v["msg"] = "登录已失效，请重新登录";
        return JsonReply(v);
    }
    auto db = s.db().Read();
    v["ret"] = 0;
    // An account with no receipt row gets ret 0 and an empty string, not an error.
    v["data"] = db.Text("SELECT address FROM receipt_email WHERE user_id=?1", *user).value_or("");
    return JsonReply(v);
}

Reply ReceiptCode(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return RetMsg(401, "登录已失效，请重新登录");
    std::string email = c.Q("email");
    if (!IsEmailAddress(email)) return RetMsg(1001, "邮箱格式不正确");
    // The address is lowercased here and in ReceiptBind, so ConsumeCode there finds the code row
    // stored under the same address. IssueCode returns only 0 or 1002, so every result other than
    // 1002 is answered as sent.
    int rc = IssueCode(s, "receipt", *user, "email", ToLower(email));
    if (rc == 1002) return RetMsg(1002, "验证码发送过于频繁，请稍后再试");
    return RetMsg(0, "发送成功");
}

Reply ReceiptBind(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto body = ParseJson(c.body);
    if (!body || !body->isObject() || !(*body)["email"].isString() || !(*body)["verificationCode"].isString())
        return Ret(40000);
    std::string email = ToLower((*body)["email"].asString());
    std::string code = (*body)["verificationCode"].asString();
    if (!IsEmailAddress(email)) return Ret(40000);
    auto tx = s.db().Write();
    {
        // The same code sent again for the binding it already made.
        auto st = tx.Query(
            "SELECT c.code_hash FROM receipt_email r JOIN codes c ON c.id=r.code_id "
            "WHERE r.user_id=?1 AND r.address=?2",
            *user, email);
        // Resending the code that made the current binding for this same address answers 50004.
        // Without this check it would reach ConsumeCode, which refuses a used code, and be
        // reported as 1003, a wrong code. No binding, or a binding to another address, gives no
        // row and falls through.
        if (st.Step() && ConstantTimeEquals(Sha256Hex(code), st.Text(0))) return Ret(50004);
    }
    auto codeId = ConsumeCode(s, tx, "receipt", *user, email, code);
    if (!codeId) {
        // ConsumeCode may have raised the code's attempt count inside this transaction, so it is
        // committed even though the bind fails.
        tx.Commit();  // the wrong try counts
        return Ret(1003);
    }
    // One row per account: binding again replaces the address and the code id that proved it.
    tx.Run(
        "INSERT INTO receipt_email(user_id, address, code_id) VALUES(?1, ?2, ?3) "
        "ON CONFLICT(user_id) DO UPDATE SET address=excluded.address, code_id=excluded.code_id",
        *user, email, *codeId);
    tx.Commit();
    return Ret(0);
}

}  // namespace

void AddReceiptRoutes(Service& s) {
    s.Get("/api/v2/receipt/sendReceiptInfo", [&s](Call& c) { return ReceiptInfo(s, c); });
    s.Get("/api/v2/receipt/getVerificationCode", [&s](Call& c) { return ReceiptCode(s, c); });
    s.Post("/api/v2/receipt/bind", [&s](Call& c) { return ReceiptBind(s, c); });
}

}  // namespace vemra::webservice
