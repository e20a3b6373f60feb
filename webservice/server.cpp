// Service stand-in: start-up, request dispatch, fault injection and housekeeping.
#include <httplib.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include "converter.h"
#include "crypto.h"
#include "service_internal.h"

namespace vemra::webservice {

namespace {

constexpr std::int64_t kSmallBodyCap = 4 * 1024 * 1024;
constexpr std::int64_t kLargestRequest = 200LL * 1024 * 1024 + 64 * 1024;
constexpr std::size_t kWorkerThreads = 32;

const char* StandardMessage(int ret) {
    switch (ret) {
        case 401: return "登录已失效，请重新登录";
        case 1001: return "输入有误";
        case 1002: return "操作过于频繁，请稍后再试";
        case 1003: return "验证码错误";
        case 1004: return "账号异常";
        case 30005: return "已绑定";
        case 50004: return "重复请求";
        case 504: return "该文档带有签名验证";
        case 50007: return "文档内容涉及违法违规内容";
        case 500: return "服务器内部错误";
        case 40000: return "参数错误";
        case 40300: return "无权操作";
        case 40400: return "不存在";
        case 40500: return "方法不允许";
        case 40900: return "冲突";
        case 41300: return "文件过大";
        case 41500: return "文件类型错误";
        default: return "错误";
    }
}

bool IsServicePath(const std::string& path) {
    for (const char* p : {"/api/", "/convert/", "/wxa/", "/_test/"})
        if (path.rfind(p, 0) == 0) return true;
    return false;
}

std::string LastPathComponent(const std::string& name) {
    std::size_t cut = name.find_last_of("/\\");
    return cut == std::string::npos ? name : name.substr(cut + 1);
}

// Drops the connection a request came on: shuts down the socket whose addresses match the request's.
// Used for requests too large to read and by the test control's "close" fault.
void DropConnection(const httplib::Request& req) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator("/proc/self/fd", ec)) {
        int fd = 0;
        auto name = entry.path().filename().string();
        auto v = ParseInt64(name);
        if (!v) continue;
        fd = static_cast<int>(*v);
        sockaddr_storage local{}, peer{};
        socklen_t ll = sizeof local, pl = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &pl) != 0) continue;
        if (local.ss_family != AF_INET || peer.ss_family != AF_INET) continue;
        auto* l4 = reinterpret_cast<sockaddr_in*>(&local);
        auto* p4 = reinterpret_cast<sockaddr_in*>(&peer);
        if (ntohs(l4->sin_port) == req.local_port && ntohs(p4->sin_port) == req.remote_port) {
            ::shutdown(fd, SHUT_RDWR);
            return;
        }
    }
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
        if (getsockopt(static_cast<int>(*fd), SOL_SOCKET, SO_ACCEPTCONN, &listening, &len) != 0 || !listening) continue;
        if (getsockname(static_cast<int>(*fd), reinterpret_cast<sockaddr*>(&local), &ll) != 0) continue;
        if (local.sin_family == AF_INET && ntohs(local.sin_port) == port) ::listen(static_cast<int>(*fd), SOMAXCONN);
    }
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

Service::Service(Options options) : options_(std::move(options)) {}

Service::~Service() { Stop(); }

void Service::Add(Route route) { routes_.push_back(std::move(route)); }

