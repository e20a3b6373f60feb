// CHttpClient against a recording loopback server: the wire form of every request kind, transport
// results, downloads, uploads, cancel, time-outs, TLS verification and the loopback rule.
#include "service/http_client.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <thread>

#include "app/file_utils.h"
#include "app/log.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/http_url.h"
#include "service/service_settings.h"
#include "service_test_env.h"
#include "tests/support/no_service.h"
#include "tls_test_cert.h"

namespace {

using servicetest::LoopbackServer;
using servicetest::RecordedRequest;

// Reads the whole file as raw bytes. A path that cannot be opened inserts nothing, so the result
// is an empty string rather than an error.
std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// Truncates and rewrites the file in binary mode, so bytes such as "\r\n" reach the disk
// unchanged. The tests use it to seed a file that a download then appends to, and to create upload
// sources.
void WriteFile(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Each test gets a fresh loopback server with the routes below and its own temporary directory.
// Recorded requests therefore start empty in every test, and tests compare counts against that.
class HttpClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Every method gets the same fixed JSON reply, so a test learns what the client sent only
        // from the server's recorded request and not from the answer.
        auto echo = [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ret":0})", "application/json");
        };
        // Registered for four methods so that every request kind in WireFormOfEachRequestKind
        // lands on the same path.
        for (const char* m : {"GET", "POST", "DELETE", "PATCH"}) server_.On(m, "/api/echo", echo);
        server_.On("GET", "/api/fail", [](const httplib::Request&, httplib::Response& res) {
            // A 500 status that still carries a body. It is used to show that an HTTP error status
            // is not a transport failure.
            res.status = 500;
            res.set_content(R"({"ret":500,"msg":"x"})", "application/json");
        });
        server_.On("GET", "/files/blob", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("NEWBYTES", "application/octet-stream");
        });
        server_.On("GET", "/files/slow", [](const httplib::Request&, httplib::Response& res) {
            // Streams 1 KiB pieces with a 20 ms pause before each, until the offset reaches 200
            // KiB: 200 pieces over roughly 4 s. A progress callback therefore sees bytes while the
            // transfer still has most of its body left. done() ends the chunked body.
            res.set_chunked_content_provider("application/octet-stream",
                                             [](size_t offset, httplib::DataSink& sink) {
                                                 if (offset >= 200 * 1024) {
                                                     sink.done();
                                                     return true;
                                                 }
                                                 std::this_thread::sleep_for(std::chrono::milliseconds(20));
                                                 std::string piece(1024, 'x');
                                                 return sink.write(piece.data(), piece.size());
                                             });
        });
        // Counts arrivals in sleepers_ before the 2.5 s wait, so a test can tell that its request
        // has reached the server and is now waiting for the answer.
        server_.On("GET", "/api/sleep", [this](const httplib::Request&, httplib::Response& res) {
            ++sleepers_;
            std::this_thread::sleep_for(std::chrono::milliseconds(2500));
            res.set_content("{}", "application/json");
        });
        server_.On("POST", "/api/v2/file/upload", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ret":0,"data":"upload/1.pdf"})", "application/json");
        });
        server_.Start();
        // The directory is named after the running test, so files from different tests never meet.
        dir_ = servicetest::MakeTempDir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    // The loopback server picks its own port, so every URL is built from its base at run time.
    std::string Url(const std::string& pathAndQuery) { return server_.Base() + pathAndQuery; }

    // The server's handler thread increments this counter while the test thread and a canceller
    // thread read it, hence the atomic.
    std::atomic<int> sleepers_{0};  // requests that reached /api/sleep
    LoopbackServer server_;
    std::string dir_;
};

