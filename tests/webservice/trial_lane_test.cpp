// When trial cuts run and what waits for them, black-box against a running stand-in.
//
// Eight anonymous requests for the trial of a document whose cut ran to its 60 s limit held every download of
// every local user for 57 s; with `?token=` of two throw-away accounts, sixteen held the whole download lane.
// A refused cut was started again on every request, and eight first readers of one manual started eight cuts.
#include <atomic>

#include "../support/make_pdf.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

class TrialLaneTest : public WebServiceTest {
protected:
    // A cutter whose cuts never finish (each runs to its time limit and is refused), but for documents that
    // carry kSlowLegal: their cuts take a few seconds and are made by the real one.
    static constexpr const char* kSlowLegal = "SLOW-LEGAL-CUT";
    // Documents whose page count at publish takes 8 s.
    static constexpr const char* kSlowCount = "SLOW-PAGE-COUNT";
    void Configure(Options& o) override {
        const fs::path cutter = root_ / "slow-cutter";
        // Page counts at publish are read by the real one. The source is the argument after --source.
        std::ofstream(cutter) << "#!/bin/sh\nif [ \"$1\" = cut-trial ]; then\n  if grep -q " << kSlowLegal
                              << " \"$3\"; then sleep 3; else exec sleep 600; fi\nfi\n"
                              << "if [ \"$1\" = count-pages ] && grep -q " << kSlowCount
                              << " \"$3\"; then sleep 8; fi\nexec '" << VEMRA_CUT_TRIAL_EXE << "' \"$@\"\n";
        fs::permissions(cutter, fs::perms::owner_all);
        o.cutProgram = cutter.string();
        o.cutTimeoutSeconds = 20;
    }
    Json::Value Front() { return GetJson("/_test/front")["data"]; }
    static std::string SlowLegalPdf(const std::string& tag) {
        testing_support::PdfSpec spec;
        spec.pages = 5;
        return testing_support::MakePdf(spec) + "\n%" + kSlowLegal + " " + tag + "\n";
    }
    static std::string PdfOfSize(std::size_t size) {
        testing_support::PdfSpec spec;
        spec.pages = 5;
        std::string pdf = testing_support::MakePdf(spec);
        if (pdf.size() < size) pdf += "\n%" + std::string(size - pdf.size(), 'x') + "\n";
        return pdf;
    }
};

TEST_F(TrialLaneTest, ReadersOfOneCutWaitForItOnItsOwnLaneAndARefusalIsKept) {
    const std::string token = NewUserToken("author");
    const std::string trial = PublishLink(token, PdfOfSize(0), false, true);
    const std::string whole = PublishLink(token, PdfOfSize(1 << 20), false);

    constexpr int kReaders = 8;
    std::vector<int> statuses(kReaders, 0);
    std::thread readers([&] {
        RunParallel(kReaders, [&](int i) {
            httplib::Client client("127.0.0.1", server_->Port());
            client.set_read_timeout(120, 0);
            auto res = client.Get(("/s/" + trial + "/file").c_str());
            statuses[static_cast<std::size_t>(i)] = res ? res->status : -1;
        });
    });
    // The one cut holds one slot of the cut lane; the readers who joined it wait in the cut's waiting room,
    // holding no download slot, which leaves the whole download lane to the same address's downloads.
    ASSERT_TRUE(WaitForLane("cut", 1));
    ASSERT_TRUE(WaitForLane("cutWait", kReaders - 1));
    EXPECT_EQ(Front()["download"]["held"].asInt(), 0);
    auto res = Http().Get(("/s/" + whole + "/file").c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(), PdfOfSize(1 << 20).size());
    EXPECT_GT(Front()["cut"]["held"].asInt(), 0) << "the download waited for the cut";
    readers.join();

    // Each waited for the one cut and got its refusal.
    EXPECT_EQ(statuses, std::vector<int>(kReaders, 500));
    EXPECT_EQ(Front()["cutsStarted"].asInt(), 1);
    // The refusal is kept for the file: the next readers are answered at once, with no new cut.
    for (int i = 0; i < 3; ++i) {
        auto again = Http().Get(("/s/" + trial + "/file").c_str());
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 500);
        EXPECT_EQ(again->body.find("%PDF"), std::string::npos);
    }
    EXPECT_EQ(Front()["cutsStarted"].asInt(), 1);
}

