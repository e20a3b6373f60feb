// Documents: the protection path (check, uploads, registrations, QR image) and the document list
// with its link operations.
#include <cctype>
#include <cstdio>
#include <fstream>

#include "crypto.h"
#include "http_front.h"
#include "pdf_cut_apart.h"
#include "pdf_pages.h"
#include "pdf_probe.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

// Largest upload file Upload accepts; the request cap allows 64 KiB more for the multipart headers
// and boundaries around the file.
constexpr std::int64_t kUploadLimit = 200LL * 1024 * 1024;
constexpr std::int64_t kUploadRequestCap = kUploadLimit + 64 * 1024;
// Largest decoded QR image InsertQrCode stores, 512 KiB.
constexpr std::size_t kQrLimit = 512 * 1024;

// The protect modes GenerateDoc accepts; an empty protectMode passes as well, and PAY_DOC and
// DESIGNATED_PERSONNEL carry extra rules there.
const char* const kProtectModes[] = {
    "CUSTOMIZE", "RANDOM", "NOT_PASSWD", "DESIGNATED_PERSONNEL", "SPECIAL_CODE_DEDICATED", "PAY_DOC"};

// A document id is 1 to 64 characters, each a hex digit or '-', so the 36-character ids NewGuid
// makes pass as well as client ids.
bool IsDocId(const std::string& id) {
    if (id.empty() || id.size() > 64) return false;
    for (char c : id)
        if (!(std::isxdigit(static_cast<unsigned char>(c)) || c == '-')) return false;
    return true;
}

// Link ids are exactly 8 letters or digits, the form NewLinkId draws.
bool IsLinkId(const std::string& id) { return id.size() == 8 && IsAlnum(id); }

// 16 random bytes written as 32 hex digits in 8-4-4-4-12 groups; the 36 characters and the
// terminator fit the 40-byte buffer.
std::string NewGuid() {
    std::string b = RandomBytes(16);
    auto u = [&](int i) {
        return static_cast<unsigned>(static_cast<unsigned char>(b[static_cast<std::size_t>(i)]));
    };
    char buf[40];
    std::snprintf(buf, sizeof buf, "%02X%02X%02X%02X-%02X%02X-%02x%02x-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  u(0), u(1), u(2), u(3), u(4), u(5), u(6), u(7), u(8), u(9), u(10), u(11), u(12), u(13),
                  u(14), u(15));
    return buf;
}

// A fresh link id, unused in the caller's write scope.
std::string NewLinkId(DbScope& tx) {
    // Draws until an id is free; the check runs in the caller's write scope, the same one that
    // inserts the row, so the check and the insert see the same rows.
    for (;;) {
        std::string id = RandomAlnum(8);
        if (!tx.Int("SELECT 1 FROM documents WHERE link_id=?1", id)) return id;
    }
}

// The upload id of a stored path "upload/<32 hex>.pdf", or "" when it is not one.
std::string UploadIdOf(const std::string& storedPath) {
    const std::string prefix = "upload/", suffix = ".pdf";
    // Only exactly 7 + 32 + 4 = 43 characters with this prefix and suffix pass, e.g. "upload/"
    // plus 32 lowercase hex plus ".pdf"; anything else, or upper-case hex, yields "" and matches
    // no upload row.
    if (storedPath.size() != prefix.size() + 32 + suffix.size() || storedPath.rfind(prefix, 0) != 0 ||
        storedPath.compare(storedPath.size() - suffix.size(), suffix.size(), suffix) != 0)
        return {};
    std::string id = storedPath.substr(prefix.size(), 32);
    return IsHex(id, 32) && ToLower(id) == id ? id : std::string();
}

// The stored file of an unconsumed upload of the user.
std::optional<std::string> UnconsumedUpload(DbScope& tx, std::int64_t user, const std::string& storedPath) {
    // Only the id taken from the client's path is used for the lookup; the file returned is the
    // one the row stores, and only for this user while the row is unconsumed.
    std::string id = UploadIdOf(storedPath);
    if (id.empty()) return std::nullopt;
    return tx.Text("SELECT file FROM uploads WHERE id=?1 AND user_id=?2 AND consumed=0", id, user);
}

