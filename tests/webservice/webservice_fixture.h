// Test fixture: an in-process service stand-in on an ephemeral loopback port with its own data folder.
#pragma once

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

#include "cut_structure.h"
#include "pdf_cut.h"
#include "server.h"
#include "tests/support/scratch_folder.h"
#include "text_util.h"

namespace vemra::webservice::test {

namespace fs = std::filesystem;

inline Json::Value Parse(const std::string& text) {
    auto v = ParseJson(text);
    return v ? *v : Json::Value("<not JSON>");
}

// Percent-encodes every byte outside [A-Za-z0-9._~-].
inline std::string Enc(const std::string& s) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : s) {
        if (std::isalnum(c) || c == '.' || c == '_' || c == '~' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

// Runs `fn(i)` for i in [0, n) on n threads at once and waits for all.
// A client other than the test's own: its connections come from an address of their own on the loopback
// network (127.0.0.2, ...), so that the server counts it as another client.
inline std::unique_ptr<httplib::Client> ClientFrom(int port, const std::string& address) {
    auto client = std::make_unique<httplib::Client>("127.0.0.1", port);
    client->set_interface(address);
    client->set_read_timeout(120, 0);
    client->set_write_timeout(120, 0);
    return client;
}

inline void RunParallel(int n, const std::function<void(int)>& fn) {
    std::vector<std::thread> threads;
    for (int i = 0; i < n; ++i) threads.emplace_back([&fn, i] { fn(i); });
    for (auto& t : threads) t.join();
}

// Posts one file as a multipart form, streamed from `bytes` as the socket takes it. httplib's own multipart
// post copies the whole body once it has connected: with a document of a hundred megabytes on a busy machine
// the connection then stays silent past the server's idle limit, and the server rightly ends it.
inline httplib::Result PostFile(httplib::Client& client, const std::string& target, const std::string& bytes,
                                const std::string& fileName,
                                const std::string& type = "application/octet-stream",
                                const std::string& field = "file") {
    const std::string boundary = "vemra-test-boundary-7c1d9e2b";
    const std::string head = "--" + boundary + "\r\nContent-Disposition: form-data; name=\"" + field +
                             "\"; filename=\"" + fileName + "\"\r\nContent-Type: " + type + "\r\n\r\n";
    const std::string tail = "\r\n--" + boundary + "--\r\n";
    const std::string_view parts[] = {head, bytes, tail};
    return client.Post(
        target, head.size() + bytes.size() + tail.size(),
        [&parts](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            for (std::string_view part : parts) {
                if (offset < part.size())
                    return sink.write(part.data() + offset,
                                      std::min({length, part.size() - offset, std::size_t{1} << 20}));
                offset -= part.size();
            }
            return false;
        },
        "multipart/form-data; boundary=" + boundary);
}

// Uploads a file of `size` bytes as a multipart form at about `bytesPerSecond` (above the server's minimum
// rate, so that it holds its worker) until `stop` is set, when the client gives it up.
template <class Client>
void SlowUpload(Client& client, const std::string& target, std::size_t size, std::size_t bytesPerSecond,
                const std::atomic<bool>& stop) {
    const std::string head =
        "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.png\"\r\n"
        "Content-Type: application/octet-stream\r\n\r\n";
    client.set_write_timeout(120, 0);
    client.set_read_timeout(120, 0);
    client.Post(
        target.c_str(), size,
        [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
            if (stop) return false;
            std::string chunk = offset == 0 ? head : std::string(std::min<std::size_t>(length, 8192), 'x');
            std::this_thread::sleep_for(std::chrono::milliseconds(1000 * chunk.size() / bytesPerSecond));
            return !stop && sink.write(chunk.data(), std::min(chunk.size(), length));
        },
        "multipart/form-data; boundary=b");
}

// Downloads `target` at about `bytesPerSecond` until `stop` is set.
template <class Client>
void SlowDownload(Client& client, const std::string& target, std::size_t bytesPerSecond,
                  const std::atomic<bool>& stop) {
    client.set_read_timeout(120, 0);
    client.Get(target.c_str(), [&](const char*, std::size_t length) {
        std::this_thread::sleep_for(std::chrono::microseconds(1000000 * length / bytesPerSecond));
        return !stop.load();
    });
}

// Environment variables set for the length of a test and put back as they were at its end. A test that left
// XDG_RUNTIME_DIR pointing into its removed folder had the office suite a later test of the same process
// started make that folder again, to keep its settings' runtime file there.
class ScopedEnvironment {
public:
    ScopedEnvironment() = default;
    ~ScopedEnvironment() {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second) {
                setenv(it->first.c_str(), it->second->c_str(), 1);
            } else {
                unsetenv(it->first.c_str());
            }
        }
    }
    ScopedEnvironment(const ScopedEnvironment&) = delete;
    ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

    void Set(const std::string& name, const std::string& value) {
        const char* before = getenv(name.c_str());
        saved_.emplace_back(name, before ? std::optional<std::string>(before) : std::nullopt);
        setenv(name.c_str(), value.c_str(), 1);
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

// The vemra-webservice executable as a child process, for what only a process of its own shows (its peak
// memory, its standard error).
class ServerProcess {
public:
    ~ServerProcess() { Stop(); }
    // Starts it with `args` (after the executable) and waits for its LISTENING line; standard error goes to
    // `errorFile` when given.
    // `inChild` runs in the child before the executable starts (limits of its own).
    bool Start(const std::vector<std::string>& args, const std::string& errorFile = "",
               const std::function<void()>& inChild = {}) {
        int out[2];
        if (pipe(out) != 0) return false;
        pid_ = fork();
        if (pid_ < 0) return false;
        if (pid_ == 0) {
            dup2(out[1], 1);
            close(out[0]);
            if (!errorFile.empty()) freopen(errorFile.c_str(), "w", stderr);
            if (inChild) inChild();
            std::vector<char*> argv = {const_cast<char*>(VEMRA_WEBSERVICE_EXE)};
            for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            execv(VEMRA_WEBSERVICE_EXE, argv.data());
            _exit(127);
        }
        close(out[1]);
        std::string line;
        char c;
        while (read(out[0], &c, 1) == 1 && c != '\n') line.push_back(c);
        close(out[0]);
        if (line.rfind("LISTENING ", 0) != 0) return false;
        port_ = std::stoi(line.substr(10));
        return true;
    }
    // Stops it with SIGTERM; its exit status, or -1.
    int Stop() {
        if (pid_ <= 0) return -1;
        kill(pid_, SIGTERM);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Kills it with SIGKILL, as a crash or a power cut would end it, and reaps it.
    void Kill() {
        if (pid_ <= 0) return;
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
    pid_t Pid() const { return pid_; }
    int Port() const { return port_; }
    // The highest resident memory the process has had, in KiB (VmHWM).
    long PeakKb() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line))
            if (line.rfind("VmHWM:", 0) == 0) return std::stol(line.substr(6));
        return -1;
    }

private:
    pid_t pid_ = 0;
    int port_ = 0;
};

class WebServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Gone with the test, also when ctest kills it.
        scratch_ = std::make_unique<testing_support::ScratchFolder>("vemra-ws-test");
        ASSERT_TRUE(scratch_->Ok());
        root_ = scratch_->path();
        environment_.Set("XDG_DATA_HOME", (root_ / "xdg-data").string());
        environment_.Set("XDG_CONFIG_HOME", (root_ / "xdg-config").string());
        environment_.Set("XDG_RUNTIME_DIR", (root_ / "xdg-runtime").string());
        environment_.Set("XDG_CACHE_HOME", (root_ / "xdg-cache").string());
        options_.dataDir = (root_ / "data").string();
        options_.testControl = true;
        options_.logRequests = false;
#ifdef VEMRA_CUT_TRIAL_EXE
        options_.cutProgram = VEMRA_CUT_TRIAL_EXE;  // trial cuts apart, as the server makes them
#endif
        Configure(options_);
        StartServer();
    }

    void TearDown() override {
        server_.reset();
        CheckTrialCuts();
        if (scratch_) {
            EXPECT_TRUE(scratch_->End(false)) << "the test's processes or its folder stayed";
        }
    }

    // Every trial cut the test made keeps the cut's structural rule (cut_structure.h).
    void CheckTrialCuts() {
        const std::string suffix = ".v" + std::to_string(kCutterVersion) + ".trial.pdf";
        std::error_code ec;
        if (options_.dataDir.empty()) return;
        for (auto it = fs::recursive_directory_iterator(options_.dataDir, ec);
             !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
            if (!it->is_regular_file() || !it->path().filename().string().ends_with(suffix)) continue;
            std::ifstream in(it->path(), std::ios::binary);
            std::string cut((std::istreambuf_iterator<char>(in)), {});
            EXPECT_EQ(CutStructureFaults(cut, cutPasswords_), "") << it->path();
        }
    }

    // Lets a test fixture change the options before the first start.
    virtual void Configure(Options&) {}

    void StartServer() {
        server_ = std::make_unique<Server>(options_);
        std::string error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        client_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        // A loaded machine writes a 100 MB upload to disk slowly, and the server reads no faster
        // than it writes.
        client_->set_read_timeout(120, 0);
        client_->set_write_timeout(120, 0);
        client_->set_url_encode(false);  // send targets as written, as libcurl does
    }

    // Stops and starts the server on the same data folder (and, when possible, the same port).
    void Restart() {
        int port = server_->Port();
        server_.reset();
        options_.port = port;
        StartServer();
    }

    httplib::Client& Http() { return *client_; }

    // A raw loopback connection to the server (receive time-out 60 s); -1 on failure.
    int ConnectRaw() {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server_->Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) return -1;
        timeval tv{60, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        return fd;
    }
    // Reads until the peer closes (or the time-out).
    static std::string ReadUntilClosed(int fd) {
        std::string got;
        char buf[4096];
        for (;;) {
            ssize_t n = ::recv(fd, buf, sizeof buf, 0);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    }
    // Sends raw request text on a new connection and returns everything the server sends until it
    // closes (or `seconds` pass).
    std::string RawExchange(const std::string& text, int seconds = 10) {
        int fd = ConnectRaw();
        if (fd < 0) return "<no connection>";
        timeval tv{seconds, 0};
        setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        std::string got = ReadUntilClosed(fd);
        ::close(fd);
        return got;
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

    // Waits until a lane of the plain (or TLS) listener has `requests` requests on workers or waiting for a
    // slot, one at least on a worker, as the server's test control sees its gate; false when that has not
    // happened within a minute. A load on the server is in place only once this says so.
    bool WaitForLane(const std::string& lane, int requests, bool tls = false) {
        return WaitForLaneState(
            lane, tls, [&](int held, int waiting) { return held > 0 && held + waiting >= requests; });
    }
    // Waits until a lane holds and queues nothing (what an earlier load left has gone); false after a minute.
    bool WaitForLaneIdle(const std::string& lane, bool tls = false) {
        return WaitForLaneState(lane, tls, [](int held, int waiting) { return held == 0 && waiting == 0; });
    }
    bool WaitForLaneState(const std::string& lane, bool tls, const std::function<bool(int, int)>& done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        const std::string target = tls ? "/_test/front?tls=1" : "/_test/front";
        for (;;) {
            if (auto res = client_->Get(target.c_str()); res && res->status == 200) {
                Json::Value v = Parse(res->body)["data"][lane];
                if (done(v["held"].asInt(), v["waiting"].asInt())) return true;
            }
            if (std::chrono::steady_clock::now() > end) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    // Rows of a table, read straight from the database file.
    std::int64_t CountRows(const std::string& table) {
        sqlite3* db = nullptr;
        std::int64_t n = -1;
        if (sqlite3_open_v2((fs::path(options_.dataDir) / "webservice.db").c_str(), &db, SQLITE_OPEN_READONLY,
                            nullptr) == SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, ("SELECT COUNT(*) FROM " + table).c_str(), -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return n;
    }

    Json::Value GetJson(const std::string& path) {
        auto res = client_->Get(path.c_str());
        if (!res) return Json::Value("<no answer>");
        EXPECT_EQ(res->status, 200) << path;
        EXPECT_EQ(res->get_header_value("Content-Type"), "application/json; charset=utf-8") << path;
        return Parse(res->body);
    }
    Json::Value SendJson(const std::string& method, const std::string& path, const std::string& body) {
        httplib::Headers headers = {{"Content-Encoding", "UTF-8"}};
        httplib::Result res = method == "PATCH"
                                  ? client_->Patch(path.c_str(), headers, body, "application/json")
                                  : client_->Post(path.c_str(), headers, body, "application/json");
        if (!res) return Json::Value("<no answer>");
        EXPECT_EQ(res->status, 200) << path;
        return Parse(res->body);
    }
    Json::Value PostJson(const std::string& path, const std::string& body) {
        return SendJson("POST", path, body);
    }
    Json::Value Delete(const std::string& path) {
        auto res = client_->Delete(path.c_str());
        if (!res) return Json::Value("<no answer>");
        return Parse(res->body);
    }

    // Creates a user through the test control; returns the user id text.
    std::string AddUser(const std::string& account, const std::string& password = "secret-pw",
                        const std::string& extra = "") {
        Json::Value v =
            PostJson("/_test/user", "{\"account\":\"" + account + "\",\"password\":\"" + password +
                                        "\",\"userName\":\"" + account + "\"" + extra + "}");
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        return v["data"]["userId"].asString();
    }
    std::string Login(const std::string& account, const std::string& password = "secret-pw") {
        Json::Value v =
            PostJson("/api/sso/login", "{\"account\":\"" + account + "\",\"password\":\"" + password + "\"}");
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        return v["data"]["ticket"].asString();
    }
    std::string TokenFor(const std::string& ticket) {
        Json::Value v = GetJson("/api/getCmisTokenByST?tickets=" + ticket + "&version=1.0.0.1");
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        return v["data"].asString();
    }
    // A new user with a live token.
    std::string NewUserToken(const std::string& account) {
        AddUser(account);
        return TokenFor(Login(account));
    }

    std::string UploadPdf(const std::string& token, const std::string& content = "%PDF-1.4\n% test\n",
                          const std::string& name = "report.pdf") {
        httplib::MultipartFormDataItems items = {{"file", content, name, "multipart/form-data"}};
        auto res = client_->Post(
            ("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=" + Enc(name)).c_str(), items);
        if (!res) return "<no answer>";
        Json::Value v = Parse(res->body);
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        return v["data"].asString();
    }

    // Publishes `pdf` as a link document of the token's account, burnt after reading or with a trial of
    // pages 1..2 as asked; its link id.
    std::string PublishLink(const std::string& token, const std::string& pdf, bool burn,
                            bool preview = false) {
        std::string stored = UploadPdf(token, pdf);
        Json::Value body(Json::objectValue);
        body["filePath"] = stored;
        body["addFileName"] = "report.pdf";
        body["permission"] = 0;
        body["preview"] = preview ? "true" : "false";
        body["startPage"] = 1;
        body["endPage"] = 2;
        body["protectMode"] = "NOT_PASSWD";
        body["burnAfterReading"] = burn ? "true" : "false";
        body["receiptType"] = "false";
        Json::Value v = PostJson("/api/v2/doc/generateDoc?token=" + token, JsonText(body));
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        std::string link = v["data"].asString();
        return link.substr(link.rfind('/') + 1);
    }

    ScopedEnvironment environment_;  // put back after the folder it points into has gone
    std::unique_ptr<testing_support::ScratchFolder> scratch_;
    fs::path root_;
    std::vector<std::string> cutPasswords_{""};  // those the cuts the test makes open with
    Options options_;
    std::unique_ptr<Server> server_;
    std::unique_ptr<httplib::Client> client_;
};

}  // namespace vemra::webservice::test
