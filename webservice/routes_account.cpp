// Accounts: the user-system stand-in's login, ticket -> token exchange and the account replies.
#include "account_names.h"
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

constexpr std::int64_t kSessionSeconds = 30 * 24 * 3600;
constexpr std::int64_t kLoginWindow = 600;
constexpr int kLoginFailures = 5;

Json::Value UserBlock(Service& s, std::int64_t userId) {
    Json::Value data(Json::objectValue);
    auto db = s.db().Read();
    data["userId"] = Service::UserIdText(userId);
    data["userName"] = db.Text("SELECT name FROM users WHERE id=?1", userId).value_or("");
    data["headImgUrl"] = s.AvatarUrl(userId);
    return data;
}

std::optional<std::int64_t> LiveSession(Service& s, DbScope& db, const std::string& ticket,
                                        std::int64_t* userId) {
    if (ticket.empty() || ticket.size() > 127) return std::nullopt;
    auto st = db.Query("SELECT id, user_id FROM sessions WHERE ticket_hash=?1 AND ended=0 AND expires>?2",
                       Sha256Hex(ticket), NowSeconds());
    if (!st.Step() || s.SessionEnded(st.Int(0))) return std::nullopt;
    *userId = st.Int(1);
    return st.Int(0);
}

// Counts a login attempt before its password is checked, so that parallel attempts cannot pass the limit: the
// attempt that reaches it locks at once. A right password clears the count again. Names that are no account
// are counted alike (by their key), so that the lock tells nothing about which accounts exist. Fills the
// account's id, hash and salt; 0, or 1002 while locked, or 1001 when there is no account.
int ReserveLoginAttempt(Service& s, const std::string& account, std::int64_t* id, std::string* hash,
                        std::string* salt) {
    std::int64_t now = NowSeconds();
    std::string key = AccountKeyOf(account);
    std::string failureKey = Sha256Hex(key.empty() ? account : key);  // any length of name, a row of one size
    auto tx = s.db().Write();
    // A phone number or an e-mail address is its owner's before it is any account's name (none new can be).
    auto st = tx.Query(
        "SELECT id, pw_hash, pw_salt, fail_count, fail_since, locked_until FROM users "
        "WHERE (account_key<>'' AND account_key=?2) OR (tel<>'' AND tel=?1) OR (email<>'' AND "
        "lower(email)=lower(?1)) "
        "ORDER BY (tel=?1 OR lower(email)=lower(?1)) DESC, account=?1 DESC, id LIMIT 1",
        account, key);
    bool known = st.Step();
    std::int64_t failCount = 0, failSince = 0, lockedUntil = 0;
    if (known) {
        *id = st.Int(0);
        *hash = st.Text(1);
        *salt = st.Text(2);
        failCount = st.Int(3);
        failSince = st.Int(4);
        lockedUntil = st.Int(5);
    } else {
        auto f = tx.Query("SELECT fail_count, fail_since, locked_until FROM login_failures WHERE name_key=?1",
                          failureKey);
        if (f.Step()) {
            failCount = f.Int(0);
            failSince = f.Int(1);
            lockedUntil = f.Int(2);
        }
    }
    if (lockedUntil > now) return 1002;
    if (lockedUntil != 0 || now - failSince > kLoginWindow) {
        failSince = now;
        failCount = 0;
    }
    ++failCount;
    std::int64_t lock = failCount >= kLoginFailures ? now + kLoginWindow : std::int64_t{0};
    if (known) {
        tx.Run("UPDATE users SET fail_count=?2, fail_since=?3, locked_until=?4 WHERE id=?1", *id, failCount,
               failSince, lock);
    } else {
        tx.Run(
            "INSERT INTO login_failures(name_key, fail_count, fail_since, locked_until) VALUES(?1, ?2, ?3, "
            "?4) "
            "ON CONFLICT(name_key) DO UPDATE SET fail_count=?2, fail_since=?3, locked_until=?4",
            failureKey, failCount, failSince, lock);
    }
    tx.Commit();
    return known ? 0 : 1001;
}

Reply Login(Service& s, Call& c) {
    auto body = ParseJson(c.body);
    if (!body || !body->isObject() || !(*body)["account"].isString() || !(*body)["password"].isString())
        return Ret(40000);
    std::int64_t id = 0;
    int rc = CheckAccountPassword(s, (*body)["account"].asString(), (*body)["password"].asString(), &id);
    if (rc == 1002) return RetMsg(1002, "登录失败次数过多，请10分钟后再试");
    if (rc != 0) return RetMsg(1001, "账号或密码错误");
    std::string ticket = "ST-" + Base64UrlNoPad(RandomBytes(32));
    {
        std::int64_t now = NowSeconds();
        auto tx = s.db().Write();
        tx.Run("INSERT INTO sessions(ticket_hash, user_id, created, expires) VALUES(?1, ?2, ?3, ?4)",
               Sha256Hex(ticket), id, now, now + kSessionSeconds);
        tx.Commit();  // the ticket leaves only once it is stored
    }
    Json::Value reply(Json::objectValue);
    reply["ret"] = 0;
    reply["data"] = UserBlock(s, id);
    reply["data"]["ticket"] = ticket;
    return JsonReply(reply);
}

