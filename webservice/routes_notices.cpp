// Notices and activities, the update notice, the author's feedback and the uninstall survey.
#include "service_internal.h"

namespace vemra::webservice {

// Accepts only the kinds "notification" and "activity" with a nonempty message, and a notification
// must name a positive user. Activities are stored with user_id 0 whatever userId was passed. The
// function returns false on rejected input and true after the commit.
bool AddNotice(Service& s, const std::string& kind, std::int64_t userId, const std::string& msg,
               const std::string& url, int type) {
    if ((kind != "notification" && kind != "activity") || msg.empty()) return false;
    if (kind == "notification" && userId <= 0) return false;
    if (!IsValidUtf8(msg) || !IsValidUtf8(url)) return false;
    // The maximum is read inside the same write transaction as the insert, so the new time is
    // derived from the latest row this transaction sees.
    auto tx = s.db().Write();
    // Strictly increasing times keep the client's ordering and its "createTime 0 is dropped" rule safe.
    std::int64_t last = tx.Int("SELECT COALESCE(MAX(create_time), 0) FROM notices").value_or(0);
    // If the clock reads 5000 and the newest row also has 5000, the new row gets 5001. If the
    // clock reads 6000, it gets 6000. Since last is at least 0, t is never below 1.
    std::int64_t t = std::max(NowMillis(), last + 1);
    tx.Run("INSERT INTO notices(kind, user_id, msg, url, type, create_time) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
           kind, kind == "activity" ? std::int64_t{0} : userId, msg, url, type, t);
    tx.Commit();
    return true;
}

namespace {

// Caps pageNum so that the offset (pageNum-1)*pageSize, with pageSize at most 100, stays below 100
// million.
constexpr std::int64_t kMaxPage = 1000000;

// Every JSON reply here uses this wrapper: ret 0, the server time in milliseconds, and the payload
// under "data".
Json::Value Envelope(const Json::Value& data) {
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["currentTime"] = static_cast<Json::Int64>(NowMillis());
    v["data"] = data;
    return v;
}

// Builds one client notice. The type is 3 for the update notice, 2 for activities, and the stored
// type for notifications.
Json::Value Notice(const std::string& msg, const std::string& url, std::int64_t createTime, int type) {
    Json::Value n(Json::objectValue);
    n["msg"] = msg;
    n["url"] = url;
    n["createTime"] = static_cast<Json::Int64>(createTime);
    n["type"] = type;
    return n;
}

// The list holds one notice only when the release version compares greater than the client's
// curVersion. An empty release version, versions that cannot be compared (empty optional) or an
// equal or older release give an empty list. The time is clamped to at least 1 so the client does
// not drop the notice as createTime 0.
Reply CheckUpdate(Service& s, Call& c) {
    Json::Value list(Json::arrayValue);
    ReleaseOffer offer = ReadRelease(s);
    if (!offer.version.empty()) {
        auto order = CompareVersions(offer.version, c.Q("curVersion"));
        if (order && *order > 0)
            list.append(
                Notice("发现新版本V" + offer.version, "", std::max<std::int64_t>(offer.timeMs, 1), 3));
    }
    return JsonReply(Envelope(list));
}

// Needs no token and returns all non-withdrawn activities, newest first, without paging.
Reply Activities(Service& s, Call&) {
    Json::Value list(Json::arrayValue);
    auto db = s.db().Read();
    auto st = db.Query(
        "SELECT msg, url, create_time FROM notices WHERE kind='activity' AND withdrawn=0 "
        "ORDER BY create_time DESC");
    while (st.Step()) list.append(Notice(st.Text(0), st.Text(1), st.Int(2), 2));
    return JsonReply(Envelope(list));
}

Reply History(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto pageNumber = c.Number("pageNum", 1), pageSizeNumber = c.Number("pageSize", 20);
    if (!pageNumber || !pageSizeNumber) return Ret(40000);
    std::int64_t pageNum = *pageNumber, pageSize = *pageSizeNumber;
    // Both are bounded before they are multiplied.
    if (pageNum < 1 || pageNum > kMaxPage || pageSize < 1) return Ret(40000);
    pageSize = std::min<std::int64_t>(pageSize, 100);
    Json::Value list(Json::arrayValue);
    // A write transaction is used because viewing history records deliveries.
    auto tx = s.db().Write();
    std::int64_t newest = 0;
    auto st = tx.Query(
        "SELECT msg, url, create_time, type FROM notices WHERE kind='notification' AND "
        "user_id=?1 AND withdrawn=0 ORDER BY create_time DESC LIMIT ?2 OFFSET ?3",
        *user, pageSize, (pageNum - 1) * pageSize);
    while (st.Step()) {
        list.append(Notice(st.Text(0), st.Text(1), st.Int(2), static_cast<int>(st.Int(3))));
        newest = std::max(newest, st.Int(2));
    }
    // Marks as delivered every notification of the user up to the newest time shown, not only the
    // rows on this page. Because create_time strictly increases, that covers this page and all
    // older notices, withdrawn ones included. An empty page marks nothing.
    if (newest > 0)
        tx.Run(
            "INSERT OR IGNORE INTO notice_delivery(notice_id, user_id) SELECT id, ?1 FROM notices "
            "WHERE kind='notification' AND user_id=?1 AND create_time<=?2",
            *user, newest);
    // The total counts all of the user's non-withdrawn notifications, not only the rows on this
    // page.
    auto total = tx.Int(
        "SELECT COUNT(*) FROM notices WHERE kind='notification' AND user_id=?1 AND withdrawn=0", *user);
    tx.Commit();  // what the reply delivers is marked delivered, or the reply is an error
    Json::Value data(Json::objectValue);
    data["list"] = list;
    data["pageNum"] = static_cast<Json::Int>(pageNum);
    data["pageSize"] = static_cast<Json::Int>(pageSize);
    data["total"] = static_cast<Json::Int>(total.value_or(0));
    return JsonReply(Envelope(data));
}

// Returns the user's undelivered, non-withdrawn notifications oldest first and records them as
// delivered in the same transaction, so a repeat call returns only what arrived in between.
Reply Current(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    Json::Value list(Json::arrayValue);
    auto tx = s.db().Write();
    std::vector<std::int64_t> ids;
    auto st = tx.Query(
        "SELECT id, msg, url, create_time, type FROM notices n WHERE kind='notification' AND "
        "user_id=?1 AND withdrawn=0 AND NOT EXISTS (SELECT 1 FROM notice_delivery d WHERE "
        "d.notice_id=n.id AND d.user_id=?1) ORDER BY create_time ASC",
        *user);
    while (st.Step()) {
        ids.push_back(st.Int(0));
        list.append(Notice(st.Text(1), st.Text(2), st.Int(3), static_cast<int>(st.Int(4))));
    }
    // The delivery rows are inserted only after the select has been stepped to its end.
    for (auto id : ids)
        tx.Run("INSERT OR IGNORE INTO notice_delivery(notice_id, user_id) VALUES(?1, ?2)", id, *user);
    tx.Commit();
    return JsonReply(Envelope(list));
}

// Requires a live token. "body" and "tag" may be absent or null, which counts as empty, but any
// other non-string value is rejected. At least one of them must be nonempty, within 65536 and 4096
// bytes respectively.
Reply Feedback(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto body = ParseJson(c.body);
    if (!body || !body->isObject()) return Ret(40000);
    const Json::Value& b = (*body)["body"];
    const Json::Value& t = (*body)["tag"];
    if ((!b.isNull() && !b.isString()) || (!t.isNull() && !t.isString())) return Ret(40000);
    std::string text = b.isString() ? b.asString() : "", tag = t.isString() ? t.asString() : "";
    if ((text.empty() && tag.empty()) || text.size() > 65536 || tag.size() > 4096) return Ret(40000);
    auto tx = s.db().Write();
    tx.Run("INSERT INTO feedback(user_id, body, tag, created) VALUES(?1, ?2, ?3, ?4)", *user, text, tag,
           NowSeconds());
    tx.Commit();
    return Ret(0);
}

// Needs no token. Rejections write the {"ret":40000} body directly instead of going through Ret.
Reply Survey(Service& s, Call& c) {
    auto bad = [] {
        Reply r;
        r.body = "{\"ret\":40000}";
        return r;
    };
    auto body = ParseJson(c.body);
    if (!body || !body->isObject()) return bad();
    const Json::Value& b = *body;
    // A missing or null key leaves the output empty and passes. A non-string fails. A string over
    // 2000 bytes fails after it has been copied.
    auto text = [&](const char* key, std::string* out) {
        if (b[key].isNull()) return true;
        if (!b[key].isString()) return false;
        *out = b[key].asString();
        return out->size() <= 2000;
    };
    std::string contact, content, version;
    if (!text("contact", &contact) || !text("content", &content) || !text("version", &version)) return bad();
    if (!b["infoType"].isInt() || b["infoType"].asInt() < 1 || b["infoType"].asInt() > 4) return bad();
    // The userId is taken from the body as any 64-bit integer and is not checked against a token.
    if (!b["userId"].isInt64()) return bad();
    auto tx = s.db().Write();
    tx.Run(
        "INSERT INTO surveys(contact, content, info_type, user_id, version, created) VALUES(?1, ?2, ?3, ?4, "
        "?5, ?6)",
        contact, content, b["infoType"].asInt(), static_cast<std::int64_t>(b["userId"].asInt64()), version,
        NowSeconds());
    tx.Commit();
    return RetMsg(0, "ok");
}

}  // namespace

// The handlers capture the service by reference, so it must outlive the registered routes.
void AddNoticeRoutes(Service& s) {
    s.Get("/api/checkUpdate", [&s](Call& c) { return CheckUpdate(s, c); });
    s.Get("/api/getActivityList", [&s](Call& c) { return Activities(s, c); });
    s.Get("/api/getNotificationHistoryList", [&s](Call& c) { return History(s, c); });
    s.Get("/api/getNotificationList", [&s](Call& c) { return Current(s, c); });
    s.Post("/api/authorFeedBack", [&s](Call& c) { return Feedback(s, c); });
    s.Post("/api/v2/feedbackInfo/addInfo", [&s](Call& c) { return Survey(s, c); });
}

}  // namespace vemra::webservice
