// The service stand-in in-process for client tests: an ephemeral loopback port, its own data
// folder, the test-control routes, and helpers to seed a user and inject faults.
#pragma once

#include <httplib.h>
#include <json/json.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "server.h"

namespace testing_support {

class StandIn {
public:
    // dataDir: a folder of the test's own temporary tree; configure may change the options further.
    explicit StandIn(const std::string& dataDir,
                     const std::function<void(vemra::webservice::Options&)>& configure = {}) {
        vemra::webservice::Options options;
        options.dataDir = dataDir;
        options.testControl = true;
        options.logRequests = false;
        if (configure) configure(options);
        server_ = std::make_unique<vemra::webservice::Server>(options);
        started_ = server_->Start(&error_);
        if (started_) {
            http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
            http_->set_read_timeout(30, 0);
        }
    }
    bool Started() const { return started_; }
    const std::string& Error() const { return error_; }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

    // A new account; its user id ("10001" for the first), empty on failure.
    std::string AddUser(const std::string& account) {
        Json::Value body;
        body["account"] = account;
        body["password"] = "Passw0rd!";
        body["userName"] = account;
        auto r = http_->Post("/_test/user", Json::FastWriter().write(body), "application/json");
        Json::Value reply;
        if (!r || !Json::Reader().parse(r->body, reply)) return {};
        return reply["data"]["userId"].asString();
    }
    // The stored uninstall surveys, oldest first (contact, content, infoType, userId, version).
    Json::Value Surveys() {
        auto r = http_->Get("/_test/surveys");
        Json::Value reply;
        if (!r || !Json::Reader().parse(r->body, reply)) return Json::Value(Json::arrayValue);
        return reply["data"];
    }
    // A notice through the test control: kind "notification" (for userId) or "activity".
    bool Notice(const std::string& kind, const std::string& userId, const std::string& msg) {
        Json::Value body;
        body["kind"] = kind;
        body["userId"] = userId;
        body["msg"] = msg;
        auto r = http_->Post("/_test/notice", Json::FastWriter().write(body), "application/json");
        Json::Value reply;
        return r && Json::Reader().parse(r->body, reply) && reply["ret"].asInt() == 0;
    }
    // The next `times` requests of path (GETs unless method says otherwise) end as action says
    // ("close", "delay" with delayMs, ...).
    bool Fault(const std::string& path, const std::string& action, int times = 1, int delayMs = 0,
               const std::string& method = "GET") {
        Json::Value body;
        body["method"] = method;
        body["path"] = path;
        body["action"] = action;
        body["times"] = times;
        if (delayMs) body["delayMs"] = delayMs;
        auto r = http_->Post("/_test/fault", Json::FastWriter().write(body), "application/json");
        return r && r->status == 200;
    }

    // How many times the faults of path are still to happen; -1 when the stand-in does not answer.
    int FaultsLeft(const std::string& path) {
        Json::Value body;
        body["path"] = path;
        auto r = http_->Post("/_test/faults-left", Json::FastWriter().write(body), "application/json");
        Json::Value reply;
        if (!r || !Json::Reader().parse(r->body, reply)) return -1;
        return reply["data"]["left"].asInt();
    }
    // Waits (up to 30 s) until every request the faults of path wait for has arrived: a delayed
    // reply is then under way.
    bool WaitForFaultsTaken(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (FaultsLeft(path) != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

private:
    std::unique_ptr<vemra::webservice::Server> server_;
    std::unique_ptr<httplib::Client> http_;
    std::string error_;
    bool started_ = false;
};

}  // namespace testing_support