// Each case uses a fresh client with AddJsonHeaders and checks the one request it added: the
// method, the exact target, the body and the JSON headers.
TEST_F(HttpClientTest, WireFormOfEachRequestKind) {
    struct Case {
        const char* name;
        std::function<bool(CHttpClient&, const std::string&)> send;
        const char* method;
        const char* body;
    } cases[] = {
        {"get", [](CHttpClient& c, const std::string& u) { return c.Get(u); }, "GET", ""},
        {"post", [](CHttpClient& c, const std::string& u) { return c.Post(u, "{\"a\":\"文\"}\n"); }, "POST",
         "{\"a\":\"文\"}\n"},
        {"empty post", [](CHttpClient& c, const std::string& u) { return c.PostEmpty(u); }, "POST", ""},
        {"delete", [](CHttpClient& c, const std::string& u) { return c.Delete(u); }, "DELETE", ""},
        {"patch", [](CHttpClient& c, const std::string& u) { return c.Patch(u, "{\"k\":1}"); }, "PATCH",
         "{\"k\":1}"},
        {"empty patch", [](CHttpClient& c, const std::string& u) { return c.PatchEmpty(u); }, "PATCH", ""},
    };
    // The query holds percent-escapes (%26, %3D, %40). Comparing the recorded target with this
    // string shows that the client sends the query exactly as given, neither decoded nor escaped
    // again.
    const std::string target = "/api/echo?plateForm=PC&token=t_k-1&email=a%26x%3D1%40b.cn";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Requests pile up on the shared server across cases, so each case checks that exactly one
        // request was added after its own starting count.
        size_t before = server_.Requests().size();
        CHttpClient client;
        AddJsonHeaders(client);
        ASSERT_TRUE(c.send(client, Url(target))) << client.GetErrorText();
        EXPECT_EQ(client.GetResponse(), R"({"ret":0})");
        EXPECT_EQ(client.GetResponseCode(), 200);
        auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, c.method);
        EXPECT_EQ(r.target, target);
        EXPECT_EQ(r.body, c.body);
        EXPECT_EQ(r.Header("Content-Type"), "application/json");
        EXPECT_EQ(r.Header("Content-Encoding"), "UTF-8");
        EXPECT_EQ(r.Header("User-Agent"), kProgramUserAgent);
        // The two empty bodies go out in different shapes: the empty POST is chunked, while the
        // empty PATCH carries Content-Length 0.
        if (std::string(c.name) == "empty post") {
            EXPECT_EQ(r.Header("Transfer-Encoding"), "chunked");
        }
        if (std::string(c.name) == "empty patch") {
            EXPECT_EQ(r.Header("Content-Length"), "0");
        }
    }
}

// A POST's body and size must not leak into the next request of the same client.
TEST_F(HttpClientTest, EachRequestStartsClean) {
    CHttpClient client;
    // X-One is added before the first request and X-Two after it. The assertions below show that
    // added headers stay on the client and are not reset between requests.
    ASSERT_TRUE(client.AddHeader("X-One", "1"));
    ASSERT_TRUE(client.Post(Url("/api/echo"), "{\"big\":\"body\"}"));
    ASSERT_TRUE(client.AddHeader("X-Two", "2"));
    ASSERT_TRUE(client.Get(Url("/api/echo")));
    ASSERT_TRUE(client.PatchEmpty(Url("/api/echo")));
    ASSERT_TRUE(client.Get(Url("/api/echo")));
    auto r = server_.Requests();
    ASSERT_EQ(r.size(), 4u);
    // r[1] is the GET right after the POST. An empty body and no Content-Length show that the
    // POST's body and size were dropped.
    EXPECT_EQ(r[1].method, "GET");
    EXPECT_EQ(r[1].body, "");
    EXPECT_EQ(r[1].Header("Content-Length"), "");
    EXPECT_EQ(r[2].method, "PATCH");
    EXPECT_EQ(r[3].method, "GET");
    // Headers stay for every later request; each added line is sent.
    EXPECT_EQ(r[0].Header("X-One"), "1");
    // X-Two was added only after the first request went out, so that request lacks it.
    EXPECT_EQ(r[0].Header("X-Two"), "");
    for (size_t i = 1; i < r.size(); ++i) {
        EXPECT_EQ(r[i].Header("X-One"), "1");
        EXPECT_EQ(r[i].Header("X-Two"), "2");
    }
}

