// Test environment of the service tests.
#include "service_test_env.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>

#include "service/http_client.h"

namespace servicetest {

namespace {

// Filled in by SetUp and empty before it runs; TempRoot and MakeTempDir build on it, so they only
// work once the environment is set up.
std::string g_root;

class ServiceEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        const char* tmp = std::getenv("TMPDIR");
        // An empty TMPDIR counts as unset.
        std::string base = tmp && *tmp ? std::string(tmp) : std::string("/tmp");
        std::string templ = base + "/vemra-service-test-XXXXXX";
        // mkdtemp rewrites the XXXXXX in place, so it needs a writable, null-terminated copy of
        // the template.
        std::vector<char> buf(templ.begin(), templ.end());
        buf.push_back('\0');
        char* made = mkdtemp(buf.data());
        // A failed ASSERT here returns from SetUp early and leaves g_root empty.
        ASSERT_NE(made, nullptr) << "cannot make a temporary folder under " << base;
        g_root = made;
        for (const char* sub : {"data", "config", "runtime", "tmp", "hklm"}) {
            std::filesystem::create_directories(g_root + "/" + sub);
        }
        // Sends the per-user folders and the registry store into the temporary root so no test
        // touches the real ones; TMPDIR is redirected only after base was read from it.
        setenv("XDG_DATA_HOME", (g_root + "/data").c_str(), 1);
        setenv("XDG_CONFIG_HOME", (g_root + "/config").c_str(), 1);
        setenv("XDG_RUNTIME_DIR", (g_root + "/runtime").c_str(), 1);
        setenv("TMPDIR", (g_root + "/tmp").c_str(), 1);
        setenv("VEMRA_HKLM_DIR", (g_root + "/hklm").c_str(), 1);
        // Proxy variables of the machine must not matter: the client ignores them.
        setenv("http_proxy", "http://127.0.0.1:0", 1);
        setenv("HTTPS_PROXY", "http://127.0.0.1:0", 1);
        // Runs once, before any test makes a request; the matching GlobalCleanup runs in TearDown
        // after all tests.
        CHttpClient::GlobalInit();
    }
    void TearDown() override {
        CHttpClient::GlobalCleanup();
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(g_root, ec);
    }
};

// Registering at static initialisation makes gtest run this environment around every test; gtest
// takes ownership of the object.
[[maybe_unused]] ::testing::Environment* const g_env =
    ::testing::AddGlobalTestEnvironment(new ServiceEnvironment);

}  // namespace

const std::string& TempRoot() { return g_root; }

std::string MakeTempDir(const std::string& name) {
    // Calling it again with the same name wipes and recreates the folder, so each caller gets an
    // empty one.
    std::string dir = g_root + "/t/" + name;
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    std::filesystem::create_directories(dir);
    return dir;
}

LoopbackServer::LoopbackServer() : LoopbackServer(std::make_unique<httplib::Server>()) {}

LoopbackServer::LoopbackServer(std::unique_ptr<httplib::Server> server) : server_(std::move(server)) {
    // Base reports https only when the server passed in is really an SSLServer.
    tls_ = dynamic_cast<httplib::SSLServer*>(server_.get()) != nullptr;
}

void LoopbackServer::On(const std::string& method, const std::string& pattern,
                        httplib::Server::Handler handler) {
    // The request is recorded before the handler runs, so Requests() already counts it while a
    // handler is still sleeping; the token tests wait on exactly that.
    auto recorded = [this, handler](const httplib::Request& req, httplib::Response& res) {
        Record(req);
        handler(req, res);
    };
    // Any other method makes the test fail and registers no handler.
    if (method == "GET")
        server_->Get(pattern, recorded);
    else if (method == "POST")
        server_->Post(pattern, recorded);
    else if (method == "DELETE")
        server_->Delete(pattern, recorded);
    else if (method == "PATCH")
        server_->Patch(pattern, recorded);
    else
        ADD_FAILURE() << "unknown method " << method;
}

LoopbackServer::~LoopbackServer() {
    // stop has to come first, because listen_after_bind does not return until it is called and the
    // join would block forever.
    server_->stop();
    if (thread_.joinable()) thread_.join();
}

void LoopbackServer::Start() {
    // bind_to_any_port picks a free port and returns it, or a value of zero or less on failure, in
    // which case the ASSERT returns before any thread starts.
    port_ = server_->bind_to_any_port("127.0.0.1");
    ASSERT_GT(port_, 0);
    // listen_after_bind blocks, so it runs on its own thread until the destructor stops it.
    thread_ = std::thread([this] { server_->listen_after_bind(); });
    // Polls for up to 500 × 10 ms = 5 s; Start returns after that even if the server is still not
    // running.
    for (int i = 0; i < 500 && !server_->is_running(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

std::string LoopbackServer::Base() const {
    return std::string(tls_ ? "https" : "http") + "://127.0.0.1:" + std::to_string(port_);
}

// Called on server threads; the copy is made outside the lock and only the push is guarded.
void LoopbackServer::Record(const httplib::Request& req) {
    RecordedRequest r;
    r.method = req.method;
    r.target = req.target;
    r.path = req.path;
    r.headers = req.headers;
    r.body = req.body;
    r.files = req.files;
    std::lock_guard<std::mutex> lock(mutex_);
    requests_.push_back(std::move(r));
}

// Returns a copy taken under the lock, so callers can look at it while server threads keep
// recording.
std::vector<RecordedRequest> LoopbackServer::Requests() {
    std::lock_guard<std::mutex> lock(mutex_);
    return requests_;
}

}  // namespace servicetest
