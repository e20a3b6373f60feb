// Publishing: the request bodies key by key, the Base64 and mini-program code readers, and every
// failure path of ProtectAndPublish against the service stand-in.
#include "task/publish.h"

#include <sqlite3.h>

#include <atomic>
#include <thread>

#include "app/text_utils.h"
#include "service/request_scope.h"
#include "tests/support/doc_task_env.h"
#include "tests/support/full_disk.h"

namespace doctask_test {
namespace {

// ---------------------------------------------------------------------------------------------
// Bodies

ProtectSettingEx BodyRecord() {
    // The fixed record every body case starts from; each case changes a few fields, so its
    // expected body is the plain map with those keys overlaid. nPermisson -4 reaches the body as
    // the unsigned 32-bit value 4294967292 (2^32 − 4), which is why the plain map holds it as
    // Json::UInt.
    ProtectSettingEx r;
    r.strDocInfoMd5 = L"0cc175b9c0f1b6a831c399e269772661";
    r.strFileMd5 = L"9e107d9d372bb6826bd81d3542a419d6";
    r.strEmails = L"";
    r.nPermisson = -4;
    r.nProtectMode = kProtectRandomPassword;
    r.wsUserPassword = L"aB3$xyz";
    r.wsDocId = L"6F9619FF-8B86-D011-B42D-00C04FC964FF";
    r.nPageCount = 7;
    return r;
}

// Each case arranges a fresh BodyRecord, builds the generateDoc body with fixed file name, upload
// path, cover path and version, and compares it with the plain body overlaid by the case's
// changes. Keys missing from the change list must keep their plain values.
TEST(PublishBodyTest, GenerateDocBodyFollowsTheKeyRules) {
    struct Case {
        const char* name;
        std::function<void(ProtectSettingEx&)> arrange;
        std::map<std::string, Json::Value> expectedChanges;  // against the plain body; null: absent
    } cases[] = {
        {"plain link document", [](ProtectSettingEx&) {}, {}},
        {"expiry wins over burn after reading",
         [](ProtectSettingEx& r) {
             // Both expiry and burn after reading are set, yet the expected body only changes
             // expiredTime and gains no burnAfterReading key: with bHasExpiry the burn flag is not
             // sent.
             r.bHasExpiry = true;
             r.strExpiredTime = L"2030-01-31 23:59:59";
             r.bBurnAfterReading = true;
         },
         {{"expiredTime", "2030-01-31 23:59:59"}}},
        {"burn after reading without expiry",
         [](ProtectSettingEx& r) { r.bBurnAfterReading = true; },
         {{"burnAfterReading", "true"}}},
        {"expiry text is not sent without expiry",
         [](ProtectSettingEx& r) { r.strExpiredTime = L"2030-01-31 23:59:59"; },
         {}},
        {"receipts",
         [](ProtectSettingEx& r) {
             // Receipts turn receiptType into the string "true" and add receiptStyle as an integer
             // key that the plain body does not have.
             r.bReceipt = true;
             r.nReceiptStyle = 1;
         },
         {{"receiptType", "true"}, {"receiptStyle", 1}}},
        {"trial pages 2 to 4",
         [](ProtectSettingEx& r) {
             // Pages {2, 3, 4} appear in the body only as the range startPage 2, endPage 4, with
             // preview switched to the string "true".
             r.vecPreviewPages = {2, 3, 4};
         },
         {{"preview", "true"}, {"startPage", 2}, {"endPage", 4}}},
        {"paid document",
         [](ProtectSettingEx& r) {
             // A paid document adds price, fileName from strPayTitle and createVersion, which is
             // the last argument passed to BuildGenerateDocBody; without a price (next case) the
             // price and createVersion keys stay out while fileName is still sent, empty.
             r.nProtectMode = kProtectPaidDocument;
             r.nPayPrice = 990;
             r.strPayTitle = L"年度报告";
         },
         {{"price", 990},
          {"createVersion", "1.2.3.4"},
          {"fileName", "年度报告"},
          {"protectMode", "PAY_DOC"}}},
        {"paid mode without price has no price",
         [](ProtectSettingEx& r) { r.nProtectMode = kProtectPaidDocument; },
         {{"fileName", ""}, {"protectMode", "PAY_DOC"}}},
        {"cover uploaded",
         [](ProtectSettingEx& r) { r.bCoverUpload = true; },
         {{"coverPage", "upload/cover.pdf"}}},
        {"cover page state off",
         [](ProtectSettingEx& r) { r.bCoverPageState = false; },
         {{"coverPageState", "false"}}},
        {"mode without wire name", [](ProtectSettingEx& r) { r.nProtectMode = 0; }, {{"protectMode", ""}}},
        {"designated readers",
         [](ProtectSettingEx& r) {
             // Designated readers is the only case here where the emails text reaches the body,
             // next to the DESIGNATED_PERSONNEL mode name.
             r.nProtectMode = kProtectDesignatedReaders;
             r.strEmails = L"a@b.cn,c@d.cn";
         },
         {{"protectMode", "DESIGNATED_PERSONNEL"}, {"emails", "a@b.cn,c@d.cn"}}},
    };
    // The body for BodyRecord untouched: addFileName and filePath come from the arguments,
    // coverPage stays empty although a cover path is passed because bCoverUpload is false, flags
    // are sent as the strings "true"/"false" and page numbers as integers.
    const std::map<std::string, Json::Value> plain = {
        {"addFileName", "report.pdf"},
        {"coverPage", ""},
        {"coverPageState", "true"},
        {"receiptType", "false"},
        {"expiredTime", ""},
        {"docInfoMD5", "0cc175b9c0f1b6a831c399e269772661"},
        {"docMD5", "9e107d9d372bb6826bd81d3542a419d6"},
        {"emails", ""},
        {"endPage", 0},
        {"filePath", "upload/s.pdf"},
        {"permission", Json::UInt(4294967292u)},
        {"preview", "false"},
        {"protectMode", "RANDOM"},
        {"startPage", 0},
        {"userPassword", "aB3$xyz"},
    };
    // Each case starts from a fresh record, so no arrangement leaks into the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = BodyRecord();
        c.arrange(r);
        Json::Value body =
            BuildGenerateDocBody(r, L"report.pdf", L"upload/s.pdf", L"upload/cover.pdf", L"1.2.3.4");
        std::map<std::string, Json::Value> expected = plain;
        // Overlaying replaces a plain value or adds a key the plain body lacks, such as price or
        // receiptStyle.
        for (auto& [k, v] : c.expectedChanges) expected[k] = v;
        // The isMember loop below only finds keys that are missing; equal sizes also rule out keys
        // the body has but the expectation does not.
        EXPECT_EQ(body.size(), expected.size()) << body;
        for (auto& [k, v] : expected) {
            SCOPED_TRACE(k);
            ASSERT_TRUE(body.isMember(k)) << body;
            EXPECT_EQ(body[k], v);  // jsoncpp compares the value types too
        }
    }
}

// Checks the exact wire text: keys sorted by name, no blanks, one trailing newline. Burn after
// reading appears because no expiry is set; pages {2, 4} give startPage 2 and endPage 4.
TEST(PublishBodyTest, BodiesAreWrittenCompactAndSorted) {
    ProtectSettingEx r = BodyRecord();
    r.bBurnAfterReading = true;
    r.bReceipt = true;
    r.nReceiptStyle = 1;
    r.vecPreviewPages = {2, 4};
    EXPECT_EQ(
        service::WriteCompactJson(
            BuildGenerateDocBody(r, L"report.pdf", L"upload/7f3a.pdf", L"", L"1.0.0.1")),
        "{\"addFileName\":\"report.pdf\",\"burnAfterReading\":\"true\",\"coverPage\":\"\",\"coverPageState\":"
        "\"true\",\"docInfoMD5\":\"0cc175b9c0f1b6a831c399e269772661\",\"docMD5\":"
        "\"9e107d9d372bb6826bd81d3542a419d6\",\"emails\":\"\",\"endPage\":4,\"expiredTime\":\"\","
        "\"filePath\":"
        "\"upload/7f3a.pdf\",\"permission\":4294967292,\"preview\":\"true\",\"protectMode\":\"RANDOM\","
        "\"receiptStyle\":1,\"receiptType\":\"true\",\"startPage\":2,\"userPassword\":\"aB3$xyz\"}\n");
    // From here the record has an expiry, so the special-code body carries the expiry text; that
    // body holds docId and page (nPageCount 7) but no mode, password, emails or preview keys.
    r.bHasExpiry = true;
    r.strExpiredTime = L"2030-01-31 23:59:59";
    EXPECT_EQ(
        service::WriteCompactJson(BuildSpecialCodeBody(r, L"report.pdf", L"upload/7f3a.pdf")),
        "{\"addFileName\":\"report.pdf\",\"docId\":\"6F9619FF-8B86-D011-B42D-00C04FC964FF\",\"docInfoMD5\":"
        "\"0cc175b9c0f1b6a831c399e269772661\",\"docMD5\":\"9e107d9d372bb6826bd81d3542a419d6\","
        "\"expiredTime\":"
        "\"2030-01-31 23:59:59\",\"filePath\":\"upload/7f3a.pdf\",\"page\":7,\"permission\":4294967292,"
        "\"receiptStyle\":1,\"receiptType\":\"true\"}\n");
}

// ---------------------------------------------------------------------------------------------
// Readers

TEST(PublishReaderTest, Base64Decode) {
    // Results: 0 on success with the bytes in out, -2 when the count of non-blank characters is
    // not a multiple of 4, -1 for characters outside the alphabet, padding anywhere but the end of
    // the last group, or nothing to decode.
    struct Case {
        const char* name;
        std::string text;
        int expected;
        std::string bytes;
    } cases[] = {
        {"three bytes", "YWJj", 0, "abc"},
        {"one padded byte", "YQ==", 0, "a"},
        {"two padded bytes", "YWI=", 0, "ab"},
        {"line feeds, returns and blanks skipped", "Y\nW\r\nJ j\n", 0, "abc"},
        {"length not a multiple of 4", "YWJ", -2, ""},
        {"outside the alphabet", "YW*j", -1, ""},
        {"padding inside", "YQ==YWJj", -1, ""},
        {"padding in the middle of a group", "Y=Jj", -1, ""},
        {"empty", "", -1, ""},
        {"only blanks", "  \n", -1, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Room for the decoded bytes plus slack: "YWJj" gives 4 * 3 / 4 + 4 = 7 bytes. length
        // starts at -7 so a success that never set it cannot pass the byte comparison by chance.
        std::vector<unsigned char> out(c.text.size() * 3 / 4 + 4, 0);
        int length = -7;
        EXPECT_EQ(Base64Decode(c.text.data(), static_cast<int>(c.text.size()), out.data(), &length),
                  c.expected);
        // Only successful decodes are checked for their bytes; out and length are left unchecked
        // on failure.
        if (c.expected == 0) {
            EXPECT_EQ(std::string(out.begin(), out.begin() + length), c.bytes);
        }
    }
    // Null input, null output and a zero length each fail with -1 before any decoding.
    unsigned char out[8];
    int length = 0;
    EXPECT_EQ(Base64Decode(nullptr, 4, out, &length), -1);
    EXPECT_EQ(Base64Decode("YWJj", 4, nullptr, &length), -1);
    EXPECT_EQ(Base64Decode("YWJj", 0, out, &length), -1);
}

// MiniProgramCodeImage returns the Base64 payload only when the whole reply is one quoted
// data:image URL with a ";base64," marker and a payload that decodes; any image type is taken, and
// every other reply, including JSON error objects, gives an empty string.
TEST(PublishReaderTest, MiniProgramCodeImageAcceptsOnlyAQuotedImageDataUrl) {
    // A real PNG encoded, so the first case carries a payload of realistic length.
    const std::string png = platform::Base64Encode(kTinyPng);
    struct Case {
        const char* name;
        std::string reply;
        std::string expected;
    } cases[] = {
        {"quoted data URL", "\"data:image/png;base64," + png + "\"", png},
        {"other image type", "\"data:image/jpeg;base64,YWJj\"", "YWJj"},
        {"error object", R"({"errcode":40001,"errmsg":"invalid request"})", ""},
        {"object mentioning data:image", R"({"errmsg":"data:image/png;base64,YWJj"})", ""},
        {"unquoted", "data:image/png;base64," + png, ""},
        {"short", "\"data:image\"", ""},
        {"no base64 marker", "\"data:image/png," + png + "\"", ""},
        {"empty payload", "\"data:image/png;base64,\"", ""},
        {"payload that does not decode", "\"data:image/png;base64,YW*j\"", ""},
        {"text before the URL", "\"see data:image/png;base64,YWJj\"", ""},
        {"empty", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MiniProgramCodeImage(c.reply), c.expected);
    }
}

// UploadCopyName takes the file name of the protected output, cuts the "-已保护" marker (each time it
// appears) and always ends the name with .pdf; a marker only in the folder or no name left before
// it gives an empty result.
TEST(PublishReaderTest, UploadCopyName) {
    struct Case {
        const char* name;
        std::wstring out;
        std::wstring expected;
    } cases[] = {
        {"pdf output", L"/out/report-已保护.pdf", L"report.pdf"},
        {"other extension", L"/out/report-已保护.docx", L"report.pdf"},
        {"marker twice", L"/out/a-已保护-已保护.pdf", L"a.pdf"},
        {"marker in the folder only", L"/x-已保护/report.pdf", L""},
        {"no marker", L"/out/report.pdf", L""},
        {"nothing before the marker", L"/out/-已保护.pdf", L""},
        {"no folder", L"报告-已保护.pdf", L"报告.pdf"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(UploadCopyName(c.out), c.expected);
    }
}

// DecodeBase64ToFile must leave an existing file untouched when the text does not decode,
// overwrite it when it does, and fail when the folder does not exist.
TEST(PublishReaderTest, DecodeBase64ToFileWritesOnlyWhatDecodes) {
    testing_support::TempEnv env;
    const std::string path = (env.root() / "img.bin").string();
    WriteBytes(path, "old");
    EXPECT_FALSE(DecodeBase64ToFile("YW*j", path));
    EXPECT_EQ(ReadBytes(path), "old");
    EXPECT_TRUE(DecodeBase64ToFile("YWJj", path));
    EXPECT_EQ(ReadBytes(path), "abc");
    EXPECT_FALSE(DecodeBase64ToFile("YWJj", (env.root() / "no" / "such" / "dir.bin").string()));

    // The picture was written over the old one in place: a full disk left it cut short.
    testing_support::FullDisk disk(env.root() / "full disk");
    // The full-disk half needs a mountable tmpfs; without one only the checks above have run.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const std::string picture = (disk.folder() / "code.png").string();
    WriteBytes(picture, "old");
    // 8192 'A' characters decode to 6144 zero bytes, which must not fit on the filled disk; the
    // old picture has to survive whole.
    disk.Fill(1024);
    EXPECT_FALSE(DecodeBase64ToFile(std::string(8192, 'A'), picture));
    EXPECT_EQ(ReadBytes(picture), "old");
    // Every entry but the filler must be the picture itself; a second name would be a temporary
    // the failed write left behind.
    size_t names = 0;
    for (const auto& e : std::filesystem::directory_iterator(disk.folder()))
        names += e.path().filename() != "filler";
    EXPECT_EQ(names, 1u);  // no temporary left
}

// ---------------------------------------------------------------------------------------------
// ProtectAndPublish against the stand-in

class PublishTest : public DocTaskTest {
protected:
    // Logs in once per test so every record carries the same token, reads one generated PDF whose
    // bytes all protected files share, and creates the folder local records are written to.
    void SetUp() override {
        DocTaskTest::SetUp();
        token_ = LogIn();
        pdf_ = ReadBytes(MakePdf("protected-source.pdf"));
        outDir_ = Root() / "output";
        fs::create_directories(outDir_);
    }

    // A record whose protected file exists already.
    ProtectSettingEx Record(bool link, int mode = kProtectCustomPassword) {
        ProtectSettingEx r;
        const fs::path out = (link ? CacheDir() : outDir_) / "报告 & co-已保护.pdf";
        WriteBytes(out, pdf_);
        r.strSrcPath = Wide(Root() / "docs" / "报告 & co.pdf");
        r.strOutPath = Wide(out);
        r.bIsURL = link;
        r.nProtectMode = mode;
        r.strDocInfoMd5 = Md5OfText(L"choices");
        r.strFileMd5 = Md5OfText(L"file");
        r.strFileSize = std::to_wstring(pdf_.size());
        r.nPageCount = 1;
        r.wsDocId = CreateGuidText().value_or(L"");
        r.wsUserPassword = L"p&w d";
        r.strToken = token_;
        return r;
    }

    // Lists every regular file below the cache's Upload folder; the error_code keeps a missing
    // folder from throwing, so none means an empty list.
    std::vector<std::string> CacheUploads() {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(CacheDir() / "Upload", ec))
            if (e.is_regular_file()) names.push_back(e.path().string());
        return names;
    }

    // Uploads that no registration took: what the stand-in counts against the account's space.
    long long UnusedUploads() {
        sqlite3* db = nullptr;
        long long n = -1;
        if (sqlite3_open_v2((Root() / "ws" / "webservice.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr) ==
            SQLITE_OK) {
            sqlite3_stmt* st = nullptr;
            if (sqlite3_prepare_v2(db, "SELECT COUNT(*) FROM uploads WHERE consumed=0", -1, &st, nullptr) ==
                    SQLITE_OK &&
                sqlite3_step(st) == SQLITE_ROW)
                n = sqlite3_column_int64(st, 0);
            sqlite3_finalize(st);
        }
        sqlite3_close(db);
        return n;
    }

    // Waits (up to 30 s) until every request the faults of path wait for has arrived.
    bool WaitForFaultsTaken(const std::string& path) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (PostJson("/_test/faults-left", "{\"path\":\"" + path + "\"}")["data"]["left"].asInt() != 0) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return true;
    }

    struct Outcome {
        // 12345 is a result ProtectAndPublish is not expected to give, so a thread that never
        // assigned it shows up.
        int result = 12345;
        std::chrono::steady_clock::duration tookAfterGiveUp{};  // or after the start, without one
    };
    // Publishes on a thread of its own inside a request scope with `limits`. With `giveUpOnceTaken`
    // set, the publication is given up once the faults of that path have their requests, right
    // after `beforeGiveUp` ran.
    Outcome PublishOnThread(const ProtectSettingEx& r, RequestLimits limits,
                            const std::string& giveUpOnceTaken,
                            const std::function<void()>& beforeGiveUp = {}) {
        // givenUp is what the publishing thread's RequestScope polls to learn it was given up;
        // outcome and givenUp are captured by reference, which holds because the thread is joined
        // before they go out of scope.
        Outcome outcome;
        std::atomic<bool> givenUp{false};
        auto from = std::chrono::steady_clock::now();
        std::thread publishing([&] {
            const RequestScope scope([&] { return givenUp.load(); }, limits);
            std::wstring link;
            outcome.result = ProtectAndPublish(r, &link);
        });
        // With a path to wait for, the start of the timing moves to the moment of giving up, after
        // beforeGiveUp ran, so its time is not counted.
        if (!giveUpOnceTaken.empty()) {
            EXPECT_TRUE(WaitForFaultsTaken(giveUpOnceTaken));
            if (beforeGiveUp) beforeGiveUp();
            from = std::chrono::steady_clock::now();
            givenUp = true;
        }
        publishing.join();
        outcome.tookAfterGiveUp = std::chrono::steady_clock::now() - from;
        return outcome;
    }

    std::wstring token_;
    std::string pdf_;
    fs::path outDir_;
};

// Each link case starts with a stale WeChat.png and a fresh record, then checks the result,
// whether the link starts with the service base and "/s/", whether a readable PNG replaced the
// stale image, and that the upload copy and the local protected file are gone.
TEST_F(PublishTest, LinkDocumentPathsEndAsTheServiceAnswers) {
    const fs::path wechat = CacheDir() / "WeChat.png";
    struct Case {
        const char* name;
        std::function<void(ProtectSettingEx&)> arrange;
        int expected;
        bool linked;     // generateDoc succeeded
        bool codeImage;  // WeChat.png written
    } cases[] = {
        {"published with its code", [](ProtectSettingEx&) {}, 0, true, true},
        {"upload refused", [&](ProtectSettingEx&) { Fault("POST", "/api/v2/file/upload", "\"ret\":41500"); },
         41500, false, false},
        {"upload fails in transport",
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/file/upload", "\"action\":\"close\""); }, -1, false,
         false},
        {"cover upload fails",
         [&](ProtectSettingEx& r) {
             // The cover file does not exist, so the cover upload fails with -1 and no link is
             // given.
             r.bCoverUpload = true;
             r.wsCoverPdf = Wide(Root() / "no-cover.pdf");
         },
         -1, false, false},
        {"generateDoc refused",
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/doc/generateDoc", "\"ret\":40000"); }, 40000, false,
         false},
        {"generateDoc fails in transport",
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/doc/generateDoc", "\"action\":\"close\""); }, -1,
         false, false},
        {"no code image twice",
         [&](ProtectSettingEx&) { Fault("POST", "/wxa/wxacode/getUnlimited", "\"ret\":1", 2); }, 0, true,
         false},
        {"code image on the second ask",
         [&](ProtectSettingEx&) { Fault("POST", "/wxa/wxacode/getUnlimited", "\"ret\":1", 1); }, 0, true,
         true},
        {"insertQRCode refused",
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/tinyUrl/insertQRCode", "\"ret\":5"); }, 5, true,
         true},
        {"insertQRCode answers no JSON",
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/tinyUrl/insertQRCode", "\"action\":\"empty\""); }, 0,
         true, true},
        {"insertQRCode fails in transport",
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/tinyUrl/insertQRCode", "\"action\":\"close\""); }, 0,
         true, true},
        {"output without the protected marker",
         [&](ProtectSettingEx& r) {
             // Without the marker UploadCopyName gives no name, so publishing fails with -1 before
             // anything is uploaded.
             r.strOutPath = Wide(CacheDir() / "plain.pdf");
             WriteBytes(CacheDir() / "plain.pdf", pdf_);
         },
         -1, false, false},
        {"paid document",
         [](ProtectSettingEx& r) {
             r.nProtectMode = kProtectPaidDocument;
             r.nPayPrice = 100;
             r.strPayTitle = L"付费 文档";
         },
         0, true, true},
        {"not logged in", [](ProtectSettingEx&) { SetLoginCheck(nullptr); }, -2, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WriteBytes(wechat, "stale");
        ProtectSettingEx r = Record(true);
        c.arrange(r);
        std::wstring link = L"untouched";
        EXPECT_EQ(ProtectAndPublish(r, &link), c.expected);
        if (c.linked) {
            EXPECT_EQ(platform::WideToUtf8(link).rfind(Base() + "/s/", 0), 0u) << platform::WideToUtf8(link);
        } else {
            EXPECT_EQ(link, L"untouched");
        }
        if (c.codeImage) {
            EXPECT_TRUE(PngSize(ReadBytes(wechat)).has_value());
        } else if (c.expected != -2) {
            EXPECT_FALSE(fs::exists(wechat)) << "no code image: an earlier one is not left either";
        }
        EXPECT_TRUE(CacheUploads().empty()) << "the upload copy is removed";
        if (c.expected != -2) {
            EXPECT_FALSE(fs::exists(FsPath(r.strOutPath))) << "a link document keeps no local file";
        }
        // Restored after each case because the not-logged-in case clears the check.
        SetLoginCheck([] { return true; });
    }
    // All records in this test are link records written to the cache, so nothing may ever appear
    // in the output folder.
    EXPECT_TRUE(fs::is_empty(outDir_));
}

