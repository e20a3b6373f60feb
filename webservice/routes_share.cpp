// The share page of a link document and its file: a reader gets only what the author allowed.
//
// What `/s/<linkId>/file` gives is decided on every request, in this order:
// clang-format off
//   1. designated readers: only a reader session that proved an address of the author's list
//      (by a mailed code);
//   2. paid documents: the whole file to the author and to accounts that paid for the link, else
//      the trial pages when the author offers some, else nothing;
//   3. a trial range on a free document: the whole file to any signed-in account, the trial pages
//      to the rest;
//   4. otherwise the whole file.
// clang-format on
// The author's own account reads the whole file of every link. A burn-after-reading link burns
// with the first complete download of the whole file (never a range of it; complete once its last
// byte was written to the connection, whatever the reader's side acknowledges after): its row
// becomes 'burnt' and its stored file and cut go.
//
// Readers prove things through the page's forms (plain HTML, no script): an address and its code,
// an account and its password, a payment. Each proof is kept in a reader session: a random id in a
// cookie of the link's path, stored hashed, for 24 hours. Form posts from another site are refused.
#include <httplib.h>

#include <algorithm>
#include <cctype>

#include "crypto.h"
#include "http_front.h"
#include "pdf_cut_apart.h"
#include "service_internal.h"
#include "trial_cuts.h"

namespace vemra::webservice {

namespace {

constexpr std::int64_t kSessionSeconds = 24 * 3600;
constexpr std::int64_t kCodeSeconds = 600;
constexpr std::int64_t kCodeInterval = 60;
constexpr int kWrongCodes = 10;
constexpr std::int64_t kWrongCodeWindow = 15 * 60;
constexpr const char* kCookie = "vemra_reader";

// A link row as the share page needs it.
struct Link {
    std::int64_t id = 0;
    std::int64_t author = 0;
    std::string linkId, name, expiry, state, file, kind, mode, emails, password;
    std::int64_t price = 0;
    bool preview = false;
    std::int64_t firstPage = 0, lastPage = 0;  // 0-based, inclusive
    bool burn = false, receipts = false;

