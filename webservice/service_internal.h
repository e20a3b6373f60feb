// Internal pieces shared by the route files of the service stand-in.
#pragma once

#include <json/json.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "database.h"
#include "file_util.h"
#include "pdf_cut.h"
#include "server.h"
#include "text_util.h"

namespace httplib {
class Server;
class ContentReader;
struct Request;
struct Response;
}  // namespace httplib

namespace vemra::webservice {

namespace fs = std::filesystem;

// One request as the route handlers see it.
struct Call {
    const httplib::Request* req = nullptr;
    std::string method;
    std::string path;  // percent-decoded path, e.g. "/api/preProtectCheck"
    std::string rest;  // for prefix routes: what follows the prefix
    QueryMap query;
    std::string body;  // JSON and other small bodies
    // The multipart part named "file", streamed to a temporary file of the route's folder (removed with the
    // call unless a handler publishes it).
    bool hasFile = false;
    std::unique_ptr<FileWriter> incoming;
    std::string fileName;  // last path component of the part's filename
    std::int64_t fileSize = 0;
    bool fileTooBig = false;
    bool fileFailed = false;  // the temporary file could not be written whole (a full disk)

    std::string Q(const std::string& name) const {
        auto it = query.find(name);
        return it == query.end() ? std::string() : it->second;
    }
    bool Has(const std::string& name) const { return query.count(name) != 0; }
    // A whole-number query value: `fallback` when absent or empty, nullopt when it is no number or out of
    // range (so that 10^20 is refused rather than read as the fallback).
    std::optional<std::int64_t> Number(const std::string& name, std::int64_t fallback) const {
        std::string v = Q(name);
        if (v.empty()) return fallback;
        return ParseInt64(v);
    }
};

struct Reply {
    int status = 200;
    std::string body;
    std::string contentType = "application/json; charset=utf-8";
    std::vector<std::pair<std::string, std::string>> headers;
    std::string filePath;  // when set, the body is this file
    // With a file: called once the reply is over, with true when every byte of the whole file was written to
    // the connection in order, acknowledged by the client or not (false for a partial or ranged reply, a HEAD
    // request, a connection lost, reset or too slow before the last byte was written, or a file that cannot
    // be read). Runs on the worker after the reply; it must not throw.
    std::function<void(bool complete)> onSent;
    // With a file: a Range header is ignored, and the reply is the whole file or nothing.
    bool wholeOnly = false;
    bool drop = false;  // drop the connection without an answer
};

Reply JsonReply(const Json::Value& value);
// {"ret":ret,"msg":<the standard short text for ret>} (just {"ret":0} for 0).
Reply Ret(int ret);
Reply RetMsg(int ret, const std::string& msg);
Reply HtmlReply(int status, const std::string& html);
Reply TextReply(int status, const std::string& text);

enum class BodyKind { kNone, kSmall, kMultipart };

struct Route {
    std::string method;
    std::string path;  // exact path, or a prefix when `prefix`
    bool prefix = false;
    BodyKind body = BodyKind::kNone;
    std::int64_t uploadLimit = 0;  // multipart: bytes of the part above which fileTooBig is set
    std::int64_t requestCap = 0;   // multipart: request bytes above which the connection is dropped
    std::string uploadDir;         // multipart: folder of the temporary file
    std::function<Reply(Call&)> handler;
    // Runs before a body is read (the token of an upload): a reply here refuses the request unread.
    std::function<std::optional<Reply>(Call&)> precheck;
};

class Converter;
class HttpFront;
class TrialCuts;
struct FrontLoad;

class Service {
public:
    explicit Service(Options options);
    ~Service();

    bool Start(std::string* error);
    void Stop();
    void Wait();
    int Port() const { return port_; }
    int TlsPort() const { return tlsPort_; }
    const std::string& PublicBase() const { return publicBase_; }

    // Opens storage without listening (subcommands).
    bool OpenStorage(std::string* error);

    const Options& options() const { return options_; }
    Db& db() { return db_; }
    fs::path Dir(const char* sub) const { return fs::path(options_.dataDir) / sub; }

    void Add(Route route);
    void Get(const std::string& path, std::function<Reply(Call&)> handler, bool prefix = false);
    void Post(const std::string& path, std::function<Reply(Call&)> handler);
    void Patch(const std::string& path, std::function<Reply(Call&)> handler);
    void Delete(const std::string& path, std::function<Reply(Call&)> handler, bool prefix = false);