// Local modes register through createDocument and special code uploads then calls
// specialCodeGenerate; in every outcome no link is returned, the protected file keeps its bytes
// and no upload copy stays in the cache.
TEST_F(PublishTest, LocalAndSpecialCodePathsKeepTheProtectedFile) {
    struct Case {
        const char* name;
        int mode;
        std::function<void()> arrange;
        int expected;
    } cases[] = {
        {"local registered", kProtectCustomPassword, [] {}, 0},
        {"local refused", kProtectRandomPassword,
         [&] { Fault("GET", "/api/createDocument", "\"ret\":40900"); }, 40900},
        {"local fails in transport", kProtectNoPassword,
         [&] { Fault("GET", "/api/createDocument", "\"action\":\"close\""); }, -1},
        {"local answered with an empty body", kProtectNoPassword,
         [&] { Fault("GET", "/api/createDocument", "\"action\":\"empty\""); }, -1},
        {"special code registered", kProtectSpecialCode, [] {}, 0},
        {"special code upload refused", kProtectSpecialCode,
         [&] { Fault("POST", "/api/v2/file/upload", "\"ret\":41300"); }, 41300},
        {"special code refused", kProtectSpecialCode,
         [&] { Fault("POST", "/api/v2/doc/specialCodeGenerate", "\"ret\":40400"); }, 40400},
        {"special code reply without ret", kProtectSpecialCode,
         [&] { Fault("POST", "/api/v2/doc/specialCodeGenerate", "\"action\":\"empty\""); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = Record(false, c.mode);
        c.arrange();
        std::wstring link = L"untouched";
        EXPECT_EQ(ProtectAndPublish(r, &link), c.expected);
        EXPECT_EQ(link, L"untouched");
        EXPECT_EQ(ReadBytes(FsPath(r.strOutPath)), pdf_) << "the protected file stays as it is";
        // Each record writes the same file name, so the folder holds exactly one file when nothing
        // else is created.
        EXPECT_EQ(std::distance(fs::directory_iterator(outDir_), fs::directory_iterator()), 1);
        EXPECT_TRUE(CacheUploads().empty());
    }
    // The local documents went out with their encoded names and passwords intact.
    Json::Value docs = Documents(token_);
    ASSERT_EQ(docs.size(), 2u) << docs;
    // The registered name is the source file's name without the marker, with its blank, "&" and
    // CJK text unchanged.
    for (const Json::Value& d : docs) EXPECT_EQ(d["docName"].asString(), "报告 & co.pdf") << d;
}

// A publication given up, or timed out, while the service was still taking in its upload left the
// upload on the service: nothing could ever name it, yet it counted against the account's upload
// space for a day, and once that was full every publication was refused.
TEST_F(PublishTest, AnUploadTheClientLeftIsNotKeptByTheService) {
    // One case gives up while the upload reply is delayed 4 s; the other sets request limits {5,
    // 1} and lets a 12 s delay run into them.
    const std::string upload = "/api/v2/file/upload";
    struct Case {
        const char* name;
        RequestLimits limits;
        bool giveUp;
        int delayMs;  // longer than the client waits
    } cases[] = {
        {"given up while the service works on it", {}, true, 4000},
        // libcurl averages the speed over a few seconds: the fast upload hides a silence of 1 s.
        {"timed out waiting for the answer", {5, 1}, false, 12000},
    };
    const fs::path stored = Root() / "ws" / "uploads";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The service holds the whole upload for a while before it answers.
        Fault("POST", upload, "\"action\":\"delay\",\"delayMs\":" + std::to_string(c.delayMs));
        ProtectSettingEx r = Record(true);
        std::atomic<bool> givenUp{false};
        int result = 12345;
        std::thread publishing([&] {
            const RequestScope scope([&] { return givenUp.load(); }, c.limits);
            std::wstring link;
            result = ProtectAndPublish(r, &link);
        });
        // Gives up only once the upload request has reached the service, so the service has really
        // taken the file in.
        EXPECT_TRUE(WaitForFaultsTaken(upload));
        if (c.giveUp) givenUp = true;
        publishing.join();
        // Giving up and timing out both end the publication with -1.
        EXPECT_EQ(result, -1);
        // The service finishes with the request after the client left: whatever it took in goes.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::is_empty(stored) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        EXPECT_TRUE(fs::is_empty(stored));
        EXPECT_EQ(UnusedUploads(), 0);
        EXPECT_TRUE(CacheUploads().empty());
    }
}

// A publication that ended without its registration after its upload was stored (refused, failed,
// given up, timed out) left the upload on the service, counted against the account's upload space
// for a day: the program never asked the service to drop it.
TEST_F(PublishTest, AnUploadNoRegistrationTookIsDroppedAtTheService) {
    const std::string generate = "/api/v2/doc/generateDoc";
    struct Case {
        const char* name;
        bool link;
        int mode;
        std::function<void(ProtectSettingEx&)> arrange;
        RequestLimits limits;
        std::string giveUpOnceTaken;
        int expected;
    } cases[] = {
        {"link registration refused",
         true,
         kProtectCustomPassword,
         [&](ProtectSettingEx&) { Fault("POST", generate, "\"ret\":40000"); },
         {},
         "",
         40000},
        {"link registration fails in transport",
         true,
         kProtectCustomPassword,
         [&](ProtectSettingEx&) { Fault("POST", generate, "\"action\":\"close\""); },
         {},
         "",
         -1},
        {"cover upload fails after the document's",
         true,
         kProtectCustomPassword,
         [&](ProtectSettingEx& r) {
             // The document upload succeeds first and the missing cover then fails, so the stored
             // document upload has to be dropped.
             r.bCoverUpload = true;
             r.wsCoverPdf = Wide(Root() / "no-cover.pdf");
         },
         {},
         "",
         -1},
        {"special-code registration refused",
         false,
         kProtectSpecialCode,
         [&](ProtectSettingEx&) { Fault("POST", "/api/v2/doc/specialCodeGenerate", "\"ret\":40900"); },
         {},
         "",
         40900},
        {"given up while the registration is answered",
         true,
         kProtectCustomPassword,
         [&](ProtectSettingEx&) { Fault("POST", generate, "\"action\":\"delay\",\"delayMs\":4000"); },
         {},
         generate,
         -1},
        {"timed out waiting for the registration",
         true,
         kProtectCustomPassword,
         [&](ProtectSettingEx&) { Fault("POST", generate, "\"action\":\"delay\",\"delayMs\":12000"); },
         {5, 1},
         "",
         -1},
    };
    // stored is checked after every case, so an upload left by one case would fail that case, not
    // a later one.
    const fs::path stored = Root() / "ws" / "uploads";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = Record(c.link, c.mode);
        c.arrange(r);
        EXPECT_EQ(PublishOnThread(r, c.limits, c.giveUpOnceTaken).result, c.expected);
        EXPECT_EQ(UnusedUploads(), 0);
        EXPECT_TRUE(fs::is_empty(stored));
        EXPECT_TRUE(CacheUploads().empty());
    }
    // The one a registration took stays.
    const ProtectSettingEx r = Record(true);
    EXPECT_EQ(PublishOnThread(r, {}, "").result, 0);
    EXPECT_EQ(std::distance(fs::directory_iterator(stored), fs::directory_iterator()), 1);
}