struct StoredFacts {
    std::int64_t size = 0;
    std::int64_t pages = 0;
};

// Size and page count of a stored upload (its path relative to the data folder); 0 for what
// cannot be read.
StoredFacts FactsOf(Service& s, const std::string& relative, const std::string& readerPassword) {
    // Both fields stay 0 when their read fails, so an unreadable upload is stored with size or
    // pages 0 rather than refused.
    StoredFacts facts;
    const fs::path path = fs::path(s.options().dataDir) / relative;
    std::error_code ec;
    // The error_code form does not throw; a missing file leaves size at 0.
    const auto size = fs::file_size(path, ec);
    if (!ec) facts.size = static_cast<std::int64_t>(size);
    // Read apart, as a cut is: a hostile upload costs that process, never the server's.
    CutLimits limits;
    limits.seconds = s.options().cutTimeoutSeconds;
    limits.memoryBytes = s.options().cutMemoryBytes;
    // The upload's own reader password is passed for counting; a count that gives no value leaves
    // pages at 0.
    if (auto pages =
            CountPdfPagesApart(s.options().cutProgram, path, {readerPassword, std::string()}, limits))
        facts.pages = *pages;
    return facts;
}

void ConsumeUpload(DbScope& tx, const std::string& storedPath) {
    // Marks the row taken, so UnconsumedUpload no longer finds it and its bytes leave the
    // pending-upload quota; a path with no upload id updates nothing.
    tx.Run("UPDATE uploads SET consumed=1 WHERE id=?1", UploadIdOf(storedPath));
}

// Reads a string member; `present` tells whether it was there. A member of another type is an error.
bool StringMember(const Json::Value& body, const char* key, std::string* out, bool required = false) {
    // On a const value a missing key reads as null, so an absent member and an explicit null are
    // treated alike: out is cleared and only a required member fails.
    const Json::Value& v = body[key];
    if (v.isNull()) {
        out->clear();
        return !required;
    }
    if (!v.isString()) return false;
    *out = v.asString();
    return true;
}

bool IntMember(const Json::Value& body, const char* key, std::int64_t min, std::int64_t max,
               std::int64_t* out, bool required = false) {
    const Json::Value& v = body[key];
    if (v.isNull()) {
        *out = 0;
        return !required;
    }
    if (!v.isIntegral()) return false;
    // asInt64 cannot hold a value above INT64_MAX, so such numbers fail here before the range
    // check; e.g. 2^63 is refused, while 4294967295 passes the range [0, 4294967295].
    if (v.isUInt64() && v.asUInt64() > static_cast<std::uint64_t>(INT64_MAX)) return false;
    std::int64_t x = v.asInt64();
    if (x < min || x > max) return false;
    *out = x;
    return true;
}

bool FlagText(const std::string& text, bool* out) {
    // Only the exact lowercase words pass; "1", "True" or "" fail and leave out as it was.
    if (text == "true")
        *out = true;
    else if (text == "false")
        *out = false;
    else
        return false;
    return true;
}

bool ExpiryText(const std::string& text, std::string* out) {
    // An empty text means no expiry and is stored as ""; any other text must normalise, or the
    // caller answers 40000.
    if (text.empty()) {
        out->clear();
        return true;
    }
    auto n = NormaliseDateTime(text);
    if (!n) return false;
    *out = *n;
    return true;
}

Reply PreProtectCheck(Service& s, Call& c) {
    // Any valid token passes; the lists are looked up by the content's hash alone.
    if (!s.UserOfToken(c.Q("token"))) return Ret(401);
    std::string info = c.Q("docInfoMd5"), md5 = c.Q("docMd5");
    if (!IsHex(info, 32) || !IsHex(md5, 32)) return Ret(40000);
    auto db = s.db().Read();
    // Looked up by the lowercase hash, the form documents store it in; an md5 with no list row is
    // allowed with 0, and docInfoMd5 is checked only for its form.
    auto list = db.Text("SELECT list FROM content_lists WHERE doc_md5=?1", ToLower(md5));
    if (list && *list == "signed") return RetMsg(504, "该文档带有签名验证，无法进行保护");
    if (list && *list == "blocked") return RetMsg(50007, "文档内容涉及违法违规内容，请修改后上传");
    return Ret(0);
}