void Service::Get(const std::string& path, std::function<Reply(Call&)> handler, bool prefix) {
    Add(Route{"GET", path, prefix, BodyKind::kNone, 0, 0, "", std::move(handler)});
}
void Service::Post(const std::string& path, std::function<Reply(Call&)> handler) {
    Add(Route{"POST", path, false, BodyKind::kSmall, 0, 0, "", std::move(handler)});
}
void Service::Patch(const std::string& path, std::function<Reply(Call&)> handler) {
    Add(Route{"PATCH", path, false, BodyKind::kSmall, 0, 0, "", std::move(handler)});
}
void Service::Delete(const std::string& path, std::function<Reply(Call&)> handler, bool prefix) {
    Add(Route{"DELETE", path, prefix, BodyKind::kNone, 0, 0, "", std::move(handler)});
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
    if (!OpenStorage(error)) return false;
    LoadSeed();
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

    http_ = std::make_unique<httplib::Server>();
    Serve(*http_);
    port_ = options_.port == 0 ? http_->bind_to_any_port("127.0.0.1") : (http_->bind_to_port("127.0.0.1", options_.port)
                                                                           ? options_.port
                                                                           : -1);
    if (port_ <= 0) {
        *error = "cannot listen on 127.0.0.1:" + std::to_string(options_.port);
        return false;
    }
    RaiseBacklog(port_);
    publicBase_ = options_.publicBase.empty() ? "http://127.0.0.1:" + std::to_string(port_) : options_.publicBase;
    while (!publicBase_.empty() && publicBase_.back() == '/') publicBase_.pop_back();

    if (options_.tlsPort >= 0) {
        auto tls = std::make_unique<httplib::SSLServer>(options_.tlsCert.c_str(), options_.tlsKey.c_str());
        if (!tls->is_valid()) {
            *error = "cannot load the TLS certificate or key";
            return false;
        }
        https_ = std::move(tls);
        Serve(*https_);
        tlsPort_ = options_.tlsPort == 0 ? https_->bind_to_any_port("127.0.0.1")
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
        while (!stopped_) {
            lock.unlock();
            CleanUp();
            lock.lock();
            stopCv_.wait_for(lock, std::chrono::minutes(1), [this] { return stopped_; });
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
    if (janitor_.joinable()) janitor_.join();
    converter_.reset();
}

void Service::Wait() {
    std::unique_lock<std::mutex> lock(stopMutex_);
    stopCv_.wait(lock, [this] { return stopped_; });
}

void Service::Serve(httplib::Server& server) {
    server.set_keep_alive_max_count(1000);
    server.set_tcp_nodelay(true);  // small replies must not wait for delayed acknowledgements
    server.set_read_timeout(60, 0);
    server.set_write_timeout(60, 0);
    // Routes with bodies apply their own, smaller caps; this bounds everything else.
    server.set_payload_max_length(static_cast<std::size_t>(kLargestRequest));
    // Enough workers that 16 or more keep-alive clients are served at once.
    server.new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
    // A GET carries no body the service reads: refuse one before it is read.
    server.set_pre_routing_handler([](const httplib::Request& req, httplib::Response& res) {
        if (req.method != "GET" && req.method != "HEAD") return httplib::Server::HandlerResponse::Unhandled;
        auto length = ParseInt64(req.get_header_value("Content-Length"));
        bool chunked = req.get_header_value("Transfer-Encoding").find("chunked") != std::string::npos;
        if (!chunked && (!req.has_header("Content-Length") || (length && *length <= kSmallBodyCap)))
            return httplib::Server::HandlerResponse::Unhandled;
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content("{\"ret\":41300}", "application/json; charset=utf-8");
        return httplib::Server::HandlerResponse::Handled;
    });

    auto handle = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
        Handle(req, res, reader);
    };

    const std::string any = R"([\s\S]*)";
    server.Get(any, [handle](const httplib::Request& req, httplib::Response& res) { handle(req, res, nullptr); });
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

void Service::Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
    auto started = std::chrono::steady_clock::now();
    Call call;
    call.req = &req;
    call.method = req.method == "HEAD" ? "GET" : req.method;
    call.path = req.path;
    std::size_t q = req.target.find('?');
    if (q != std::string::npos) call.query = DecodeQuery(std::string_view(req.target).substr(q + 1));

    bool otherMethod = false;
    const Route* route = FindRoute(call, &otherMethod);
    Reply reply;
    if (!route) {
        bool service = IsServicePath(call.path);
        reply = service ? JsonReply(Json::Value()) : TextReply(0, otherMethod ? "method not allowed" : "not found");
        if (service) reply.body = otherMethod ? "{\"ret\":40500}" : "{\"ret\":40400}";
        reply.status = otherMethod ? 405 : 404;
        if (reader) (*reader)([](const char*, size_t) { return true; });
    } else if (reader && !ReadBody(call, *route, *reader)) {
        reply.drop = true;
    } else {
        reply = Dispatch(call, *route);
    }
    if (!call.fileTemp.empty()) {
        std::error_code ec;
        fs::remove(call.fileTemp, ec);
    }
    if (reply.drop) {
        DropConnection(req);
        res.status = 400;
        res.set_header("Connection", "close");
    } else {
        WriteReply(reply, res);
    }
    if (options_.logRequests) {
        auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started)
                      .count();
        // Only the method and the path: queries and bodies carry tokens, tickets and passwords. A path can
        // carry a token too when a page address joins it with '&', so it ends at the first '&' or ';'.
        std::string shown = req.path.substr(0, req.path.find_first_of("&;"));
        std::fprintf(stderr, "%s %s -> %d (%lld ms)\n", req.method.c_str(), shown.c_str(), reply.drop ? 0 : res.status,
                     static_cast<long long>(ms));
    }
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
        return;
    }
    res.set_content_provider(static_cast<std::size_t>(size), reply.contentType,
                             [file](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                                 std::vector<char> buf(std::min<std::size_t>(length, 65536));
                                 file->seekg(static_cast<std::streamoff>(offset));
                                 file->read(buf.data(), static_cast<std::streamsize>(buf.size()));
                                 auto n = file->gcount();
                                 if (n <= 0) return false;
                                 return sink.write(buf.data(), static_cast<std::size_t>(n));
                             });
}

