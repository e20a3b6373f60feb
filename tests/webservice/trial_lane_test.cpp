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
    // A cutter whose cuts never finish: each runs to its time limit and is refused.
    void Configure(Options& o) override {
        const fs::path cutter = root_ / "slow-cutter";
        // Page counts at publish are read by the real one.
        std::ofstream(cutter) << "#!/bin/sh\n[ \"$1\" = cut-trial ] && exec sleep 600\nexec '"
                              << VEMRA_CUT_TRIAL_EXE << "' \"$@\"\n";
        fs::permissions(cutter, fs::perms::owner_all);
        o.cutProgram = cutter.string();
        o.cutTimeoutSeconds = 20;
    }
    Json::Value Front() { return GetJson("/_test/front")["data"]; }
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
    // The address's share of the cut lane waits for the one cut; the rest are told at once to come back.
    ASSERT_TRUE(WaitForLane("cut", 1));
    // Once each has passed from the download lane to the cut lane (or been answered), no download slot is
    // held by a reader of the cut, and the same address's download is served while the cut runs.
    EXPECT_TRUE(WaitForLaneIdle("download"));
    auto res = Http().Get(("/s/" + whole + "/file").c_str());
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body.size(), PdfOfSize(1 << 20).size());
    EXPECT_GT(Front()["cut"]["held"].asInt(), 0) << "the download waited for the cut";
    readers.join();

    int refused = 0, busy = 0;
    for (int s : statuses) {
        refused += s == 500;
        busy += s == 503;
    }
    EXPECT_GE(refused, 1);
    EXPECT_EQ(refused + busy, kReaders);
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
