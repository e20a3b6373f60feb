// Shared test set-up of the service tests: a temporary folder for every per-user folder and the
// registry store, libcurl's global set-up, and a recording loopback server.
#pragma once

#include <httplib.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace servicetest {

// The temporary folder the environment made for this test process.
const std::string& TempRoot();
// A fresh empty folder under TempRoot.
std::string MakeTempDir(const std::string& name);

struct RecordedRequest {
    std::string method;
    std::string target;  // path and query exactly as sent
    std::string path;
    httplib::Headers headers;
    std::string body;
    httplib::MultipartFormDataMap files;

    std::string Header(const char* name) const {
        auto it = headers.find(name);
        return it == headers.end() ? std::string() : it->second;
    }
};

// An HTTP server on 127.0.0.1 with an ephemeral port. Handlers are registered with On() before
// Start(); every request that reaches one of them is recorded, body included.
class LoopbackServer {
public:
    LoopbackServer();
    explicit LoopbackServer(std::unique_ptr<httplib::Server> server);
    ~LoopbackServer();

    httplib::Server& server() { return *server_; }
    // method: "GET", "POST", "DELETE", "PATCH".
    void On(const std::string& method, const std::string& pattern, httplib::Server::Handler handler);
    void Start();
    std::string Base() const;  // "http://127.0.0.1:<port>" (https for a TLS server)
    int port() const { return port_; }
    std::vector<RecordedRequest> Requests();
    void Record(const httplib::Request& req);

private:
    std::unique_ptr<httplib::Server> server_;
    std::thread thread_;
    int port_ = 0;
    bool tls_ = false;
    std::mutex mutex_;
    std::vector<RecordedRequest> requests_;
};

}  // namespace servicetest