bool Service::ReadBody(Call& call, const Route& route, const httplib::ContentReader& reader) {
    const httplib::Request& req = *call.req;
    std::int64_t cap = route.body == BodyKind::kMultipart ? route.requestCap : kSmallBodyCap;
    if (req.has_header("Content-Length")) {
        auto len = ParseInt64(req.get_header_value("Content-Length"));
        if (!len || *len > cap) return false;
    }
    std::int64_t total = 0;
    if (route.body != BodyKind::kMultipart || !req.is_multipart_form_data()) {
        return reader([&](const char* data, size_t n) {
            total += static_cast<std::int64_t>(n);
            if (total > cap) return false;
            if (route.body != BodyKind::kMultipart) call.body.append(data, n);
            return true;
        });
    }
    std::unique_ptr<std::ofstream> out;
    bool writing = false;
    bool ok = reader(
        [&](const httplib::MultipartFormData& part) {
            writing = false;
            if (part.name == "file" && !call.hasFile) {
                call.hasFile = true;
                call.fileName = LastPathComponent(part.filename);
                call.fileTemp = (fs::path(route.uploadDir) / ("incoming-" + RandomHex(12))).string();
                out = std::make_unique<std::ofstream>(call.fileTemp, std::ios::binary | std::ios::trunc);
                writing = static_cast<bool>(*out);
            }
            return true;
        },
        [&](const char* data, size_t n) {
            total += static_cast<std::int64_t>(n);
            if (total > cap) return false;
            if (writing) {
                call.fileSize += static_cast<std::int64_t>(n);
                if (call.fileSize > route.uploadLimit) {
                    call.fileTooBig = true;
                    writing = false;
                } else {
                    out->write(data, static_cast<std::streamsize>(n));
                }
            }
            return true;
        });
    if (out) out->close();
    if (call.fileTooBig) {
        // Keep counting the size the client sent, but not its bytes.
        std::error_code ec;
        fs::resize_file(call.fileTemp, 0, ec);
    }
    return ok;
}

std::optional<Reply> Service::InjectedFault(const Call& call) {
    if (!faultsPending_.load()) return std::nullopt;
    auto lock = db_.Lock();
    if (!db_.Int("SELECT 1 FROM faults WHERE times>0 LIMIT 1")) {
        faultsPending_ = false;
        return std::nullopt;
    }
    auto st = db_.Query("SELECT id, ret, action, delay_ms FROM faults WHERE method=?1 AND path=?2 AND times>0 "
                        "ORDER BY id LIMIT 1",
                        call.method, call.path);
    if (!st.Step()) return std::nullopt;
    std::int64_t id = st.Int(0);
    int ret = static_cast<int>(st.Int(1));
    std::string action = st.Text(2);
    std::int64_t delay = st.Int(3);
    db_.Run("UPDATE faults SET times=times-1 WHERE id=?1", id);
    lock.unlock();
    if (action == "delay") {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        return std::nullopt;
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
    } else {
        r = RetMsg(ret, "fault");
    }
    return r;
}

Reply Service::Dispatch(Call& call, const Route& route) {
    if (options_.testControl && call.path.rfind("/_test/", 0) != 0) {
        if (auto fault = InjectedFault(call)) return *fault;
    }
    try {
        return route.handler(call);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "vemra-webservice: %s %s failed: %s\n", call.method.c_str(), call.path.c_str(), e.what());
        return IsServicePath(call.path) ? Ret(500) : TextReply(500, "internal error");
    }
}

std::optional<std::int64_t> Service::UserOfToken(const std::string& token) {
    if (token.empty() || token.size() > 127) return std::nullopt;
    auto lock = db_.Lock();
    return db_.Int(
        "SELECT t.user_id FROM tokens t JOIN sessions s ON s.id=t.session_id "
        "WHERE t.token_hash=?1 AND t.expires>?2 AND s.ended=0 AND s.expires>?2",
        Sha256Hex(token), NowSeconds());
}

std::string Service::AvatarUrl(std::int64_t userId) const {
    return publicBase_ + "/files/avatar/" + UserIdText(userId) + ".png";
}

bool Service::CreateUser(const std::string& account, const std::string& password, const std::string& name,
                         const std::string& tel, const std::string& email, std::int64_t* id, std::string* error) {
    if (account.empty() || account.size() > 128) {
        *error = "the account name must have 1 to 128 bytes";
        return false;
    }
    if (password.empty() || password.size() > 128) {
        *error = "the password must have 1 to 128 bytes";
        return false;
    }
    std::string salt = RandomBytes(16);
    std::string hash = Pbkdf2Sha256(password, salt, kPasswordRounds);
    auto lock = db_.Lock();
    if (db_.Int("SELECT id FROM users WHERE account=?1", account)) {
        *error = "the account exists already";
        return false;
    }
    std::int64_t next = db_.Int("SELECT COALESCE(MAX(id), 10000) + 1 FROM users").value_or(10001);
    auto st = db_.Query("INSERT INTO users(id, account, pw_hash, pw_salt, name, tel, email, created) "
                        "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8)",
                        next, account, std::string(), std::string(), name.empty() ? account : name, tel, email,
                        NowSeconds());
    st.BindBlob(3, hash);
    st.BindBlob(4, salt);
    if (!st.Run()) {
        *error = "cannot store the user";
        return false;
    }
    *id = next;
    return true;
}