std::string TicketOf(const Call& c) {
    auto body = ParseJson(c.body);
    if (!body || !body->isObject() || !(*body)["ticket"].isString()) return {};
    return (*body)["ticket"].asString();
}

Reply TokenByTicket(Service& s, Call& c) {
    std::int64_t userId = 0;
    auto tx = s.db().Write();
    auto session = LiveSession(s, tx, c.Q("tickets"), &userId);
    if (!session) {
        Json::Value v(Json::objectValue);
        v["ret"] = 401;
        v["data"] = "";
        v["msg"] = "票据无效";
        return JsonReply(v);
    }
    std::string token = Base64UrlNoPad(RandomBytes(32));
    tx.Run("INSERT INTO tokens(token_hash, session_id, user_id, expires) VALUES(?1, ?2, ?3, ?4)",
           Sha256Hex(token), *session, userId, NowSeconds() + s.options().tokenTtlSeconds);
    tx.Run("UPDATE sessions SET version=?2 WHERE id=?1", *session, Utf8Prefix(c.Q("version"), 64));
    tx.Commit();                                // the token leaves only once it is stored
    s.RememberToken(Sha256Hex(token), userId);  // its requests take the account's shares from the first
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"] = token;
    return JsonReply(v);
}

Reply UserInfo(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto db = s.db().Read();
    auto st = db.Query("SELECT account, tel, real_name, id_card, cert_time FROM users WHERE id=?1", *user);
    if (!st.Step()) return Ret(401);
    Json::Value data(Json::objectValue);
    data["authorId"] = static_cast<Json::Int>(*user);
    data["tel"] = MaskPhone(st.Text(1));
    data["nickname"] = st.Text(0);
    data["headimg"] = s.AvatarUrl(*user);
    if (!st.Text(2).empty()) {
        Json::Value cert(Json::objectValue);
        cert["authorId"] = static_cast<Json::Int64>(*user);
        cert["createTime"] = LocalDateTime(st.Int(4));
        cert["idCardNum"] = MaskIdCard(st.Text(3));
        cert["realName"] = st.Text(2);
        data["vemraAuthorCertification"] = cert;
    }
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"] = data;
    return JsonReply(v);
}

Reply UserInfoDetail(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto db = s.db().Read();
    auto st = db.Query("SELECT balance, balance_useful, income_all FROM users WHERE id=?1", *user);
    if (!st.Step()) return Ret(401);
    Json::Value data(Json::objectValue);
    data["balance"] = static_cast<Json::Int>(st.Int(0));
    data["balanceUseful"] = static_cast<Json::Int>(st.Int(1));
    data["incomeAll"] = static_cast<Json::Int>(st.Int(2));
    data["status"] = 0;
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"] = data;
    return JsonReply(v);
}

// Answers 0 only once the session's end is stored: an end kept in memory alone (a full disk) would be
// undone by a restart. The session ends at once either way; a logout asked again stores it when it can.
Reply Logout(Service& s, Call& c) {
    const std::string ticket = TicketOf(c);
    if (ticket.empty() || ticket.size() > 127) return Ret(0);
    std::optional<std::int64_t> session;
    {
        // Ended in memory but not yet stored counts as not ended here.
        auto db = s.db().Read();
        session = db.Int("SELECT id FROM sessions WHERE ticket_hash=?1 AND ended=0 AND expires>?2",
                         Sha256Hex(ticket), NowSeconds());
    }
    if (session && !s.EndSession(*session)) return Ret(500);
    return Ret(0);
}

}  // namespace

int CheckAccountPassword(Service& s, const std::string& account, const std::string& password,
                         std::int64_t* userId) {
    std::int64_t id = 0;
    std::string hash, salt;
    int rc = ReserveLoginAttempt(s, account, &id, &hash, &salt);
    if (rc == 1002) return 1002;
    if (rc == 1001) {
        // No such account: the same work as a wrong password, so the answer's timing tells nothing.
        (void)DummyPasswordHash(password);
        return 1001;
    }
    if (!ConstantTimeEquals(Pbkdf2Sha256(password, salt, kPasswordRounds), hash)) return 1001;
    auto tx = s.db().Write();
    tx.Run("UPDATE users SET fail_count=0, fail_since=0, locked_until=0 WHERE id=?1", id);
    tx.Commit();
    *userId = id;
    return 0;
}

void AddAccountRoutes(Service& s) {
    s.Post("/api/sso/login", [&s](Call& c) { return Login(s, c); });
    s.Post("/api/sso/session", [&s](Call& c) {
        std::int64_t userId = 0;
        {
            auto db = s.db().Read();
            if (!LiveSession(s, db, TicketOf(c), &userId)) return Ret(401);
        }
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"] = UserBlock(s, userId);
        return JsonReply(v);
    });
    s.Post("/api/sso/logout", [&s](Call& c) { return Logout(s, c); });
    s.Get("/api/getCmisTokenByST", [&s](Call& c) { return TokenByTicket(s, c); });
    s.Get("/api/getUserInfo", [&s](Call& c) { return UserInfo(s, c); });
    s.Get("/api/getUserInfoDetail", [&s](Call& c) { return UserInfoDetail(s, c); });
}

}  // namespace vemra::webservice
