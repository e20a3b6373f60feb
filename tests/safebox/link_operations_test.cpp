// The link operations as requests: method, path, encoded link id and token, and which replies
// count as accepted. A recording server stands in for the API host.
#include "safebox/doclist/link_operations.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <mutex>
#include <thread>

#include "service/http_client.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "tests/support/no_service.h"
#include "tests/support/temp_env.h"

namespace {

using link_operations::LinkOp;

// Checks what the link operations send and which replies count as success, against Recorder, an
// httplib server on a free loopback port run on its own thread. Recorder hands out a fixed token
// for the token request, records the method and raw target of every tinyUrl GET or DELETE, and
// answers them with a settable body, all under one mutex. The fixture points apiBase at it and
// clears the cached token before and after each test, so every run fetches its token from the
// recorder.
struct Seen {
    std::string method, target;
};

class Recorder {
public:
    Recorder() {
        server_.Get("/api/getCmisTokenByST", [](const httplib::Request&, httplib::Response& res) {
            // The token holds / and + so its encoding shows in the recorded query: + becomes %2B
            // while / is left as is.
            res.set_content(R"({"ret":0,"data":"tok/en+1"})", "application/json");
        });
        auto record = [this](const httplib::Request& req, httplib::Response& res) {
            // Handlers run on server threads while the test thread reads and changes the same
            // members.
            std::lock_guard<std::mutex> lock(m_);
            seen_.push_back({req.method, req.target});
            res.set_content(reply_, "application/json");
        };
        server_.Get(R"(/api/v2/tinyUrl/.*)", record);
        server_.Delete(R"(/api/v2/tinyUrl/.*)", record);
        // Binding before the thread starts means the port is known and accepting once the
        // constructor returns.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
    }
    ~Recorder() {
        // stop makes listen_after_bind return, so join does not block.
        server_.stop();
        thread_.join();
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_); }
    void Reply(std::string body) {
        std::lock_guard<std::mutex> lock(m_);
        reply_ = std::move(body);
    }
    std::vector<Seen> Take() {
        std::lock_guard<std::mutex> lock(m_);
        // Returns the requests so far and empties the list, so each case sees only its own.
        return std::exchange(seen_, {});
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex m_;
    std::string reply_ = R"({"ret":0})";
    std::vector<Seen> seen_;
};

class LinkOperations : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        CHttpClient::GlobalInit();
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = recorder_.Base() + "/api/";
        SetServiceSettings(s);
        // Without clearing, a token cached by earlier code would be used instead of the
        // recorder's.
        ClearServiceToken();
    }
    void TearDown() override {
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
    }
    Recorder recorder_;
};

TEST_F(LinkOperations, RequestsAsTheyArrive) {
    struct Case {
        LinkOp op;
        std::string method, target;
    } cases[] = {
        {LinkOp::kCancelReceipt, "GET",
         "/api/v2/tinyUrl/cancelReceipt/Ab3d%26f9K?token=tok/en%2B1&plateForm=pc"},
        {LinkOp::kDeleteSource, "DELETE",
         "/api/v2/tinyUrl/deleteSource/Ab3d%26f9K?token=tok/en%2B1&plateForm=pc"},
        {LinkOp::kDeleteById, "DELETE",
         "/api/v2/tinyUrl/deleteById/Ab3d%26f9K?token=tok/en%2B1&plateForm=pc"},
        {LinkOp::kCancelShare, "DELETE",
         "/api/v2/tinyUrl/cancelShare/Ab3d%26f9K?token=tok/en%2B1&plateForm=pc"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // The & in the link id is encoded as %26 in the path; cancelReceipt is the only GET, and
        // every request carries plateForm=pc.
        EXPECT_TRUE(link_operations::RunBlocking(c.op, L"Ab3d&f9K"));
        const std::vector<Seen> seen = recorder_.Take();
        // Exactly one recorded request per operation, because the token request goes to its own
        // handler and is not recorded.
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].method, c.method);
        EXPECT_EQ(seen[0].target, c.target);
    }
}

TEST_F(LinkOperations, OnlyRetZeroIsAccepted) {
    const std::pair<const char*, bool> replies[] = {
        {R"({"ret":0,"msg":"ok"})", true}, {R"({"ret":40300})", false}, {"", false}, {"not json", false},
        {R"({"msg":"no ret"})", false},
    };
    for (const auto& [body, accepted] : replies) {
        SCOPED_TRACE(body);
        recorder_.Reply(body);
        // Only a JSON body whose ret is 0 is accepted; a nonzero ret, an empty or non-JSON body,
        // or a missing ret all fail.
        EXPECT_EQ(link_operations::RunBlocking(LinkOp::kCancelShare, L"Ab3dEf9K"), accepted);
    }
    ServiceSettings s = GetServiceSettings();
    s.apiBase = "http://127.0.0.1:0/api";  // nothing listens
    SetServiceSettings(s);
    // Port 0 refuses the connection, and the operation reports failure.
    EXPECT_FALSE(link_operations::RunBlocking(LinkOp::kDeleteById, L"Ab3dEf9K"));
}

}  // namespace
