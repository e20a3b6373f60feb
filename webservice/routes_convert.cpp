// The conversion web API: upload, job, status poll and download of the PDF.
#include <httplib.h>

#include "converter.h"
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

constexpr std::int64_t kSizeRule = 104857600;  // a single document must stay below this
constexpr const char* kSizeRuleText =
    "Failid To Upload Docs,Single Doc Size Must Be Greater Then 0b And Less than 100M,And The Total Size Of "
    "Batch "
    "Files Must Be Less Than 200M ";

Reply Code(const std::string& code, const std::string& desc) {
    Json::Value v(Json::objectValue);
    v["code"] = code;
    v["desc"] = desc;
    return JsonReply(v);
}

bool TokenOk(Service& s, const Call& c) {
    return ConstantTimeEquals(c.Q("token"), s.options().conversionToken);
}

std::string ExtensionOf(const std::string& fileName) {
    std::size_t dot = fileName.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string ext = ToLower(fileName.substr(dot + 1));
    return ext.size() <= 5 && IsAlnum(ext) ? ext : std::string();
}

// The client a conversion belongs to: its address (the token is everyone's).
std::string OwnerOf(const Call& c) { return c.req ? c.req->remote_addr : std::string(); }

constexpr const char* kQuotaText = "Failid To Upload Docs,Too Many Docs Are Waiting For This Client";

// The bytes of conversion uploads the client keeps stored now: those whose job has not ended (an upload's
// file goes when its job ends or is cancelled).
std::int64_t StoredBy(DbScope& db, const std::string& owner) {
    return db.Int("SELECT COALESCE(SUM(size), 0) FROM convert_docs WHERE owner=?1 AND file<>''", owner)
        .value_or(0);
}

std::optional<Reply> UploadToken(Service& s, Call& c) {
    if (!TokenOk(s, c)) return Code("INVALID_TOKEN", "invalid token");
    // A client at its quota is refused before its body is read.
    auto db = s.db().Read();
    if (StoredBy(db, OwnerOf(c)) >= s.options().convertQuotaBytes) return Code("UPLOAD_FAILED", kQuotaText);
    return std::nullopt;
}

Reply UploadDoc(Service& s, Call& c) {
    if (!TokenOk(s, c)) return Code("INVALID_TOKEN", "invalid token");
    if (!c.hasFile) return Code("INVALID_PARAM", "no part file");
    if (c.fileSize == 0 || c.fileTooBig) return Code("UPLOAD_FAILED", kSizeRuleText);
    if (c.fileFailed) return Code("UPLOAD_FAILED", "cannot store the document");
    std::string id = RandomHex(12), key = RandomHex(16);
    std::string file = "convert/" + id;
    // The file is in place before its row commits; a row that does not commit takes the file with it.
    if (!c.incoming->Publish(s.DataPath(file))) return Code("UPLOAD_FAILED", "cannot store the document");
    try {
        auto tx = s.db().Write();
        // Checked and stored in one write, so that uploads at once cannot pass the quota together.
        const std::string owner = OwnerOf(c);
        if (StoredBy(tx, owner) + c.fileSize > s.options().convertQuotaBytes) {
            c.incoming->Discard();
            return Code("UPLOAD_FAILED", kQuotaText);
        }
        tx.Run(
            "INSERT INTO convert_docs(id, key, ext, file, size, created, owner) VALUES(?1, ?2, ?3, ?4, ?5, "
            "?6, "
            "?7)",
            id, key, ExtensionOf(c.fileName), file, c.fileSize, NowSeconds(), owner);
        tx.Commit();
    } catch (const DbError&) {
        c.incoming->Discard();
        throw;
    }
    Json::Value v(Json::objectValue);
    v["code"] = "SUCCESS";
    v["desc"] = "";
    v["data"]["id"] = id;
    v["data"]["key"] = key;
    return JsonReply(v);
}

Reply CreateJob(Service& s, Call& c) {
    if (!TokenOk(s, c)) return Code("INVALID_TOKEN", "invalid token");
    auto type = ParseInt64(c.Q("type"));
    auto body = ParseJson(c.body);
    if (!type || !body || !body->isArray() || body->size() != 1 || !(*body)[0].isObject() ||
        !(*body)[0]["id"].isString())
        return Code("INVALID_PARAM", "invalid job");
    std::string docId = (*body)[0]["id"].asString();
    std::string jobId = RandomHex(12);
    {
        auto tx = s.db().Write();
        // A document whose job ended is gone: only its PDF stays, for the download.
        auto st = tx.Query("SELECT ext, owner FROM convert_docs WHERE id=?1 AND file<>''", docId);
        if (!st.Step() || !Converter::TypeFits(static_cast<int>(*type), st.Text(0)))
            return Code("INVALID_PARAM", "unknown document or type");
        std::string ext = st.Text(0), owner = st.Text(1);
        // One job per document at a time: asking again answers the job that is still on its way.
        if (auto pending =
                tx.Text("SELECT id FROM convert_jobs WHERE doc_id=?1 AND state<>'FINISH' LIMIT 1", docId)) {
            jobId = *pending;
        } else {
            tx.Run(
                "INSERT INTO convert_jobs(id, doc_id, type, state, value, created) VALUES(?1, ?2, ?3, "
                "'WAITING', 0, ?4)",
                jobId, docId, *type, NowSeconds());
            // Queued before the row commits: a worker that takes it waits for this write to end, and finds no
            // row when it did not commit.
            if (!s.converter().Submit(jobId, Converter::IsBuiltIn(static_cast<int>(*type), ext), owner))
                return Code("QUEUE_FULL", "too many conversions are waiting; try again later");
            tx.Commit();
        }
    }
    Json::Value v(Json::objectValue);
    v["code"] = "SUCCESS";
    v["desc"] = "";
    v["data"]["id"] = jobId;
    return JsonReply(v);
}

