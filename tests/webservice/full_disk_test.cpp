// A full disk: the data folder on a small tmpfs that the test fills up.
#include <sys/mount.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>

#include "../support/make_pdf.h"
#include "crypto.h"
#include "database.h"
#include "png_image.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

// Passed as both docInfoMd5 and docMd5 in every createDocument request below, so those requests
// differ only in docId and token.
const std::string kMd5 = "0cc175b9c0f1b6a831c399e269772661";
// Used as the token of every conversion-service request (/convert/v2/...) in this file.
const std::string kConvertToken = "5e0a7d19b3c84f62a9d0e4b7c1f8a236";

// Puts the server's data directory on a 16 MB tmpfs under a fresh temporary directory, so a test
// can use up its space with FillDisk and free it again by removing the "filler" file.
class FullDiskTest : public WebServiceTest {
protected:
    // The tmpfs is mounted before the base SetUp runs, so the directory that Configure reports as
    // dataDir already lies on it when the server starts using it.
    void SetUp() override {
        // mkdtemp replaces the XXXXXX in place, so afterwards pattern holds the path of the
        // directory it created.
        char pattern[] = "/tmp/vemra-ws-disk-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        mount_ = fs::path(pattern) / "data";
        fs::create_directories(mount_);
        // Mounting needs privilege, so it fails for an ordinary user; size=16m keeps the space
        // small enough for FillDisk to exhaust quickly.
        if (::mount("tmpfs", mount_.c_str(), "tmpfs", 0, "size=16m,mode=0700") != 0) {
            // errno is saved first because remove_all and mount_.clear() could overwrite it before
            // it is printed.
            int e = errno;
            fs::remove_all(pattern);
            // An empty mount_ tells TearDown that nothing was mounted and no server was started.
            mount_.clear();
            // GTEST_SKIP returns from SetUp here, so WebServiceTest::SetUp is never reached after
            // a failed mount.
            GTEST_SKIP() << "no tmpfs can be mounted here (" << std::strerror(e) << "); run as root";
        }
        WebServiceTest::SetUp();
    }
    void Configure(Options& o) override { o.dataDir = mount_.string(); }
    void TearDown() override {
        // Skipped runs never ran the base SetUp, so neither the base TearDown nor the unmount may
        // run.
        if (mount_.empty()) return;
        // The base TearDown comes before the unmount, so the server is finished with the data
        // directory first; MNT_DETACH detaches the mount even if something still holds it open.
        WebServiceTest::TearDown();
        ::umount2(mount_.c_str(), MNT_DETACH);
        // parent_path() is the directory made by mkdtemp, so this removes the now-empty mount
        // point as well.
        fs::remove_all(mount_.parent_path());
    }