Reply CreateDocument(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    // Every field comes from the query string; docPasswd is stored as sent, with no check.
    std::string docId = c.Q("docId"), info = c.Q("docInfoMd5"), md5 = c.Q("docMd5"), name = c.Q("docName");
    auto size = ParseInt64(c.Q("docSize")), pages = ParseInt64(c.Q("pageSize")),
         price = ParseInt64(c.Q("price"));
    bool randomPwd = false;
    std::string expiry;
    // Size, page count and price must parse and be non-negative; randomPwd must be "true" or
    // "false", and the expiry empty or a date NormaliseDateTime accepts.
    if (!IsDocId(docId) || !IsHex(info, 32) || !IsHex(md5, 32) || name.empty() || name.size() > 255 ||
        !size || *size < 0 || !pages || *pages < 0 || !price || *price < 0 ||
        !FlagText(c.Q("randomPwd"), &randomPwd) || !ExpiryText(c.Q("expiredTime"), &expiry))
        return Ret(40000);
    auto tx = s.db().Write();
    // The duplicate check and the insert share one write, so two equal requests at once give one
    // row and one 40900.
    if (tx.Int("SELECT 1 FROM documents WHERE user_id=?1 AND doc_id=?2", *user, docId)) return Ret(40900);
    tx.Run(
        "INSERT INTO documents(user_id, doc_id, kind, doc_name, doc_info_md5, doc_md5, size, pages, price, "
        "expired_time, doc_passwd, random_pwd, link_id, created) "
        "VALUES(?1, ?2, 'local', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        *user, docId, name, ToLower(info), ToLower(md5), *size, *pages, *price, expiry, c.Q("docPasswd"),
        randomPwd, NewLinkId(tx), NowSeconds());
    tx.Commit();
    return Ret(0);
}

// Reads the first bytes of a file; fewer when it is shorter.
std::string FileHead(const fs::path& path, std::size_t n) {
    // Sized to n first; after a short read gcount tells how much arrived, so a 3-byte file yields
    // 3 bytes and a file that cannot be opened yields "".
    std::string head(n, '\0');
    std::ifstream in(path, std::ios::binary);
    in.read(head.data(), static_cast<std::streamsize>(n));
    head.resize(static_cast<std::size_t>(std::max<std::streamsize>(0, in.gcount())));
    return head;
}

// Bytes of the user's uploads that no document has taken yet (they go after a day).
std::int64_t PendingUploadBytes(DbScope& db, std::int64_t user) {
    // Only unconsumed rows count; COALESCE makes a user with none sum to 0 rather than null.
    return db.Int("SELECT COALESCE(SUM(size), 0) FROM uploads WHERE user_id=?1 AND consumed=0", user)
        .value_or(0);
}

// Runs before the body is read, so a user already at quota is refused without sending the file;
// the new file's own size is only known and checked later in Upload.
std::optional<Reply> UploadToken(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto db = s.db().Read();
    if (PendingUploadBytes(db, *user) >= s.options().uploadQuotaBytes) return Ret(41300);
    return std::nullopt;
}