// Fair use of the cut lane: a slot is held by a cut, not by a reader. Eight readers of one link whose cut ran
// to its limit held all eight slots, so every other author's new trial link answered 503 from every address;
// of sixteen first readers of one slow legal cut, eight waited for it and eight were told to come back.
// Readers who join a cut wait in its waiting room, which a benign crowd of one address shares with others.
TEST_F(TrialLaneTest, ASlotOfTheCutLaneIsHeldByACutNotByItsReaders) {
    const std::string token = NewUserToken("author");
    const std::string other = NewUserToken("other");
    const std::string endless = PublishLink(token, PdfOfSize(0), false, true);
    const std::string anothers = PublishLink(other, SlowLegalPdf("another author's"), false, true);
    const std::string crowded = PublishLink(other, SlowLegalPdf("a crowd's"), false, true);
    const std::string pdfStart = "%PDF";
    auto firstRead = [&](const std::string& address, const std::string& link) {
        auto client = ClientFrom(server_->Port(), address);
        auto res = client->Get(("/s/" + link + "/file").c_str());
        if (!res) return std::make_pair(-1, false);
        return std::make_pair(res->status, res->body.compare(0, pdfStart.size(), pdfStart) == 0);
    };

    // One address's crowd of a cut that runs to its limit: one cut, on one slot of the cut lane.
    constexpr int kCrowd = 8;
    std::vector<int> crowd(kCrowd, 0);
    std::thread crowdThread([&] {
        RunParallel(kCrowd, [&](int i) { crowd[std::size_t(i)] = firstRead("127.0.0.1", endless).first; });
    });
    // Once each of the crowd is on a worker: the cut on the cut lane, the readers who joined it in the
    // cut's waiting room.
    Json::Value front;
    for (int i = 0; i < 200; ++i) {
        front = Front();
        if (front["cut"]["held"].asInt() + front["cutWait"]["held"].asInt() == kCrowd) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_EQ(front["cut"]["held"].asInt(), 1) << front;
    EXPECT_EQ(front["cutWait"]["held"].asInt(), kCrowd - 1) << front;

    // Meanwhile a first reader of another author's link, from another address, gets its cut.
    EXPECT_EQ(firstRead("127.0.0.2", anothers), std::make_pair(200, true));

    // And a benign crowd of first readers of one slow legal cut all get it, however many of them wait.
    constexpr int kReaders = 16;
    std::vector<std::pair<int, bool>> readers(kReaders);
    RunParallel(kReaders, [&](int i) { readers[std::size_t(i)] = firstRead("127.0.0.3", crowded); });
    const std::vector<std::pair<int, bool>> allServed(kReaders, {200, true});
    EXPECT_EQ(readers, allServed);
    EXPECT_EQ(Front()["cutsStarted"].asInt(), 3) << "one cut per file, whoever asked";

    crowdThread.join();
    EXPECT_EQ(crowd, std::vector<int>(kCrowd, 500));
}

// Readers who joined a running cut waited on their download slots: sixteen requests of one hostile trial link
// from each of two addresses held the whole download lane for the cut's 60 s, and every other download (the
// author's own paid link included) waited 57 s. They wait in the cut's waiting room, holding no slot another
// request could use, and a client's readers past its share of that room are answered at once.
TEST_F(TrialLaneTest, ReadersWaitingForACutHoldNoDownloadSlot) {
    const std::string token = NewUserToken("author");
    const std::string hostile = PublishLink(token, PdfOfSize(0), false, true);
    const std::string whole = PublishLink(NewUserToken("other"), PdfOfSize(1 << 20), false);
    constexpr int kEach = 16;
    auto read = [&](const char* address) {
        auto client = ClientFrom(server_->Port(), address);
        client->set_read_timeout(120, 0);
        auto res = client->Get(("/s/" + hostile + "/file").c_str());
        return res ? res->status : -1;
    };
    // The first reader starts the cut; then sixteen from each of two addresses join it, and four more from
    // the second, past its share of the waiting room.
    int first = 0;
    std::thread starter([&] { first = read("127.0.0.2"); });
    EXPECT_TRUE(WaitForLane("cut", 1));
    std::vector<int> statuses(2 * kEach + 4, 0);
    std::thread crowd([&] {
        RunParallel(static_cast<int>(statuses.size()), [&](int i) {
            statuses[static_cast<std::size_t>(i)] =
                read(i % 2 == 0 || i >= 2 * kEach ? "127.0.0.2" : "127.0.0.3");
        });
    });
    EXPECT_TRUE(WaitForLane("cutWait", 2 * kEach));
    // Those answered at once are gone from the download lane; no one waits there.
    EXPECT_TRUE(WaitForLaneIdle("download"));
    const Json::Value front = Front();
    EXPECT_EQ(front["download"]["held"].asInt(), 0) << front;
    EXPECT_EQ(front["cutWait"]["held"].asInt(), 2 * kEach) << front;
    // Another address's download of another link goes at once.
    const auto start = std::chrono::steady_clock::now();
    auto res = ClientFrom(server_->Port(), "127.0.0.4")->Get(("/s/" + whole + "/file").c_str());
    EXPECT_TRUE(res && res->status == 200 && res->body.size() == PdfOfSize(1 << 20).size());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    starter.join();
    crowd.join();
    // One cut; every reader waited for it and got its refusal, but those past their address's share, who
    // were told at once to come back.
    EXPECT_EQ(first, 500);
    EXPECT_EQ(Front()["cutsStarted"].asInt(), 1);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 500), 2 * kEach);
    EXPECT_EQ(std::count(statuses.begin(), statuses.end(), 503), 4);
}