    // Writes until the file system refuses another byte.
    void FillDisk() {
        // The file is left in place after filling; the space stays taken until a test removes
        // mount_/"filler".
        FILE* f = std::fopen((mount_ / "filler").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::string block(65536, 'f');
        // Writes 64 KiB blocks until a write comes up short, which happens once fewer than a
        // block's worth of bytes fit.
        while (std::fwrite(block.data(), 1, block.size(), f) == block.size()) {
        }
        // Without buffering, each one-byte fwrite reaches the file system at once, so the second
        // loop fills the last partial block and stops exactly when no byte fits.
        std::setvbuf(f, nullptr, _IONBF, 0);
        while (std::fwrite("f", 1, 1, f) == 1) {
        }
        std::fclose(f);
    }
    // Names every entry of the four data subdirectories as "sub/name", so comparing two snapshots
    // exposes any file that was added or removed.
    std::set<std::string> StoredFiles() {
        std::set<std::string> files;
        for (const char* sub : {"uploads", "convert", "qrcode", "tmp"})
            for (const auto& e : fs::directory_iterator(mount_ / sub))
                files.insert(std::string(sub) + "/" + e.path().filename().string());
        return files;
    }
    // One count per table through CountRows; two maps compare equal only if no table gained or
    // lost a row.
    std::map<std::string, std::int64_t> RowCounts() {
        std::map<std::string, std::int64_t> counts;
        for (const char* t :
             {"users", "sessions", "tokens", "codes", "outbox", "strongbox", "receipt_email", "uploads",
              "convert_docs", "convert_jobs", "documents", "notice_delivery", "feedback", "surveys"})
            counts[t] = CountRows(t);
        return counts;
    }
    // Sends a single multipart item named "file". A missing response becomes the string "<no
    // answer>", for which the ret lambda yields -1 and the code checks fail instead of crashing.
    Json::Value Multipart(const std::string& target, const std::string& bytes, const std::string& name) {
        httplib::MultipartFormDataItems items = {{"file", bytes, name, "multipart/form-data"}};
        auto res = Http().Post(target.c_str(), items);
        return res ? Parse(res->body) : Json::Value("<no answer>");
    }

    // Empty when no tmpfs was mounted.
    fs::path mount_;
};

// On a full disk an upload answered ret 0 with its file cut short and no row; a login handed out a ticket
// that was never stored; feedback, the survey and receipt codes answered success with nothing stored.
TEST_F(FullDiskTest, EveryWriteAnswersAnErrorAndLeavesNothingPartial) {
    // What the writes below need, made while there is room.
    std::string id = AddUser("alice", "secret-pw", ",\"email\":\"alice@example.com\"");
    std::string ticket = Login("alice");
    std::string token = TokenFor(ticket);
    // The stored path of an upload made while there is room; the generateDoc and
    // specialCodeGenerate cases point at it after the disk is full.
    std::string upload = UploadPdf(token);
    std::string linkId;
    {
        // receiptType "true" gives a share link with receipts, which the insertQRCode and
        // cancelReceipt cases then act on.
        Json::Value doc =
            PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token,
                     "{\"addFileName\":\"a.pdf\",\"coverPage\":\"\",\"filePath\":\"" + UploadPdf(token) +
                         "\",\"permission\":0,\"preview\":\"false\",\"receiptType\":\"true\"}");
        ASSERT_EQ(doc["ret"].asInt(), 0) << doc;
        // linkId is the last path segment of the returned link; a data value ending in "/Xy12"
        // gives "Xy12".
        linkId = doc["data"].asString().substr(doc["data"].asString().rfind('/') + 1);
    }
    ASSERT_EQ(GetJson("/api/v2/receipt/getVerificationCode?plateForm=PC&token=" + token +
                      "&email=r%40example.com")["ret"]
                  .asInt(),
              0);
    // Queues a notice for alice, so the "notices" case has something to list.
    PostJson("/_test/notice", "{\"kind\":\"notification\",\"userId\":\"" + id + "\",\"msg\":\"hello\"}");
    // Stores a conversion document now, so the "conversion job" case has an id to convert.
    Json::Value convertDoc = Multipart("/convert/v2/docs?token=" + kConvertToken, "some text", "a.txt");
    ASSERT_EQ(convertDoc["code"].asString(), "SUCCESS");
    // A 4×4 single-channel all-zero image, encoded as PNG and then base64, serves as the qrCode
    // field of insertQRCode.
    Bitmap bm;
    bm.width = bm.height = 4;
    bm.channels = 1;
    bm.pixels.assign(16, 0);
    std::string qr = Base64Encode(EncodePng(bm));

    // Both snapshots are taken before FillDisk, so the later comparisons measure only what the
    // refused requests left behind.
    auto filesBefore = StoredFiles();
    auto rowsBefore = RowCounts();
    FillDisk();