TEST_F(HttpClientTest, ErrorStatusWithBodyIsATransportSuccess) {
    CHttpClient client;
    // The response code is -1 before any request has run. A 500 reply with a body then makes Get
    // return true, so callers must check GetResponseCode and the body themselves.
    EXPECT_EQ(client.GetResponseCode(), -1);
    ASSERT_TRUE(client.Get(Url("/api/fail")));
    EXPECT_EQ(client.GetResponseCode(), 500);
    EXPECT_EQ(client.GetResponse(), R"({"ret":500,"msg":"x"})");
}

TEST_F(HttpClientTest, DeadServerIsATransportFailure) {
    // The port is saved before the server stops, so the URL points at a port with no listener.
    // libcurl then ends the request with CURLE_COULDNT_CONNECT, and the error text is filled.
    int port = server_.port();
    server_.server().stop();
    CHttpClient client;
    EXPECT_FALSE(client.Get("http://127.0.0.1:" + std::to_string(port) + "/api/echo"));
    EXPECT_EQ(client.GetLastResult(), CURLE_COULDNT_CONNECT);
    EXPECT_FALSE(client.GetErrorText().empty());
}

TEST_F(HttpClientTest, DownloadAppendsToAnExistingFile) {
    // The file is seeded with "0123456789" so that the appended "NEWBYTES" shows up after it.
    const std::string path = dir_ + "/setup.exe.tmp";
    WriteFile(path, "0123456789");
    CHttpClient client;
    ASSERT_TRUE(client.DownloadToFile(Url("/files/blob"), platform::Utf8ToWide(path)));
    // The file is complete while the client still lives.
    EXPECT_EQ(ReadFile(path), "0123456789NEWBYTES");
    // A download writes the body to the file, so nothing is kept as the in-memory response.
    EXPECT_TRUE(client.GetResponse().empty());

    // With the file removed, the same client creates it afresh and holds only the downloaded
    // bytes.
    std::filesystem::remove(path);
    ASSERT_TRUE(client.DownloadToFile(Url("/files/blob"), platform::Utf8ToWide(path)));
    EXPECT_EQ(ReadFile(path), "NEWBYTES");
}

TEST_F(HttpClientTest, ResumeOffsetIsAskedForOnDownloads) {
    CHttpClient client;
    // An offset of 4 is sent as "Range: bytes=4-" on the download. The next Get of the same client
    // carries no Range header.
    ASSERT_TRUE(client.SetResumeFrom(4));
    ASSERT_TRUE(client.DownloadToFile(Url("/files/blob"), platform::Utf8ToWide(dir_ + "/part.bin")));
    ASSERT_TRUE(client.Get(Url("/api/echo")));
    auto r = server_.Requests();
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].Header("Range"), "bytes=4-");
    EXPECT_EQ(r[1].Header("Range"), "");
}

TEST_F(HttpClientTest, DownloadToAnUnopenableFileSendsNothing) {
    CHttpClient client;
    // The parent directory "missing" does not exist, so the target cannot be opened. The empty
    // request log shows that the file is opened before anything is sent.
    EXPECT_FALSE(client.DownloadToFile(Url("/files/blob"), platform::Utf8ToWide(dir_ + "/missing/x.bin")));
    EXPECT_TRUE(server_.Requests().empty());
}