void Service::AddOutbox(const std::string& channel, const std::string& address, const std::string& purpose,
                        std::int64_t userId, const std::string& text, const std::string& code) {
    auto lock = db_.Lock();
    db_.Run("INSERT INTO outbox(created, channel, address, purpose, user_id, text, code) "
            "VALUES(?1, ?2, ?3, ?4, ?5, ?6, ?7)",
            NowMillis(), channel, address, purpose, userId, text, code);
}

void Service::ResetAll() {
    if (converter_) converter_->Clear();
    {
        auto lock = db_.Lock();
        for (const char* table : {"users", "sessions", "tokens", "codes", "outbox", "strongbox", "receipt_email",
                                  "uploads", "convert_docs", "convert_jobs", "documents", "notices",
                                  "notice_delivery", "feedback", "surveys", "content_lists", "faults", "meta"}) {
            db_.Exec((std::string("DELETE FROM ") + table).c_str());
        }
    }
    for (const char* sub : {"uploads", "convert", "qrcode", "avatar", "tmp"}) {
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(Dir(sub), ec)) fs::remove_all(e.path(), ec);
    }
}

void Service::CleanUp() {
    std::vector<std::string> files;
    {
        auto lock = db_.Lock();
        std::int64_t now = NowSeconds();
        auto st = db_.Query("SELECT file FROM uploads WHERE consumed=0 AND created<?1", now - 24 * 3600);
        while (st.Step()) files.push_back(st.Text(0));
        db_.Run("DELETE FROM uploads WHERE consumed=0 AND created<?1", now - 24 * 3600);
        auto jobs = db_.Query("SELECT j.result, d.file FROM convert_jobs j LEFT JOIN convert_docs d ON d.id=j.doc_id "
                              "WHERE j.finished>0 AND j.finished<?1",
                              now - 3600);
        while (jobs.Step()) {
            files.push_back(jobs.Text(0));
            files.push_back(jobs.Text(1));
        }
        db_.Run("DELETE FROM convert_docs WHERE id IN (SELECT doc_id FROM convert_jobs WHERE finished>0 AND "
                "finished<?1)",
                now - 3600);
        db_.Run("DELETE FROM convert_jobs WHERE finished>0 AND finished<?1", now - 3600);
        // Documents that never got a job.
        auto docs = db_.Query("SELECT file FROM convert_docs WHERE created<?1 AND id NOT IN "
                              "(SELECT doc_id FROM convert_jobs)",
                              now - 3600);
        while (docs.Step()) files.push_back(docs.Text(0));
        db_.Run("DELETE FROM convert_docs WHERE created<?1 AND id NOT IN (SELECT doc_id FROM convert_jobs)",
                now - 3600);
        db_.Run("DELETE FROM codes WHERE expires<?1", now - 24 * 3600);
        db_.Run("DELETE FROM tokens WHERE expires<?1", now);
    }
    for (const auto& f : files) {
        if (f.empty()) continue;
        std::error_code ec;
        fs::remove(fs::path(options_.dataDir) / f, ec);
    }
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

int AddUserCommand(const std::string& dataDir, const std::string& account, const std::string& name,
                   const std::string& password, std::string* out) {
    Options o;
    o.dataDir = dataDir;
    Service s(o);
    std::string error;
    if (!s.OpenStorage(&error)) {
        *out = error + "\n";
        return 1;
    }
    std::int64_t id = 0;
    if (!s.CreateUser(account, password, name, "", "", &id, &error)) {
        *out = error + "\n";
        return 1;
    }
    *out = "userId " + std::to_string(id) + "\n";
    return 0;
}

int OutboxCommand(const std::string& dataDir, std::string* out) {
    Options o;
    o.dataDir = dataDir;
    Service s(o);
    std::string error;
    if (!s.OpenStorage(&error)) {
        *out = error + "\n";
        return 1;
    }
    auto lock = s.db().Lock();
    auto st = s.db().Query("SELECT created, channel, address, purpose, text FROM outbox ORDER BY id DESC LIMIT 20");
    while (st.Step()) {
        *out += LocalDateTime(st.Int(0) / 1000) + "  " + st.Text(1) + "  " + st.Text(2) + "  [" + st.Text(3) +
                "]  " + st.Text(4) + "\n";
    }
    if (out->empty()) *out = "the outbox is empty\n";
    return 0;
}

}  // namespace vemra::webservice
