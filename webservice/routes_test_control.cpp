// Seeding and the test control (/_test, only with --test-control).
#include <fstream>
#include <sstream>

#include "crypto.h"
#include "http_front.h"
#include "service_internal.h"
#include "trial_cuts.h"

namespace vemra::webservice {

namespace {

std::string Str(const Json::Value& v, const char* key) {
    return v.isObject() && v[key].isString() ? v[key].asString() : std::string();
}

std::int64_t Num(const Json::Value& v, const char* key) {
    if (!v.isObject() || !v[key].isIntegral()) return 0;
    std::int64_t x = v[key].asInt64();
    return std::clamp<std::int64_t>(x, 0, INT32_MAX);
}

// Creates a user from a JSON description; 0 and the id, or 40000/40900.
int UserFromJson(Service& s, const Json::Value& u, std::int64_t* id, std::string* error) {
    std::string tel = Str(u, "tel"), email = Str(u, "email");
    if ((!tel.empty() && !IsPhoneNumber(tel)) || (!email.empty() && !IsEmailAddress(email))) {
        *error = "bad tel or email";
        return 40000;
    }
    auto tx = s.db().Write();
    if (!s.CreateUser(tx, Str(u, "account"), Str(u, "password"), Str(u, "userName"), tel, email, id, error))
        return 40900;
    std::string realName = Str(u, "realName");
    std::string idCard = Str(u, "idCardNum");
    // A real name given without idCardNum still gets a fixed id card text, so a row with a name
    // never has an empty card.
    if (!realName.empty() && idCard.empty()) idCard = "110101199001011234";
    // Runs in the same transaction as CreateUser. cert_time is the current time only when a real
    // name is given, otherwise 0, and the money fields go through Num, so absent or negative
    // values store 0.
    tx.Run(
        "UPDATE users SET balance=?2, balance_useful=?3, income_all=?4, real_name=?5, id_card=?6, "
        "cert_time=?7 WHERE id=?1",
        *id, Num(u, "balance"), Num(u, "balanceUseful"), Num(u, "incomeAll"), realName, idCard,
        realName.empty() ? std::int64_t{0} : NowSeconds());
    tx.Commit();
    return 0;
}

// Tries, in order, a userId string that ParseInt64 accepts, a JSON integer userId, and then a
// lookup by account. For example {"userId":"17"} gives 17, and {"account":"x"} gives x's id.
// Returns 0 when nothing matches.
std::int64_t UserIdOf(Service& s, const Json::Value& v) {
    auto id = ParseInt64(Str(v, "userId"));
    if (id) return *id;
    if (v.isObject() && v["userId"].isIntegral()) return v["userId"].asInt64();
    std::string account = Str(v, "account");
    if (account.empty()) return 0;
    auto db = s.db().Read();
    return db.Int("SELECT id FROM users WHERE account=?1", account).value_or(0);
}

bool SetContentList(Service& s, const std::string& md5, const std::string& list) {
    // md5 must be 32 hex characters and list must be one of three words. The digest is stored
    // lower-cased, so the same digest in upper or mixed case addresses the same row.
    if (!IsHex(md5, 32) || (list != "signed" && list != "blocked" && list != "none")) return false;
    auto tx = s.db().Write();
    // "none" removes the entry. The other two insert a row, or overwrite the list of an existing
    // one through the conflict clause on doc_md5.
    if (list == "none") {
        tx.Run("DELETE FROM content_lists WHERE doc_md5=?1", ToLower(md5));
    } else {
        tx.Run(
            "INSERT INTO content_lists(doc_md5, list) VALUES(?1, ?2) "
            "ON CONFLICT(doc_md5) DO UPDATE SET list=excluded.list",
            ToLower(md5), list);
    }
    tx.Commit();
    return true;
}

// A body that does not parse, or that parses to something other than an object, becomes null; Str
// and Num then yield an empty string and 0.
Json::Value BodyOf(const Call& c) {
    auto body = ParseJson(c.body);
    return body && body->isObject() ? *body : Json::Value(Json::nullValue);
}

}  // namespace

// Entries are applied one by one, and a failing entry is logged and skipped without stopping the
// rest. An account that exists already is not logged, so applying a changed seed again stays quiet
// for users it created before.
void ApplySeed(Service& s, const Json::Value& seed) {
    std::string error;
    for (const auto& u : seed["users"]) {
        std::int64_t id = 0;
        if (UserFromJson(s, u, &id, &error) != 0 && error != "the account exists already")
            std::fprintf(stderr, "vemra-webservice: seed user skipped: %s\n", error.c_str());
    }
    for (const auto& n : seed["notices"]) {
        // An explicit integer type wins; otherwise the kind "activity" gives 2 and any other kind
        // gives 1.
        int type = n["type"].isInt() ? n["type"].asInt() : (Str(n, "kind") == "activity" ? 2 : 1);
        if (!AddNotice(s, Str(n, "kind"), UserIdOf(s, n), Str(n, "msg"), Str(n, "url"), type))
            std::fprintf(stderr, "vemra-webservice: seed notice skipped\n");
    }
    // SetContentList's result is ignored, so an invalid digest or list word drops that entry
    // without a log line.
    for (const auto& l : seed["contentLists"]) SetContentList(s, Str(l, "docMd5"), Str(l, "list"));
}

void Service::LoadSeed() {
    std::ifstream in(fs::path(options_.dataDir) / "seed.json", std::ios::binary);
    // Without a seed.json nothing is seeded and meta is left as it is.
    if (!in) return;
    std::stringstream text;
    text << in.rdbuf();
    // The digest covers the raw bytes, so any edit, whitespace included, makes the whole seed
    // apply again at the next start.
    std::string digest = Sha256Hex(text.str());
    {
        auto db = db_.Read();
        if (db.Text("SELECT value FROM meta WHERE key='seed'").value_or("") == digest)
            return;  // already applied
    }
    auto seed = ParseJson(text.str());
    // An invalid seed is never recorded in meta, so it is reported again at every start.
    if (!seed || !seed->isObject()) {
        std::fprintf(stderr, "vemra-webservice: seed.json is not a JSON object; ignored\n");
        return;
    }
    // The digest is written only after ApplySeed returns. A DbError thrown during seeding leaves
    // meta unchanged, and the seed is retried at the next start.
    ApplySeed(*this, *seed);
    auto tx = db_.Write();
    tx.Run(
        "INSERT INTO meta(key, value) VALUES('seed', ?1) ON CONFLICT(key) DO UPDATE SET value=excluded.value",
        digest);
    tx.Commit();
}

void AddTestControlRoutes(Service& s) {
    s.Post("/_test/reset", [&s](Call&) {
        s.ResetAll();
        return Ret(0);
    });
    s.Post("/_test/user", [&s](Call& c) {
        Json::Value body = BodyOf(c);
        if (!body.isObject()) return Ret(40000);
        std::int64_t id = 0;
        std::string error;
        // rc is 40000 or 40900, and the reply carries UserFromJson's error text as msg instead of
        // the standard message.
        if (int rc = UserFromJson(s, body, &id, &error)) return RetMsg(rc, error);
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"]["userId"] = Service::UserIdText(id);
        return JsonReply(v);
    });
    s.Get("/_test/outbox", [&s](Call& c) {
        Json::Value list(Json::arrayValue);
        auto db = s.db().Read();
        // The address is matched lower-cased, with the newest message first.
        auto st = db.Query(
            "SELECT created, channel, address, purpose, user_id, text, code FROM outbox "
            "WHERE address=?1 ORDER BY id DESC",
            ToLower(c.Q("address")));
        while (st.Step()) {
            Json::Value m(Json::objectValue);
            // Cast to Int64 so the 64-bit column value is kept whole in the JSON.
            m["created"] = static_cast<Json::Int64>(st.Int(0));
            m["channel"] = st.Text(1);
            m["address"] = st.Text(2);
            m["purpose"] = st.Text(3);
            m["userId"] = Service::UserIdText(st.Int(4));
            m["text"] = st.Text(5);
            m["code"] = st.Text(6);
            list.append(m);
        }
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"] = list;
        return JsonReply(v);
    });
    s.Get("/_test/surveys", [&s](Call&) {
        Json::Value list(Json::arrayValue);
        auto db = s.db().Read();
        auto st = db.Query("SELECT contact, content, info_type, user_id, version FROM surveys ORDER BY id");
        while (st.Step()) {
            Json::Value m(Json::objectValue);
            m["contact"] = st.Text(0);
            m["content"] = st.Text(1);
            m["infoType"] = static_cast<Json::Int64>(st.Int(2));
            m["userId"] = static_cast<Json::Int64>(st.Int(3));
            m["version"] = st.Text(4);
            list.append(m);
        }
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"] = list;
        return JsonReply(v);
    });
    s.Post("/_test/fault", [&s](Call& c) {
        Json::Value b = BodyOf(c);
        std::string method = Str(b, "method"), path = Str(b, "path"), action = Str(b, "action");
        // Defaults: one occurrence, ret 0, no delay.
        int times = b.isObject() && b["times"].isInt() ? b["times"].asInt() : 1;
        int ret = b.isObject() && b["ret"].isInt() ? b["ret"].asInt() : 0;
        std::int64_t delay = b.isObject() && b["delayMs"].isIntegral() ? b["delayMs"].asInt64() : 0;
        bool actionOk = action.empty() || action == "empty" || action == "status500" || action == "close" ||
                        action == "delay" || action == "text";
        // An empty action replies with ret, so it needs an explicit integer ret. Any other action
        // word, or a times value below 1, is refused.
        if (method.empty() || path.empty() || !actionOk || times < 1 || (action.empty() && !b["ret"].isInt()))
            return Ret(40000);
        auto tx = s.db().Write();
        tx.Run(
            "INSERT INTO faults(method, path, ret, action, delay_ms, times) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
            method, path, ret, action, std::clamp<std::int64_t>(delay, 0, 600000), times);
        tx.Commit();
        s.NoteFaultAdded();
        return Ret(0);
    });
    // How many times the faults of a path (any method) are still to happen: 0 once every request
    // they wait for has arrived.
    s.Post("/_test/faults-left", [&s](Call& c) {
        auto db = s.db().Read();
        // Sums over every method for the path, and COALESCE turns no matching rows into 0.
        auto st = db.Query("SELECT COALESCE(SUM(times), 0) FROM faults WHERE path=?1 AND times>0",
                           Str(BodyOf(c), "path"));
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"]["left"] = static_cast<Json::Int64>(st.Step() ? st.Int(0) : 0);
        return JsonReply(v);
    });
    s.Post("/_test/notice", [&s](Call& c) {
        Json::Value b = BodyOf(c);
        std::string kind = Str(b, "kind");
        int type = b.isObject() && b["type"].isInt() ? b["type"].asInt() : (kind == "activity" ? 2 : 1);
        return Ret(AddNotice(s, kind, UserIdOf(s, b), Str(b, "msg"), Str(b, "url"), type) ? 0 : 40000);
    });
    s.Post("/_test/content-list", [&s](Call& c) {
        Json::Value b = BodyOf(c);
        return Ret(SetContentList(s, Str(b, "docMd5"), Str(b, "list")) ? 0 : 40000);
    });
    // What the lanes of a listener hold now (`tls=1` for the TLS one), so that a test can wait for a load
    // to be in place before it times a request: by lane, requests on a worker and requests waiting.
    s.Get("/_test/front", [&s](Call& c) {
        // With tls=1 the TLS listener is read; LoadOf gives an empty FrontLoad when that listener
        // does not exist.
        FrontLoad load = s.LoadOf(c.Q("tls") == "1");
        // Names are taken by lane index i, so their order has to follow the order of the held and
        // waiting arrays.
        static constexpr const char* kNames[kLanes] = {"short",    "upload", "publicUpload",
                                                       "download", "cut",    "cutWait"};
        Json::Value data(Json::objectValue);
        for (std::size_t i = 0; i < static_cast<std::size_t>(kLanes); ++i) {
            data[kNames[i]]["held"] = load.held[i];
            data[kNames[i]]["waiting"] = load.waiting[i];
        }
        data["connections"] = load.connections;
        data["cutsStarted"] = static_cast<Json::Int64>(s.cuts().Started());
        Json::Value v(Json::objectValue);
        v["ret"] = 0;
        v["data"] = data;
        return JsonReply(v);
    });
    s.Post("/_test/expire-tokens", [&s](Call& c) {
        std::int64_t user = UserIdOf(s, BodyOf(c));
        auto tx = s.db().Write();
        // UserOfToken accepts only tokens with expires after now, so every token of the user stops
        // working at once. An unknown user resolves to id 0.
        tx.Run("UPDATE tokens SET expires=0 WHERE user_id=?1", user);
        tx.Commit();
        return Ret(0);
    });
}

}  // namespace vemra::webservice