TEST_F(HttpClientTest, UploadsSendOnePartNamedFile) {
    // The folder and file names hold non-ASCII text, a blank and '&'. This checks that the wide
    // path still opens the file and that the part's filename is the base name exactly as given.
    const std::string folder = dir_ + "/用户 文件夹";
    std::filesystem::create_directories(folder);
    const std::string pdf = folder + "/报告 a&b.pdf";
    const std::string png = folder + "/pic.png";
    WriteFile(pdf, "%PDF-1.4 bytes");
    WriteFile(png, std::string("\x89PNG\r\n", 6));

    // A plain UploadFile labels its part "multipart/form-data"; the typed upload labels it with
    // GetMimeType of the file. Both send a single part named "file" that holds the file's bytes.
    struct Case {
        const char* name;
        std::string path;
        bool typed;
        std::string fileName;
        std::string partType;
    } cases[] = {
        {"plain", pdf, false, "报告 a&b.pdf", "multipart/form-data"},
        {"typed", png, true, "pic.png", GetMimeType(png)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t before = server_.Requests().size();
        CHttpClient client;
        // The caller sets a bare multipart Content-Type. The header that arrives must start with
        // "multipart/form-data; boundary=", so the client supplies the boundary itself.
        ASSERT_TRUE(client.AddHeader("Content-Type", "multipart/form-data"));
        const std::string url = Url("/api/v2/file/upload?plateForm=PC&token=t");
        bool ok = c.typed ? client.UploadFileTyped(url, platform::Utf8ToWide(c.path))
                          : client.UploadFile(url, platform::Utf8ToWide(c.path));
        ASSERT_TRUE(ok) << client.GetErrorText();
        EXPECT_EQ(client.GetResponse(), R"({"ret":0,"data":"upload/1.pdf"})");
        auto requests = server_.Requests();
        ASSERT_EQ(requests.size(), before + 1);
        const RecordedRequest& r = requests.back();
        EXPECT_EQ(r.method, "POST");
        // rfind with a start position of 0 only matches at the beginning, so this is a starts-with
        // test.
        EXPECT_EQ(r.Header("Content-Type").rfind("multipart/form-data; boundary=", 0), 0u)
            << r.Header("Content-Type");
        ASSERT_EQ(r.files.size(), 1u);
        const auto& part = r.files.begin()->second;
        EXPECT_EQ(r.files.begin()->first, "file");
        EXPECT_EQ(part.filename, c.fileName);
        EXPECT_EQ(part.content_type, c.partType);
        EXPECT_EQ(part.content, ReadFile(c.path));
    }
}

TEST_F(HttpClientTest, UploadOfAnUnopenableFileSendsNothing) {
    CHttpClient client;
    // Like the download case, an upload whose source file cannot be opened puts nothing on the
    // wire.
    EXPECT_FALSE(client.UploadFile(Url("/api/echo"), platform::Utf8ToWide(dir_ + "/none.pdf")));
    EXPECT_TRUE(server_.Requests().empty());
}

// Calls Cancel on the first progress call that reports downloaded bytes, then counts every call
// after that. It always returns 0, so only Cancel can stop the transfer. It also keeps the
// userData pointer it was given, to check that this is the pointer passed to SetProgressSink.
struct CancellingSink : ILibCurlSink {
    int callsAfterCancel = 0;
    bool cancelled = false;
    void* seenUserData = nullptr;
    int OnProgress(CHttpClient* client, void* userData, double, double done) override {
        seenUserData = userData;
        if (cancelled) {
            ++callsAfterCancel;
            return 0;
        }
        if (done > 0) {
            client->Cancel();
            cancelled = true;
        }
        return 0;
    }
};

TEST_F(HttpClientTest, CancelStopsADownloadAtTheNextProgressCall) {
    CHttpClient client;
    CancellingSink sink;
    int marker = 0;
    client.SetProgressSink(&sink, &marker);
    // The download ends with CURLE_ABORTED_BY_CALLBACK, and the sink sees no call after
    // cancelling. The client's own progress check therefore stops the transfer at the progress
    // call that follows Cancel.
    EXPECT_FALSE(client.DownloadToFile(Url("/files/slow"), platform::Utf8ToWide(dir_ + "/slow.bin")));
    EXPECT_EQ(client.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
    EXPECT_TRUE(sink.cancelled);
    EXPECT_EQ(sink.callsAfterCancel, 0);
    EXPECT_EQ(sink.seenUserData, &marker);
    // Every later transfer of this client stops too.
    EXPECT_FALSE(client.DownloadToFile(Url("/files/blob"), platform::Utf8ToWide(dir_ + "/again.bin")));
}

TEST_F(HttpClientTest, SinkStopsATransfer) {
    struct StopSink : ILibCurlSink {
        // Any nonzero return from OnProgress ends the transfer with the same result code that
        // Cancel gives.
        int OnProgress(CHttpClient*, void*, double, double done) override { return done > 0 ? 1 : 0; }
    } sink;
    CHttpClient client;
    client.SetProgressSink(&sink, nullptr);
    EXPECT_FALSE(client.DownloadToFile(Url("/files/slow"), platform::Utf8ToWide(dir_ + "/slow.bin")));
    EXPECT_EQ(client.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(HttpClientTest, CancelReachesPlainRequestsOnlyOnCancellableClients) {
    // The constructor flag decides whether Cancel reaches plain requests. A client built with
    // false still runs its Get after Cancel; one built with true refuses it with
    // CURLE_ABORTED_BY_CALLBACK.
    CHttpClient plain(false);
    plain.Cancel();
    EXPECT_TRUE(plain.Get(Url("/api/echo")));

    CHttpClient cancellable(true);
    cancellable.Cancel();
    EXPECT_FALSE(cancellable.Get(Url("/api/echo")));
    EXPECT_EQ(cancellable.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
}

TEST_F(HttpClientTest, TimeOut) {
    CHttpClient client;
    // The setters reject negative values by returning false. A limit of 1 is shorter than the 2.5
    // s that /api/sleep takes, so the Get fails with CURLE_OPERATION_TIMEDOUT.
    EXPECT_FALSE(client.SetTimeout(-1));
    EXPECT_FALSE(client.SetConnectTimeout(-1));
    EXPECT_FALSE(client.SetResumeFrom(-1));
    ASSERT_TRUE(client.SetTimeout(1));
    EXPECT_FALSE(client.Get(Url("/api/sleep")));
    EXPECT_EQ(client.GetLastResult(), CURLE_OPERATION_TIMEDOUT);
}

// A job the user waited for hung on a stalled service for minutes (only the total time-out ended
// a request), and giving the job up did not stop the request that ran.
TEST_F(HttpClientTest, RequestScopeStopsStalledRequests) {
    // The scope's predicate reads this flag on the request's thread while the canceller thread
    // sets it, hence the atomic.
    std::atomic<bool> givenUp{false};
    struct Case {
        const char* name;
        RequestLimits limits;
        bool cancelSoon;
        int expected;
    } cases[] = {
        {"idle limit", {5, 1}, false, CURLE_OPERATION_TIMEDOUT},
        {"given up while waiting", {5, 30}, true, CURLE_ABORTED_BY_CALLBACK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        givenUp = false;
        const RequestScope scope([&] { return givenUp.load(); }, c.limits);
        std::thread canceller;
        // The canceller waits until sleepers_ grows past this snapshot, meaning this case's
        // request is now in the handler, and only then gives up. The 20 s deadline keeps the
        // thread from spinning forever if the request never arrives.
        const int reached = sleepers_.load();
        if (c.cancelSoon)
            canceller = std::thread([&] {  // once the request waits for its answer
                const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
                while (sleepers_.load() == reached && std::chrono::steady_clock::now() < deadline)
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                givenUp = true;
            });
        CHttpClient client(false);  // not cancellable by itself: the scope watches it
        // The answer comes after 2.5 s: only the idle limit or the scope's cancel ends it earlier,
        // each with its own result.
        EXPECT_FALSE(client.Get(Url("/api/sleep")));
        EXPECT_EQ(client.GetLastResult(), c.expected);
        // The thread is joined before the next case resets givenUp, so a late write cannot leak
        // into it.
        if (canceller.joinable()) canceller.join();
    }
    // Once given up, nothing more is sent; outside the scope requests go as before.
    const size_t sent = server_.Requests().size();
    {
        // A predicate that is true from the start: RequestsCancelled reports true inside the
        // scope, and the Get fails without reaching the server. Once the block ends, the scope is
        // gone and requests run again.
        const RequestScope scope([] { return true; });
        CHttpClient client(false);
        EXPECT_TRUE(RequestsCancelled());
        EXPECT_FALSE(client.Get(Url("/api/echo")));
        EXPECT_EQ(client.GetLastResult(), CURLE_ABORTED_BY_CALLBACK);
    }
    EXPECT_EQ(server_.Requests().size(), sent);
    EXPECT_FALSE(RequestsCancelled());
    CHttpClient after(false);
    EXPECT_TRUE(after.Get(Url("/api/echo")));
}

TEST_F(HttpClientTest, PlainHttpOutsideLoopbackIsRefusedUnsentAndUnlogged) {
    std::vector<std::string> logged;
    // Collects every logged line. The refused URLs carry "secret" in their tickets and token
    // values, and no logged line may contain it.
    SetLogSink([&](const LogRecord& r) {
        logged.push_back(r.text);
        return true;
    });
    CHttpClient client;
    // Plain http to a host that is not loopback is refused with CURLE_UNSUPPORTED_PROTOCOL. The
    // ftp URL is refused even on loopback.
    EXPECT_FALSE(client.Get("http://192.0.2.1:9/api/getCmisTokenByST?tickets=ST-secret&version=1.0.0.1"));
    EXPECT_EQ(client.GetLastResult(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_FALSE(client.Post("ftp://127.0.0.1/x?token=tok-secret", "{}"));
    SetLogSink(nullptr);
    // Asserting that something was logged keeps the loop below from passing with nothing to check.
    ASSERT_FALSE(logged.empty());
    for (const std::string& line : logged) {
        EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    }
}

// A click that asked the service on the window's thread froze the window for as long as the
// service stayed silent (the receipt dialog's code request and binding, for one). The client now
// refuses any request on the window's thread, whoever asks: it is logged with the caller's file and
// line, nothing is sent, and the sanitizer build aborts so that a test that clicks through such a
// path fails. Other threads, and the same thread once it is no window's, go on as before.
TEST_F(HttpClientTest, ARequestOnTheWindowsThreadIsRefusedUnsentWithItsCaller) {
    // Installing any dispatcher makes this thread count as the window thread, as OnWindowThread
    // confirms. The methods do nothing because no real windows exist here.
    struct NoWindows : platform::IWindowMessageDispatcher {
        LRESULT Send(HWND, UINT, WPARAM, LPARAM) override { return 0; }
        bool Post(HWND, UINT, WPARAM, LPARAM) override { return false; }
        bool IsWindow(HWND) override { return false; }
    } windows;
    platform::SetWindowMessageDispatcher(&windows);  // this thread runs the windows now
    ASSERT_TRUE(platform::OnWindowThread());
#ifdef VEMRA_CONTRACT_ABORTS
    // Under contract aborts the refused request kills the process. EXPECT_DEATH runs it in a child
    // and matches the message, which names this file and a line.
    EXPECT_DEATH(
        {
            CHttpClient client;
            (void)client.Get(Url("/api/echo"));
        },
        "a request on the window's thread, from .*http_client_test.cpp:[0-9]+");
#else
    std::vector<std::string> logged;
    SetLogSink([&](const LogRecord& r) {
        logged.push_back(r.text);
        return true;
    });
    const struct {
        const char* name;
        std::function<bool(CHttpClient&)> request;
    } requests[] = {
        {"GET", [&](CHttpClient& c) { return c.Get(Url("/api/echo?token=tok-secret")); }},
        {"POST", [&](CHttpClient& c) { return c.Post(Url("/api/echo"), "{}"); }},
        {"download",
         [&](CHttpClient& c) {
             return c.DownloadToFile(Url("/files/blob"), platform::Utf8ToWide(dir_ + "/d"));
         }},
        {"upload",
         [&](CHttpClient& c) {
             return c.UploadFile(Url("/api/v2/file/upload"), platform::Utf8ToWide(dir_ + "/d"));
         }},
    };
    // The file serves as the upload source and as the download target. That it still reads "bytes"
    // at the end shows that the refused download wrote nothing.
    WriteFile(dir_ + "/d", "bytes");
    for (const auto& r : requests) {
        SCOPED_TRACE(r.name);
        logged.clear();
        CHttpClient client;
        // Each refusal must print "contract broken" on stderr, put "window's thread" into the
        // client's error text, and log exactly one line that names this test file as the caller
        // with its secret query value left out.
        testing::internal::CaptureStderr();
        EXPECT_FALSE(r.request(client));
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_NE(err.find("contract broken"), std::string::npos) << err;
        EXPECT_NE(client.GetErrorText().find("window's thread"), std::string::npos) << client.GetErrorText();
        ASSERT_EQ(logged.size(), 1u);
        EXPECT_NE(logged[0].find("tests/service/http_client_test.cpp:"), std::string::npos) << logged[0];
        EXPECT_EQ(logged[0].find("secret"), std::string::npos) << logged[0];
    }
    SetLogSink(nullptr);
    EXPECT_EQ(ReadFile(dir_ + "/d"), "bytes");
    EXPECT_TRUE(server_.Requests().empty()) << "a refused request reached the server";
#endif
    bool onWorker = false;
    // A worker thread is not the window thread, so its request goes through even while the
    // dispatcher is installed.
    std::thread([&] {
        CHttpClient client;
        onWorker = client.Get(Url("/api/echo"));
    }).join();
    EXPECT_TRUE(onWorker) << "a worker's request was refused";
    // Clearing the dispatcher means this thread is no window's thread any more, so its requests
    // are sent again.
    platform::SetWindowMessageDispatcher(nullptr);
    EXPECT_FALSE(platform::OnWindowThread());
    CHttpClient client;
    EXPECT_TRUE(client.Get(Url("/api/echo")));
}

// The proxy is an explicit setting only; the environment's proxy variables (pointed at a dead
// port by the test environment) never apply.
TEST_F(HttpClientTest, ExplicitProxySettingCarriesTheRequest) {
    LoopbackServer proxy;
    // The proxy answers any GET path with "via proxy". The request reaches it with the absolute
    // URL as its target, and the main server records nothing.
    proxy.On("GET", ".*", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("via proxy", "text/plain");
    });
    proxy.Start();
    // A copy of the main program's settings with only the proxy changed, passed to the client's
    // constructor.
    HttpClientSettings settings = HttpClientSettings::MainProgram();
    settings.proxy = "127.0.0.1:" + std::to_string(proxy.port());
    CHttpClient client(false, settings);
    ASSERT_TRUE(client.Get(Url("/api/echo?x=1"))) << client.GetErrorText();
    EXPECT_EQ(client.GetResponse(), "via proxy");
    ASSERT_EQ(proxy.Requests().size(), 1u);
    EXPECT_EQ(proxy.Requests()[0].target, Url("/api/echo?x=1"));
    EXPECT_TRUE(server_.Requests().empty());
}

// https is allowed for any host. Plain http is allowed only to an exact loopback host: any
// 127.x.x.x address, localhost in any letter case, or [::1]. A loopback name used as a prefix of a
// longer host, other schemes, text that is not a URL and the empty string are all refused.
TEST(HttpUrlTest, PermittedUrls) {
    struct Case {
        const char* url;
        bool permitted;
    } cases[] = {
        {"https://service.example.com/api/x", true},
        {"http://127.0.0.1:8080/api/x", true},
        {"http://127.5.6.7/x", true},
        {"http://localhost:1/x", true},
        {"http://LOCALHOST/x", true},
        {"http://[::1]:80/x", true},
        {"http://service.example.com/api/x", false},
        {"http://128.0.0.1/x", false},
        {"http://127.0.0.1.evil.com/x", false},
        {"http://localhost.evil.com/x", false},
        {"ftp://127.0.0.1/x", false},
        {"file:///etc/passwd", false},
        {"not a url", false},
        {"", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(service::IsPermittedUrl(c.url), c.permitted);
    }
}

// Only the values of the listed keys become "***", and the key match ignores letter case (TOKEN).
// Other keys stay, and a key without '=' is kept as is. A fragment survives when there is no
// query, but is dropped when a query is present.
TEST(HttpUrlTest, RedactedUrls) {
    struct Case {
        const char* url;
        const char* logged;
    } cases[] = {
        {"http://h/api/getCmisTokenByST?tickets=ST-1&version=1.0",
         "http://h/api/getCmisTokenByST?tickets=***&version=1.0"},
        {"http://h/v2/strongbox/verifyPasswd?plateForm=PC&passwd=p%26w&token=abc",
         "http://h/v2/strongbox/verifyPasswd?plateForm=PC&passwd=***&token=***"},
        {"http://h/x?email=a%40b&tel=138&docPasswd=x&appId=wx1&TOKEN=z",
         "http://h/x?email=***&tel=***&docPasswd=***&appId=***&TOKEN=***"},
        {"http://h/x?token", "http://h/x?token"},
        {"http://h/x#frag", "http://h/x#frag"},
        {"http://h/x?a=1&token=t#frag", "http://h/x?a=1&token=***"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(service::RedactUrl(c.url), c.logged);
    }
}

// An https loopback server uses the generated test certificates. Its /down route redirects to a
// plain http server, and the CA is written as a PEM file for the settings to point at.
class HttpsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(servicetest::MakeTestCertificates(&certs_));
        server_ = std::make_unique<LoopbackServer>(
            std::make_unique<httplib::SSLServer>(certs_.serverCert, certs_.serverKey));
        server_->On("GET", "/api/echo", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(R"({"ret":0})", "application/json");
        });
        server_->On("GET", "/down", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(plain_.Base() + "/api/echo");
        });
        plain_.On("GET", "/api/echo", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("plain", "text/plain");
        });
        plain_.Start();
        server_->Start();
        caFile_ = servicetest::MakeTempDir("https") + "/ca.pem";
        WriteFile(caFile_, certs_.caPem);
    }

    servicetest::TestCertificates certs_;
    LoopbackServer plain_;
    std::unique_ptr<LoopbackServer> server_;
    std::string caFile_;
};

TEST_F(HttpsTest, UntrustedCertificateIsRefusedAndConfiguredCaIsAccepted) {
    HttpClientSettings settings = HttpClientSettings::MainProgram();
    // With no CA file the test CA is not trusted, so verification fails with
    // CURLE_PEER_FAILED_VERIFICATION and no body is kept.
    settings.caFile.clear();
    CHttpClient untrusted(false, settings);
    EXPECT_FALSE(untrusted.Get(server_->Base() + "/api/echo"));
    EXPECT_EQ(untrusted.GetLastResult(), CURLE_PEER_FAILED_VERIFICATION);
    EXPECT_TRUE(untrusted.GetResponse().empty());

    // A default-constructed client picks up caFile from the global service settings. Those
    // settings stay set after this test, so they are reset at the end to keep later tests
    // unaffected.
    ServiceSettings service = testing_support::NoServiceSettings();
    service.caFile = caFile_;
    SetServiceSettings(service);
    CHttpClient trusted;
    EXPECT_TRUE(trusted.Get(server_->Base() + "/api/echo")) << trusted.GetErrorText();
    EXPECT_EQ(trusted.GetResponse(), R"({"ret":0})");

    // A request that started on https is never carried on over plain http.
    EXPECT_FALSE(trusted.Get(server_->Base() + "/down"));
    // The redirect to http is refused with CURLE_UNSUPPORTED_PROTOCOL, and the plain server never
    // sees a request.
    EXPECT_EQ(trusted.GetLastResult(), CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_TRUE(plain_.Requests().empty());
    SetServiceSettings(testing_support::NoServiceSettings());
}

}  // namespace
