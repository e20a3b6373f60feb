// Load run of the service stand-in on loopback: token-checked GETs, generateDoc and createDocument calls from
// concurrent keep-alive clients, then other users' calls while four users load lists of 6,500 documents.
// Prints requests per second and latency percentiles, counts errors and checks that every registered document
// is in its owner's list (the writes kept). Bounded in count and time; not part of ctest.
//   webservice_load [--clients 16] [--gets 40000] [--docs 4000] [--rows 6500]
#include <httplib.h>
#include <json/json.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server.h"
#include "text_util.h"

using namespace vemra::webservice;
using Clock = std::chrono::steady_clock;

namespace {

// Per-client tally for one phase. latenciesMs gets one entry per attempted call, failed ones
// included, and errors counts the failures. links is filled only by the generateDoc phase, and
// only for calls that returned ret 0.
struct Result {
    std::vector<double> latenciesMs;
    int errors = 0;
    std::vector<std::string> links;
};

// Merges every client's latencies, sorts them and reads percentiles by index. Throughput is all
// samples over the phase's wall time, so failed calls count toward req/s too.
void Report(const char* what, std::vector<Result>& results, double seconds) {
    std::vector<double> all;
    int errors = 0;
    for (auto& r : results) {
        all.insert(all.end(), r.latenciesMs.begin(), r.latenciesMs.end());
        errors += r.errors;
    }
    std::sort(all.begin(), all.end());
    auto pct = [&](double p) {
        // The index is p times the sample count, clamped to the last element. For example, with
        // 1000 samples p99 reads index 990, and with 3 samples p50 reads index 1. An empty set
        // reports 0.
        return all.empty() ? 0.0 : all[std::min(all.size() - 1, static_cast<std::size_t>(p * all.size()))];
    };
    std::printf("%-28s %8zu requests  %9.0f req/s  p50 %6.2f ms  p99 %6.2f ms  max %7.2f ms  errors %d\n",
                what, all.size(), all.size() / seconds, pct(0.50), pct(0.99), all.empty() ? 0.0 : all.back(),
                errors);
}

// Yields a null Json::Value on a transport failure, on a non-200 status or on a body that does not
// parse. Callers then see v["ret"] as not an int and count the call as an error.
Json::Value Parse(const httplib::Result& res) {
    if (!res || res->status != 200) return Json::Value();
    auto v = ParseJson(res->body);
    return v ? *v : Json::Value();
}

}  // namespace