    // The user of a live token; nullopt for an empty, unknown, expired or revoked one.
    std::optional<std::int64_t> UserOfToken(const std::string& token);
    // The account of a token this run has issued or found live, from memory alone (the gate asks it for a
    // request's share, with no time for the database); nullopt when not known. It may name the account of
    // a token revoked since: such a request is refused by its handler all the same.
    std::optional<std::int64_t> KnownAccountOfToken(std::string_view token);
    void RememberToken(const std::string& tokenHash, std::int64_t userId);
    // What the lanes of a listener hold now (test control).
    FrontLoad LoadOf(bool tls);
    // Ends a login session and revokes its tokens. It is ended at once even when the database cannot store it
    // (a full disk): then it is kept in memory and stored by a later clean-up. True once the end is stored
    // (durable); false while it lives in memory only, when it must not be answered as done.
    [[nodiscard]] bool EndSession(std::int64_t sessionId);
    bool SessionEnded(std::int64_t sessionId);
    void StoreEndedSessions();
    // A user id as the decimal text the client keeps.
    static std::string UserIdText(std::int64_t id) { return std::to_string(id); }
    std::string AvatarUrl(std::int64_t userId) const;
    std::string ShareUrl(const std::string& linkId) const { return publicBase_ + "/s/" + linkId; }
    std::string QrUrl(const std::string& linkId) const {
        return publicBase_ + "/files/qrcode/" + linkId + ".png";
    }

    // Creates a user inside `tx`; false with a message (duplicate account, bad values). Throws DbError.
    bool CreateUser(DbScope& tx, const std::string& account, const std::string& password,
                    const std::string& name, const std::string& tel, const std::string& email,
                    std::int64_t* id, std::string* error);
    // Writes a message to the outbox inside `tx`.
    static void AddOutbox(DbScope& tx, const std::string& channel, const std::string& address,
                          const std::string& purpose, std::int64_t userId, const std::string& text,
                          const std::string& code);
    // Removes every row and stored file (test control).
    void ResetAll();
    // Deletes stale uploads and conversion files.
    void CleanUp();
    // Before serving: removes what an interrupted run left (partial incoming files, stored files no row
    // names, conversion work folders).
    void CleanUpAtStart();
    // A stored file's path from its name relative to the data folder.
    fs::path DataPath(const std::string& relative) const { return fs::path(options_.dataDir) / relative; }

    // Share page views: counted in memory and stored in batches (a view writes nothing by itself), at the
    // latest a few seconds later and at the stop.
    void NoteView(std::int64_t documentRow);
    // Views counted but not yet stored, to add to the stored count.
    std::int64_t PendingViews(std::int64_t documentRow);
    void StoreViews();

    // Burn-after-reading readings whose end the database did not take (a full disk): true for a reading that
    // went out whole (the link is burnt for every reader from then on), false for one cut short (its claim
    // still holds the link). Each stays in memory until a later clean-up or the stop stores it; its claim,
    // stored before the first byte, holds the link meanwhile, and a start takes a claim it finds for a
    // reading that went out whole.
    void NoteUnstoredReading(std::int64_t documentRow, bool complete);
    std::optional<bool> UnstoredReading(std::int64_t documentRow);
    void StoreReadings();
    // Ends a burn-after-reading link after its one complete reading (its row burnt, its files gone), or
    // releases the claim of a reading cut short. What the database cannot take now is kept for later.
    void EndReading(std::int64_t documentRow, bool complete);

    Converter& converter() { return *converter_; }
    TrialCuts& cuts() { return *cuts_; }
    // Tells the dispatcher that the test control has stored a fault to check for.
    void NoteFaultAdded() { faultsPending_ = true; }

private:
    void Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
    int Expect100(const httplib::Request& req, httplib::Response& res);
    void Log(const httplib::Request& req, int status, std::chrono::steady_clock::time_point started) const;
    const Route* FindRoute(Call& call, bool* otherMethod) const;
    static void WriteReply(const Reply& reply, httplib::Response& res);
    Reply Dispatch(Call& call, const Route& route);
    std::optional<Reply> InjectedFault(const Call& call);
    bool ReadBody(Call& call, const Route& route, const httplib::ContentReader& reader, Reply* refusal);
    void Serve(HttpFront& server);
    void LoadSeed();
    // Takes the data folder for this server alone (a lock file held open until the stop); false with a
    // message naming the process that holds it.
    bool LockDataFolder(std::string* error);
    // The share key of the account whose token a request's target carries, when this run knows the token;
    // "" otherwise (the share is then the client address's).
    std::string AccountOfTarget(std::string_view target);

