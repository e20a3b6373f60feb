// Static pages the program opens, account pictures, QR images and the share page of a link.
#include <fstream>
#include <sstream>

#include "png_image.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

// ServePage looks an entry up by key. Wrap escapes the title, but the body goes into the page as
// raw HTML.
struct Page {
    const char* key;
    const char* title;
    const char* body;  // HTML, no script, no outside resources
};

const Page kPages[] = {
    {"instructions", "使用说明",
     "<h2>如何保护文档</h2><ol><li>把要保护的文档拖进主窗口，或点“添加文档”选择。</li>"
     "<li>选择保护方式：自定义密码、随机密码、无密码、指定人员、专用特征码或付费阅读。</li>"
     "<li>按需设置水印、页眉页脚、有效期、阅后即焚和阅读回执。</li>"
     "<li>点“开始保护”。本地文档保存在输出文件夹；链接文档会得到分享链接和二维码。</li></ol>"
     "<h2>常见问题</h2><dl><dt>支持哪些文档？</dt><dd>PDF、Word、Excel、PowerPoint、图片和文本文档。"
     "非 PDF 文档会先转换成 "
     "PDF。</dd><dt>忘记了文档密码怎么办？</dt><dd>在个人中心的文档列表中可以查看和复制每个文档的密钥。</dd>"
     "<dt>如何取消分享？</dt><dd>在个人中心的文档列表中点“取消分享”，链接随即失效。</dd>"
     "<dt>保险箱密码忘记了？</dt><dd>请在账号设置中重置保险箱密码。</dd></dl>"},
    {"changePassword", "重置保险箱密码",
     "<p>保险箱密码不能在本页修改。</p><p>请在账号设置中重置保险箱密码；重置后，使用新密码打开保险箱。</p>"},
    {"wendang", "我的文档", "<p>您发布的文档都在程序的个人中心“普通文档”页中列出。</p>"},
    {"menu-income", "收入明细", "<p>暂无收入记录。</p>"},
    {"menu-account", "账户", "<p>账户余额请在程序的个人中心“账户信息”页查看。</p>"},
    {"withdrawal", "提现明细", "<p>暂无提现记录。</p>"},
    {"cooperateRules", "付费文档合作规则",
     "<p>作者发布付费文档，即表示同意：文档内容为作者本人所有或已获授权；定价由作者设定；收入计入作者账户。</"
     "p>"},
    {"userRules", "用户协议",
     "<p>使用本软件即表示您同意遵守本协议。请勿使用本软件保护或传播违法违规内容。</p>"},
    {"privacyRules", "隐私政策",
     "<p>我们只收集提供服务所必需的信息：账号、您主动上传的文档及其设置。我们不出售您的信息。</p>"},
    {"platformProtocol", "平台服务协议", "<p>平台为作者提供文档保护、发布和分享服务。</p>"},
    {"vemraprivacy", "隐私声明", "<p>安装和使用本软件时，我们只收集提供服务所必需的信息。</p>"},
    {"uninstall", "卸载完成", "<p>软件已卸载。感谢您的使用！</p>"},
    {"weibo", "微博", "<p>这是分享到微博的占位页面。</p>"},
    {"readerPay", "付费阅读",
     "<p>本文档需要付费后阅读。</p><ol><li>打开作者分享给您的链接（分享页）。</li>"
     "<li>在分享页用您的账号登录。</li><li>点“支付”，用账户中的朗豆支付文档的价格。</li>"
     "<li>支付后即可在分享页下载全文；支付前可下载作者开放的试读页。</li></ol>"},
};

// The title is escaped for both the <title> and the <h1>. The body is inserted unescaped, so
// callers must escape any text they build into it.
std::string Wrap(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html><html lang=\"zh-CN\"><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) +
           "</title><style>body{font-family:sans-serif;max-width:44em;margin:2em auto;padding:0 "
           "1em;line-height:1.6}"
           "</style></head><body><h1>" +
           HtmlEscape(title) + "</h1>" + body + "</body></html>";
}

// An override file is sent verbatim with status 200, without Wrap. Otherwise the built-in entry is
// wrapped, and an unknown key gets a wrapped 404 page.
Reply ServePage(Service& s, const std::string& key) {
    // An override in pages/<key>.html wins; the key is ours, never request text.
    std::ifstream in(s.Dir("pages") / (key + ".html"), std::ios::binary);
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        return HtmlReply(200, text.str());
    }
    for (const Page& p : kPages)
        if (key == p.key) return HtmlReply(200, Wrap(p.title, p.body));
    return HtmlReply(404, Wrap("未找到", "<p>页面不存在。</p>"));
}