Reply JobStatus(Service& s, Call& c) {
    auto answer = [](const std::string& state, const std::string& doc, int value) {
        Json::Value v(Json::objectValue);
        v["code"] = "SUCCESS";
        v["desc"] = "";
        v["data"]["state"] = state;
        v["data"]["docStateMap"] = Json::Value(Json::objectValue);
        v["data"]["docStateMap"][doc] = value;
        return JsonReply(v);
    };
    const std::string suffix = "/status";
    std::string jobId = c.rest.size() > suffix.size() &&
                                c.rest.compare(c.rest.size() - suffix.size(), suffix.size(), suffix) == 0
                            ? c.rest.substr(0, c.rest.size() - suffix.size())
                            : std::string();
    // Anything that is not a known job finishes, or the client would poll for ever.
    if (!TokenOk(s, c) || !IsHex(jobId, 24))
        return answer("FINISH", jobId.empty() ? "unknown" : jobId, kJobUnknown);
    auto db = s.db().Read();
    auto st = db.Query("SELECT doc_id, state, value FROM convert_jobs WHERE id=?1", jobId);
    if (!st.Step()) return answer("FINISH", jobId, kJobUnknown);
    std::string state = st.Text(1);
    return answer(state, st.Text(0), state == "FINISH" ? static_cast<int>(st.Int(2)) : 0);
}

// The client no longer waits for the job: the converter stops it, and it finishes with no result.
Reply CancelJob(Service& s, Call& c) {
    if (!TokenOk(s, c)) return Code("INVALID_TOKEN", "invalid token");
    const std::string jobId = c.rest;
    if (!IsHex(jobId, 24)) return Code("INVALID_PARAM", "unknown job");
    auto tx = s.db().Write();
    if (!tx.Text("SELECT id FROM convert_jobs WHERE id=?1", jobId))
        return Code("INVALID_PARAM", "unknown job");
    // A queued job leaves its queue here, and its upload goes, out of its client's quota; a running one
    // finishes as cancelled once its converter is stopped, and its worker does the same.
    s.converter().Cancel(jobId);
    std::string source;
    if (tx.Text("SELECT id FROM convert_jobs WHERE id=?1 AND state='WAITING'", jobId)) {
        source =
            tx.Text("SELECT d.file FROM convert_docs d JOIN convert_jobs j ON j.doc_id=d.id WHERE j.id=?1",
                    jobId)
                .value_or("");
        tx.Run("UPDATE convert_jobs SET state='FINISH', value=?2, finished=?3 WHERE id=?1", jobId,
               kJobCancelled, NowSeconds());
        tx.Run("UPDATE convert_docs SET file='' WHERE id=(SELECT doc_id FROM convert_jobs WHERE id=?1)",
               jobId);
    }
    tx.Commit();
    if (!source.empty()) {
        std::error_code ec;
        fs::remove(s.DataPath(source), ec);
    }
    return Code("SUCCESS", "");
}

Reply Target(Service& s, Call& c) {
    std::string id = c.Q("id"), key = c.Q("key");
    if (!IsHex(id, 24)) return TextReply(404, "not found");
    std::string storedKey, result;
    {
        auto db = s.db().Read();
        auto st = db.Query(
            "SELECT d.key, j.result FROM convert_docs d JOIN convert_jobs j ON j.doc_id=d.id "
            "WHERE d.id=?1 AND j.state='FINISH' AND j.value=?2 ORDER BY j.finished DESC LIMIT 1",
            id, kJobSucceeded);
        if (!st.Step()) return TextReply(404, "not found");
        storedKey = st.Text(0);
        result = st.Text(1);
    }
    if (!ConstantTimeEquals(key, storedKey) || result.empty()) return TextReply(404, "not found");
    Reply r;
    r.filePath = (fs::path(s.options().dataDir) / result).string();
    r.contentType = "application/pdf";
    return r;
}

}  // namespace

void AddConvertRoutes(Service& s) {
    s.Add(Route{"POST", "/convert/v2/docs", false, BodyKind::kMultipart, kSizeRule - 1, kSizeRule + 64 * 1024,
                s.Dir("convert").string(), [&s](Call& c) { return UploadDoc(s, c); },
                [&s](Call& c) { return UploadToken(s, c); }});
    s.Post("/convert/v2/jobs", [&s](Call& c) { return CreateJob(s, c); });
    s.Get(
        "/convert/v2/jobs/", [&s](Call& c) { return JobStatus(s, c); }, true);
    s.Delete(
        "/convert/v2/jobs/", [&s](Call& c) { return CancelJob(s, c); }, true);
    s.Get("/convert/v2/docs/target", [&s](Call& c) { return Target(s, c); });
}

}  // namespace vemra::webservice
