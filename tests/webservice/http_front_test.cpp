// The listeners' connection handling against slow, idle and odd clients.
#include <poll.h>
#include <sys/resource.h>

#include <algorithm>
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
        // The fresh connections below queue behind these forty, which the server took first.
        auto fastest = Clock::duration::max();
        for (int i = 0; i < 3; ++i) {
            httplib::Client fresh("127.0.0.1", server_->Port());
            auto started = Clock::now();
            auto res = fresh.Get("/api/getActivityList");
            ASSERT_TRUE(res);
            EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
            fastest = std::min(fastest, Clock::now() - started);
        }
        // Blocked, they would wait for the slow connections to be cut, ten rounds of the 1 s limits on the
        // pool of four, or for ever; a busy machine may delay one of three.
        EXPECT_LT(fastest, std::chrono::seconds(5));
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

// With two lengths (large first, small last) or a length beside "chunked", the gate judged a body small and
// handed it to an ordinary worker while the parser streamed the real one there: forty such connections held
// every worker. A framing that can be read two ways is refused at once.
TEST_F(SlowClientTest, AmbiguousFramingIsRefusedAndHoldsNoWorker) {
    const std::string post = "POST /api/sso/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n";
    struct Case {
        const char* name;
        std::string head;  // the header lines after `post`, with the empty line
    } cases[] = {
        {"two lengths, large first", "Content-Length: 3000000\r\nContent-Length: 10\r\n\r\n"},
        {"two equal lengths", "Content-Length: 10\r\nContent-Length: 10\r\n\r\n"},
        {"a length and chunked", "Content-Length: 10\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"chunked and a length", "Transfer-Encoding: chunked\r\nContent-Length: 10\r\n\r\n"},
        {"chunked twice", "Transfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"another coding before chunked", "Transfer-Encoding: gzip, chunked\r\n\r\n"},
        {"another coding alone", "Transfer-Encoding: gzip\r\nContent-Length: 10\r\n\r\n"},
        {"an escaped length", "Content-Length: %31%30\r\n\r\n"},
        {"a signed length", "Content-Length: +10\r\n\r\n"},
        {"a length past any body", "Content-Length: 99999999999999999999\r\n\r\n"},
        {"space before the colon", "Content-Length : 3000000\r\n\r\n"},
        {"a folded coding", "Transfer-Encoding:\r\n chunked\r\n\r\n"},
        {"a bare line feed", "Content-Length: 3000000\n\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string reply = RawExchange(post + c.head + "0123456789", 5);
        ASSERT_EQ(reply.rfind("HTTP/1.1 400", 0), 0u) << reply;
        EXPECT_EQ(Parse(reply.substr(reply.find("\r\n\r\n") + 4))["ret"].asInt(), 40000) << reply;
    }
    // Forty of them, their bodies trickling in, leave the pool free for everyone else.
    std::vector<int> hostile;
    for (int i = 0; i < 40; ++i) {
        int fd = ConnectRaw();
        ASSERT_GE(fd, 0);
        std::string text = post + cases[i % 4].head + "{";
        ::send(fd, text.data(), text.size(), MSG_NOSIGNAL);
        hostile.push_back(fd);
    }
    for (int i = 0; i < 5; ++i)
        for (int fd : hostile) ::send(fd, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
    auto fastest = Clock::duration::max();
    for (int i = 0; i < 3; ++i) {
        httplib::Client fresh("127.0.0.1", server_->Port());
        auto started = Clock::now();
        auto res = fresh.Get("/api/getActivityList");
        ASSERT_TRUE(res);
        EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
        fastest = std::min(fastest, Clock::now() - started);
    }
    // Held, the pool would be free again only as the idle limit cut them, ten rounds of 1 s.
    EXPECT_LT(fastest, std::chrono::seconds(5));
    for (int fd : hostile) ::close(fd);

    // One length, or chunked alone, still carries a body.
    auto res =
        Http().Post("/api/sso/login", "{\"account\":\"nobody\",\"password\":\"x\"}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 1001);
    std::string body;
    for (std::string part : {"{\"account\":\"x\",", "\"password\":\"y\"}"}) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", part.size());
        body += size + part + "\r\n";
    }
    std::string chunked =
        RawExchange(post + "Transfer-Encoding: chunked\r\nConnection: close\r\n\r\n" + body + "0\r\n\r\n");
    ASSERT_EQ(chunked.rfind("HTTP/1.1 200", 0), 0u) << chunked;
    EXPECT_EQ(Parse(chunked.substr(chunked.find("\r\n\r\n") + 4))["ret"].asInt(), 1001) << chunked;
}

// At a descriptor limit of 1,024, two thousand idle sockets delayed every new connection by 4 s while the
// accept loop waited for a free descriptor. The server raises its soft limit to the hard one and refuses
// connections past its cap at once.
TEST(ConnectionCapTest, TheLimitIsRaisedAndConnectionsPastTheCapAreRefusedAtOnce) {
    char pattern[] = "/tmp/vemra-ws-cap-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path root = pattern;
    rlimit own{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &own), 0);
    if (own.rlim_cur < 1400 && own.rlim_cur < own.rlim_max) {
        own.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
        setrlimit(RLIMIT_NOFILE, &own);
    }
    if (own.rlim_cur < 1400) GTEST_SKIP() << "this test needs 1,400 descriptors";
    ServerProcess server;
    // Soft 300, hard 800: the server may hold 800 - 256 = 544 connections once it has raised its limit.
    ASSERT_TRUE(server.Start(
        {"--port", "0", "--data", (root / "data").string(), "--quiet", "--idle-ms", "60000"}, "", [] {
            rlimit small{300, 800};
            setrlimit(RLIMIT_NOFILE, &small);
        }));
    auto connect = [&] {
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server.Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    };
    // Which of `fds` the server has closed (a refusal: a 503 and the end of the stream), watched until
    // `enough` holds for them or `seconds` pass. The deadline is there for a server that leaves them waiting:
    // the idle limit (60 s) would close them only later.
    auto closedUntil = [](const std::vector<int>& fds,
                          const std::function<bool(const std::vector<bool>&)>& enough, int seconds) {
        std::vector<bool> closed(fds.size(), false);
        const auto deadline = Clock::now() + std::chrono::seconds(seconds);
        for (;;) {
            std::vector<pollfd> polls;
            for (int fd : fds) polls.push_back({fd, POLLIN, 0});
            ::poll(polls.data(), polls.size(), 50);
            for (std::size_t i = 0; i < fds.size(); ++i) {
                if (closed[i] || !(polls[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
                char buf[256];
                ssize_t n;
                while ((n = ::recv(fds[i], buf, sizeof buf, MSG_DONTWAIT)) > 0) {
                }
                closed[i] = n == 0 || (n < 0 && errno == ECONNRESET);
            }
            if (enough(closed) || Clock::now() > deadline) return closed;
        }
    };
    auto count = [](const std::vector<bool>& closed) {
        return std::count(closed.begin(), closed.end(), true);
    };
    std::vector<int> idle;
    for (int i = 0; i < 1000; ++i) {
        int fd = connect();
        ASSERT_GE(fd, 0);
        idle.push_back(fd);
    }
    // The server takes them in turn: once the last one is refused, every refusal has been made. The first 400
    // stay open (past the soft limit the server started with); the last ones are refused.
    auto closed = closedUntil(
        idle, [&](const std::vector<bool>& c) { return c.back() && count(c) >= 400; }, 30);
    for (std::size_t i = 0; i < 400; ++i) EXPECT_FALSE(closed[i]) << i;
    EXPECT_GE(count(closed), 400);
    EXPECT_TRUE(closed.back());
    // A new connection is refused at once rather than left unaccepted until a descriptor frees.
    int extra = connect();
    ASSERT_GE(extra, 0);
    EXPECT_TRUE(closedUntil(
        {extra}, [](const std::vector<bool>& c) { return c[0]; }, 30)[0]);
    ::close(extra);
    for (int fd : idle) ::close(fd);
    // With the idle ones gone, requests are served again at once.
    httplib::Client client("127.0.0.1", server.Port());
    Clock::time_point deadline = Clock::now() + std::chrono::seconds(5);
    httplib::Result res = client.Get("/api/getActivityList");
    while (!res && Clock::now() < deadline) res = client.Get("/api/getActivityList");
    ASSERT_TRUE(res);
    EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
    server.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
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

// Sixteen slow anonymous conversion uploads held every upload slot: a signed-in user's upload got no answer
// in 85 s. Forty downloads of a large document took every worker: a short request waited 32 s. Uploads of the
// conversion service and of accounts, and downloads, have slots of their own, and short requests a lane that
// no transfer takes. (A pool of eight here: two slots per kind of upload, four for downloads.)
class FairUseTest : public WebServiceTest {
protected:
    void Configure(Options& o) override { o.httpWorkers = 8; }

    // Runs `attack` on `count` threads (each until `stop`), waits until all of them hold a slot of `lane` or
    // wait for one, and then times `request`, which must finish long before the attack would end by itself
    // (30 s).
    void WhileAttacked(int count, const std::string& lane,
                       const std::function<void(const std::atomic<bool>&)>& attack,
                       const std::function<void()>& request) {
        // What an earlier attack left in the lane would pass for this one.
        ASSERT_TRUE(WaitForLaneIdle(lane));
        std::atomic<bool> stop{false};
        std::vector<std::thread> attackers;
        for (int i = 0; i < count; ++i) attackers.emplace_back([&] { attack(stop); });
        if (WaitForLane(lane, count)) {
            auto started = Clock::now();
            request();
            EXPECT_LT(Clock::now() - started, std::chrono::seconds(10));
        } else {
            ADD_FAILURE() << "the attack did not take hold of the " << lane << " lane";
        }
        stop = true;
        for (auto& t : attackers) t.join();
    }
};

TEST_F(FairUseTest, TransfersDoNotStallOtherKindsOfRequest) {
    std::string token = NewUserToken("alice");
    const std::string convertToken = kDefaultConversionToken;
    auto shortRequest = [&] {
        httplib::Client client("127.0.0.1", server_->Port());
        auto res = client.Get("/api/getActivityList");
        ASSERT_TRUE(res);
        EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
    };
    auto accountUpload = [&] {
        httplib::Client client("127.0.0.1", server_->Port());
        auto res = PostFile(client, "/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=a.pdf",
                            "%PDF-1.4\n%" + std::string(1 << 20, 'x') + "\n", "a.pdf");
        ASSERT_TRUE(res);
        EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
    };
    // A large document of a share link, for the downloads.
    std::string stored = UploadPdf(token, "%PDF-1.4\n%" + std::string(32 << 20, 'x') + "\n");
    Json::Value doc = PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token,
                               "{\"addFileName\":\"a.pdf\",\"filePath\":\"" + stored +
                                   "\",\"permission\":0,\"preview\":\"false\",\"receiptType\":\"false\"}");
    ASSERT_EQ(doc["ret"].asInt(), 0) << doc;
    std::string file = "/s/" + doc["data"].asString().substr(doc["data"].asString().rfind('/') + 1) + "/file";

    auto slowConversionUpload = [&](const std::atomic<bool>& stop) {
        httplib::Client client("127.0.0.1", server_->Port());
        SlowUpload(client, "/convert/v2/docs?token=" + convertToken, 8 << 20, 256 << 10, stop);
    };
    auto slowDownload = [&](const std::atomic<bool>& stop) {
        httplib::Client client("127.0.0.1", server_->Port());
        SlowDownload(client, file, 512 << 10, stop);
    };
    {
        SCOPED_TRACE("slow conversion uploads, an account's upload");
        WhileAttacked(16, "publicUpload", slowConversionUpload, accountUpload);
    }
    {
        SCOPED_TRACE("slow conversion uploads, a short request");
        WhileAttacked(16, "publicUpload", slowConversionUpload, shortRequest);
    }
    {
        SCOPED_TRACE("downloads, a short request");
        WhileAttacked(20, "download", slowDownload, shortRequest);
    }
    {
        SCOPED_TRACE("downloads, an account's upload");
        WhileAttacked(20, "download", slowDownload, accountUpload);
    }
}

// On one machine every user has the same address: four slow uploads of one account held that address's share
// of the upload lane, and another account's 1 MB upload waited 56 s behind them. A request that carries an
// account takes the account's share.
TEST_F(FairUseTest, OneAccountsUploadsDoNotHoldAnotherAccountBack) {
    const std::string alice = NewUserToken("alice"), bob = NewUserToken("bob");
    auto slowUpload = [&](const std::atomic<bool>& stop) {
        httplib::Client client("127.0.0.1", server_->Port());
        SlowUpload(client, "/api/v2/file/upload?plateForm=PC&token=" + alice + "&fileName=a.pdf", 8 << 20,
                   256 << 10, stop);
    };
    auto bobsUpload = [&] {
        httplib::Client client("127.0.0.1", server_->Port());
        client.set_write_timeout(30, 0);
        client.set_read_timeout(30, 0);
        auto res = PostFile(client, "/api/v2/file/upload?plateForm=PC&token=" + bob + "&fileName=b.pdf",
                            "%PDF-1.4\n%" + std::string(1 << 20, 'x') + "\n", "b.pdf");
        ASSERT_TRUE(res);
        EXPECT_EQ(Parse(res->body)["ret"].asInt(), 0);
    };
    WhileAttacked(4, "upload", slowUpload, bobsUpload);
}

// A bad token is refused before an upload's body is read: the client gets its answer, not a wait for 50 MB.
// The limits are long here, so that a server that waited for the body would answer only after 30 s.
class PatientServerTest : public WebServiceTest {
protected:
    void Configure(Options& o) override {
        o.idleMs = 30000;
        o.headMs = 30000;
    }
};

TEST_F(PatientServerTest, UploadsCheckTheTokenBeforeTheBody) {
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
                        40);
        EXPECT_LT(Clock::now() - started, std::chrono::seconds(15));
        ASSERT_EQ(reply.rfind("HTTP/1.1 200", 0), 0u) << reply;
        EXPECT_TRUE(c.refused(Parse(reply.substr(reply.find("\r\n\r\n") + 4)))) << reply;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(options_.dataDir) / "uploads"),
                            fs::directory_iterator()),
              0);
}

}  // namespace
}  // namespace vemra::webservice::test