    // Gives -1 for anything that is not an object with an integer ret, so no case can pass by
    // accident on a missing or odd reply.
    auto ret = [](const Json::Value& v) { return v.isObject() && v["ret"].isInt() ? v["ret"].asInt() : -1; };
    struct Case {
        const char* name;
        // True only when the request was refused with the expected error.
        std::function<bool()> refused;
    } cases[] = {
        {"login",
         [&] {
             return ret(PostJson("/api/sso/login", R"({"account":"alice","password":"secret-pw"})")) == 500;
         }},
        {"token",
         [&] { return ret(GetJson("/api/getCmisTokenByST?tickets=" + ticket + "&version=1.0.0.1")) == 500; }},
        {"upload",
         [&] {
             // A 4 MiB body that cannot fit on the full disk.
             return ret(Multipart("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=b.pdf",
                                  "%PDF-1.4\n" + std::string(4 << 20, 'x'), "b.pdf")) == 500;
         }},
        {"small upload",
         [&] {
             // Only the PDF header line, so even the smallest write has to fail cleanly.
             return ret(Multipart("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=c.pdf",
                                  "%PDF-1.4\n", "c.pdf")) == 500;
         }},
        {"createDocument",
         [&] {
             return ret(GetJson("/api/createDocument?docId=AB-1&docInfoMd5=" + kMd5 + "&docMd5=" + kMd5 +
                                "&docName=a.pdf&docPasswd=&docSize=1&pageSize=1&price=0&token=" + token +
                                "&randomPwd=false&expiredTime=&tinyUrl=")) == 500;
         }},
        {"generateDoc",
         [&] {
             return ret(PostJson(
                        "/api/v2/doc/generateDoc?plateForm=pc&token=" + token,
                        "{\"addFileName\":\"a.pdf\",\"coverPage\":\"\",\"filePath\":\"" + upload +
                            "\",\"permission\":0,\"preview\":\"false\",\"receiptType\":\"false\"}")) == 500;
         }},
        {"specialCodeGenerate",
         [&] {
             return ret(PostJson("/api/v2/doc/specialCodeGenerate?plateForm=pc&token=" + token,
                                 "{\"addFileName\":\"a.pdf\",\"docId\":\"CD-2\",\"filePath\":\"" + upload +
                                     "\",\"page\":1,\"permission\":0,\"receiptType\":\"false\"}")) == 500;
         }},
        {"insertQRCode",
         [&] {
             return ret(PostJson("/api/v2/tinyUrl/insertQRCode?plateForm=PC&token=" + token,
                                 "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"" + qr + "\"}")) == 500;
         }},
        {"cancelReceipt",
         [&] {
             return ret(GetJson("/api/v2/tinyUrl/cancelReceipt/" + linkId + "?token=" + token +
                                "&plateForm=pc")) == 500;
         }},
        {"receipt code",
         [&] {
             return ret(GetJson("/api/v2/receipt/getVerificationCode?plateForm=PC&token=" + token +
                                "&email=other%40example.com")) == 500;
         }},
        {"receipt binding",
         [&] {
             // data[0] is the first outbox message for that address, the code sent before the disk
             // filled.
             std::string code =
                 GetJson("/_test/outbox?address=r%40example.com")["data"][0]["code"].asString();
             return ret(PostJson("/api/v2/receipt/bind?plateForm=PC&token=" + token,
                                 "{\"email\":\"r@example.com\",\"tel\":\"\",\"verificationCode\":\"" + code +
                                     "\"}")) == 500;
         }},
        {"safe-box code",
         [&] {
             return ret(GetJson("/api/v2/strongbox/getVerificationCode?plateForm=PC&token=" + token +
                                "&email=box%40example.com")) == 500;
         }},
        {"notices", [&] { return ret(GetJson("/api/getNotificationList?token=" + token)) == 500; }},
        {"feedback",
         [&] {
             return ret(PostJson("/api/authorFeedBack?token=" + token, R"({"body":"text","tag":"a"})")) ==
                    500;
         }},
        {"survey",
         [&] {
             return ret(PostJson(
                        "/api/v2/feedbackInfo/addInfo",
                        R"({"contact":"","content":"x","infoType":1,"userId":0,"version":"1.0.0.1"})")) ==
                    500;
         }},
        {"conversion upload",
         [&] {
             // The conversion service reports failure through "code" rather than ret.
             return Multipart("/convert/v2/docs?token=" + kConvertToken, std::string(1 << 20, 't'),
                              "b.txt")["code"]
                        .asString() == "UPLOAD_FAILED";
         }},
        {"conversion job",
         [&] {
             // A type-12 job for the document stored at 103; it must fail with INTERNAL_ERROR.
             return PostJson("/convert/v2/jobs?token=" + kConvertToken + "&type=12",
                             "[{\"id\":\"" + convertDoc["data"]["id"].asString() + "\"}]")["code"]
                        .asString() == "INTERNAL_ERROR";
         }},
    };
    for (const auto& c : cases) {
        // SCOPED_TRACE tags each failure with the case name, and EXPECT_TRUE lets the remaining
        // cases run after one fails.
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.refused());
    }
    EXPECT_EQ(StoredFiles(), filesBefore);
    EXPECT_EQ(RowCounts(), rowsBefore);

    // A logout once answered 500 and left the session and its tokens valid; then it answered 0 with the end
    // kept in memory only, which a restart before the next clean-up undid. It ends them at once, and answers
    // an error until the end is stored.
    const std::string logout = "{\"ticket\":\"" + ticket + "\"}";
    // The logout still answers 500 while the end cannot be stored; the next two checks show the
    // session and token already refused.
    EXPECT_EQ(ret(PostJson("/api/sso/logout", logout)), 500);
    EXPECT_EQ(ret(GetJson("/api/getUserInfo?token=" + token)), 401);
    EXPECT_EQ(ret(PostJson("/api/sso/session", logout)), 401);
    auto endStored = [&] {
        // The sessions table is matched on the SHA-256 hex of the ticket, and only a row with
        // ended=1 counts.
        return CountRows("sessions WHERE ended=1 AND ticket_hash='" + Sha256Hex(ticket) + "'") == 1;
    };

    // With room again, the logout asked again answers 0 only with the end in the database file, and the
    // other calls go through.
    fs::remove(mount_ / "filler");
    EXPECT_EQ(ret(PostJson("/api/sso/logout", logout)), 0);
    EXPECT_TRUE(endStored());
    std::string fresh = Login("alice");
    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + TokenFor(fresh))["ret"].asInt(), 0);
    EXPECT_EQ(PostJson("/api/authorFeedBack?token=" + TokenFor(fresh), R"({"body":"text","tag":"a"})")["ret"]
                  .asInt(),
              0);
    // After the restart only stored state remains, so the 401s below prove the logout was written
    // to disk.
    Restart();
    EXPECT_EQ(ret(GetJson("/api/getUserInfo?token=" + token)), 401);
    EXPECT_EQ(ret(PostJson("/api/sso/session", "{\"ticket\":\"" + ticket + "\"}")), 401);
}

