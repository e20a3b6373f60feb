// Accounts: the user-system stand-in's login, ticket -> token exchange and the account replies.
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

constexpr std::int64_t kSessionSeconds = 30 * 24 * 3600;
constexpr std::int64_t kLoginWindow = 600;
constexpr int kLoginFailures = 5;

Json::Value UserBlock(Service& s, std::int64_t userId) {
    Json::Value data(Json::objectValue);
    auto lock = s.db().Lock();
    auto st = s.db().Query("SELECT name FROM users WHERE id=?1", userId);
    data["userId"] = Service::UserIdText(userId);
    data["userName"] = st.Step() ? st.Text(0) : std::string();
    data["headImgUrl"] = s.AvatarUrl(userId);
    return data;
}

std::optional<std::int64_t> LiveSession(Service& s, const std::string& ticket, std::int64_t* userId) {
    if (ticket.empty() || ticket.size() > 127) return std::nullopt;
    auto st = s.db().Query("SELECT id, user_id FROM sessions WHERE ticket_hash=?1 AND ended=0 AND expires>?2",
                           Sha256Hex(ticket), NowSeconds());
    if (!st.Step()) return std::nullopt;
    *userId = st.Int(1);
    return st.Int(0);
}

Reply Login(Service& s, Call& c) {
    auto body = ParseJson(c.body);
    if (!body || !body->isObject() || !(*body)["account"].isString() || !(*body)["password"].isString())
        return Ret(40000);
    std::string account = (*body)["account"].asString();
    std::string password = (*body)["password"].asString();
    std::int64_t now = NowSeconds();
    auto lock = s.db().Lock();
    auto st = s.db().Query(
        "SELECT id, pw_hash, pw_salt, fail_count, fail_since, locked_until FROM users "
        "WHERE account=?1 OR (tel<>'' AND tel=?1) OR (email<>'' AND email=?1) ORDER BY account=?1 DESC LIMIT 1",
        account);
    if (!st.Step()) return RetMsg(1001, "账号或密码错误");
    std::int64_t id = st.Int(0);
    std::string hash = st.Text(1), salt = st.Text(2);
    std::int64_t failCount = st.Int(3), failSince = st.Int(4), lockedUntil = st.Int(5);
    if (lockedUntil > now) return RetMsg(1002, "登录失败次数过多，请10分钟后再试");
    lock.unlock();
    bool right = ConstantTimeEquals(Pbkdf2Sha256(password, salt, kPasswordRounds), hash);
    lock.lock();
    if (!right) {
        if (now - failSince > kLoginWindow) {
            failSince = now;
            failCount = 0;
        }
        ++failCount;
        s.db().Run("UPDATE users SET fail_count=?2, fail_since=?3, locked_until=?4 WHERE id=?1", id, failCount,
                   failSince, failCount >= kLoginFailures ? now + kLoginWindow : std::int64_t{0});
        return RetMsg(1001, "账号或密码错误");
    }
    s.db().Run("UPDATE users SET fail_count=0, fail_since=0, locked_until=0 WHERE id=?1", id);
    std::string ticket = "ST-" + Base64UrlNoPad(RandomBytes(32));
    s.db().Run("INSERT INTO sessions(ticket_hash, user_id, created, expires) VALUES(?1, ?2, ?3, ?4)",
               Sha256Hex(ticket), id, now, now + kSessionSeconds);
    lock.unlock();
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
    auto lock = s.db().Lock();
    auto session = LiveSession(s, c.Q("tickets"), &userId);
    if (!session) {
        Json::Value v(Json::objectValue);
        v["ret"] = 401;
        v["data"] = "";
        v["msg"] = "票据无效";
        return JsonReply(v);
    }
    std::string token = Base64UrlNoPad(RandomBytes(32));
    s.db().Run("INSERT INTO tokens(token_hash, session_id, user_id, expires) VALUES(?1, ?2, ?3, ?4)",
               Sha256Hex(token), *session, userId, NowSeconds() + s.options().tokenTtlSeconds);
    s.db().Run("UPDATE sessions SET version=?2 WHERE id=?1", *session, c.Q("version").substr(0, 64));
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"] = token;
    return JsonReply(v);
}

Reply UserInfo(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto lock = s.db().Lock();
    auto st = s.db().Query("SELECT account, tel, real_name, id_card, cert_time FROM users WHERE id=?1", *user);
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
    auto lock = s.db().Lock();
    auto st = s.db().Query("SELECT balance, balance_useful, income_all FROM users WHERE id=?1", *user);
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

}  // namespace

void AddAccountRoutes(Service& s) {
    s.Post("/api/sso/login", [&s](Call& c) { return Login(s, c); });
    s.Post("/api/sso/session", [&s](Call& c) {
        std::int64_t userId = 0;
        {
            auto lock = s.db().Lock();
            if (!LiveSession(s, TicketOf(c), &userId)) return Ret(401);
        }
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"] = UserBlock(s, userId);
        return JsonReply(v);
    });
    s.Post("/api/sso/logout", [&s](Call& c) {
        std::int64_t userId = 0;
        auto lock = s.db().Lock();
        if (auto session = LiveSession(s, TicketOf(c), &userId)) {
            s.db().Run("UPDATE sessions SET ended=1 WHERE id=?1", *session);
            s.db().Run("DELETE FROM tokens WHERE session_id=?1", *session);  // revokes them all at once
        }
        return Ret(0);
    });
    s.Get("/api/getCmisTokenByST", [&s](Call& c) { return TokenByTicket(s, c); });
    s.Get("/api/getUserInfo", [&s](Call& c) { return UserInfo(s, c); });
    s.Get("/api/getUserInfoDetail", [&s](Call& c) { return UserInfoDetail(s, c); });
}

}  // namespace vemra::webservice