// The income details of the token's account: the payments readers made for its links, newest first. Without a
// live token (or with an override page) it is the static page.
Reply IncomePage(Service& s, Call& c) {
    // Passing ec keeps exists from throwing. An error counts as no override, so the dynamic page
    // is built.
    std::error_code ec;
    auto user = s.UserOfToken(c.Q("token"));
    if (!user || fs::exists(s.Dir("pages") / "menu-income.html", ec)) return ServePage(s, "menu-income");
    std::string rows;
    std::int64_t total = 0;
    {
        // The rows and the income total are read from one snapshot. At most 1000 payments are
        // listed, with ties on created ordered by rowid.
        auto db = s.db().Snapshot();
        auto st = db.Query(
            "SELECT p.created, d.doc_name, p.amount FROM payments p JOIN documents d ON d.id=p.doc_id "
            "WHERE d.user_id=?1 ORDER BY p.created DESC, p.rowid DESC LIMIT 1000",
            *user);
        while (st.Step()) {
            rows += "<tr><td>" + HtmlEscape(LocalDateTime(st.Int(0))) + "</td><td>" + HtmlEscape(st.Text(1)) +
                    "</td><td>" + std::to_string(st.Int(2)) + "</td></tr>";
        }
        // The total comes from users.income_all, not from the listed rows, so it can differ from
        // their sum when more than 1000 payments exist.
        total = db.Int("SELECT income_all FROM users WHERE id=?1", *user).value_or(0);
        db.Commit();
    }
    // A user with no payments still gets the static page.
    if (rows.empty()) return ServePage(s, "menu-income");
    return HtmlReply(
        200, Wrap("收入明细", "<p>累计收入：" + std::to_string(total) +
                                  " 朗豆</p><table><tr><th>时间</th><th>文档</th><th>朗豆</th></tr>" + rows +
                                  "</table>"));
}

// The path rest must be a number followed by ".png", for example "42.png" giving id 42. Both
// ParseInt64 and IsDigits must accept the stem. An unknown user gets 404, while an empty picture
// or a missing file gets the default PNG.
Reply Avatar(Service& s, Call& c) {
    const std::string suffix = ".png";
    if (c.rest.size() <= suffix.size() ||
        c.rest.compare(c.rest.size() - suffix.size(), suffix.size(), suffix) != 0)
        return TextReply(404, "not found");
    auto id = ParseInt64(c.rest.substr(0, c.rest.size() - suffix.size()));
    if (!id || !IsDigits(c.rest.substr(0, c.rest.size() - suffix.size()))) return TextReply(404, "not found");
    std::string picture;
    {
        auto db = s.db().Read();
        auto p = db.Text("SELECT picture FROM users WHERE id=?1", *id);
        if (!p) return TextReply(404, "not found");
        picture = *p;
    }
    if (!picture.empty()) {
        Reply r;
        r.filePath = (s.Dir("avatar") / picture).string();
        r.contentType = "image/png";
        std::error_code ec;
        if (fs::is_regular_file(r.filePath, ec)) return r;
    }
    // Built once, on first use, and shared by all later replies.
    static const std::string kDefault = DefaultAvatarPng();
    Reply r;
    r.body = kDefault;
    r.contentType = "image/png";
    return r;
}

// The path rest must be exactly eight alphanumeric characters plus ".png", for example
// "ab12CD34.png". Deleted documents and links with no QR file give 404. The file is resolved under
// dataDir and is not checked for existence here.
Reply QrImage(Service& s, Call& c) {
    const std::string suffix = ".png";
    // Checking the length first keeps the compare at offset 8 within the string.
    std::string linkId = c.rest.size() == 8 + suffix.size() ? c.rest.substr(0, 8) : std::string();
    if (linkId.empty() || !IsAlnum(linkId) || c.rest.compare(8, suffix.size(), suffix) != 0)
        return TextReply(404, "not found");
    std::string file;
    {
        auto db = s.db().Read();
        file = db.Text("SELECT qr_file FROM documents WHERE link_id=?1 AND state<>'deleted'", linkId)
                   .value_or("");
    }
    if (file.empty()) return TextReply(404, "not found");
    Reply r;
    r.filePath = (fs::path(s.options().dataDir) / file).string();
    r.contentType = "image/png";
    return r;
}

}  // namespace

void AddPageAndFileRoutes(Service& s) {
    auto page = [&s](const std::string& path, const std::string& key) {
        s.Get(path, [&s, key](Call&) { return ServePage(s, key); });
    };
    // These pages answer both with and without a trailing slash.
    for (const char* name : {"instructions", "changePassword", "readerPay"}) {
        page(std::string("/web/") + name + "/", name);
        page(std::string("/web/") + name, name);
    }
    page("/web/wendang", "wendang");
    s.Get("/web/menu/", [&s](Call& c) {
        std::string which = c.Q("MenuNames");
        // MenuNames "income" gives the income page; any other value, or none, gives the account
        // page.
        return which == "income" ? IncomePage(s, c) : ServePage(s, "menu-account");
    });
    s.Get(
        "/maker/wlwd/wendang", [&s](Call&) { return ServePage(s, "withdrawal"); }, true);
    page("/web/cooperateRules.html", "cooperateRules");
    page("/legal/userRules.html", "userRules");
    page("/legal/privacyRules.html", "privacyRules");
    page("/legal/platformProtocol.html", "platformProtocol");
    page("/legal/agreement/vemraprivacy.html", "vemraprivacy");
    page("/maker/wlwd/userRules.html", "userRules");
    page("/member/success/uninstall.html", "uninstall");
    page("/ext/weibo/chat/", "weibo");
    page("/ext/weibo/chat", "weibo");
    s.Get(
        "/files/avatar/", [&s](Call& c) { return Avatar(s, c); }, true);
    s.Get(
        "/files/qrcode/", [&s](Call& c) { return QrImage(s, c); }, true);
    AddShareRoutes(s);
}

}  // namespace vemra::webservice