Reply Upload(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    if (!c.hasFile) return Ret(40000);
    // An empty part and one over the size limit are both answered 41300.
    if (c.fileSize == 0 || c.fileTooBig) return Ret(41300);
    if (c.fileFailed) return Ret(500);  // the disk did not take it all: nothing is kept
    // Only files that start with the PDF header are kept; anything else is never published.
    if (FileHead(c.incoming->path(), 5) != "%PDF-") return Ret(41500);
    // A few megabytes that unpack to gigabytes would reach every reader's viewer.
    if (!PdfInflatesWithin(c.incoming->path())) return Ret(41300);
    // A fileName query parameter, when present, names the upload in place of the part's own file
    // name.
    std::string label = c.Has("fileName") ? c.Q("fileName") : c.fileName;
    if (!IsValidUtf8(label) || label.find('\0') != std::string::npos) return Ret(40000);
    std::string id = RandomHex(16);
    std::string file = "uploads/" + id + ".pdf";
    // The file is in place before its row commits; a row that does not commit takes the file with it.
    if (!c.incoming->Publish(s.DataPath(file))) return Ret(500);
    try {
        auto tx = s.db().Write();
        // One account cannot fill the disk with uploads it never uses.
        if (PendingUploadBytes(tx, *user) + c.fileSize > s.options().uploadQuotaBytes) {
            c.incoming->Discard();
            return Ret(41300);
        }
        // A client that left before the answer never learns the stored path: no registration could
        // take the upload, yet it would hold the account's room for a day.
        if (HttpFront::CurrentClientGone()) {
            c.incoming->Discard();
            Reply gone;
            // drop asks for no answer at all, since no client is left to read one.
            gone.drop = true;
            return gone;
        }
        tx.Run("INSERT INTO uploads(id, user_id, file, name, size, created) VALUES(?1, ?2, ?3, ?4, ?5, ?6)",
               id, *user, file, Utf8Prefix(label, 1024), c.fileSize, NowSeconds());
        tx.Commit();
    } catch (const DbError&) {
        c.incoming->Discard();
        throw;
    }
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    // The client gets "upload/<id>.pdf", not the stored "uploads/..." name; UploadIdOf parses this
    // form, and the row maps it back to the file.
    v["data"] = "upload/" + id + ".pdf";
    return JsonReply(v);
}

