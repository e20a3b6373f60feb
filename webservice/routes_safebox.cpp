// Safe box (binding, password) and the verification codes it shares with the read receipts.
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {
// Codes of one purpose an account may have sent in an hour.
constexpr std::int64_t kCodesPerHour = 10;
}  // namespace

namespace {
constexpr std::int64_t kCodeSeconds = 600;
constexpr std::int64_t kCodeInterval = 60;
constexpr int kCodeAttempts = 5;
constexpr int kBoxAttempts = 10;
constexpr std::int64_t kBoxLockSeconds = 15 * 60;
}  // namespace

// Returns 1002 when rate-limited and 0 once the code and its outbox message are committed. Only
// the SHA-256 hex of the six digits is stored, so the plain code exists only in the outbox
// message. The early returns come before Commit.
int IssueCode(Service& s, const std::string& purpose, std::int64_t userId, const std::string& channel,
              const std::string& address) {
    std::int64_t now = NowSeconds();
    std::string code = RandomDigits(6);
    auto tx = s.db().Write();
    auto last = tx.Int("SELECT MAX(created) FROM codes WHERE purpose=?1 AND address=?2", purpose, address);
    // The interval is per purpose and address across all accounts. Example: a code created at 1000
    // blocks a request at 1059 (1000 > 999) and allows one at 1060 (1000 > 1000 is false).
    if (last && *last > now - kCodeInterval) return 1002;
    // And per account, however many addresses it names: a message costs, and floods someone.
    if (tx.Int("SELECT COUNT(*) FROM codes WHERE purpose=?1 AND user_id=?2 AND created>?3", purpose, userId,
               now - 3600)
            .value_or(0) >= kCodesPerHour)
        return 1002;
    // The code and its message are stored together or not at all.
    tx.Run(
        "INSERT INTO codes(purpose, user_id, channel, address, code_hash, created, expires) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
        purpose, userId, channel, address, Sha256Hex(code), now, now + kCodeSeconds);
    // The "10 minutes" in the message matches kCodeSeconds, 600 seconds.
    Service::AddOutbox(tx, channel, address, purpose, userId, "您的验证码是 " + code + "，10分钟内有效。",
                       code);
    tx.Commit();
    return 0;
}

// Works inside the caller's transaction and returns the code row id on success. On failure the
// caller must still commit to keep the raised attempt count, as ReceiptBind, BoxBind and the
// reader code check do.
std::optional<std::int64_t> ConsumeCode(Service& s, DbScope& tx, const std::string& purpose,
                                        std::int64_t userId, const std::string& address,
                                        const std::string& code) {
    // Only the newest code of this purpose, user and address counts.
    auto st = tx.Query(
        "SELECT id, code_hash, expires, attempts, used FROM codes "
        "WHERE purpose=?1 AND user_id=?2 AND address=?3 ORDER BY id DESC LIMIT 1",
        purpose, userId, address);
    if (!st.Step()) return std::nullopt;
    std::int64_t id = st.Int(0);
    // A used code, one whose expiry is at or before now, or one with 5 or more attempts is refused
    // without counting a try. After the fifth wrong try even the right code fails, until a new
    // code is issued.
    if (st.Int(4) != 0 || st.Int(2) <= NowSeconds() || st.Int(3) >= kCodeAttempts) return std::nullopt;
    if (!ConstantTimeEquals(Sha256Hex(code), st.Text(1))) {
        tx.Run("UPDATE codes SET attempts=attempts+1 WHERE id=?1", id);
        return std::nullopt;
    }
    // Marking the row used makes each code good for one success only.
    tx.Run("UPDATE codes SET used=1 WHERE id=?1", id);
    return id;
}