// Dropping the upload is best effort: a service that is gone or silent by then changes neither the
// publication's result nor holds its end for more than a few seconds.
TEST_F(PublishTest, ADropTheServiceDoesNotAnswerLeavesTheResultAsItWas) {
    const std::string generate = "/api/v2/doc/generateDoc";
    // Holds the DELETE request that drops the upload for 60 s, so the drop gets no answer in the
    // time the client waits.
    const auto silentDrop = [&] {
        Fault("DELETE", "/api/v2/file/upload", "\"action\":\"delay\",\"delayMs\":60000");
    };
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string giveUpOnceTaken;
        std::function<void()> beforeGiveUp;
        int expected;
    } cases[] = {
        {"given up, and nothing listens any more",
         [&] { Fault("POST", generate, "\"action\":\"delay\",\"delayMs\":30000"); }, generate,
         [&] { PointServicesAt(DeadBase()); }, -1},
        {"given up, and the drop gets no answer",
         [&] {
             Fault("POST", generate, "\"action\":\"delay\",\"delayMs\":30000");
             silentDrop();
         },
         generate,
         {},
         -1},
        {"refused, and the drop gets no answer",
         [&] {
             Fault("POST", generate, "\"ret\":40000");
             silentDrop();
         },
         "",
         {},
         40000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const Outcome outcome = PublishOnThread(Record(true), {}, c.giveUpOnceTaken, c.beforeGiveUp);
        PointServicesAt(Base());
        EXPECT_EQ(outcome.result, c.expected);
        // Far below the 30 s a stalled request of the publication may take, and the 60 s of the silence.
        EXPECT_LT(outcome.tookAfterGiveUp, std::chrono::seconds(15));
        EXPECT_TRUE(CacheUploads().empty());
    }
}

}  // namespace
}  // namespace doctask_test