Reply GenerateDoc(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto parsed = ParseJson(c.body);
    if (!parsed || !parsed->isObject()) return Ret(40000);
    const Json::Value& b = *parsed;
    std::string addFileName, burn, cover, coverState, createVersion, info, md5, emails, expiredText, fileName,
        filePath, preview, protectMode, receiptType, password;
    std::int64_t endPage = 0, startPage = 0, permission = 0, price = 0, receiptStyle = 0;
    // Every member is optional except filePath, preview and permission; a member of the wrong JSON
    // type fails the whole request.
    bool ok = StringMember(b, "addFileName", &addFileName) && StringMember(b, "burnAfterReading", &burn) &&
              StringMember(b, "coverPage", &cover) && StringMember(b, "coverPageState", &coverState) &&
              StringMember(b, "createVersion", &createVersion) && StringMember(b, "docInfoMD5", &info) &&
              StringMember(b, "docMD5", &md5) && StringMember(b, "emails", &emails) &&
              StringMember(b, "expiredTime", &expiredText) && StringMember(b, "fileName", &fileName) &&
              StringMember(b, "filePath", &filePath, true) && StringMember(b, "preview", &preview, true) &&
              StringMember(b, "protectMode", &protectMode) && StringMember(b, "receiptType", &receiptType) &&
              StringMember(b, "userPassword", &password) && IntMember(b, "endPage", 0, INT32_MAX, &endPage) &&
              IntMember(b, "startPage", 0, INT32_MAX, &startPage) &&
              IntMember(b, "permission", 0, 4294967295LL, &permission, true) &&
              IntMember(b, "price", INT32_MIN, INT32_MAX, &price) &&
              IntMember(b, "receiptStyle", INT32_MIN, INT32_MAX, &receiptStyle);
    bool previewOn = false, receipts = false, coverOn = false;
    std::string expiry;
    // preview must be "true" or "false"; receiptType, coverPageState and burnAfterReading may be
    // empty, else the same two words; the page range is checked only with preview on, e.g. start 5
    // and end 3 fail only when preview is "true".
    ok = ok && FlagText(preview, &previewOn) && (receiptType.empty() || FlagText(receiptType, &receipts)) &&
         (coverState.empty() || FlagText(coverState, &coverOn)) &&
         (burn.empty() || burn == "true" || burn == "false") && ExpiryText(expiredText, &expiry) &&
         (!previewOn || startPage <= endPage);
    if (ok && !protectMode.empty()) {
        bool known = false;
        for (const char* m : kProtectModes) known = known || protectMode == m;
        ok = known;
    }
    // A paid document needs a positive price and a fileName (addFileName alone does not do), and a
    // designated-personnel one needs its e-mail list.
    if (ok && protectMode == "PAY_DOC") ok = price > 0 && !fileName.empty();
    if (ok && protectMode == "DESIGNATED_PERSONNEL") ok = !emails.empty();
    // fileName wins over addFileName; the chosen name must be 1 to 1024 bytes.
    std::string docName = fileName.empty() ? addFileName : fileName;
    if (ok) ok = !docName.empty() && docName.size() <= 1024;
    if (!ok) return Ret(40000);

    // The upload's size and page count, read (in a child, up to the cut's time limit) before the database's
    // writer is taken: no one's writes wait behind the reading of an upload.
    std::optional<std::string> counted;
    {
        // A snapshot read finds the upload without holding the writer while FactsOf spends up to
        // the cut's time limit.
        auto db = s.db().Snapshot();
        counted = UnconsumedUpload(db, *user, filePath);
        db.Commit();
    }
    if (!counted) return Ret(40400);
    const StoredFacts facts = FactsOf(s, *counted, password);

    auto tx = s.db().Write();
    auto file = UnconsumedUpload(tx, *user, filePath);
    // Taken meanwhile by another publication of the same upload.
    if (!file || *file != *counted) return Ret(40400);
    std::string coverFile;
    if (!cover.empty()) {
        // A cover that names the main upload is refused with 40400; a cover must be a second
        // unconsumed upload of the same user.
        auto cf = cover == filePath ? std::nullopt : UnconsumedUpload(tx, *user, cover);
        if (!cf) return Ret(40400);
        coverFile = *cf;
    }
    // Size and page count bind as ?24 and ?25, after created, so the placeholder numbers, not the
    // argument order, match them to their columns.
    std::string linkId = NewLinkId(tx);
    // The wire carries neither size nor page count of a link document: both come from the stored file
    // (above).
    tx.Run(
        "INSERT INTO documents(user_id, doc_id, kind, doc_name, doc_info_md5, doc_md5, size, pages, price, "
        "protect_mode, permission, preview, start_page, end_page, expired_time, burn, receipts, "
        "receipt_style, "
        "emails, doc_passwd, file, cover, cover_state, create_version, link_id, created) "
        "VALUES(?1, ?2, 'link', ?3, ?4, ?5, ?24, ?25, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, "
        "?17, ?18, "
        "?19, ?20, ?21, ?22, ?23)",
        *user, NewGuid(), docName, ToLower(info), ToLower(md5), price, protectMode, permission, previewOn,
        startPage, endPage, expiry, burn == "true", receipts, receiptStyle, emails, password, *file,
        coverFile, coverOn, Utf8Prefix(createVersion, 64), linkId, NowSeconds(), facts.size, facts.pages);
    // Both uploads are consumed in the same write as the insert, so a failed commit leaves them
    // free for another try.
    ConsumeUpload(tx, filePath);
    if (!cover.empty()) ConsumeUpload(tx, cover);
    tx.Commit();
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"] = s.ShareUrl(linkId);
    return JsonReply(v);
}