int main(int argc, char** argv) {
    int clients = 16, gets = 40000, docs = 4000, rows = 6500;
    // Flags are read in pairs. A trailing flag without a value is ignored, and so is an unknown
    // flag. A non-numeric value becomes 0 through atoi and is then raised to 1. Each value is
    // capped, for example clients at 64.
    for (int i = 1; i + 1 < argc; i += 2) {
        std::string a = argv[i];
        int v = std::max(1, std::atoi(argv[i + 1]));
        if (a == "--clients")
            clients = std::min(v, 64);
        else if (a == "--gets")
            gets = std::min(v, 1000000);
        else if (a == "--docs")
            docs = std::min(v, 100000);
        else if (a == "--rows")
            rows = std::min(v, 100000);
    }
    // mkdtemp rewrites the XXXXXX in place, so pattern afterwards holds the real directory. The
    // cleanup at the end relies on that.
    char pattern[] = "/tmp/vemra-ws-load-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    Options o;
    o.dataDir = std::string(pattern) + "/data";
    // Users loadN are written into the data directory before the server starts, all with password
    // pw-load. Any failure aborts the run.
    for (int i = 0; i < clients; ++i) {
        std::string out;
        if (AddUserCommand(o.dataDir, "load" + std::to_string(i), "", "pw-load", &out) != 0) return 1;
    }
    o.logRequests = false;
    Server server(o);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    std::printf("server on 127.0.0.1:%d, %d clients\n", server.Port(), clients);

    // One user and token per client.
    std::vector<std::string> tokens;
    {
        // Logs in, then swaps the returned ticket for a token. If either step fails, the token is
        // an empty string and that client's later calls show up as errors rather than stopping the
        // run.
        httplib::Client c("127.0.0.1", server.Port());
        for (int i = 0; i < clients; ++i) {
            std::string account = "load" + std::to_string(i);
            auto login =
                Parse(c.Post("/api/sso/login", "{\"account\":\"" + account + "\",\"password\":\"pw-load\"}",
                             "application/json"));
            auto token = Parse(c.Get(
                ("/api/getCmisTokenByST?tickets=" + login["data"]["ticket"].asString() + "&version=1.0.0.1")
                    .c_str()));
            tokens.push_back(token["data"].asString());
        }
    }
    // One 240-second deadline covers every phase. Loops stop once it passes, so later phases can
    // make few calls or none.
    const auto deadline = Clock::now() + std::chrono::seconds(240);

    // Runs one timed phase. prepare runs for each client in turn before the clock starts, so setup
    // work such as uploads is left out of the figures. Each client makes total / clients calls and
    // the remainder is dropped: 40000 over 16 clients gives 2500 each, but 10 docs over 16 clients
    // gives 0. The per-client results are returned for the checks that follow.
    auto run = [&](const char* name, int total, auto&& prepare, auto&& call) {
        std::vector<Result> results(static_cast<std::size_t>(clients));
        std::vector<std::vector<std::string>> prepared(static_cast<std::size_t>(clients));
        for (int i = 0; i < clients; ++i) prepared[static_cast<std::size_t>(i)] = prepare(i, total / clients);
        std::vector<std::thread> threads;
        auto started = Clock::now();
        for (int i = 0; i < clients; ++i) {
            threads.emplace_back([&, i] {
                httplib::Client c("127.0.0.1", server.Port());
                // Query strings are built by hand, so the client sends them as they are instead of
                // encoding them again.
                c.set_url_encode(false);
                c.set_keep_alive(true);
                c.set_tcp_nodelay(true);
                Result& r = results[static_cast<std::size_t>(i)];
                // The deadline is checked before every call. Latency is recorded whether or not
                // the call succeeded.
                for (int n = 0; n < total / clients && Clock::now() < deadline; ++n) {
                    auto t0 = Clock::now();
                    bool ok = call(c, i, n, prepared[static_cast<std::size_t>(i)], r);
                    r.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (!ok) ++r.errors;
                }
            });
        }
        for (auto& t : threads) t.join();
        Report(name, results, std::chrono::duration<double>(Clock::now() - started).count());
        return results;
    };

    auto noPrep = [](int, int) { return std::vector<std::string>(); };
    run("GET getUserInfo", gets, noPrep, [&](httplib::Client& c, int i, int, auto&, Result&) {
        auto v = Parse(c.Get(("/api/getUserInfo?token=" + tokens[static_cast<std::size_t>(i)]).c_str()));
        return v["ret"].isInt() && v["ret"].asInt() == 0;
    });
    // Runs before any document exists, so each user's list is empty here.
    run("GET myCommonDoc (empty)", gets / 4, noPrep, [&](httplib::Client& c, int i, int, auto&, Result&) {
        auto v = Parse(c.Get(("/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=" +
                              tokens[static_cast<std::size_t>(i)])
                                 .c_str()));
        return v["ret"].isInt() && v["ret"].asInt() == 0;
    });

    // generateDoc consumes an upload, so every call gets one made beforehand.
    auto uploads = [&](int i, int count) {
        // Makes count uploads on the client's own connection before timing starts. Entry n is the
        // stored path that call n of generateDoc will use.
        httplib::Client c("127.0.0.1", server.Port());
        c.set_url_encode(false);
        std::vector<std::string> stored;
        for (int n = 0; n < count; ++n) {
            httplib::MultipartFormDataItems items = {
                {"file", "%PDF-1.4\n% load\n", "r.pdf", "multipart/form-data"}};
            auto v = Parse(c.Post(("/api/v2/file/upload?plateForm=PC&token=" +
                                   tokens[static_cast<std::size_t>(i)] + "&fileName=r.pdf")
                                      .c_str(),
                                  items));
            // A failed upload stores an empty string, which keeps the entries lined up with the
            // call index n.
            stored.push_back(v["data"].asString());
        }
        return stored;
    };
    auto generated = run(
        "POST generateDoc", docs, uploads, [&](httplib::Client& c, int i, int n, auto& stored, Result& r) {
            // filePath is this call's own upload. The other fields are sent as fixed values.
            std::string body =
                "{\"addFileName\":\"r.pdf\",\"coverPage\":\"\",\"coverPageState\":\"true\",\"docInfoMD5\":"
                "\"\",\"docMD5\":"
                "\"\",\"emails\":\"\",\"endPage\":0,\"expiredTime\":\"\",\"filePath\":\"" +
                stored[static_cast<std::size_t>(n)] +
                "\",\"permission\":4294967292,\"preview\":\"false\",\"protectMode\":\"RANDOM\","
                "\"receiptType\":\"false\","
                "\"startPage\":0,\"userPassword\":\"pw\"}\n";
            httplib::Headers headers = {{"Content-Encoding", "UTF-8"}};
            auto v = Parse(c.Post(
                ("/api/v2/doc/generateDoc?plateForm=pc&token=" + tokens[static_cast<std::size_t>(i)]).c_str(),
                headers, body, "application/json"));
            // Only successful calls record a link. The list check below depends on that, since it
            // compares list totals against recorded links.
            if (!v["ret"].isInt() || v["ret"].asInt() != 0) return false;
            r.links.push_back(v["data"].asString());
            return true;
        });

    // Nothing lost: every link is unique and every document is in its owner's list.
    std::set<std::string> links;
    std::size_t made = 0;
    int missing = 0;
    httplib::Client c("127.0.0.1", server.Port());
    for (int i = 0; i < clients; ++i) {
        const auto& mine = generated[static_cast<std::size_t>(i)].links;
        made += mine.size();
        links.insert(mine.begin(), mine.end());
        auto v =
            Parse(c.Get(("/api/v2/user/myCommonDoc?token=" + tokens[static_cast<std::size_t>(i)]).c_str()));
        // Each user belongs to exactly one client here, so the list total must equal the number of
        // links that client recorded.
        if (v["data"]["total"].asUInt64() != mine.size()) ++missing;
    }
    std::printf("generateDoc: %zu links made, %zu unique, %d lists that disagree\n", made, links.size(),
                missing);

    // Long lists: the first four users get `rows` local documents each, registered by all clients at once.
    const int heavy = std::min(4, clients);
    // Total calls are heavy * rows, split over all clients. Client i registers for user i % heavy.
    // With 16 clients and 6500 rows, that is 26000 calls, 1625 per client. User 0 is then fed by
    // clients 0, 4, 8 and 12, for 6500 documents.
    auto created = run(
        "GET createDocument", heavy * rows, noPrep, [&](httplib::Client& c, int i, int n, auto&, Result&) {
            char docId[40];
            // The docId joins the client index and the call index in hex. The pair (i, n) is
            // unique, so clients that share an owner never register the same id twice.
            std::snprintf(docId, sizeof docId, "%08X-%08X", i, n);
            auto v = Parse(
                c.Get(("/api/createDocument?docId=" + std::string(docId) +
                       "&docInfoMd5=0cc175b9c0f1b6a831c399e269772661&docMd5=0cc175b9c0f1b6a831c399e269772661"
                       "&docName=r.pdf&docPasswd=&docSize=1&pageSize=1&price=0&randomPwd=false&expiredTime=&"
                       "tinyUrl=&token=" +
                       tokens[static_cast<std::size_t>(i % heavy)])
                          .c_str()));
            return v["ret"].isInt() && v["ret"].asInt() == 0;
        });
    // The expected count per heavy user is the successful calls of every client mapped to it, that
    // is attempts minus errors.
    std::vector<std::uint64_t> expected(static_cast<std::size_t>(heavy), 0);
    for (int i = 0; i < clients; ++i)
        expected[static_cast<std::size_t>(i % heavy)] +=
            created[static_cast<std::size_t>(i)].latenciesMs.size() -
            static_cast<std::size_t>(created[static_cast<std::size_t>(i)].errors);
    int longMissing = 0;
    for (int u = 0; u < heavy; ++u) {
        auto v = Parse(c.Get(("/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&token=" +
                              tokens[static_cast<std::size_t>(u)])
                                 .c_str()));
        std::uint64_t generatedByU = generated[static_cast<std::size_t>(u)].links.size();
        // The list also holds the documents the user made through generateDoc earlier, so those
        // are added to the expectation.
        if (v["data"]["total"].asUInt64() != expected[static_cast<std::size_t>(u)] + generatedByU)
            ++longMissing;
    }
    std::printf("createDocument: %d lists that disagree\n", longMissing);

    // Everyone else's calls while the four long lists load again and again.
    if (clients > heavy) {
        std::atomic<bool> loading{true};
        std::vector<Result> lists(static_cast<std::size_t>(heavy)),
            others(static_cast<std::size_t>(clients - heavy));
        std::vector<std::thread> threads;
        auto started = Clock::now();
        for (int u = 0; u < heavy; ++u) {
            threads.emplace_back([&, u] {
                httplib::Client lc("127.0.0.1", server.Port());
                lc.set_keep_alive(true);
                Result& r = lists[static_cast<std::size_t>(u)];
                // The list loaders keep fetching until the callers finish or the deadline passes.
                while (loading && Clock::now() < deadline) {
                    auto t0 = Clock::now();
                    auto v = Parse(
                        lc.Get(("/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=" +
                                tokens[static_cast<std::size_t>(u)])
                                   .c_str()));
                    r.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (!v["ret"].isInt() || v["ret"].asInt() != 0) ++r.errors;
                }
            });
        }
        std::vector<std::thread> callers;
        for (int i = heavy; i < clients; ++i) {
            callers.emplace_back([&, i] {
                httplib::Client oc("127.0.0.1", server.Port());
                oc.set_keep_alive(true);
                oc.set_tcp_nodelay(true);
                Result& r = others[static_cast<std::size_t>(i - heavy)];
                // Each remaining client makes gets / clients getUserInfo calls.
                for (int n = 0; n < gets / clients && Clock::now() < deadline; ++n) {
                    auto t0 = Clock::now();
                    auto v = Parse(
                        oc.Get(("/api/getUserInfo?token=" + tokens[static_cast<std::size_t>(i)]).c_str()));
                    r.latenciesMs.push_back(
                        std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    if (!v["ret"].isInt() || v["ret"].asInt() != 0) ++r.errors;
                }
            });
        }
        // Callers are joined before the flag is cleared, so the long lists keep loading for the
        // whole time the callers run.
        for (auto& t : callers) t.join();
        loading = false;
        for (auto& t : threads) t.join();
        // Both reports divide by this same elapsed time.
        double seconds = std::chrono::duration<double>(Clock::now() - started).count();
        Report("GET getUserInfo, lists load", others, seconds);
        Report("GET myCommonDoc (long)", lists, seconds);
    }
    server.Stop();
    std::error_code ec;
    // The error_code overload keeps a cleanup failure from throwing.
    std::filesystem::remove_all(pattern, ec);
    // The exit status is 0 only if every link was unique and both list checks agreed. Latency and
    // error counts do not affect it.
    return links.size() == made && missing == 0 && longMissing == 0 ? 0 : 1;
}
