// Timed run of the stand-in's fair use on loopback, by hand (not part of ctest): while one client loads the
// server (slow conversion uploads, downloads of a large document, hostile office documents, a flood of image
// jobs, readers of a trial whose cut runs to its time limit), how long another request takes. Prints one line
// per case: what loaded the server, what was timed, its answer and the time it took; and how long first
// readers of one long document's trial wait for its one cut.
//   webservice_fair_use [--seconds 20]   (how long each load lasts at most)
#include <httplib.h>
#include <json/json.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "png_image.h"
#include "server.h"
#include "tests/support/make_pdf.h"
#include "text_util.h"

using namespace vemra::webservice;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

namespace {

int gSeconds = 20;
int gPort = 0;

std::string Field(const httplib::Result& res, const char* name) {
    if (!res) return "<" + httplib::to_string(res.error()) + ">";
    auto v = ParseJson(res->body);
    if (!v || !v->isObject() || !(*v)[name]) return std::to_string(res->status);
    return (*v)[name].isString() ? (*v)[name].asString() : std::to_string((*v)[name].asInt());
}

std::unique_ptr<httplib::Client> ClientFrom(const std::string& address = "") {
    auto c = std::make_unique<httplib::Client>("127.0.0.1", gPort);
    if (!address.empty()) c->set_interface(address);
    c->set_read_timeout(300, 0);
    c->set_write_timeout(300, 0);
    return c;
}

httplib::Result PostFile(httplib::Client& c, const std::string& target, const std::string& bytes,
                         const std::string& name) {
    httplib::MultipartFormDataItems items = {{"file", bytes, name, "application/octet-stream"}};
    return c.Post(target.c_str(), items);
}

// Runs `load` on `count` threads until the timed request is done (or the load's time is up), then prints
// how long `timed` took and what it answered.
void Case(const char* load, int count, const std::function<void(const std::atomic<bool>&, int)>& loader,
          const char* what, const std::function<std::string()>& timed) {
    std::atomic<bool> stop{false};
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i) threads.emplace_back([&, i] { loader(stop, i); });
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    auto started = Clock::now();
    std::string answer = timed();
    double seconds = std::chrono::duration<double>(Clock::now() - started).count();
    stop = true;
    for (auto& t : threads) t.join();
    std::printf("%-44s %-34s %-14s %8.2f s\n", load, what, answer.c_str(), seconds);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i + 1 < argc; i += 2)
        if (std::string(argv[i]) == "--seconds") gSeconds = std::clamp(std::atoi(argv[i + 1]), 5, 600);
    char pattern[] = "/tmp/vemra-ws-fair-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    fs::path root = pattern;
    // An office converter that takes its time with "slow" documents and writes a PDF for the others.
    fs::path script = root / "office";
    std::ofstream(script)
        << "#!/bin/bash\nout=''; prev=''\n"
           "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; last=\"$a\"; "
           "done\ngrep -q slow \"$last\" && sleep "
        << gSeconds * 3 << "\nb=$(basename \"$last\"); printf '%%PDF-1.4 run\\n' > \"$out/${b%.*}.pdf\"\n";
    ::chmod(script.c_str(), 0755);
    // The trial cutter: the server's own, except for trial ranges that end on the second page (last 1), whose
    // cut stands for a hostile document's: it runs to the cut's time limit and is refused.
    fs::path cutter = root / "cutter";
    std::ofstream(cutter) << "#!/bin/sh\ncase \"$*\" in *'--last 1') exec sleep 600;; esac\nexec "
                          << VEMRA_WEBSERVICE_EXE << " \"$@\"\n";
    ::chmod(cutter.c_str(), 0755);
    std::string out;
    if (AddUserCommand((root / "data").string(), "alice", "", "pw-alice", &out) != 0) return 1;
    if (AddUserCommand((root / "data").string(), "spare1", "", "pw-spare", &out) != 0) return 1;
    if (AddUserCommand((root / "data").string(), "spare2", "", "pw-spare", &out) != 0) return 1;
    Options o;
    o.dataDir = (root / "data").string();
    o.logRequests = false;
    o.soffice = script.string();
    o.cutProgram = cutter.string();
    o.cutTimeoutSeconds = gSeconds;
    o.testControl = true;  // for the count of cuts started
    Server server(o);
    std::string error;
    if (!server.Start(&error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    gPort = server.Port();
    const std::string convert = std::string("/convert/v2/docs?token=") + kDefaultConversionToken;
    auto tokenOf = [&](const std::string& account, const std::string& password) {
        auto login = ClientFrom();
        auto v = ParseJson(login
                               ->Post("/api/sso/login",
                                      R"({"account":")" + account + R"(","password":")" + password + R"("})",
                                      "application/json")
                               ->body);
        std::string ticket = (*v)["data"]["ticket"].asString();
        auto t = ParseJson(
            login->Get(("/api/getCmisTokenByST?tickets=" + ticket + "&version=1.0.0.1").c_str())->body);
        return (*t)["data"].asString();
    };
    const std::string token = tokenOf("alice", "pw-alice");
    // Publishes a document as a share link (a trial of pages first..last when last > 0); its file's path.
    auto publish = [&](const std::string& pdf, int first, int last) {
        auto c = ClientFrom();
        std::string stored = Field(
            PostFile(*c, "/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=a.pdf", pdf, "a.pdf"),
            "data");
        std::string trial = last > 0 ? "\"true\",\"startPage\":" + std::to_string(first) +
                                           ",\"endPage\":" + std::to_string(last)
                                     : "\"false\"";
        auto doc =
            ParseJson(c->Post(("/api/v2/doc/generateDoc?plateForm=pc&token=" + token).c_str(),
                              "{\"addFileName\":\"a.pdf\",\"filePath\":\"" + stored +
                                  "\",\"permission\":0,\"preview\":" + trial + ",\"receiptType\":\"false\"}",
                              "application/json")
                          ->body);
        std::string link = (*doc)["data"].asString();
        return "/s/" + link.substr(link.rfind('/') + 1) + "/file";
    };

    auto slowUpload = [&](const std::atomic<bool>& stop, int) {
        auto c = ClientFrom();
        const std::string head =
            "--b\r\nContent-Disposition: form-data; name=\"file\"; filename=\"slow.png\"\r\n\r\n";
        c->Post(
            convert.c_str(), std::size_t{70} * 1024 * static_cast<std::size_t>(gSeconds + 5),
            [&](std::size_t offset, std::size_t length, httplib::DataSink& sink) {
                if (stop) return false;
                std::string chunk =
                    offset == 0 ? head : std::string(std::min<std::size_t>(length, 7168), 'x');
                std::this_thread::sleep_for(std::chrono::milliseconds(100));  // about 70 KiB/s
                return !stop && sink.write(chunk.data(), std::min(chunk.size(), length));
            },
            "multipart/form-data; boundary=b");
    };
    auto accountUpload = [&] {
        auto c = ClientFrom();
        return Field(PostFile(*c, "/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=a.pdf",
                              "%PDF-1.4\n%" + std::string(1 << 20, 'x') + "\n", "a.pdf"),
                     "ret");
    };
    auto shortRequest = [&] { return Field(ClientFrom()->Get("/api/getActivityList"), "ret"); };
    Case("16 slow conversion uploads (70 KiB/s)", 16, slowUpload, "an account's 1 MB upload", accountUpload);
    Case("16 slow conversion uploads (70 KiB/s)", 16, slowUpload, "a short request", shortRequest);

    // A large document of a share link.
    std::string stored;
    {
        auto c = ClientFrom();
        stored = Field(PostFile(*c, "/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=big.pdf",
                                "%PDF-1.4\n%" + std::string(std::size_t{150} << 20, 'x') + "\n", "big.pdf"),
                       "data");
        auto doc =
            ParseJson(c->Post(("/api/v2/doc/generateDoc?plateForm=pc&token=" + token).c_str(),
                              "{\"addFileName\":\"a.pdf\",\"filePath\":\"" + stored +
                                  "\",\"permission\":0,\"preview\":\"false\",\"receiptType\":\"false\"}",
                              "application/json")
                          ->body);
        std::string link = (*doc)["data"].asString();
        stored = "/s/" + link.substr(link.rfind('/') + 1) + "/file";
        if (c->Head(stored.c_str())->status != 200) {
            std::fprintf(stderr, "the share link of the large document does not serve it\n");
            return 1;
        }
    }
    // Readers at 1 MiB/s: well above the minimum rate, so each holds its worker for the whole document.
    auto download = [&](const std::atomic<bool>& stop, int) {
        while (!stop)
            ClientFrom()->Get(stored.c_str(), [&](const char*, std::size_t length) {
                std::this_thread::sleep_for(std::chrono::microseconds(length));
                return !stop.load();
            });
    };
    Case("40 downloads (1 MiB/s) of a 150 MB document", 40, download, "a short request", shortRequest);
    Case("40 downloads (1 MiB/s) of a 150 MB document", 40, download, "an account's 1 MB upload",
         accountUpload);

    // Trial cuts: readers of a trial whose cut runs to its limit, and a local user's download meanwhile.
    testing_support::PdfSpec small;
    small.pages = 5;
    const std::string wholeLink =
        publish(testing_support::MakePdf(small) + "%" + std::string(1 << 20, 'x'), 0, 0);
    auto wholeDownload = [&] {
        auto res = ClientFrom()->Get(wholeLink.c_str());
        return res ? std::to_string(res->status) + " " + std::to_string(res->body.size() >> 10) + " KiB"
                   : std::string("<no answer>");
    };
    auto trialReaders = [&](const std::string& target, const std::vector<std::string>& tokens) {
        return [&, target, tokens](const std::atomic<bool>& stop, int i) {
            std::string asked = target + (tokens.empty() ? "" : "?token=" + tokens[i % tokens.size()]);
            while (!stop) ClientFrom()->Get(asked.c_str());
        };
    };
    Case("8 readers of a trial cut that runs to its limit", 8,
         trialReaders(publish(testing_support::MakePdf(small), 1, 2), {}), "a 1 MB download, same address",
         wholeDownload);
    Case("16 such readers, ?token= of two accounts", 16,
         trialReaders(publish(testing_support::MakePdf(small), 1, 2),
                      {tokenOf("spare1", "pw-spare"), tokenOf("spare2", "pw-spare")}),
         "a 1 MB download, same address", wholeDownload);
    {
        // First readers of one long document's trial at once: one cut, the others wait for it or are told to
        // come back; how long each waited and what it got.
        testing_support::PdfSpec manual;
        manual.pages = 2415;
        const std::string trial = publish(testing_support::MakePdf(manual), 1, 3);
        auto cutsBefore = ParseJson(ClientFrom()->Get("/_test/front")->body);
        std::vector<std::pair<int, double>> answers(8);
        std::vector<std::thread> readers;
        for (std::size_t i = 0; i < answers.size(); ++i)
            readers.emplace_back([&, i] {
                auto started = Clock::now();
                auto res = ClientFrom()->Get(trial.c_str());
                answers[i] = {res ? res->status : -1,
                              std::chrono::duration<double>(Clock::now() - started).count()};
            });
        for (auto& t : readers) t.join();
        auto cutsAfter = ParseJson(ClientFrom()->Get("/_test/front")->body);
        std::printf(
            "8 first readers of a 2,415-page trial: %d cut(s) started;",
            (*cutsAfter)["data"]["cutsStarted"].asInt() - (*cutsBefore)["data"]["cutsStarted"].asInt());
        for (const auto& [status, seconds] : answers) std::printf(" %d in %.2f s;", status, seconds);
        std::printf("\n");
        std::fflush(stdout);
    }

    // Conversions: one client's hostile documents or flood, another client's small job.
    auto job = [&](httplib::Client& c, const std::string& bytes, const std::string& name, int type) {
        auto res = PostFile(c, convert, bytes, name);
        auto up = res ? ParseJson(res->body) : std::nullopt;
        std::string doc = up ? (*up)["data"]["id"].asString() : std::string();
        auto j = c.Post((std::string("/convert/v2/jobs?token=") + kDefaultConversionToken +
                         "&type=" + std::to_string(type))
                            .c_str(),
                        "[{\"id\":\"" + doc + "\"}]", "application/json");
        auto jv = j ? ParseJson(j->body) : std::nullopt;
        if (!jv || (*jv)["code"].asString() != "SUCCESS") return std::make_pair(std::string(), doc);
        return std::make_pair((*jv)["data"]["id"].asString(), doc);
    };
    auto finish = [&](httplib::Client& c, const std::string& id, const std::string& doc) -> std::string {
        if (id.empty()) return "QUEUE_FULL";
        for (;;) {
            auto s = ParseJson(
                c.Get((std::string("/convert/v2/jobs/") + id + "/status?token=" + kDefaultConversionToken)
                          .c_str())
                    ->body);
            if ((*s)["data"]["state"].asString() == "FINISH")
                return std::to_string((*s)["data"]["docStateMap"][doc].asInt());
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    };
    auto bombs = [&](const std::atomic<bool>&, int) {
        auto c = ClientFrom();
        job(*c, "slow document " + std::string(60000, 'x'), "bomb.docx", 12);
    };
    Case("3 hostile 60 KB .docx of one client", 3, bombs, "another client's 5-word .docx", [&] {
        auto c = ClientFrom("127.0.0.2");
        auto [id, doc] = job(*c, "five words in a document", "note.docx", 12);
        return finish(*c, id, doc);
    });
    // Small in bytes, costly to draw: 49 megapixels of one grey.
    Bitmap grey;
    grey.width = grey.height = 7000;
    grey.channels = 1;
    grey.pixels.assign(std::size_t{7000} * 7000, 0x80);
    const std::string costly = EncodePng(grey);
    auto flood = [&](const std::atomic<bool>& stop, int) {
        auto c = ClientFrom();
        for (int i = 0; i < 40 && !stop; ++i) job(*c, costly, "flood.png", 16);
    };
    char floodName[96];
    std::snprintf(floodName, sizeof floodName, "a flood of %zu KB 49 Mpx PNGs, one client",
                  costly.size() / 1024);
    Case(floodName, 4, flood, "another client's 1x1 PNG", [&] {
        auto c = ClientFrom("127.0.0.3");
        Bitmap dot;
        dot.width = dot.height = 1;
        dot.channels = 1;
        dot.pixels.assign(1, 0);
        auto [id, doc] = job(*c, EncodePng(dot), "dot.png", 16);
        return finish(*c, id, doc);
    });
    server.Stop();
    std::error_code ec;
    fs::remove_all(root, ec);
    return 0;
}