Reply SpecialCodeGenerate(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto parsed = ParseJson(c.body);
    if (!parsed || !parsed->isObject()) return Ret(40000);
    const Json::Value& b = *parsed;
    std::string addFileName, docId, info, md5, expiredText, filePath, receiptType, expiry;
    std::int64_t page = 0, permission = 0, receiptStyle = 0;
    bool receipts = false;
    // Here docId, filePath and receiptType are required, receiptType must be "true" or "false",
    // and the page count is the client's own value, not read from the file.
    bool ok = StringMember(b, "addFileName", &addFileName) && StringMember(b, "docId", &docId, true) &&
              StringMember(b, "docInfoMD5", &info) && StringMember(b, "docMD5", &md5) &&
              StringMember(b, "expiredTime", &expiredText) && StringMember(b, "filePath", &filePath, true) &&
              StringMember(b, "receiptType", &receiptType, true) &&
              IntMember(b, "page", 0, INT32_MAX, &page) &&
              IntMember(b, "permission", 0, 4294967295LL, &permission, true) &&
              IntMember(b, "receiptStyle", INT32_MIN, INT32_MAX, &receiptStyle) &&
              FlagText(receiptType, &receipts) && ExpiryText(expiredText, &expiry) && IsDocId(docId) &&
              !addFileName.empty() && addFileName.size() <= 1024;
    if (!ok) return Ret(40000);
    auto tx = s.db().Write();
    auto file = UnconsumedUpload(tx, *user, filePath);
    if (!file) return Ret(40400);
    // The upload is checked first, so a missing upload answers 40400 even when the doc id is
    // already taken.
    if (tx.Int("SELECT 1 FROM documents WHERE user_id=?1 AND doc_id=?2", *user, docId)) return Ret(40900);
    std::string linkId = NewLinkId(tx);
    tx.Run(
        "INSERT INTO documents(user_id, doc_id, kind, doc_name, doc_info_md5, doc_md5, pages, permission, "
        "expired_time, receipts, receipt_style, file, link_id, created) "
        "VALUES(?1, ?2, 'special', ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13)",
        *user, docId, addFileName, ToLower(info), ToLower(md5), page, permission, expiry, receipts,
        receiptStyle, *file, linkId, NowSeconds());
    ConsumeUpload(tx, filePath);
    tx.Commit();
    return RetMsg(0, "ok");
}

void RemoveStored(Service& s, const std::string& relative) {
    // An empty path would name the data folder itself, so it is skipped; deleted rows store "" for
    // their files.
    if (relative.empty()) return;
    std::error_code ec;
    fs::remove(fs::path(s.options().dataDir) / relative, ec);
}

// A client that will not register an upload (its publication was given up, timed out or refused) drops it,
// so that it stops counting against the account's upload space at once rather than after a day. The path only
// ever names a row of the caller: the file removed is the one the row stores.
Reply DropUpload(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    const std::string storedPath = c.Q("filePath");
    auto tx = s.db().Write();
    auto file = UnconsumedUpload(tx, *user, storedPath);
    if (!file) return Ret(40400);
    // The row is deleted and committed before the file goes; if the commit throws, the file stays
    // with its row.
    tx.Run("DELETE FROM uploads WHERE id=?1", UploadIdOf(storedPath));
    tx.Commit();
    RemoveStored(s, *file);
    return Ret(0);
}

struct RowRef {
    std::int64_t id = 0;
    std::int64_t user = 0;
    std::string kind, state, file, cover, qr;
};

// Looks up the caller's row of a link id: 0 with `row` filled, else 40400 / 40300.
int FindRow(DbScope& tx, std::int64_t user, const std::string& linkId, RowRef* row) {
    // A malformed id answers 40400 without a query.
    if (!IsLinkId(linkId)) return 40400;
    // Deleted rows are not found here, so deleting twice answers 40400.
    auto st = tx.Query(
        "SELECT id, user_id, kind, state, file, cover, qr_file FROM documents "
        "WHERE link_id=?1 AND state<>'deleted'",
        linkId);
    if (!st.Step()) return 40400;
    *row = RowRef{st.Int(0), st.Int(1), st.Text(2), st.Text(3), st.Text(4), st.Text(5), st.Text(6)};
    // A link of another account answers 40300, not 40400.
    return row->user == user ? 0 : 40300;
}