    bool Designated() const { return mode == "DESIGNATED_PERSONNEL"; }
    bool Paid() const { return mode == "PAY_DOC" && price > 0; }
};

// What the reader proved on this link.
struct Reader {
    std::string sessionHash;  // empty: no live session
    std::string address;      // a designated address (lower case)
    std::int64_t user = 0;    // a signed-in account
    std::string userName;
    bool paid = false;
};

enum class Grant { kWhole, kTrial, kRefused };

struct Decision {
    Grant grant = Grant::kRefused;
    std::string why;  // for a refusal: what the reader has to do
};

bool Expired(const std::string& expiry) { return !expiry.empty() && expiry < LocalDateTime(NowSeconds()); }

std::optional<Link> LoadLink(DbScope& db, const std::string& linkId) {
    auto st = db.Query(
        "SELECT id, user_id, doc_name, expired_time, state, file, kind, protect_mode, emails, doc_passwd, "
        "price, "
        "preview, start_page, end_page, burn, receipts FROM documents WHERE link_id=?1",
        linkId);
    if (!st.Step() || st.Text(6) != "link") return std::nullopt;
    Link l;
    l.id = st.Int(0);
    l.author = st.Int(1);
    l.linkId = linkId;
    l.name = st.Text(2);
    l.expiry = st.Text(3);
    l.state = st.Text(4);
    l.file = st.Text(5);
    l.kind = st.Text(6);
    l.mode = st.Text(7);
    l.emails = st.Text(8);
    l.password = st.Text(9);
    l.price = st.Int(10);
    l.preview = st.Int(11) != 0;
    l.firstPage = st.Int(12);
    l.lastPage = st.Int(13);
    l.burn = st.Int(14) != 0;
    l.receipts = st.Int(15) != 0;
    return l;
}

bool Live(const Link& l) { return l.state == "active" && !Expired(l.expiry) && !l.file.empty(); }

std::string Trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

// The author's list of addresses: separated by commas, semicolons (ASCII or full-width) or blanks.
std::vector<std::string> Addresses(const std::string& list) {
    std::string plain = list;
    for (const char* wide : {"，", "；"}) {
        for (std::size_t at; (at = plain.find(wide)) != std::string::npos;) plain.replace(at, 3, ",");
    }
    std::vector<std::string> out;
    std::string current;
    for (char c : plain + ",") {
        if (c == ',' || c == ';' || std::isspace(static_cast<unsigned char>(c))) {
            if (!current.empty()) out.push_back(ToLower(Trim(current)));
            current.clear();
        } else {
            current.push_back(c);
        }
    }
    return out;
}

bool OnList(const Link& l, const std::string& address) {
    if (address.empty()) return false;
    auto list = Addresses(l.emails);
    return std::find(list.begin(), list.end(), address) != list.end();
}

// The values of every cookie named `name` in the request's Cookie headers.
std::vector<std::string> CookieValues(const httplib::Request& req, const std::string& name) {
    std::vector<std::string> values;
    std::size_t n = req.get_header_value_count("Cookie");
    for (std::size_t i = 0; i < n; ++i) {
        std::string header = req.get_header_value("Cookie", i);
        std::size_t pos = 0;
        while (pos <= header.size()) {
            std::size_t end = header.find(';', pos);
            if (end == std::string::npos) end = header.size();
            std::string pair = Trim(std::string_view(header).substr(pos, end - pos));
            std::size_t eq = pair.find('=');
            if (eq != std::string::npos && Trim(pair.substr(0, eq)) == name)
                values.push_back(Trim(pair.substr(eq + 1)));
            pos = end + 1;
        }
    }
    return values;
}

Reader LoadReader(DbScope& db, const Link& l, const httplib::Request& req) {
    Reader r;
    for (const std::string& id : CookieValues(req, kCookie)) {
        if (id.empty() || id.size() > 64) continue;
        std::string hash = Sha256Hex(id);
        // A session belongs to one link: the cookie of another link opens nothing here.
        auto st = db.Query(
            "SELECT address, user_id FROM reader_sessions WHERE id_hash=?1 AND doc_id=?2 AND expires>?3",
            hash, l.id, NowSeconds());
        if (!st.Step()) continue;
        r.sessionHash = hash;
        r.address = st.Text(0);
        r.user = st.Int(1);
        break;
    }
    if (r.user != 0) {
        r.userName = db.Text("SELECT name FROM users WHERE id=?1", r.user).value_or("");
        r.paid = db.Int("SELECT 1 FROM payments WHERE doc_id=?1 AND user_id=?2", l.id, r.user).has_value();
    }
    return r;
}

Decision Decide(const Link& l, const Reader& r) {
    if (r.user != 0 && r.user == l.author) return {Grant::kWhole, ""};
    if (l.Designated() && !OnList(l, r.address))
        return {Grant::kRefused, "本文档仅限作者指定的读者阅读：请先在分享页验证您的邮箱。"};
    if (l.Paid()) {
        if (r.paid) return {Grant::kWhole, ""};
        if (l.preview) return {Grant::kTrial, ""};
        return {Grant::kRefused, r.user == 0 ? "本文档为付费文档：请先在分享页登录并支付。"
                                             : "本文档为付费文档：请先在分享页支付。"};
    }
    if (l.preview) return {r.user != 0 ? Grant::kWhole : Grant::kTrial, ""};
    return {Grant::kWhole, ""};
}

std::string PageRange(const Link& l) {
    return "第 " + std::to_string(l.firstPage + 1) + "~" + std::to_string(l.lastPage + 1) + " 页";
}

std::string Wrap(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title><style>body{font-family:sans-serif;max-width:44em;margin:2em auto;padding:0 "
           "1em;line-height:1.6}"
           "form{margin:.8em 0}.note{padding:.5em 1em;background:#f3f6fb;border-left:4px solid #3e7efc}"
           "</style></head><body><h1>" +
           HtmlEscape(title) + "</h1>" + body + "</body></html>";
}

Reply NotFound() { return HtmlReply(404, Wrap("未找到", "<p>链接不存在。</p>")); }
Reply Gone() { return HtmlReply(410, Wrap("链接已失效", "<p>链接已失效。</p>")); }

Reply Refusal(int status, const std::string& linkId, const std::string& why) {
    return HtmlReply(status, Wrap("无法下载", "<p>" + HtmlEscape(why) + "</p><p><a href=\"/s/" + linkId +
                                                  "\">返回分享页</a></p>"));
}

// The page: what the document is, what this reader may do and why, and the forms that change it. Links and
// forms name paths of the host the reader came by (the reader's cookie belongs to that host).
std::string RenderPage(const Link& l, const Reader& r, const std::string& message,
                       const std::string& address) {
    const std::string id = "/s/" + l.linkId;
    std::string b = "<p>文档：" + HtmlEscape(l.name) + "</p><p>有效期至：" +
                    (l.expiry.empty() ? std::string("长期有效") : HtmlEscape(l.expiry)) + "</p>";
    if (!message.empty()) b += "<p class=\"note\">" + HtmlEscape(message) + "</p>";

    b += "<h2>阅读规则</h2><ul>";
    if (l.Designated())
        b += "<li>本文档仅限作者指定的读者阅读：请输入您的邮箱地址，用收到的验证码验证。</li>";
    if (l.Paid())
        b += "<li>本文档为付费文档，价格 " + std::to_string(l.price) +
             " 朗豆：登录账号并支付后可阅读全文。</li>";
    if (l.preview) {
        b += "<li>可免费试读" + PageRange(l) + "。";
        if (!l.Paid()) b += "登录账号后可阅读全文。";
        b += "</li>";
    }
    if (l.burn) b += "<li>阅后即焚：全文只能完整下载一次，下载后链接即失效。</li>";
    if (l.mode == "CUSTOMIZE" || l.mode == "RANDOM") b += "<li>文档设有打开密码，请向作者索取。</li>";
    if (!l.Designated() && !l.Paid() && !l.preview && !l.burn)
        b += "<li>任何拿到链接的人都可以阅读本文档。</li>";
    b += "</ul>";

    b += "<h2>您的阅读权限</h2>";
    if (r.user != 0) {
        b += "<p>已登录账号：" + HtmlEscape(r.userName) + (r.user == l.author ? "（作者）" : "") + "</p>";
    }
    if (!r.address.empty()) b += "<p>已验证邮箱：" + HtmlEscape(r.address) + "</p>";
    Decision d = Decide(l, r);
    if (d.grant == Grant::kWhole) {
        b += "<p>您可以阅读全文。</p><p><a href=\"" + id + "/file\">下载全文</a></p>";
    } else if (d.grant == Grant::kTrial) {
        b += "<p>您可以试读" + PageRange(l) + "。</p><p><a href=\"" + id + "/file\">下载试读部分</a></p>";
    } else {
        b += "<p>" + HtmlEscape(d.why) + "</p>";
    }

    bool designatedOk = !l.Designated() || OnList(l, r.address) || r.user == l.author;
    if (l.Designated() && !designatedOk) {
        b += "<h2>验证邮箱</h2><form method=\"post\" action=\"" + id +
             "/address\"><label>邮箱地址 <input name=\"email\" type=\"email\" value=\"" +
             HtmlEscape(address) +
             "\" required></label> <button type=\"submit\">获取验证码</button></form>"
             "<form method=\"post\" action=\"" +
             id + "/code\"><label>邮箱地址 <input name=\"email\" type=\"email\" value=\"" +
             HtmlEscape(address) +
             "\" required></label> <label>验证码 <input name=\"code\" inputmode=\"numeric\" maxlength=\"6\" "
             "required></label> <button type=\"submit\">验证</button></form>";
    }
    if (l.Paid() && r.user != 0 && r.user != l.author && !r.paid) {
        b += "<h2>支付</h2><form method=\"post\" action=\"" + id + "/pay\"><button type=\"submit\">支付 " +
             std::to_string(l.price) + " 朗豆</button></form>";
    }
    if (r.user == 0 && (l.Paid() || l.preview || !designatedOk)) {
        b += std::string("<h2>登录</h2>") +
             (l.Designated() && !l.Paid() && !l.preview ? "<p>作者本人可登录后阅读。</p>" : "") +
             "<form method=\"post\" action=\"" + id +
             "/login\"><label>账号 <input name=\"account\" autocomplete=\"username\" required></label> "
             "<label>密码 <input name=\"password\" type=\"password\" autocomplete=\"current-password\" "
             "required></label> <button type=\"submit\">登录</button></form>";
    }
    if (!r.sessionHash.empty()) {
        b +=
            "<form method=\"post\" action=\"" + id + "/logout\"><button type=\"submit\">退出</button></form>";
    }
    return Wrap("分享的文档", b);
}

// The link id and what follows it in a path's rest ("<linkId>" or "<linkId>/<action>").
bool SplitRest(const std::string& rest, std::string* linkId, std::string* action) {
    std::size_t slash = rest.find('/');
    *linkId = rest.substr(0, slash);
    *action = slash == std::string::npos ? std::string() : rest.substr(slash + 1);
    return linkId->size() == 8 && IsAlnum(*linkId) && (slash == std::string::npos || !action->empty());
}

// ---- sessions
// ----------------------------------------------------------------------------------------------

std::string CookieHeader(Service& s, const httplib::Request& req, const std::string& linkId,
                         const std::string& id, std::int64_t maxAge) {
    std::string cookie = std::string(kCookie) + "=" + id + "; Path=/s/" + linkId +
                         "; Max-Age=" + std::to_string(maxAge) + "; HttpOnly; SameSite=Strict";
    if (s.TlsPort() > 0 && req.local_port == s.TlsPort()) cookie += "; Secure";
    return cookie;
}

// Replaces the reader's session by a new one that carries what it had plus the new proof (a fresh id with
// every proof). Returns the Set-Cookie header value.
std::string Prove(Service& s, DbScope& tx, const httplib::Request& req, const Link& l, const Reader& r,
                  const std::string& address, std::int64_t user) {
    std::string id = Base64UrlNoPad(RandomBytes(32));
    std::int64_t now = NowSeconds();
    if (!r.sessionHash.empty()) tx.Run("DELETE FROM reader_sessions WHERE id_hash=?1", r.sessionHash);
    tx.Run(
        "INSERT INTO reader_sessions(id_hash, doc_id, address, user_id, created, expires) "
        "VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
        Sha256Hex(id), l.id, address.empty() ? r.address : address, user != 0 ? user : r.user, now,
        now + kSessionSeconds);
    return CookieHeader(s, req, l.linkId, id, kSessionSeconds);
}

// ---- the page and the file
// ---------------------------------------------------------------------------------

Reply Page(Service& s, const Link& l, const httplib::Request& req) {
    Reader r;
    std::string receiptAddress;
    {
        auto db = s.db().Snapshot();
        r = LoadReader(db, l, req);
        if (l.receipts)
            receiptAddress =
                db.Text("SELECT address FROM receipt_email WHERE user_id=?1", l.author).value_or("");
        db.Commit();
    }
    if (receiptAddress.empty()) {
        // A view that sends nothing changes nothing durable by itself: it is counted with the next batch.
        s.NoteView(l.id);
    } else {
        // The view and its receipt message are counted together.
        auto tx = s.db().Write();
        tx.Run("UPDATE documents SET views=MIN(views+1, 2147483647) WHERE id=?1", l.id);
        Service::AddOutbox(tx, "email", receiptAddress, "receipt-view", l.author,
                           "您的文档《" + l.name + "》被查看", "");
        tx.Commit();
    }
    return HtmlReply(200, RenderPage(l, r, "", ""));
}

Reply FileReply(const fs::path& path, const std::string& fileName) {
    Reply r;
    r.filePath = path.string();
    r.contentType = "application/pdf";
    // The stored name is the author's text: only a plain ASCII name goes into the header.
    r.headers.emplace_back("Content-Disposition", "attachment; filename=\"" + fileName + "\"");
    r.headers.emplace_back("Cache-Control", "private, no-store");
    return r;
}

// Cuts of a stored file made by earlier versions of the cutter.
void RemoveOlderCuts(Service& s, const std::string& relative) {
    std::error_code ec;
    for (int version = 1; version < kCutterVersion; ++version)
        fs::remove(s.DataPath(TrialCutOf(relative, version)), ec);
}

// The trial cut of the link's file, made on first use. A cut is looked for under the name of this version of
// the cutter: one an earlier version kept (which may hold what this one leaves out) is made again. The reader
// who starts a cut waits for it on the cut lane, not on the download lane; readers who join it wait in the
// cut's waiting room, within their client's share of it: however long a hostile document's cut runs, and
// however many ask for it, the other downloads and the other documents' cuts go on.
Reply TrialFile(Service& s, const Link& l) {
    fs::path cut = s.DataPath(TrialCutOf(l.file));
    std::error_code ec;
    // An empty cut is none (one an older server kept from a full disk): it is made again.
    if (!fs::is_regular_file(cut, ec) || fs::file_size(cut, ec) == 0 || ec) {
        std::optional<CutResult> result =
            s.cuts().Refused(l.file, l.password, static_cast<int>(l.firstPage), static_cast<int>(l.lastPage));
        if (!result) {
            // A slot of the cut lane is held by a cut: the reader who starts one moves there, within its
            // client's share; a reader who joins a cut on its way moves to the cut's waiting room, within its
            // client's share of it. Past either share the reader is told to come back.
            result = s.cuts().CutBlocking(
                l.file, l.password, static_cast<int>(l.firstPage), static_cast<int>(l.lastPage),
                [] { return HttpFront::MoveCurrentToLane(Lane::kCut); },
                [] { return HttpFront::MoveCurrentToLane(Lane::kCutWait); });
            if (!result) {
                Reply busy = Refusal(503, l.linkId, "试读部分正在生成，请稍后再试。");
                busy.headers.emplace_back("Retry-After", "10");
                return busy;
            }
        }
        switch (*result) {
            case CutResult::kOk:
                RemoveOlderCuts(s, l.file);
                break;
            case CutResult::kOutOfRange:
                return Refusal(409, l.linkId, "试读页超出了文档的页数，无法提供试读。");
            case CutResult::kUnreadable:
                return Refusal(500, l.linkId, "该文档无法生成试读部分，无法提供试读。");
            case CutResult::kWriteFailed:
                return Refusal(500, l.linkId, "试读部分暂时无法生成，请稍后再试。");
        }
    }
    return FileReply(cut, "trial.pdf");
}

Reply File(Service& s, const Link& l, const httplib::Request& req) {
    Reader r;
    {
        auto db = s.db().Snapshot();
        r = LoadReader(db, l, req);
        db.Commit();
    }
    Decision d = Decide(l, r);
    if (d.grant == Grant::kRefused) return Refusal(403, l.linkId, d.why);
    if (d.grant == Grant::kTrial) return TrialFile(s, l);
    if (!l.burn) return FileReply(s.DataPath(l.file), "document.pdf");
    // One reading at a time: the link is held while the whole file goes out, and burns once all of it was
    // written to the connection. The reply keeps the minimum send rate like any other, so a reader that
    // reads slowly or not at all holds the link no longer than that rate allows. The reading's claim is
    // stored (synced) before its first byte goes: a crash or a kill at any point of the reading leaves it,
    // and the next start counts the link as read.
    try {
        auto tx = s.db().Write();
        auto again = LoadLink(tx, l.linkId);
        if (!again || !Live(*again)) return Gone();
        if (tx.Int("SELECT 1 FROM burn_claims WHERE doc_id=?1", l.id))
            return Refusal(409, l.linkId, "全文正在被下载，请稍后再试。");
        tx.Run("INSERT INTO burn_claims(doc_id, claimed) VALUES(?1, ?2)", l.id, NowSeconds());
        tx.Commit();
    } catch (const DbError& e) {
        // Without a stored claim the reading could not be counted: nothing goes out.
        std::fprintf(stderr, "vemra-webservice: a burn-after-reading download could not be claimed: %s\n",
                     e.what());
        return Refusal(503, l.linkId, "服务器暂时无法记录本次阅读，全文未发送，请稍后再试。");
    }
    // Whole or not at all: a range would hand the file out in pieces, none of which counts as the reading.
    Reply reply = FileReply(s.DataPath(l.file), "document.pdf");
    reply.wholeOnly = true;
    std::int64_t rowId = l.id;
    reply.onSent = [&s, rowId](bool complete) { s.EndReading(rowId, complete); };
    return reply;
}

// A link whose one reading went out whole while its end could not be stored yet is gone all the same.
bool ReadAlready(Service& s, const Link& l) {
    std::optional<bool> unstored = s.UnstoredReading(l.id);
    return unstored && *unstored;
}

Reply Get(Service& s, Call& c) {
    std::string linkId, action;
    if (!SplitRest(c.rest, &linkId, &action) || (!action.empty() && action != "file")) return NotFound();
    std::optional<Link> link;
    {
        auto db = s.db().Read();
        link = LoadLink(db, linkId);
    }
    if (!link) return NotFound();
    if (!Live(*link) || ReadAlready(s, *link)) return Gone();
    return action.empty() ? Page(s, *link, *c.req) : File(s, *link, *c.req);
}

// ---- forms
// -------------------------------------------------------------------------------------------------

// The origin ("scheme://host[:port]") of a URL, or "" when it has none.
std::string OriginOf(const std::string& url) {
    std::size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    std::size_t end = url.find_first_of("/?#", scheme + 3);
    return ToLower(url.substr(0, end));
}

// A form post must come from one of the stand-in's own pages when the browser says where it comes from.
bool FromOwnPage(Service& s, const httplib::Request& req) {
    std::vector<std::string> own = {OriginOf(s.PublicBase()), "http://127.0.0.1:" + std::to_string(s.Port()),
                                    "http://localhost:" + std::to_string(s.Port())};
    if (s.TlsPort() > 0) {
        own.push_back("https://127.0.0.1:" + std::to_string(s.TlsPort()));
        own.push_back("https://localhost:" + std::to_string(s.TlsPort()));
    }
    auto ours = [&](const std::string& origin) {
        return std::find(own.begin(), own.end(), origin) != own.end();
    };
    if (req.has_header("Origin") && !ours(ToLower(Trim(req.get_header_value("Origin"))))) return false;
    if (req.has_header("Referer") && !ours(OriginOf(Trim(req.get_header_value("Referer"))))) return false;
    return true;
}

Reply PageWith(const Link& l, const Reader& r, const std::string& message, const std::string& address = "",
               const std::string& cookie = "") {
    Reply reply = HtmlReply(200, RenderPage(l, r, message, address));
    if (!cookie.empty()) reply.headers.emplace_back("Set-Cookie", cookie);
    reply.headers.emplace_back("Cache-Control", "no-store");
    return reply;
}

Reply RequestCode(Service& s, const Link& l, const Reader& r, const QueryMap& form) {
    auto it = form.find("email");
    std::string address = ToLower(Trim(it == form.end() ? std::string() : it->second));
    if (!IsEmailAddress(address)) return PageWith(l, r, "邮箱格式不正确。", "");
    if (OnList(l, address)) {
        std::int64_t now = NowSeconds();
        auto tx = s.db().Write();
        // Once a minute per address on this link: a code asked on one link holds back none on another.
        auto last =
            tx.Int("SELECT MAX(created) FROM codes WHERE purpose='reader' AND user_id=?1 AND address=?2",
                   l.id, address);
        if (!last || *last <= now - kCodeInterval) {
            std::string code = RandomDigits(6);
            // For a reader's code the user column names the link's row: the code opens that link only.
            tx.Run(
                "INSERT INTO codes(purpose, user_id, channel, address, code_hash, created, expires) "
                "VALUES('reader', ?1, 'email', ?2, ?3, ?4, ?5)",
                l.id, address, Sha256Hex(code), now, now + kCodeSeconds);
            Service::AddOutbox(tx, "email", address, "reader", l.author,
                               "您的验证码是 " + code + "，10分钟内有效。", code);
            tx.Commit();
        }
    }
    // The same answer whether the address is on the list or not, and whether a code went out now or
    // a minute ago.
    return PageWith(
        l, r, "如果该邮箱是作者指定的读者，验证码已发送到该邮箱，10分钟内有效。同一邮箱每分钟最多发送一次。",
        address);
}

Reply CheckCode(Service& s, const httplib::Request& req, const Link& l, const Reader& r,
                const QueryMap& form) {
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return Trim(it == form.end() ? std::string() : it->second);
    };
    std::string address = ToLower(field("email")), code = field("code");
    if (!IsEmailAddress(address)) return PageWith(l, r, "邮箱格式不正确。", "");
    std::int64_t now = NowSeconds();
    auto tx = s.db().Write();
    {
        // The try is counted before the code is checked, as the safe-box password is: 10 wrong codes for an
        // address on a link within 15 minutes refuse every try for the rest of the 15 minutes.
        auto st = tx.Query(
            "SELECT wrong_count, since, locked_until FROM reader_attempts WHERE doc_id=?1 AND address=?2",
            l.id, address);
        std::int64_t count = 0, since = now, lockedUntil = 0;
        if (st.Step()) {
            count = st.Int(0);
            since = st.Int(1);
            lockedUntil = st.Int(2);
        }
        if (lockedUntil > now) return PageWith(l, r, "验证码错误次数过多，请15分钟后再试。", address);
        if (lockedUntil != 0 || now - since > kWrongCodeWindow) {
            count = 0;
            since = now;
        }
        ++count;
        tx.Run(
            "INSERT INTO reader_attempts(doc_id, address, wrong_count, since, locked_until) "
            "VALUES(?1, ?2, ?3, ?4, ?5) ON CONFLICT(doc_id, address) DO UPDATE SET "
            "wrong_count=excluded.wrong_count, since=excluded.since, locked_until=excluded.locked_until",
            l.id, address, count, since, count >= kWrongCodes ? now + kWrongCodeWindow : std::int64_t{0});
    }
    // An address that is not on the list never has a code, so it fails here like a wrong code.
    if (!OnList(l, address) || !ConsumeCode(s, tx, "reader", l.id, address, code)) {
        tx.Commit();  // the wrong try counts
        return PageWith(l, r, "验证码错误或已失效，请重新获取。", address);
    }
    tx.Run("DELETE FROM reader_attempts WHERE doc_id=?1 AND address=?2", l.id, address);
    std::string cookie = Prove(s, tx, req, l, r, address, 0);
    tx.Commit();
    Reader after = r;
    after.address = address;
    after.sessionHash = "new";
    return PageWith(l, after, "邮箱验证成功。", address, cookie);
}

Reply SignIn(Service& s, const httplib::Request& req, const Link& l, const Reader& r, const QueryMap& form) {
    auto field = [&](const char* name) {
        auto it = form.find(name);
        return it == form.end() ? std::string() : it->second;
    };
    std::int64_t user = 0;
    int rc = CheckAccountPassword(s, Trim(field("account")), field("password"), &user);
    if (rc == 1002) return PageWith(l, r, "登录失败次数过多，请10分钟后再试。");
    if (rc != 0) return PageWith(l, r, "账号或密码错误。");
    std::string cookie;
    Reader after = r;
    {
        auto tx = s.db().Write();
        cookie = Prove(s, tx, req, l, r, "", user);
        after.user = user;
        after.sessionHash = "new";
        after.userName = tx.Text("SELECT name FROM users WHERE id=?1", user).value_or("");
        after.paid = tx.Int("SELECT 1 FROM payments WHERE doc_id=?1 AND user_id=?2", l.id, user).has_value();
        tx.Commit();
    }
    return PageWith(l, after, "登录成功。", "", cookie);
}

Reply Pay(Service& s, const Link& l, const Reader& r) {
    if (!l.Paid()) return PageWith(l, r, "本文档无需支付。");
    if (r.user == 0) return PageWith(l, r, "请先登录。");
    if (r.user == l.author) return PageWith(l, r, "这是您自己的文档，无需支付。");
    Reader after = r;
    {
        auto tx = s.db().Write();
        if (tx.Int("SELECT 1 FROM payments WHERE doc_id=?1 AND user_id=?2", l.id, r.user)) {
            after.paid = true;
            return PageWith(l, after, "您已支付过本文档，无需重复支付。");
        }
        std::int64_t balance = tx.Int("SELECT balance_useful FROM users WHERE id=?1", r.user).value_or(0);
        if (balance < l.price) return PageWith(l, r, "余额不足。");
        // The reader's usable balance pays; the author's income and pending balance receive, all
        // in one commit.
        tx.Run("UPDATE users SET balance_useful=balance_useful-?2 WHERE id=?1", r.user, l.price);
        tx.Run(
            "UPDATE users SET income_all=MIN(income_all+?2, 2147483647), balance=MIN(balance+?2, 2147483647) "
            "WHERE id=?1",
            l.author, l.price);
        tx.Run("INSERT INTO payments(doc_id, user_id, amount, created) VALUES(?1, ?2, ?3, ?4)", l.id, r.user,
               l.price, NowSeconds());
        tx.Commit();
    }
    after.paid = true;
    return PageWith(l, after, "支付成功，您可以阅读全文。");
}

Reply Post(Service& s, Call& c) {
    std::string linkId, action;
    if (!SplitRest(c.rest, &linkId, &action) || action.empty()) return NotFound();
    if (!FromOwnPage(s, *c.req))
        return HtmlReply(403, Wrap("请求被拒绝", "<p>只接受来自分享页本身的表单。</p>"));
    std::optional<Link> link;
    Reader reader;
    {
        auto db = s.db().Snapshot();
        link = LoadLink(db, linkId);
        if (link && Live(*link)) reader = LoadReader(db, *link, *c.req);
        db.Commit();
    }
    if (!link) return NotFound();
    if (!Live(*link) || ReadAlready(s, *link)) return Gone();
    QueryMap form = DecodeQuery(c.body);
    for (const auto& [name, value] : form)
        if (!IsValidUtf8(name) || !IsValidUtf8(value) || value.size() > 1024)
            return HtmlReply(400, Wrap("请求无效", "<p>表单内容无效。</p>"));
    const Link& l = *link;
    if (action == "address" && l.Designated()) return RequestCode(s, l, reader, form);
    if (action == "code" && l.Designated()) return CheckCode(s, *c.req, l, reader, form);
    if (action == "login") return SignIn(s, *c.req, l, reader, form);
    if (action == "pay") return Pay(s, l, reader);
    if (action == "logout") {
        if (!reader.sessionHash.empty()) {
            auto tx = s.db().Write();
            tx.Run("DELETE FROM reader_sessions WHERE id_hash=?1", reader.sessionHash);
            tx.Commit();
        }
        return PageWith(l, Reader{}, "已退出。", "", CookieHeader(s, *c.req, l.linkId, "", 0));
    }
    return NotFound();
}

}  // namespace

std::string TrialCutOf(const std::string& relative, int version) {
    if (version <= 1) return relative + ".trial.pdf";
    return relative + ".v" + std::to_string(version) + ".trial.pdf";
}

void RemoveDocumentFile(Service& s, const std::string& relative) {
    if (relative.empty()) return;
    std::error_code ec;
    fs::remove(s.DataPath(relative), ec);
    s.cuts().Forget(relative);
    RemoveOlderCuts(s, relative);
    fs::remove(s.DataPath(TrialCutOf(relative)), ec);
}

void AddShareRoutes(Service& s) {
    s.Get(
        "/s/", [&s](Call& c) { return Get(s, c); }, true);
    s.Add(Route{"POST", "/s/", true, BodyKind::kSmall, 0, 0, "", [&s](Call& c) { return Post(s, c); },
                nullptr});
}

}  // namespace vemra::webservice