// The page count at publish ran while the database's one writer was held: every user's writes waited behind a
// child reading an upload, for up to the cut's time limit. Another user's publication goes on at once.
TEST_F(TrialLaneTest, APublicationWhosePageCountIsSlowHoldsNoOneElsesWrites) {
    const std::string slow = NewUserToken("slow"), other = NewUserToken("other");
    Json::Value body(Json::objectValue);
    body["filePath"] = UploadPdf(slow, PdfOfSize(0) + "\n%" + kSlowCount + "\n");
    body["addFileName"] = "slow.pdf";
    body["permission"] = 0;
    body["preview"] = "false";
    body["protectMode"] = "NOT_PASSWD";
    int slowRet = -1;
    std::thread publishing([&] {
        // On a connection of its own.
        httplib::Client client("127.0.0.1", server_->Port());
        client.set_read_timeout(60, 0);
        auto res = client.Post(("/api/v2/doc/generateDoc?token=" + slow).c_str(), JsonText(body),
                               "application/json");
        if (res) slowRet = Parse(res->body)["ret"].asInt();
    });
    // Once the slow count runs (its child sleeps), another user uploads and publishes.
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const auto start = std::chrono::steady_clock::now();
    const std::string link = PublishLink(other, PdfOfSize(0), false);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    publishing.join();
    EXPECT_FALSE(link.empty());
    EXPECT_EQ(slowRet, 0);
}

// A token counts as an account's share of a lane only on routes that check it: a share link's file does not,
// so requests that carry other accounts' tokens still count as their address's.
TEST_F(TrialLaneTest, ATokenOnADownloadTakesNoAccountsShare) {
    const std::string author = NewUserToken("author");
    const std::string tokens[] = {NewUserToken("throwaway1"), NewUserToken("throwaway2")};
    const std::string whole = PublishLink(author, PdfOfSize(16 << 20), false);
    constexpr int kDownloads = 16;
    std::atomic<bool> stop{false};
    std::vector<std::thread> downloads;
    for (int i = 0; i < kDownloads; ++i) {
        downloads.emplace_back([&, i] {
            httplib::Client client("127.0.0.1", server_->Port());
            SlowDownload(client, "/s/" + whole + "/file?token=" + tokens[i % 2], 128 << 10, stop);
        });
    }
    const bool loaded = WaitForLane("download", kDownloads);
    Json::Value lane = Front()["download"];
    stop = true;
    for (auto& t : downloads) t.join();
    ASSERT_TRUE(loaded);
    // One address: half of the download lane at most, whatever tokens its requests carry.
    EXPECT_EQ(lane["held"].asInt(), kDownloads / 2) << lane;
    EXPECT_EQ(lane["waiting"].asInt(), kDownloads / 2) << lane;
}

}  // namespace
}  // namespace vemra::webservice::test