    Options options_;
    Db db_;
    std::vector<Route> routes_;
    std::unique_ptr<HttpFront> http_;
    std::unique_ptr<HttpFront> https_;
    std::vector<std::thread> threads_;
    int port_ = 0;
    int tlsPort_ = -1;
    std::string publicBase_;
    std::unique_ptr<Converter> converter_;
    std::unique_ptr<TrialCuts> cuts_;
    int lockFd_ = -1;  // the data folder's lock, held while the server runs
    std::mutex readingsMutex_;
    std::map<std::int64_t, bool> readings_;  // by document row: ended readings not stored yet
    std::mutex stopMutex_;
    std::condition_variable stopCv_;
    bool stopped_ = false;
    std::thread janitor_;
    std::atomic<bool> faultsPending_{true};
    std::mutex endedMutex_;
    std::set<std::int64_t> ended_;  // sessions ended but not yet stored
    std::atomic<bool> anyEnded_{false};
    std::mutex tokenUsersMutex_;
    std::unordered_map<std::string, std::int64_t> tokenUsers_;  // by token hash: accounts of tokens seen live
    std::mutex viewsMutex_;
    std::map<std::int64_t, std::int64_t> views_;  // by document row: views not yet stored
};

// The cost of a password check against no account, so that unknown accounts answer as slowly as known ones.
std::string DummyPasswordHash(const std::string& password);

// Route families.
void AddAccountRoutes(Service& s);
void AddDocumentRoutes(Service& s);
void AddSafeBoxRoutes(Service& s);
void AddReceiptRoutes(Service& s);
void AddNoticeRoutes(Service& s);
void AddConvertRoutes(Service& s);
void AddWxaAndUpdateRoutes(Service& s);
void AddPageAndFileRoutes(Service& s);
void AddShareRoutes(Service& s);
void AddTestControlRoutes(Service& s);

// Checks an account's password as the login does, under the login's throttle (5 failures in 10
// minutes lock the account for 10 minutes): 0 with `userId`, 1001 (no such account or a wrong
// password) or 1002 (locked). Throws DbError.
int CheckAccountPassword(Service& s, const std::string& account, const std::string& password,
                         std::int64_t* userId);

// Removes a document's stored file (relative to the data folder) and the trial cuts made from it.
void RemoveDocumentFile(Service& s, const std::string& relative);
// The trial cut of a stored file made by a version of the cutter, relative to the data folder (beside it).
// The start removes cuts of other versions with the files no row names.
std::string TrialCutOf(const std::string& relative, int version = kCutterVersion);

// Verification codes shared by the safe box and the receipts.
// Issues a code and its outbox message in one transaction: 0 or 1002 (within 60 s of the last for that
// address and purpose). Throws DbError when it cannot be stored.
int IssueCode(Service& s, const std::string& purpose, std::int64_t userId, const std::string& channel,
              const std::string& address);
// Checks and consumes a code inside the caller's write scope; the id of the consumed code row on success. The
// caller commits in either case, so that a wrong try is counted.
std::optional<std::int64_t> ConsumeCode(Service& s, DbScope& tx, const std::string& purpose,
                                        std::int64_t userId, const std::string& address,
                                        const std::string& code);

}  // namespace vemra::webservice

namespace vemra::webservice {

// The update offer of the release folder (release/newversion.json and the installer).
struct ReleaseOffer {
    std::string version;  // empty: no release
    std::string md5;
    std::string information;
    bool focus = false;
    bool slient = false;
    std::int64_t timeMs = 0;  // when the offer was written
};
ReleaseOffer ReadRelease(Service& s);
// Compares dotted numeric versions part by part; nullopt when either is not four numeric parts.
std::optional<int> CompareVersions(const std::string& a, const std::string& b);

// Loads users, notices, activities and content lists from a seed JSON value.
void ApplySeed(Service& s, const Json::Value& seed);
// Stores a notice: kind "notification" (for one user) or "activity" (for all); false for bad
// values. Throws DbError.
bool AddNotice(Service& s, const std::string& kind, std::int64_t userId, const std::string& msg,
               const std::string& url, int type);

}  // namespace vemra::webservice
