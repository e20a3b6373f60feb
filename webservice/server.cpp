// Service stand-in: start-up, request dispatch, fault injection and the request log.
#include <httplib.h>
#include <openssl/err.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "converter.h"
#include "crypto.h"
#include "http_framing.h"
#include "http_front.h"
#include "service_internal.h"
#include "trial_cuts.h"

namespace vemra::webservice {

namespace {

constexpr std::int64_t kSmallBodyCap = 4 * 1024 * 1024;
constexpr std::int64_t kLargestRequest = 200LL * 1024 * 1024 + 64 * 1024;
constexpr int kTlsWorkers = 8;

const char* StandardMessage(int ret) {
    switch (ret) {
        case 401:
            return "登录已失效，请重新登录";
        case 1001:
            return "输入有误";
        case 1002:
            return "操作过于频繁，请稍后再试";
        case 1003:
            return "验证码错误";
        case 1004:
            return "账号异常";
        case 30005:
            return "已绑定";
        case 50004:
            return "重复请求";
        case 504:
            return "该文档带有签名验证";
        case 50007:
            return "文档内容涉及违法违规内容";
        case 500:
            return "服务器内部错误";
        case 40000:
            return "参数错误";
        case 40300:
            return "无权操作";
        case 40400:
            return "不存在";
        case 40500:
            return "方法不允许";
        case 40900:
            return "冲突";
        case 41300:
            return "文件过大";
        case 41500:
            return "文件类型错误";
        default:
            return "错误";
    }
}

bool IsServicePath(const std::string& path) {
    for (const char* p : {"/api/", "/convert/", "/wxa/", "/_test/"})
        if (path.rfind(p, 0) == 0) return true;
    return false;
}

// Paths whose query values and bodies are stored or sent back as text, so they must be UTF-8.
bool IsTextPath(const std::string& path) {
    return path.rfind("/api/", 0) == 0 || path.rfind("/_test/", 0) == 0;
}

bool IsRoutableMethod(const std::string& m) {
    for (const char* r : {"GET", "HEAD", "POST", "PUT", "PATCH", "DELETE", "OPTIONS"})
        if (m == r) return true;
    return false;
}

std::string LastPathComponent(const std::string& name) {
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// A text for one log line: control characters and backslashes become \xNN, and so does every byte of a text
// that is not UTF-8, so that request text can never start a line of its own or forge one.
std::string EscapeForLog(std::string_view text) {
    bool utf8 = IsValidUtf8(text);
    std::string out;
    for (unsigned char c : text) {
        if (c < 0x20 || c == 0x7F || c == '\\' || (c >= 0x80 && !utf8)) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02X", c);
            out += hex;
        } else {
            out.push_back(static_cast<char>(c));
        }
    }
    return out;
}

// The HTTP library listens with a backlog of 5, so a burst of new connections loses SYNs and waits a second
// for the retry. Listening again on the bound socket raises the backlog.
void RaiseBacklog(int port) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        auto fd = ParseInt64(entry.path().filename().string());
        if (!fd) continue;
        int listening = 0;
        socklen_t len = sizeof listening;
        sockaddr_in local{};
        socklen_t ll = sizeof local;
        if (getsockopt(static_cast<int>(*fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening)
            continue;
        if (getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == port)
            ::listen(static_cast<int>(*fd), SOMAXCONN);
    }
}

// Raises the soft descriptor limit to the hard one and returns how many connections the listeners may hold
// together: the limit less what files, the database and conversions need.
int ConnectionBudget() {
    constexpr rlim_t kReserve = 256;
    rlimit files{};
    if (::getrlimit(RLIMIT_NOFILE, &files) != 0) return 512;
    if (files.rlim_cur < files.rlim_max) {
        rlimit raised = files;
        raised.rlim_cur = files.rlim_max;
        if (::setrlimit(RLIMIT_NOFILE, &raised) == 0) files = raised;
    }
    rlim_t usable = files.rlim_cur > kReserve + 64 ? files.rlim_cur - kReserve : 64;
    return static_cast<int>(std::min<rlim_t>(usable, 1000000));
}

// A listener of its own: a port another process listens on is refused, never shared (the library's default,
// SO_REUSEPORT, would let a second server listen on it too and take half of its connections). SO_REUSEADDR
// only lets a restart listen again at once on a port its earlier run left connections of.
void ExclusiveListener(int socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
}

SSL_CTX* MakeTlsContext(const std::string& cert, const std::string& key) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    if (!ctx) return nullptr;
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    SSL_CTX_set_mode(ctx, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    if (SSL_CTX_use_certificate_chain_file(ctx, cert.c_str()) != 1 ||
        SSL_CTX_use_PrivateKey_file(ctx, key.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(ctx) != 1) {
        ERR_clear_error();
        SSL_CTX_free(ctx);
        return nullptr;
    }
    return ctx;
}

// The lane of a request at the gate. Uploads to the conversion service (its token is public: anyone's) and
// uploads of accounts have slots apart, so that anonymous ones never hold an account's back; documents and
// installers go out on the download lane.
Lane LaneOfRequest(std::string_view method, std::string_view target, bool streams) {
    std::string_view path = target.substr(0, target.find('?'));
    auto starts = [&](std::string_view prefix) { return path.substr(0, prefix.size()) == prefix; };
    auto ends = [&](std::string_view suffix) {
        return path.size() >= suffix.size() && path.substr(path.size() - suffix.size()) == suffix;
    };
    if (streams) return starts("/convert/") ? Lane::kPublicUpload : Lane::kUpload;
    if (method != "GET" && method != "HEAD") return Lane::kShort;
    if ((starts("/s/") && ends("/file")) || path == "/convert/v2/docs/target" ||
        (starts("/update/") && !ends(".htm")))
        return Lane::kDownload;
    return Lane::kShort;
}

Reply ServiceError(const std::string& path, int ret) {
    if (path.rfind("/convert/", 0) == 0) {
        Json::Value v(Json::objectValue);
        v["code"] = ret == 40000 ? "INVALID_PARAM" : "INTERNAL_ERROR";
        v["desc"] = ret == 40000 ? "invalid request" : "internal error";
        return JsonReply(v);
    }
    return IsServicePath(path)
               ? Ret(ret)
               : TextReply(ret == 500 ? 500 : 400, ret == 500 ? "internal error" : "bad request");
}

}  // namespace

Reply JsonReply(const Json::Value& value) {
    Reply r;
    r.body = JsonText(value);
    return r;
}

Reply Ret(int ret) {
    Json::Value v(Json::objectValue);
    v["ret"] = ret;
    if (ret != 0) v["msg"] = StandardMessage(ret);
    return JsonReply(v);
}

Reply RetMsg(int ret, const std::string& msg) {
    Json::Value v(Json::objectValue);
    v["ret"] = ret;
    v["msg"] = msg;
    return JsonReply(v);
}

Reply HtmlReply(int status, const std::string& html) {
    Reply r;
    r.status = status;
    r.body = html;
    r.contentType = "text/html; charset=utf-8";
    return r;
}

Reply TextReply(int status, const std::string& text) {
    Reply r;
    r.status = status;
    r.body = text;
    r.contentType = "text/plain; charset=utf-8";
    return r;
}

Service::Service(Options options) : options_(std::move(options)) {
    // A relative data folder is resolved once, here: the office converter runs in a folder of its own, and
    // nothing may depend on where the process is later.
    if (!options_.dataDir.empty()) {
        std::error_code ec;
        fs::path absolute = fs::absolute(options_.dataDir, ec);
        if (!ec) options_.dataDir = absolute.lexically_normal().string();
    }
}

Service::~Service() { Stop(); }

void Service::Add(Route route) { routes_.push_back(std::move(route)); }

void Service::Get(const std::string& path, std::function<Reply(Call&)> handler, bool prefix) {
    Add(Route{"GET", path, prefix, BodyKind::kNone, 0, 0, "", std::move(handler), nullptr});
}
void Service::Post(const std::string& path, std::function<Reply(Call&)> handler) {
    Add(Route{"POST", path, false, BodyKind::kSmall, 0, 0, "", std::move(handler), nullptr});
}
void Service::Patch(const std::string& path, std::function<Reply(Call&)> handler) {
    Add(Route{"PATCH", path, false, BodyKind::kSmall, 0, 0, "", std::move(handler), nullptr});
}
void Service::Delete(const std::string& path, std::function<Reply(Call&)> handler, bool prefix) {
    Add(Route{"DELETE", path, prefix, BodyKind::kNone, 0, 0, "", std::move(handler), nullptr});
}

bool Service::OpenStorage(std::string* error) {
    std::error_code ec;
    fs::create_directories(options_.dataDir, ec);
    if (ec) {
        *error = "cannot create the data folder " + options_.dataDir;
        return false;
    }
    ::chmod(options_.dataDir.c_str(), 0700);
    for (const char* sub : {"uploads", "convert", "qrcode", "avatar", "release", "pages", "tmp"}) {
        fs::create_directories(Dir(sub), ec);
        if (ec) {
            *error = std::string("cannot create ") + sub;
            return false;
        }
    }
    return db_.Open((fs::path(options_.dataDir) / "webservice.db").string(), error);
}

bool Service::Start(std::string* error) {
    if (options_.dataDir.empty()) {
        *error = "no data folder (--data)";
        return false;
    }
    // Before anything of the folder is touched: a second server on it would end the first one's
    // converters, empty its work folders and take its files for left-overs.
    if (!LockDataFolder(error)) return false;
    if (!OpenStorage(error)) return false;
    cuts_ = std::make_unique<TrialCuts>(*this);
    try {
        CleanUpAtStart();
        LoadSeed();
    } catch (const DbError& e) {
        *error = e.what();
        return false;
    }
    converter_ = std::make_unique<Converter>(*this);

    AddAccountRoutes(*this);
    AddDocumentRoutes(*this);
    AddSafeBoxRoutes(*this);
    AddReceiptRoutes(*this);
    AddNoticeRoutes(*this);
    AddConvertRoutes(*this);
    AddWxaAndUpdateRoutes(*this);
    AddPageAndFileRoutes(*this);
    if (options_.testControl) AddTestControlRoutes(*this);

    int budget = ConnectionBudget();
    bool withTls = options_.tlsPort >= 0;
    FrontLimits limits;
    limits.workers = std::max(1, options_.httpWorkers);
    limits.maxConnections =
        options_.maxConnections > 0 ? options_.maxConnections : (withTls ? budget * 3 / 4 : budget);
    limits.maxPerAddress = options_.maxConnectionsPerAddress;
    limits.idle = std::chrono::milliseconds(std::max(100, options_.idleMs));
    limits.head = std::chrono::milliseconds(std::max(100, options_.headMs));
    limits.laneOf = LaneOfRequest;
    limits.clientOf = [this](std::string_view target) { return AccountOfTarget(target); };
    http_ = std::make_unique<HttpFront>(limits, nullptr);
    http_->set_socket_options(ExclusiveListener);
    Serve(*http_);
    port_ = options_.port == 0 ? http_->bind_to_any_port("127.0.0.1")
                               : (http_->bind_to_port("127.0.0.1", options_.port) ? options_.port : -1);
    if (port_ <= 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        return false;
    }
    RaiseBacklog(port_);
    publicBase_ =
        options_.publicBase.empty() ? "http://127.0.0.1:" + std::to_string(port_) : options_.publicBase;
    while (!publicBase_.empty() && publicBase_.back() == '/') publicBase_.pop_back();

    if (options_.tlsPort >= 0) {
        SSL_CTX* ctx = MakeTlsContext(options_.tlsCert, options_.tlsKey);
        if (!ctx) {
            *error = "cannot load the TLS certificate or key";
            return false;
        }
        FrontLimits tlsLimits = limits;
        tlsLimits.workers = kTlsWorkers;
        tlsLimits.maxConnections = options_.maxConnections > 0 ? options_.maxConnections : budget / 4;
        https_ = std::make_unique<HttpFront>(tlsLimits, ctx);
        https_->set_socket_options(ExclusiveListener);
        Serve(*https_);
        tlsPort_ = options_.tlsPort == 0
                       ? https_->bind_to_any_port("127.0.0.1")
                       : (https_->bind_to_port("127.0.0.1", options_.tlsPort) ? options_.tlsPort : -1);
        if (tlsPort_ <= 0) {
            *error = "cannot listen on the TLS port";
            return false;
        }
        RaiseBacklog(tlsPort_);
        threads_.emplace_back([this] { https_->listen_after_bind(); });
    }
    threads_.emplace_back([this] { http_->listen_after_bind(); });
    janitor_ = std::thread([this] {
        std::unique_lock<std::mutex> lock(stopMutex_);
        auto nextCleanUp = std::chrono::steady_clock::now();
        while (!stopped_) {
            lock.unlock();
            StoreViews();
            StoreReadings();
            if (std::chrono::steady_clock::now() >= nextCleanUp) {
                nextCleanUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
                try {
                    CleanUp();
                } catch (const std::exception& e) {
                    std::fprintf(stderr, "vemra-webservice: clean-up failed: %s\n", e.what());
                }
            }
            lock.lock();
            stopCv_.wait_for(lock, std::chrono::seconds(2), [this] { return stopped_; });
        }
    });
    // stop() only reaches a loop that already runs, so Start returns once both do.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!http_->is_running() || (https_ && !https_->is_running())) {
        if (std::chrono::steady_clock::now() > deadline) {
            *error = "the listener did not start";
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

void Service::Stop() {
    {
        std::lock_guard<std::mutex> lock(stopMutex_);
        if (stopped_) return;
        stopped_ = true;
    }
    stopCv_.notify_all();
    if (http_) http_->stop();
    if (https_) https_->stop();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
    if (http_) http_->Shutdown();
    if (https_) https_->Shutdown();
    if (janitor_.joinable()) janitor_.join();
    converter_.reset();
    StoreEndedSessions();
    StoreViews();
    StoreReadings();
    if (lockFd_ >= 0) {
        ::close(lockFd_);
        lockFd_ = -1;
    }
}

void Service::NoteView(std::int64_t documentRow) {
    std::lock_guard<std::mutex> lock(viewsMutex_);
    ++views_[documentRow];
}

std::int64_t Service::PendingViews(std::int64_t documentRow) {
    std::lock_guard<std::mutex> lock(viewsMutex_);
    auto it = views_.find(documentRow);
    return it == views_.end() ? 0 : it->second;
}

void Service::StoreViews() {
    std::map<std::int64_t, std::int64_t> batch;
    {
        std::lock_guard<std::mutex> lock(viewsMutex_);
        batch = views_;
    }
    if (batch.empty()) return;
    try {
        auto tx = db_.Write();
        for (const auto& [row, count] : batch)
            tx.Run("UPDATE documents SET views=MIN(views+?2, 2147483647) WHERE id=?1", row, count);
        tx.Commit();
    } catch (const DbError& e) {
        // A full disk: the views stay counted in memory for the next batch.
        std::fprintf(stderr, "vemra-webservice: page views not stored yet: %s\n", e.what());
        return;
    }
    std::lock_guard<std::mutex> lock(viewsMutex_);
    for (const auto& [row, count] : batch) {
        auto it = views_.find(row);
        if (it == views_.end()) continue;
        it->second -= count;
        if (it->second <= 0) views_.erase(it);
    }
}

void Service::Wait() {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopCv_.wait(lock, [this] { return stopped_; });
}

void Service::Serve(HttpFront& server) {
    server.set_keep_alive_max_count(1000);
    // Routes with bodies apply their own, smaller caps; this bounds everything else.
    server.set_payload_max_length(static_cast<std::size_t>(kLargestRequest));
    // A GET carries no body the service reads: refuse one before it is read.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        // The gate has read a plain request's framing already; a TLS request's is read here, by the same
        // rules, before any of its body is.
        std::vector<std::pair<std::string_view, std::string_view>> fields;
        for (const auto& [name, value] : req.headers) fields.emplace_back(name, value);
        if (FramingOfFields(fields).kind == RequestFraming::Kind::kBad) {
            res.status = 400;
            res.set_header("Connection", "close");
            res.set_content("{\"ret\":40000}", "application/json; charset=utf-8");
            HttpFront::CloseCurrentConnectionAfterReply();
            return httplib::Server::HandlerResponse::Handled;
        }
        if (req.method != "GET" && req.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
        auto length = ParseInt64(req.get_header_value("Content-Length"));
        bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (!chunked && (!req.has_header("Content-Length") || (length && *length <= kSmallBodyCap)))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content("{\"ret\":41300}", "application/json; charset=utf-8");
        HttpFront::CloseCurrentConnectionAfterReply();
        return httplib::Server::HandlerResponse::Handled;
    });
    // What the library answers itself (a malformed request, a method it does not route) gets
    // the contract's JSON.
    server.set_error_handler(
        httplib::Server::HandlerWithResponse([this](const httplib::Request& req, httplib::Response& res) {
            if (!res.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
            std::string path = req.path;
            if (path.empty())
                path = PercentDecode(std::string_view(req.target).substr(0, req.target.find('?')), false);
            if (!req.method.empty() && !IsRoutableMethod(req.method)) res.status = 405;
            int ret = res.status >= 400 && res.status < 500 ? res.status * 100 : 500;
            if (path.empty() || IsServicePath(path)) {
                res.set_content("{\"ret\":" + std::to_string(ret) + "}", "application/json; charset=utf-8");
            } else {
                res.set_content(res.status == 405 ? "method not allowed" : "bad request",
                                "text/plain; charset=utf-8");
            }
            // A request the library could not parse leaves the stream at an unknown place: it ends
            // with this reply.
            if (req.path.empty() || (res.status != 404 && res.status != 405))
                HttpFront::CloseCurrentConnectionAfterReply();
            Log(req, res.status, std::chrono::steady_clock::now());
            return httplib::Server::HandlerResponse::Handled;
        }));
    server.set_expect_100_continue_handler(
        [this](const httplib::Request& req, httplib::Response& res) { return Expect100(req, res); });

    auto handle = [this](const httplib::Request& req, httplib::Response& res,
                         const httplib::ContentReader* reader) { Handle(req, res, reader); };
    const std::string any = R"([\s\S]*)";
    server.Get(any,
               [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
    auto plain = [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); };
    auto withReader = [handle](const httplib::Request& req, httplib::Response& res,
                               const httplib::ContentReader& reader) { handle(req, res, &reader); };
    server.Post(any, withReader);
    server.Post(any, plain);
    server.Patch(any, withReader);
    server.Patch(any, plain);
    server.Delete(any, withReader);
    server.Delete(any, plain);
    server.Put(any, withReader);
    server.Put(any, plain);
    server.Options(any, plain);
}

const Route* Service::FindRoute(Call& call, bool* otherMethod) const {
    *otherMethod = false;
    for (const auto& r : routes_) {
        bool match = r.prefix ? call.path.rfind(r.path, 0) == 0 : call.path == r.path;
        if (!match) continue;
        if (r.method != call.method) {
            *otherMethod = true;
            continue;
        }
        call.rest = r.prefix ? call.path.substr(r.path.size()) : std::string();
        return &r;
    }
    return nullptr;
}

namespace {
void StartCall(Call& call, const httplib::Request& req) {
    call.req = &req;
    call.method = req.method == "HEAD" ? "GET" : req.method;
    call.path = req.path;
    std::size_t q = req.target.find('?');
    if (q != std::string::npos) call.query = DecodeQuery(std::string_view(req.target).substr(q + 1));
}

// Text the service stores or sends back: UTF-8 without a NUL, which would cut a name short wherever it is
// read as a C string.
bool IsStorableText(std::string_view text) {
    return IsValidUtf8(text) && text.find('\0') == std::string_view::npos;
}

bool QueryIsUtf8(const Call& call) {
    for (const auto& [name, value] : call.query)
        if (!IsStorableText(name) || !IsStorableText(value)) return false;
    return true;
}

// Whether a JSON text escapes a NUL ("\u0000") in one of its strings.
bool EscapesNul(std::string_view json) {
    for (std::size_t i = json.find('\\'); i != std::string_view::npos; i = json.find('\\', i)) {
        std::size_t run = i;
        while (run < json.size() && json[run] == '\\') ++run;
        // An odd run of backslashes escapes what follows.
        if ((run - i) % 2 == 1 && json.substr(run, 5) == "u0000") return true;
        i = run;
    }
    return false;
}
}  // namespace

int Service::Expect100(const httplib::Request& req, httplib::Response& res) {
    // A refusal that needs no body (a bad token on an upload) is answered instead of "100 Continue", so the
    // client never sends the body.
    Call call;
    StartCall(call, req);
    bool otherMethod = false;
    const Route* route = FindRoute(call, &otherMethod);
    if (!route || !route->precheck) return 100;
    std::optional<Reply> refusal;
    try {
        refusal = route->precheck(call);
    } catch (const std::exception& e) {
        refusal = ServiceError(call.path, 500);
    }
    if (!refusal) return 100;
    WriteReply(*refusal, res);
    HttpFront::CloseCurrentConnectionAfterReply();
    Log(req, res.status, std::chrono::steady_clock::now());
    return res.status;
}

void Service::Handle(const httplib::Request& req, httplib::Response& res,
                     const httplib::ContentReader* reader) {
    auto started = std::chrono::steady_clock::now();
    Call call;
    StartCall(call, req);

    bool otherMethod = false;
    const Route* route = FindRoute(call, &otherMethod);
    Reply reply;
    bool bodyUnread = reader != nullptr;
    if (!route) {
        bool service = IsServicePath(call.path);
        reply = service ? JsonReply(Json::Value())
                        : TextReply(0, otherMethod ? "method not allowed" : "not found");
        if (service) reply.body = otherMethod ? "{\"ret\":40500}" : "{\"ret\":40400}";
        reply.status = otherMethod ? 405 : 404;
    } else if (IsTextPath(call.path) && !QueryIsUtf8(call)) {
        reply = Ret(40000);
    } else {
        std::optional<Reply> refusal;
        try {
            if (route->precheck) refusal = route->precheck(call);
        } catch (const std::exception& e) {
            refusal = ServiceError(call.path, 500);
        }
        if (refusal) {
            reply = *refusal;
        } else if (reader && !ReadBody(call, *route, *reader, &reply)) {
            bodyUnread = true;
        } else {
            bodyUnread = false;
            if (IsTextPath(call.path) && route->body == BodyKind::kSmall &&
                (!IsStorableText(call.body) || EscapesNul(call.body))) {
                reply = Ret(40000);
            } else {
                reply = Dispatch(call, *route);
            }
        }
    }
    call.incoming.reset();  // an incoming file no handler published goes now
    if (reply.drop) {
        HttpFront::DropCurrentConnection();
        res.status = 400;
        res.set_header("Connection", "close");
    } else {
        if (bodyUnread) {
            // The reply goes out before the body was read: the connection cannot carry another request.
            HttpFront::CloseCurrentConnectionAfterReply();
            reply.headers.emplace_back("Connection", "close");
        }
        if (reply.wholeOnly && !reply.filePath.empty()) {
            // The library cuts a reply to the request's ranges after the handler: a reply that goes whole or
            // not at all forgets them. The request is the library's own, not const where it lives.
            const_cast<httplib::Request&>(req).ranges.clear();
            reply.headers.emplace_back("Accept-Ranges", "none");
        }
        WriteReply(reply, res);
    }
    Log(req, reply.drop ? 0 : res.status, started);
}

void Service::Log(const httplib::Request& req, int status,
                  std::chrono::steady_clock::time_point started) const {
    if (!options_.logRequests) return;
    auto ms =
        std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
            .count();
    // Only the method and the path: queries and bodies carry tokens, tickets and passwords. A path can carry
    // a token too when a page address joins it with '&', or an escaped '?' ("%3F") that decodes into it, so
    // it ends at the first '?', '&', ';' or '=' whether decoded or not.
    std::string path = req.path.empty() ? req.target.substr(0, req.target.find('?')) : req.path;
    std::string shown = path.substr(0, path.find_first_of("?&;="));
    std::fprintf(stderr, "%s %s -> %d (%lld ms)\n", EscapeForLog(req.method).c_str(),
                 EscapeForLog(shown).c_str(), status, static_cast<long long>(ms));
}

void Service::WriteReply(const Reply& reply, httplib::Response& res) {
    res.status = reply.status;
    for (auto& [k, v] : reply.headers) res.set_header(k, v);
    if (reply.filePath.empty()) {
        res.set_content(reply.body, reply.contentType);
        return;
    }
    auto file = std::make_shared<std::ifstream>(reply.filePath, std::ios::binary);
    std::error_code ec;
    auto size = fs::file_size(reply.filePath, ec);
    if (!*file || ec) {
        res.status = 404;
        res.set_content("not found", "text/plain; charset=utf-8");
        if (reply.onSent) reply.onSent(false);
        return;
    }
    // How far the file went out from its first byte without a gap: the whole of it only when it
    // reaches the size.
    auto sent = std::make_shared<std::size_t>(0);
    httplib::ContentProviderResourceReleaser done;
    if (reply.onSent) {
        // Complete once its last byte was written to the connection. Whether the client's side then
        // acknowledged it is for the client's machine to say, and so to forge: it decides nothing here.
        done = [sent, size, onSent = reply.onSent](bool) { onSent(*sent == size); };
    }
    res.set_content_provider(
        static_cast<std::size_t>(size), reply.contentType,
        [file, sent](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            std::vector<char> buf(std::min<std::size_t>(length, 65536));
            file->seekg(static_cast<std::streamoff>(offset));
            file->read(buf.data(), static_cast<std::streamsize>(buf.size()));
            auto n = file->gcount();
            if (n <= 0) return false;
            if (!sink.write(buf.data(), static_cast<std::size_t>(n))) return false;
            if (offset == *sent) *sent += static_cast<std::size_t>(n);
            return true;
        },
        std::move(done));
}

bool Service::ReadBody(Call& call, const Route& route, const httplib::ContentReader& reader, Reply* refusal) {
    const httplib::Request& req = *call.req;
    std::int64_t cap = route.body == BodyKind::kMultipart ? route.requestCap : kSmallBodyCap;
    Reply drop;
    drop.drop = true;  // too large: the connection is dropped unread
    if (req.has_header("Content-Length")) {
        auto len = ParseInt64(req.get_header_value("Content-Length"));
        if (!len || *len > cap) {
            *refusal = drop;
            return false;
        }
    }
    std::int64_t total = 0;
    bool ok;
    if (route.body != BodyKind::kMultipart || !req.is_multipart_form_data()) {
        ok = reader([&](const char* data, size_t n) {
            total += static_cast<std::int64_t>(n);
            if (total > cap) return false;
            if (route.body != BodyKind::kMultipart) call.body.append(data, n);
            return true;
        });
    } else {
        bool inFile = false;
        ok = reader(
            [&](const httplib::MultipartFormData& part) {
                inFile = part.name == "file" && !call.hasFile;
                if (inFile) {
                    call.hasFile = true;
                    call.fileName = LastPathComponent(part.filename);
                    call.incoming = std::make_unique<FileWriter>();
                    call.fileFailed =
                        !call.incoming->Open(fs::path(route.uploadDir) / ("incoming-" + RandomHex(12)));
                }
                return true;
            },
            [&](const char* data, size_t n) {
                total += static_cast<std::int64_t>(n);
                if (total > cap) return false;
                if (!inFile) return true;
                // Past the limit, or once the disk refused a write, the rest is counted but not kept.
                call.fileSize += static_cast<std::int64_t>(n);
                if (call.fileSize > route.uploadLimit && !call.fileTooBig) {
                    call.fileTooBig = true;
                    call.incoming->Discard();
                }
                if (!call.fileTooBig && !call.fileFailed &&
                    !call.incoming->Write(std::string_view(data, n))) {
                    call.fileFailed = true;
                    call.incoming->Discard();
                }
                return true;
            });
        if (call.incoming && !call.fileTooBig && !call.fileFailed && !call.incoming->Finish()) {
            call.fileFailed = true;
            call.incoming->Discard();
        }
    }
    if (!ok) *refusal = drop;
    return ok;
}

std::optional<Reply> Service::InjectedFault(const Call& call) {
    if (!faultsPending_.load()) return std::nullopt;
    std::int64_t delay = 0;
    std::string action;
    int ret = 0;
    {
        auto tx = db_.Write();
        if (!tx.Int("SELECT 1 FROM faults WHERE times>0 LIMIT 1")) {
            faultsPending_ = false;
            return std::nullopt;
        }
        auto st = tx.Query(
            "SELECT id, ret, action, delay_ms FROM faults WHERE method=?1 AND path=?2 AND times>0 "
            "ORDER BY id LIMIT 1",
            call.method, call.path);
        if (!st.Step()) return std::nullopt;
        std::int64_t id = st.Int(0);
        ret = static_cast<int>(st.Int(1));
        action = st.Text(2);
        delay = st.Int(3);
        tx.Run("UPDATE faults SET times=times-1 WHERE id=?1", id);
        tx.Commit();
    }
    if (action == "delay") {
        // A stopping server holds no delayed reply until its time: the connection is dropped.
        std::unique_lock<std::mutex> lock(stopMutex_);
        if (!stopCv_.wait_for(lock, std::chrono::milliseconds(delay), [this] { return stopped_; }))
            return std::nullopt;
        Reply dropped;
        dropped.drop = true;
        return dropped;
    }
    Reply r;
    if (action == "empty") {
        r.body.clear();
        r.contentType = "application/json; charset=utf-8";
    } else if (action == "status500") {
        r = RetMsg(500, "fault");
        r.status = 500;
    } else if (action == "close") {
        r.drop = true;
    } else if (action == "text") {
        r.body = "<html><body>busy</body></html>";
        r.contentType = "text/html; charset=utf-8";
    } else {
        r = RetMsg(ret, "fault");
    }
    return r;
}

Reply Service::Dispatch(Call& call, const Route& route) {
    try {
        if (options_.testControl && call.path.rfind("/_test/", 0) != 0) {
            if (auto fault = InjectedFault(call)) return *fault;
        }
        return route.handler(call);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemra-webservice: %s %s failed: %s\n", call.method.c_str(),
                     EscapeForLog(call.path).c_str(), e.what());
        return ServiceError(call.path, 500);
    }
}

std::optional<std::int64_t> Service::UserOfToken(const std::string& token) {
    if (token.empty() || token.size() > 127) return std::nullopt;
    const std::string hash = Sha256Hex(token);
    std::int64_t user = 0;
    {
        auto db = db_.Read();
        auto st = db.Query(
            "SELECT t.user_id, t.session_id FROM tokens t JOIN sessions s ON s.id=t.session_id "
            "WHERE t.token_hash=?1 AND t.expires>?2 AND s.ended=0 AND s.expires>?2",
            hash, NowSeconds());
        if (!st.Step() || SessionEnded(st.Int(1))) return std::nullopt;
        user = st.Int(0);
    }
    RememberToken(hash, user);
    return user;
}

std::optional<std::int64_t> Service::KnownAccountOfToken(std::string_view token) {
    if (token.empty() || token.size() > 127) return std::nullopt;
    const std::string hash = Sha256Hex(token);
    std::lock_guard<std::mutex> lock(tokenUsersMutex_);
    auto it = tokenUsers_.find(hash);
    if (it == tokenUsers_.end()) return std::nullopt;
    return it->second;
}

void Service::RememberToken(const std::string& tokenHash, std::int64_t userId) {
    // Bounded: past the bound it starts again, and the tokens in use are learnt anew as they are checked.
    constexpr std::size_t kKnownTokens = 65536;
    std::lock_guard<std::mutex> lock(tokenUsersMutex_);
    if (tokenUsers_.size() >= kKnownTokens && !tokenUsers_.count(tokenHash)) tokenUsers_.clear();
    tokenUsers_[tokenHash] = userId;
}

std::string Service::AccountOfTarget(std::string_view target) {
    // Only the web service's routes check the token a request carries, before they do anything for it. The
    // share links, the update host and the files do not (and the conversion service's token is everyone's):
    // there a token would let any caller pick accounts' shares of a lane for free, as many as it has
    // throw-away accounts, so their requests count as their address's.
    std::size_t query = target.find('?');
    if (query == std::string_view::npos || target.substr(0, 5) != "/api/") return {};
    for (std::string_view rest = target.substr(query + 1); !rest.empty();) {
        std::string_view pair = rest.substr(0, rest.find('&'));
        rest.remove_prefix(std::min(rest.size(), pair.size() + 1));
        if (pair.substr(0, 6) != "token=") continue;
        auto user = KnownAccountOfToken(pair.substr(6));
        // '@' begins no address text.
        return user ? "@" + std::to_string(*user) : std::string();
    }
    return {};
}

FrontLoad Service::LoadOf(bool tls) {
    HttpFront* front = tls ? https_.get() : http_.get();
    return front ? front->Load() : FrontLoad{};
}

bool Service::EndSession(std::int64_t sessionId) {
    {
        // Ended at once for every check, whether or not the database takes it now.
        std::lock_guard<std::mutex> lock(endedMutex_);
        ended_.insert(sessionId);
        anyEnded_ = true;
    }
    StoreEndedSessions();
    // Still pending: no store has taken it yet (a store at once that took it may not have said so yet, and
    // then the answer is only too careful).
    std::lock_guard<std::mutex> lock(endedMutex_);
    return ended_.count(sessionId) == 0;
}

bool Service::SessionEnded(std::int64_t sessionId) {
    if (!anyEnded_.load()) return false;
    std::lock_guard<std::mutex> lock(endedMutex_);
    return ended_.count(sessionId) != 0;
}

void Service::StoreEndedSessions() {
    std::set<std::int64_t> pending;
    {
        std::lock_guard<std::mutex> lock(endedMutex_);
        pending = ended_;
    }
    if (pending.empty()) return;
    try {
        auto tx = db_.Write();
        for (std::int64_t id : pending) {
            tx.Run("UPDATE sessions SET ended=1 WHERE id=?1", id);
            tx.Run("DELETE FROM tokens WHERE session_id=?1", id);  // revokes them all at once
        }
        tx.Commit();
    } catch (const DbError& e) {
        // A full disk: the sessions stay ended in memory, and the clean-up stores them once there is room.
        std::fprintf(stderr, "vemra-webservice: ended sessions not stored yet: %s\n", e.what());
        return;
    }
    std::lock_guard<std::mutex> lock(endedMutex_);
    for (std::int64_t id : pending) ended_.erase(id);
    anyEnded_ = !ended_.empty();
}

std::string Service::AvatarUrl(std::int64_t userId) const {
    return publicBase_ + "/files/avatar/" + UserIdText(userId) + ".png";
}

// ---------------------------------------------------------------------------------------------

Server::Server(Options options) : service_(std::make_unique<Service>(std::move(options))) {}
Server::~Server() { service_->Stop(); }
bool Server::Start(std::string* error) { return service_->Start(error); }
int Server::Port() const { return service_->Port(); }
int Server::TlsPort() const { return service_->TlsPort(); }
std::string Server::PublicBase() const { return service_->PublicBase(); }
void Server::Wait() { service_->Wait(); }
void Server::Stop() { service_->Stop(); }

}  // namespace vemra::webservice