namespace {

// bindType is 0 with no safe box, 1 for a masked phone, and 2 for any other channel, shown as a
// masked e-mail. The other fields stay empty strings.
Reply BindMsg(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto db = s.db().Read();
    auto st = db.Query("SELECT channel, address FROM strongbox WHERE user_id=?1", *user);
    Json::Value data(Json::objectValue);
    data["account"] = "";
    data["email"] = "";
    data["tel"] = "";
    data["bindType"] = 0;
    data["verificationCode"] = "";
    if (st.Step()) {
        if (st.Text(0) == "tel") {
            data["bindType"] = 1;
            data["tel"] = MaskPhone(st.Text(1));
        } else {
            data["bindType"] = 2;
            data["email"] = MaskEmail(st.Text(1));
        }
    }
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"] = data;
    return JsonReply(v);
}

// data is true only when the account has a safe-box row whose password hash is set.
Reply IsSetPasswd(Service& s, Call& c) {
    Json::Value v(Json::objectValue);
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) {
        v["ret"] = 401;
        v["data"] = false;
        v["msg"] = "登录已失效，请重新登录";
        return JsonReply(v);
    }
    auto db = s.db().Read();
    auto set = db.Int("SELECT 1 FROM strongbox WHERE user_id=?1 AND pw_hash IS NOT NULL", *user);
    v["ret"] = 0;
    v["data"] = set.has_value();
    return JsonReply(v);
}

// The channel and address of a request: ("tel", phone) or ("email", address); 40000 when invalid.
int ChannelOf(const std::string& tel, const std::string& email, std::string* channel, std::string* address) {
    // A non-empty tel wins and the email field is then ignored. Phone numbers are kept as given,
    // while e-mail addresses are lowercased.
    if (!tel.empty()) {
        if (!IsPhoneNumber(tel)) return 40000;
        *channel = "tel";
        *address = tel;
    } else {
        if (!IsEmailAddress(email)) return 40000;
        *channel = "email";
        *address = ToLower(email);
    }
    return 0;
}

Reply BoxCode(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    std::string channel, address;
    if (int rc = ChannelOf(c.Q("tel"), c.Q("email"), &channel, &address)) return Ret(rc);
    {
        auto db = s.db().Read();
        // Refuses with 30005 when this account already has a safe box, or when the address is
        // bound to any account. BoxBind repeats both checks inside its write transaction.
        if (db.Int("SELECT 1 FROM strongbox WHERE user_id=?1", *user)) return Ret(30005);
        if (db.Int("SELECT 1 FROM strongbox WHERE channel=?1 AND address=?2", channel, address))
            return Ret(30005);
    }
    // The code row is issued on channel "sms" while the safe box stores "tel". ConsumeCode matches
    // by purpose, user and address, not channel, so BoxBind still finds it.
    return Ret(IssueCode(s, "strongbox", *user, channel == "tel" ? "sms" : "email", address));
}

Reply BoxBind(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto body = ParseJson(c.body);
    if (!body || !body->isObject()) return Ret(40000);
    auto text = [&](const char* key) {
        const Json::Value& v = (*body)[key];
        return v.isString() ? v.asString() : std::string();
    };
    std::string channel, address;
    if (int rc = ChannelOf(text("tel"), text("email"), &channel, &address)) return Ret(rc);
    auto tx = s.db().Write();
    if (!ConsumeCode(s, tx, "strongbox", *user, address, text("verificationCode"))) {
        tx.Commit();  // the wrong try counts
        return Ret(1003);
    }
    // These checks are repeated in the write transaction because another bind may have landed
    // between BoxCode and this request.
    if (tx.Int("SELECT 1 FROM strongbox WHERE user_id=?1", *user) ||
        tx.Int("SELECT 1 FROM strongbox WHERE channel=?1 AND address=?2", channel, address))
        return Ret(30005);
    tx.Run("INSERT INTO strongbox(user_id, channel, address) VALUES(?1, ?2, ?3)", *user, channel, address);
    tx.Commit();
    return Ret(0);
}

// Length in characters of UTF-8 text.
std::size_t Utf8Length(const std::string& text) {
    std::size_t n = 0;
    for (unsigned char ch : text)
        if ((ch & 0xC0) != 0x80) ++n;
    return n;
}

