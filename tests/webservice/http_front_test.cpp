// The listeners' connection handling against slow, idle and odd clients.
#include <atomic>
#include <chrono>

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

using Clock = std::chrono::steady_clock;

class SlowClientTest : public WebServiceTest {
protected:
    // A small pool and short limits, so that a few dozen connections would take it whole if they could.
    void Configure(Options& o) override {
        o.httpWorkers = 4;
        o.idleMs = 1000;
        o.headMs = 1000;
    }
};

// Forty connections that sent one header byte every 20 s stopped every other request for 200 s: a worker read
// each head for as long as its bytes kept coming.
TEST_F(SlowClientTest, IdleAndTricklingConnectionsNeitherBlockNorLinger) {
    struct Case {
        const char* name;
        std::string opening;  // sent at once; then one byte every 100 ms when `trickle`
        bool trickle;
        bool cutSoon;  // the server ends every one of them within the limits
    } cases[] = {
        {"idle", "", false, true},
        {"head a byte at a time", "GET /api/getActivityList HTTP/1.1\r\nHost: x\r\nX-Slow: ", true, true},
        {"small body a byte at a time",
         "POST /api/sso/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\nContent-Length: "
         "900\r\n\r\n{",
         true, true},
        // A body too large to wait in the socket streams on a worker: these take at most half the pool.
        {"large body a byte at a time",
         "POST /api/authorFeedBack?token=x HTTP/1.1\r\nHost: x\r\nContent-Length: 3000000\r\n\r\n{", true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<int> slow;
        for (int i = 0; i < 40; ++i) {
            int fd = ConnectRaw();
            ASSERT_GE(fd, 0);
            ::send(fd, c.opening.data(), c.opening.size(), MSG_NOSIGNAL);
            slow.push_back(fd);
        }
        std::atomic<bool> stop{false};
        std::thread trickler([&] {
            while (c.trickle && !stop) {
                for (int fd : slow) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
                std::this_thread::sleep_for(std::chrono::milliseconds(100));
            }
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        auto fastest = Clock::duration::max();
        for (int i = 0; i < 3; ++i) {
            httplib::Client fresh("127.0.0.1", server_->Port());
            auto started = Clock::now();
            auto res = fresh.Get("/api/getActivityList");
            ASSERT_TRUE(res);
            EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
            fastest = std::min(fastest, Clock::now() - started);
        }
        // Blocked, they would wait for the slow connections to be cut; a busy machine may delay one of three.
        EXPECT_LT(fastest, std::chrono::seconds(1));
        if (c.cutSoon) {
            // Every one of them is closed by the server, the trickling ones included.
            for (int fd : slow) {
                timeval tv{6, 0};
                setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
                char buf[256];
                ssize_t n;
                while ((n = ::recv(fd, buf, sizeof buf, 0)) > 0) {
                }
                EXPECT_TRUE(n == 0 || errno == ECONNRESET) << "still open";
            }
        }
        stop = true;
        trickler.join();
        for (int fd : slow) ::close(fd);
    }
}

TEST_F(WebServiceTest, MethodsTheServiceDoesNotServeGetTheContractsJson) {
    struct Case {
        const char* name;
        std::string request;
        int status;
        int ret;  // -1: not a JSON reply
    } cases[] = {
        {"OPTIONS on an endpoint", "OPTIONS /api/getUserInfo HTTP/1.1", 405, 40500},
        {"OPTIONS on an unknown path", "OPTIONS /api/nothing HTTP/1.1", 404, 40400},
        {"TRACE", "TRACE /api/getUserInfo HTTP/1.1", 405, 40500},
        {"an unknown method", "BREW /api/getUserInfo HTTP/1.1", 405, 40500},
        {"an unknown method on a page", "BREW /web/instructions/ HTTP/1.1", 405, -1},
        {"PUT on an endpoint", "PUT /convert/v2/jobs HTTP/1.1", 405, 40500},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = RawExchange(c.request + "\r\nHost: x\r\nConnection: close\r\n\r\n");
        ASSERT_EQ(reply.rfind("HTTP/1.1 " + std::to_string(c.status), 0), 0u) << reply;
        std::string body = reply.substr(reply.find("\r\n\r\n") + 4);
        if (c.ret >= 0) {
            EXPECT_NE(reply.find("Content-Type: application/json"), std::string::npos) << reply;
            EXPECT_EQ(Parse(body)["ret"].asInt(), c.ret) << body;
        } else {
            EXPECT_FALSE(body.empty());
        }
    }
}

// A bad token is refused before an upload's body is read: the client gets its answer, not a wait for 50 MB.
TEST_F(WebServiceTest, UploadsCheckTheTokenBeforeTheBody) {
    struct Case {
        const char* name;
        std::string target, expect;
        std::function<bool(const Json::Value&)> refused;
    } cases[] = {
        {"upload", "/api/v2/file/upload?plateForm=PC&token=bad", "",
         [](const Json::Value& v) { return v["ret"].asInt() == 401; }},
        {"upload, waiting for 100 Continue", "/api/v2/file/upload?plateForm=PC&token=bad",
         "Expect: 100-continue\r\n", [](const Json::Value& v) { return v["ret"].asInt() == 401; }},
        {"conversion upload", "/convert/v2/docs?token=bad", "",
         [](const Json::Value& v) { return v["code"].asString() == "INVALID_TOKEN"; }},
        {"conversion upload, waiting for 100 Continue", "/convert/v2/docs?token=bad",
         "Expect: 100-continue\r\n",
         [](const Json::Value& v) { return v["code"].asString() == "INVALID_TOKEN"; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto started = Clock::now();
        std::string reply =
            RawExchange("POST " + c.target +
                            " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\n"
                            "Content-Length: 50000000\r\n" +
                            c.expect + "\r\n",
                        5);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(4));
        ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        EXPECT_TRUE(c.refused(Parse(reply.substr(reply.find("\r\n\r\n") + 4)))) << reply;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(options_.dataDir) / "uploads"),
                            fs::directory_iterator()),
              0);
}

}  // namespace
}  // namespace vemra::webservice::test