Reply InsertQrCode(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto parsed = ParseJson(c.body);
    if (!parsed || !parsed->isObject() || !(*parsed)["linkId"].isString() || !(*parsed)["qrCode"].isString())
        return Ret(40000);
    std::string linkId = (*parsed)["linkId"].asString();
    auto png = Base64Decode((*parsed)["qrCode"].asString());
    // The decoded image must be at most 512 KiB and begin with the PNG signature; its content is
    // not decoded further.
    if (!png || png->size() > kQrLimit || png->rfind("\x89PNG", 0) != 0) return Ret(40000);
    auto tx = s.db().Write();
    RowRef row;
    if (int rc = FindRow(tx, *user, linkId, &row)) return Ret(rc);
    // Only an active link document takes a QR image; special and local documents, and cancelled or
    // burnt ones, get 40300.
    if (row.kind != "link" || row.state != "active") return Ret(40300);
    // A new name each time: the row moves to the new image only when it commits, and the old one goes after.
    std::string file = "qrcode/" + linkId + "-" + RandomHex(4) + ".png";
    // The image is written before the row changes; if the update or commit throws, the new file is
    // removed and the row still names the old one.
    if (!WriteFileAtomically(s.DataPath(file), *png)) return Ret(500);
    try {
        tx.Run("UPDATE documents SET qr_file=?2 WHERE id=?1", row.id, file);
        tx.Commit();
    } catch (const DbError&) {
        std::error_code ec;
        fs::remove(s.DataPath(file), ec);
        throw;
    }
    // The old image goes only after the commit; an empty old name is skipped by RemoveStored.
    RemoveStored(s, row.qr);
    return Ret(0);
}

Reply MyCommonDoc(Service& s, Call& c) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    // Both take their default when absent; a value that gives no number fails with 40000, and
    // pageSize is capped at 99999 only after the sign check.
    auto pageSizeNumber = c.Number("pageSize", 99999), startRowNumber = c.Number("startRow", 0);
    if (!pageSizeNumber || !startRowNumber) return Ret(40000);
    std::int64_t pageSize = *pageSizeNumber, startRow = *startRowNumber;
    if (pageSize < 0 || startRow < 0) return Ret(40000);
    pageSize = std::min<std::int64_t>(pageSize, 99999);
    // One snapshot covers the page and the total, so both count the same rows while others write.
    auto db = s.db().Snapshot();
    Json::Value list(Json::arrayValue);
    // The unary plus on state keeps SQLite from using an index on that column here; ordering by
    // created and then id gives a fixed order for paging.
    auto st = db.Query(
        "SELECT doc_id, doc_name, created, expired_time, link_id, kind, qr_file, doc_passwd, views, burn, "
        "receipts, id FROM documents WHERE user_id=?1 AND +state IN ('active', 'burnt') ORDER BY created "
        "DESC, "
        "id DESC "
        "LIMIT ?2 OFFSET ?3",
        *user, pageSize, startRow);
    while (st.Step()) {
        Json::Value e(Json::objectValue);
        std::string linkId = st.Text(4), kind = st.Text(5);
        e["docId"] = st.Text(0);
        e["docName"] = st.Text(1);
        e["shareDate"] = LocalDateTime(st.Int(2));
        e["expireDate"] = st.Text(3);
        e["tinyUrl"] = kind == "link" ? s.ShareUrl(linkId) : "";
        e["linkId"] = linkId;
        e["qrCode"] = st.Text(6).empty() ? "" : s.QrUrl(linkId);
        e["docPasswd"] = st.Text(7);
        // Stored views plus PendingViews for the row's id, capped at INT32_MAX so the sum fits
        // Json::Int.
        e["seePeopleNum"] =
            static_cast<Json::Int>(std::min<std::int64_t>(st.Int(8) + s.PendingViews(st.Int(11)), INT32_MAX));
        e["linkNum"] = 0;
        e["burnAfterReading"] = st.Int(9) != 0;
        e["localSpecialCode"] = kind == "special";
        e["receiptType"] = st.Int(10) != 0;
        list.append(e);
    }
    // The same states as the list, without limit or offset: 30 documents with startRow 20 and
    // pageSize 10 list the last 10 and report total 30.
    auto total =
        db.Int("SELECT COUNT(*) FROM documents WHERE user_id=?1 AND state IN ('active', 'burnt')", *user);
    db.Commit();
    Json::Value v(Json::objectValue);
    v["ret"] = 0;
    v["data"]["total"] = static_cast<Json::Int>(total.value_or(0));
    v["data"]["list"] = list;
    return JsonReply(v);
}

enum class LinkOp { kCancelReceipt, kDeleteSource, kDeleteById, kCancelShare };