// A trial cut made on a full disk was kept as a 0-byte file, and every later trial reader got 200 with an
// empty body, even after space was freed and the server restarted.
TEST_F(FullDiskTest, AFailedTrialCutIsNotKeptAndIsMadeAgainLater) {
    std::string token = NewUserToken("author");
    testing_support::PdfSpec spec;
    spec.pages = 5;
    // Five pages, so the cut of pages 1–2 is a distinct, smaller file.
    std::string stored = UploadPdf(token, testing_support::MakePdf(spec));
    // preview "true" with startPage 1 and endPage 2 makes the link serve a trial cut at
    // /s/<id>/file.
    Json::Value doc = PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token,
                               "{\"addFileName\":\"a.pdf\",\"filePath\":\"" + stored +
                                   "\",\"permission\":0,\"preview\":\"true\",\"startPage\":1,\"endPage\":2,"
                                   "\"receiptType\":\"false\"}");
    ASSERT_EQ(doc["ret"].asInt(), 0) << doc;
    std::string target =
        "/s/" + doc["data"].asString().substr(doc["data"].asString().rfind('/') + 1) + "/file";
    // Counts the files in uploads whose names contain ".trial.pdf", that is, the stored cuts.
    auto cuts = [&] {
        int n = 0;
        for (const auto& e : fs::directory_iterator(mount_ / "uploads"))
            n += e.path().filename().string().find(".trial.pdf") != std::string::npos;
        return n;
    };

    FillDisk();
    // The first request after the fill has to make the cut, so it meets the full disk.
    auto refused = Http().Get(target.c_str());
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->status, 500);
    // No PDF bytes may reach the client from a cut that failed.
    EXPECT_EQ(refused->body.find("%PDF"), std::string::npos);
    EXPECT_EQ(cuts(), 0);

    fs::remove(mount_ / "filler");
    Restart();
    auto cut = Http().Get(target.c_str());
    ASSERT_TRUE(cut);
    EXPECT_EQ(cut->status, 200);
    // rfind with position 0 tests that the body starts with "%PDF".
    EXPECT_EQ(cut->body.rfind("%PDF", 0), 0u);
    // "%%EOF" within the last 8 bytes shows the cut was written whole.
    EXPECT_NE(cut->body.find("%%EOF", cut->body.size() - 8), std::string::npos);
    EXPECT_EQ(cuts(), 1);
}