// The password can be set once. The account gets 40300 without a bound safe box, 40900 once a
// password exists, and 40000 outside 8 to 64 characters.
Reply SetPassword(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    std::string password = c.Q("passwd");
    {
        auto db = s.db().Read();
        auto st = db.Query("SELECT pw_hash IS NOT NULL FROM strongbox WHERE user_id=?1", *user);
        if (!st.Step()) return Ret(40300);
        if (st.Int(0)) return Ret(40900);
    }
    std::size_t length = Utf8Length(password);
    if (length < 8 || length > 64) return Ret(40000);
    std::string salt = RandomBytes(16);
    // The PBKDF2 hash is computed before the write transaction opens, so the slow hashing holds no
    // write lock.
    std::string hash = Pbkdf2Sha256(password, salt, kPasswordRounds);
    auto tx = s.db().Write();
    {
        // The "pw_hash IS NULL" condition decides races. When two requests both pass the read
        // check, only one changes a row, and the other sees Changes() != 1 and gets 40900.
        auto st = tx.Query(
            "UPDATE strongbox SET pw_hash=?2, pw_salt=?3, wrong_count=0 WHERE user_id=?1 AND "
            "pw_hash IS NULL",
            *user);
        // Hash and salt are raw bytes, bound as blobs to the already prepared statement before it
        // runs.
        st.BindBlob(2, hash);
        st.BindBlob(3, salt);
        st.Run();
    }
    if (tx.Changes() != 1) return Ret(40900);
    tx.Commit();
    return Ret(0);
}

// Data is 1 for the right password, 0 for a wrong one, -1 without a safe box, -2 without a
// password, and -3 while locked.
Reply VerifyPassword(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto answer = [](int value) {
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"] = value;
        return JsonReply(v);
    };
    std::int64_t now = NowSeconds();
    std::string hash, salt;
    {
        // The attempt is counted before the password is checked, so parallel attempts cannot pass the limit;
        // the attempt that reaches it locks the box at once, and a right password clears the count again.
        auto tx = s.db().Write();
        auto st = tx.Query(
            "SELECT pw_hash, pw_salt, wrong_count, locked_until FROM strongbox WHERE user_id=?1", *user);
        if (!st.Step()) return answer(-1);
        if (st.IsNull(0)) return answer(-2);
        if (st.Int(3) > now) return answer(-3);
        hash = st.Text(0);
        salt = st.Text(1);
        // Example: wrong_count 9 with no lock gives count 10, which reaches kBoxAttempts, so
        // locked_until becomes now+900. Once that lock has run out, locked_until is nonzero but
        // not in the future, so the count restarts at 1 and the lock is cleared. A right password
        // is counted here too and cleared below.
        std::int64_t count = (st.Int(3) != 0 ? 0 : st.Int(2)) + 1;  // a lock that ran out starts a new count
        tx.Run("UPDATE strongbox SET wrong_count=?2, locked_until=?3 WHERE user_id=?1", *user, count,
               count >= kBoxAttempts ? now + kBoxLockSeconds : std::int64_t{0});
        tx.Commit();
    }
    // The hash is checked after the counting transaction has committed, so a wrong password leaves
    // the raised count in place.
    if (!ConstantTimeEquals(Pbkdf2Sha256(c.Q("passwd"), salt, kPasswordRounds), hash)) return answer(0);
    auto tx = s.db().Write();
    // Only a right password resets both the count and the lock.
    tx.Run("UPDATE strongbox SET wrong_count=0, locked_until=0 WHERE user_id=?1", *user);
    tx.Commit();
    return answer(1);
}

}  // namespace

void AddSafeBoxRoutes(Service& s) {
    s.Get("/api/v2/strongbox/getBindMsg", [&s](Call& c) { return BindMsg(s, c); });
    s.Get("/api/v2/strongbox/isSetPasswd", [&s](Call& c) { return IsSetPasswd(s, c); });
    s.Get("/api/v2/strongbox/getVerificationCode", [&s](Call& c) { return BoxCode(s, c); });
    s.Patch("/api/v2/strongbox/bind", [&s](Call& c) { return BoxBind(s, c); });
    s.Patch("/api/v2/strongbox/nowPasswd", [&s](Call& c) { return SetPassword(s, c); });
    s.Get("/api/v2/strongbox/verifyPasswd", [&s](Call& c) { return VerifyPassword(s, c); });
}

}  // namespace vemra::webservice