// c.rest is the rest of the path after the route prefix, read by FindRow as the link id.
Reply LinkOperation(Service& s, Call& c, LinkOp op) {
    auto user = s.UserOfToken(c.Q("token"));
    if (!user) return Ret(401);
    auto tx = s.db().Write();
    RowRef row;
    if (int rc = FindRow(tx, *user, c.rest, &row)) return Ret(rc);
    std::vector<std::string> unused;  // files to remove once the change is stored
    switch (op) {
        case LinkOp::kCancelReceipt:
            // Any state FindRow finds takes this, cancelled and burnt links included.
            tx.Run("UPDATE documents SET receipts=0 WHERE id=?1", row.id);
            break;
        case LinkOp::kDeleteSource:
            if (row.kind != "special") return Ret(40300);
            // Only a special-code document can lose its source; its row stays, marked deleted,
            // with no file.
            tx.Run("UPDATE documents SET state='deleted', file='' WHERE id=?1", row.id);
            unused = {row.file};
            break;
        case LinkOp::kDeleteById:
            // All three file names are cleared in the row; the files themselves go after the
            // commit.
            tx.Run("UPDATE documents SET state='deleted', file='', cover='', qr_file='' WHERE id=?1", row.id);
            unused = {row.file, row.cover, row.qr};
            break;
        case LinkOp::kCancelShare:
            // Cancelling keeps the row and its files; only an active link can be cancelled, so a
            // second cancel answers 40300.
            if (row.kind != "link" || row.state != "active") return Ret(40300);
            tx.Run("UPDATE documents SET state='cancelled' WHERE id=?1", row.id);
            break;
    }
    // Files are removed only after the commit, so a failed write leaves row and files as they
    // were.
    tx.Commit();
    for (const auto& f : unused) RemoveStored(s, f);
    if (!unused.empty()) RemoveDocumentFile(s, row.file);  // and its trial cut
    return Ret(0);
}

}  // namespace

void AddDocumentRoutes(Service& s) {
    s.Get("/api/preProtectCheck", [&s](Call& c) { return PreProtectCheck(s, c); });
    s.Get("/api/createDocument", [&s](Call& c) { return CreateDocument(s, c); });
    // A multipart upload into the uploads folder, with kUploadLimit for the file and
    // kUploadRequestCap for the whole request; UploadToken runs before the body is read.
    s.Add(Route{"POST", "/api/v2/file/upload", false, BodyKind::kMultipart, kUploadLimit, kUploadRequestCap,
                s.Dir("uploads").string(), [&s](Call& c) { return Upload(s, c); },
                [&s](Call& c) { return UploadToken(s, c); }});
    s.Delete("/api/v2/file/upload", [&s](Call& c) { return DropUpload(s, c); });
    s.Post("/api/v2/doc/generateDoc", [&s](Call& c) { return GenerateDoc(s, c); });
    s.Post("/api/v2/doc/specialCodeGenerate", [&s](Call& c) { return SpecialCodeGenerate(s, c); });
    s.Post("/api/v2/tinyUrl/insertQRCode", [&s](Call& c) { return InsertQrCode(s, c); });
    s.Get("/api/v2/user/myCommonDoc", [&s](Call& c) { return MyCommonDoc(s, c); });
    // The trailing true makes these prefix routes; LinkOperation reads the rest of the path as the
    // link id.
    s.Get(
        "/api/v2/tinyUrl/cancelReceipt/",
        [&s](Call& c) { return LinkOperation(s, c, LinkOp::kCancelReceipt); }, true);
    s.Delete(
        "/api/v2/tinyUrl/deleteSource/", [&s](Call& c) { return LinkOperation(s, c, LinkOp::kDeleteSource); },
        true);
    s.Delete(
        "/api/v2/tinyUrl/deleteById/", [&s](Call& c) { return LinkOperation(s, c, LinkOp::kDeleteById); },
        true);
    s.Delete(
        "/api/v2/tinyUrl/cancelShare/", [&s](Call& c) { return LinkOperation(s, c, LinkOp::kCancelShare); },
        true);
}

}  // namespace vemra::webservice