// Commits were not synced (0 syncs for 20 registrations, token issues and feedbacks): an acknowledged write
// survived the end of the process but not a power cut. Each one is synced before its answer now.
TEST_F(WebServiceTest, EveryAcknowledgedWriteIsSynced) {
    std::string token = NewUserToken("alice");
    std::string ticket = Login("alice");
    // Each case performs one kind of acknowledged write; the loop below runs it five times.
    struct Case {
        const char* name;
        std::function<int(int)> write;  // the i-th write's ret
    } cases[] = {
        {"createDocument",
         [&](int i) {
             // docId AB-0 to AB-4 makes each call a new document rather than a repeat.
             return GetJson("/api/createDocument?docId=AB-" + std::to_string(i) + "&docInfoMd5=" + kMd5 +
                            "&docMd5=" + kMd5 +
                            "&docName=a.pdf&docPasswd=&docSize=1&pageSize=1&price=0&token=" + token +
                            "&randomPwd=false&expiredTime=&tinyUrl=")["ret"]
                 .asInt();
         }},
        {"token",
         [&](int) {
             // Each call issues a fresh token from the same ticket.
             return GetJson("/api/getCmisTokenByST?tickets=" + ticket + "&version=1")["ret"].asInt();
         }},
        {"feedback",
         [&](int) {
             return PostJson("/api/authorFeedBack?token=" + token, R"({"body":"text","tag":"a"})")["ret"]
                 .asInt();
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        for (int i = 0; i < 5; ++i) {
            // Db::SyncCount is a running total, so the difference is the number of syncs made
            // during that one write.
            std::uint64_t before = Db::SyncCount();
            ASSERT_EQ(c.write(i), 0);
            EXPECT_GE(Db::SyncCount() - before, 1u) << i;
        }
    }
}

// Writers at once share their syncs; each is still answered only after a sync that ended after it
// asked, and every registration is kept.
TEST_F(WebServiceTest, ConcurrentWritesAreEachSyncedBeforeTheirAnswer) {
    std::string token = NewUserToken("alice");
    // 8 threads × 12 writes gives 96 documents, which is the total checked after the restart.
    constexpr int kThreads = 8, kEach = 12;
    std::atomic<int> failed{0}, unsynced{0};
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            // One client per thread, so the writes really run side by side.
            httplib::Client client("127.0.0.1", server_->Port());
            // set_url_encode(false) sends the query exactly as written.
            client.set_url_encode(false);
            for (int i = 0; i < kEach; ++i) {
                // The counter is shared by all writers, so a sync started by another thread
                // between this read and the answer also counts.
                std::uint64_t before = Db::SyncCount();
                auto res =
                    client.Get(("/api/createDocument?docId=CD-" + std::to_string(t) + "-" +
                                std::to_string(i) + "&docInfoMd5=" + kMd5 + "&docMd5=" + kMd5 +
                                "&docName=a.pdf&docPasswd=&docSize=1&pageSize=1&price=0&token=" + token +
                                "&randomPwd=false&expiredTime=&tinyUrl=")
                                   .c_str());
                // A missing reply, a status other than 200, or a nonzero ret counts as a failure;
                // only acknowledged writes are checked for a sync.
                if (!res || res->status != 200 || Parse(res->body)["ret"].asInt() != 0)
                    ++failed;
                else if (Db::SyncCount() == before)
                    ++unsynced;
            }
        });
    for (std::thread& w : writers) w.join();
    EXPECT_EQ(failed.load(), 0);
    EXPECT_EQ(unsynced.load(), 0);
    // The restart drops whatever was held only in memory, so the count below covers only writes
    // that reached the disk.
    Restart();
    // pageSize 99999 lists every document at once, so total must equal all 96 writes.
    EXPECT_EQ(
        GetJson("/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&token=" + token)["data"]["total"].asInt(),
        kThreads * kEach);
}

}  // namespace
}  // namespace vemra::webservice::test
