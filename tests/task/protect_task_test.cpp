// The protection task end to end: the service's pre-protection check, the component's protection
// and the publishing of local, special-code and link documents on the service stand-in.
#include <sqlite3.h>
#include <fstream>
#include <functional>
#include <thread>

#include "app/file_utils.h"
#include "app/task_error_text.h"
#include "app/text_utils.h"
#include "task/async_task.h"
#include "task/protect_task.h"
#include "tests/support/doc_task_env.h"
#include "tests/support/full_disk.h"
#include "tests/support/noise_image.h"

namespace doctask_test {
namespace {

class ProtectTest : public DocTaskTest {
protected:
    void SetUp() override {
        DocTaskTest::SetUp();
        token_ = LogIn();
        source_ = MakePdf("季度报告.pdf");
        outDir_ = Root() / "output";
        fs::create_directories(outDir_);
    }

    // A protection with password, permissions and a text watermark, written to the output folder.
    ProtectSettingEx Record() {
        ProtectSettingEx r;
        r.strSrcPath = Wide(source_);
        r.strOutPath = Wide(outDir_ / "季度报告-已保护.pdf");
        r.bEncrypt = true;
        r.bAES = true;
        r.wsUserPassword = L"open-123";
        r.wsOwnerPassword = L"owner-456";
        r.nPermisson = -1852;  // printing only
        r.bWaterMark = true;
        r.waterMarkSetting.bTextOn = true;
        r.waterMarkSetting.content = L"机密 CONFIDENTIAL";
        r.waterMarkSetting.fontName = L"DejaVu Sans";
        r.waterMarkSetting.fFontSize = 30;
        r.waterMarkSetting.fOpcity = 0.4f;
        r.waterMarkSetting.endPage = -1;
        r.waterMarkSetting.type = 1;
        r.strDocInfoMd5 = Md5OfText(L"the protection choices");
        r.strFileMd5 = Md5OfFile(Wide(source_));
        r.strFileSize = std::to_wstring(fs::file_size(source_));
        r.nPageCount = 1;
        r.wsDocId = CreateGuidText().value_or(L"");
        r.strToken = token_;
        r.nProtectMode = kProtectCustomPassword;
        return r;
    }

    CapturingSink& RunProtect(ProtectSettingEx record, bool cancelFirst = false) {
        sink_ = std::make_unique<CapturingSink>(CapturingSink::Data::kProtect);
        CProtectTask task(std::move(record), sink_.get());
        EXPECT_EQ(task.GetType(), kTaskTypeProtect);
        if (cancelFirst) task.Cancel(false);
        task.Run();
        EXPECT_EQ(sink_->ends, 1);
        return *sink_;
    }

    static std::string Bytes(const fs::path& file) {
        std::ifstream in(file, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::vector<std::string> FilesIn(const fs::path& dir) {
        std::vector<std::string> names;
        std::error_code ec;
        for (auto& e : fs::recursive_directory_iterator(dir, ec))
            if (e.is_regular_file()) names.push_back(fs::relative(e.path(), dir).string());
        std::sort(names.begin(), names.end());
        return names;
    }

    void ExpectProtectedWithPassword(const fs::path& file) {
        EXPECT_NE(RunCommand("qpdf --check " + Quote(file)).status, 0) << "opens without the password";
        CommandResult enc = RunCommand("qpdf --password=open-123 --show-encryption " + Quote(file));
        EXPECT_EQ(enc.status, 0);
        EXPECT_NE(enc.out.find("print low resolution: allowed"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("print high resolution: allowed"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("modify anything: not allowed"), std::string::npos) << enc.out;
        EXPECT_NE(enc.out.find("modify document assembly: not allowed"), std::string::npos) << enc.out;
        EXPECT_TRUE(ProgramAvailable("pdftotext"))
            << "pdftotext is missing: scripts/install-deps.sh installs it";
        {
            CommandResult text = RunCommand("pdftotext -upw open-123 " + Quote(file) + " -");
            EXPECT_NE(text.out.find("CONFIDENTIAL"), std::string::npos) << text.out;
            EXPECT_NE(text.out.find("Quarterly report"), std::string::npos) << text.out;
        }
    }

    std::wstring token_;
    fs::path source_;
    fs::path outDir_;
    std::unique_ptr<CapturingSink> sink_;
};

TEST_F(ProtectTest, LocalDocumentIsProtectedRegisteredAndStaysInTheOutputFolder) {
    CapturingSink& sink = RunProtect(Record());
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.extra, 0);
    EXPECT_TRUE(sink.record.strLink.empty());
    EXPECT_EQ(sink.record.waterMark.type, 4);
    EXPECT_EQ(sink.record.waterMark.content, L"机密 CONFIDENTIAL")
        << "the watermark is taken from the pages' setting";
    ASSERT_FALSE(sink.progress.empty());
    for (size_t i = 0; i < sink.progress.size(); ++i) {
        EXPECT_GE(sink.progress[i], 50);
        EXPECT_LE(sink.progress[i], 100);
        if (i > 0) {
            EXPECT_GE(sink.progress[i], sink.progress[i - 1]);
        }
    }
    // Nothing but the protected document lands in the output folder.
    EXPECT_EQ(FilesIn(outDir_), std::vector<std::string>{"季度报告-已保护.pdf"});
    ExpectProtectedWithPassword(outDir_ / "季度报告-已保护.pdf");

    Json::Value docs = Documents(token_);
    ASSERT_EQ(docs.size(), 1u) << docs;
    EXPECT_EQ(docs[0]["docName"].asString(), "季度报告.pdf");
    EXPECT_EQ(docs[0]["docPasswd"].asString(), "open-123");
    EXPECT_EQ(docs[0]["tinyUrl"].asString(), "");
    EXPECT_FALSE(docs[0]["localSpecialCode"].asBool());
}

// Two jobs that chose one free name at their start (two copies of the program, one title) each
// keep their file: the later one takes the next free name and its record says which.
TEST_F(ProtectTest, TwoJobsOfOneNameEachKeepTheirFile) {
    const fs::path first = outDir_ / "季度报告-已保护.pdf";
    ASSERT_EQ(RunProtect(Record()).result, 0);
    const std::string firstBytes = Bytes(first);
    ASSERT_FALSE(firstBytes.empty());

    CapturingSink& second = RunProtect(Record());
    EXPECT_EQ(second.result, 0);
    EXPECT_EQ(second.record.strOutPath, Wide(outDir_ / "季度报告-已保护(1).pdf"));
    EXPECT_EQ(FilesIn(outDir_), (std::vector<std::string>{"季度报告-已保护(1).pdf", "季度报告-已保护.pdf"}));
    EXPECT_EQ(Bytes(first), firstBytes) << "the earlier job's output was replaced";
    ExpectProtectedWithPassword(outDir_ / "季度报告-已保护(1).pdf");
}

TEST_F(ProtectTest, LinkDocumentComesBackWithItsLinkAndQrCode) {
    ProtectSettingEx r = Record();
    r.strOutPath = Wide(CacheDir() / "季度报告-已保护.pdf");
    r.bIsURL = true;
    r.bHasExpiry = false;
    r.bBurnAfterReading = true;
    r.bReceipt = true;
    r.nReceiptStyle = 1;
    r.vecPreviewPages = {0};
    CapturingSink& sink = RunProtect(r);
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.extra, 0);
    const std::string link = platform::WideToUtf8(sink.record.strLink);
    ASSERT_EQ(link.rfind(Base() + "/s/", 0), 0u) << link;
    const std::string linkId = link.substr(link.rfind('/') + 1);

    // The code image is in the cache folder, and the service knows it.
    auto png = PngSize(ReadBytes(CacheDir() / "WeChat.png"));
    ASSERT_TRUE(png.has_value());
    EXPECT_GT(png->first, 100);
    Json::Value docs = Documents(token_);
    ASSERT_EQ(docs.size(), 1u) << docs;
    EXPECT_EQ(docs[0]["linkId"].asString(), linkId);
    EXPECT_EQ(docs[0]["tinyUrl"].asString(), link);
    EXPECT_EQ(docs[0]["docName"].asString(), "季度报告.pdf");
    EXPECT_TRUE(docs[0]["burnAfterReading"].asBool());
    EXPECT_TRUE(docs[0]["receiptType"].asBool());
    EXPECT_EQ(docs[0]["qrCode"].asString(), Base() + "/files/qrcode/" + linkId + ".png");
    auto qr = http_->Get(("/files/qrcode/" + linkId + ".png").c_str());
    ASSERT_TRUE(qr);
    EXPECT_EQ(qr->body, ReadBytes(CacheDir() / "WeChat.png"));

    // The share page hands out the protected document.
    auto file = http_->Get(("/s/" + linkId + "/file").c_str());
    ASSERT_TRUE(file);
    EXPECT_EQ(file->status, 200);
    WriteBytes(Root() / "downloaded.pdf", file->body);
    ExpectProtectedWithPassword(Root() / "downloaded.pdf");

    // The local protected file and the upload copy are gone; the output folder is untouched.
    EXPECT_FALSE(fs::exists(FsPath(r.strOutPath)));
    EXPECT_TRUE(FilesIn(CacheDir() / "Upload").empty());
    EXPECT_TRUE(FilesIn(outDir_).empty());
}

TEST_F(ProtectTest, SpecialCodeDocumentIsUploadedAndStays) {
    ProtectSettingEx r = Record();
    r.nProtectMode = kProtectSpecialCode;
    r.bSpecialCode = true;
    CapturingSink& sink = RunProtect(r);
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(FilesIn(outDir_), std::vector<std::string>{"季度报告-已保护.pdf"});
    EXPECT_TRUE(FilesIn(CacheDir() / "Upload").empty());
    Json::Value docs = Documents(token_);
    ASSERT_EQ(docs.size(), 1u) << docs;
    EXPECT_TRUE(docs[0]["localSpecialCode"].asBool());
    EXPECT_EQ(docs[0]["docName"].asString(), "季度报告.pdf");
}

TEST_F(ProtectTest, RefusalsAndFailuresBeforePublishingPublishNothing) {
    struct Case {
        const char* name;
        std::function<void(ProtectSettingEx&)> arrange;
        int expected;
        int extra;
        bool outputWritten;
    } cases[] = {
        {"signature check (504)",
         [&](ProtectSettingEx& r) {
             PostJson("/_test/content-list",
                      "{\"docMd5\":\"" + platform::WideToUtf8(r.strFileMd5) + "\",\"list\":\"signed\"}");
         },
         504, 0, false},
        {"illegal content (50007)",
         [&](ProtectSettingEx& r) {
             PostJson("/_test/content-list",
                      "{\"docMd5\":\"" + platform::WideToUtf8(r.strFileMd5) + "\",\"list\":\"blocked\"}");
         },
         50007, 0, false},
        {"not logged in", [](ProtectSettingEx&) { SetLoginCheck(nullptr); }, -2, 0, false},
        {"check fails in transport", [&](ProtectSettingEx&) { PointServicesAt(DeadBase()); }, -1, 0, false},
        {"check answers an empty body",
         [&](ProtectSettingEx&) { Fault("GET", "/api/preProtectCheck", "\"action\":\"empty\""); }, -1, 0,
         false},
        {"no component library", [&](ProtectSettingEx&) { HideComponent(); }, -1, 0, false},
        {"empty source", [](ProtectSettingEx& r) { r.strSrcPath.clear(); }, 1, 1, false},
        {"source is no PDF",
         [&](ProtectSettingEx& r) {
             WriteBytes(Root() / "docs" / "fake.pdf", "not a pdf");
             r.strSrcPath = Wide(Root() / "docs" / "fake.pdf");
         },
         2, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProtectSettingEx r = Record();
        c.arrange(r);
        CapturingSink& sink = RunProtect(r);
        EXPECT_EQ(sink.result, c.expected);
        EXPECT_EQ(sink.extra, c.extra);
        EXPECT_TRUE(sink.progress.empty() || c.extra == 1);
        EXPECT_EQ(fs::exists(FsPath(r.strOutPath)), c.outputWritten);
        // Restore what the case changed.
        SetLoginCheck([] { return true; });
        PointServicesAt(Base());
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        CComponentGateway::ResetForTesting();
        PostJson("/_test/content-list",
                 "{\"docMd5\":\"" + platform::WideToUtf8(r.strFileMd5) + "\",\"list\":\"none\"}");
    }
    EXPECT_EQ(Documents(token_).size(), 0u);
}

TEST_F(ProtectTest, CancelledTaskEndsWithMinusThree) {
    CapturingSink& before = RunProtect(Record(), /*cancelFirst=*/true);
    EXPECT_EQ(before.result, kTaskResultCancelled);
    EXPECT_FALSE(fs::exists(outDir_ / "季度报告-已保护.pdf"));

    // Cancelled while the component works: the component stops and the task reports -3.
    sink_ = std::make_unique<CapturingSink>(CapturingSink::Data::kProtect);
    struct CancellingSink : CapturingSink {
        using CapturingSink::CapturingSink;
        CTask* task = nullptr;
        int OnTaskProgress(CTask* t, int percent, int total) override {
            t->Cancel(false);
            return CapturingSink::OnTaskProgress(t, percent, total);
        }
    } cancelling(CapturingSink::Data::kProtect);
    CProtectTask task(Record(), &cancelling);
    task.Run();
    EXPECT_EQ(cancelling.result, kTaskResultCancelled);
    EXPECT_EQ(cancelling.extra, 1) << "the component stopped with its own code";
    EXPECT_EQ(Documents(token_).size(), 0u);
}

TEST_F(ProtectTest, ProgressIsTheSecondHalfOfTheBar) {
    struct Probe : CProtectTask {
        using CProtectTask::CProtectTask;
        using CProtectTask::OnProtectProgress;
    };
    CapturingSink sink;
    Probe probe(Record(), &sink);
    struct Case {
        int done, total, expected;
    } cases[] = {{3, 10, 65}, {10, 10, 100}, {0, 10, 50}, {5, 0, 50}, {1, 3, 66}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.done) + "/" + std::to_string(c.total));
        sink.progress.clear();
        EXPECT_TRUE(Probe::OnProtectProgress(c.done, c.total, &probe));
        EXPECT_EQ(sink.progress, std::vector<int>{c.expected});
    }
    EXPECT_TRUE(Probe::OnProtectProgress(1, 2, nullptr));
    probe.Cancel(false);
    sink.progress.clear();
    EXPECT_FALSE(Probe::OnProtectProgress(1, 2, &probe));
    EXPECT_TRUE(sink.progress.empty());
}

TEST_F(ProtectTest, QueuedTaskCancelledBeforeItsTurnStillHandsOverItsRecord) {
    CAsyncTask queue;
    CapturingSink sink(CapturingSink::Data::kProtect);
    ProtectSettingEx r = Record();
    const int id = queue.SubmitTask(std::make_unique<CProtectTask>(r, &sink), false);
    ASSERT_GT(id, 0);
    EXPECT_TRUE(queue.Cancel(id, false));
    queue.Start(id);
    ASSERT_TRUE(sink.WaitForEnd());
    EXPECT_EQ(sink.result, kTaskResultCancelled);
    EXPECT_EQ(sink.record.strOutPath, r.strOutPath);
    EXPECT_FALSE(fs::exists(FsPath(r.strOutPath)));
}

// A link document was registered with size 0 and 0 pages: the wire carries neither, so the
// stand-in reads both from the stored file.
TEST_F(ProtectTest, LinkDocumentIsRegisteredWithTheSizeAndPagesOfItsStoredFile) {
    ASSERT_EQ(RunCommand("qpdf --empty --pages " + Quote(source_) + " " + Quote(source_) + " " +
                         Quote(source_) + " -- " + Quote(Root() / "docs" / "three.pdf"))
                  .status,
              0);
    ProtectSettingEx r = Record();
    r.strSrcPath = Wide(Root() / "docs" / "three.pdf");
    r.strOutPath = Wide(CacheDir() / "three-已保护.pdf");
    r.bIsURL = true;
    ASSERT_EQ(RunProtect(r).result, 0);

    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open_v2((Root() / "ws" / "webservice.db").c_str(), &db, SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    sqlite3_stmt* st = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(db, "SELECT d.size, d.pages, d.file FROM documents d WHERE d.kind='link'",
                                 -1, &st, nullptr),
              SQLITE_OK);
    ASSERT_EQ(sqlite3_step(st), SQLITE_ROW);
    const long long size = sqlite3_column_int64(st, 0);
    const long long pages = sqlite3_column_int64(st, 1);
    const std::string stored = reinterpret_cast<const char*>(sqlite3_column_text(st, 2));
    sqlite3_finalize(st);
    sqlite3_close(db);
    EXPECT_EQ(pages, 3);
    EXPECT_GT(size, 0);
    EXPECT_EQ(static_cast<std::uintmax_t>(size), fs::file_size(Root() / "ws" / stored));
}

// A dangling link at the output's name (an old output moved away) made every protection of the
// document fail with "cannot save to the folder" and discarded the output: the free-name test saw
// no file there, the rename that never replaces saw the name taken. Anything that holds a name
// keeps it now, and placing the output walks on to the next free name.
TEST_F(ProtectTest, ANameHeldByAnythingIsPassedOver) {
    const auto dangling = [&](const fs::path& at) { fs::create_symlink(Root() / "moved-away.pdf", at); };
    const struct {
        const char* name;
        std::function<void(const fs::path&)> hold;
        int held;  // the output's name and the numbered ones after it
    } cases[] = {
        {"a dangling link", dangling, 1},
        {"dangling links at the name and the next two", dangling, 3},
        {"a link to a file", [&](const fs::path& at) { fs::create_symlink(source_, at); }, 1},
        {"a folder", [](const fs::path& at) { fs::create_directory(at); }, 1},
    };
    const std::wstring wanted = Wide(outDir_ / "季度报告-已保护.pdf");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::error_code ec;
        fs::remove_all(outDir_, ec);
        fs::create_directories(outDir_);
        for (int n = 0; n < c.held; ++n) c.hold(FsPath(NumberedFilePath(wanted, n)));
        const std::wstring free = NumberedFilePath(wanted, c.held);
        // The name chosen when the job starts...
        EXPECT_EQ(MakeUniqueFilePath(wanted), free);
        // ...and the one placing takes when the job chose the held name.
        CapturingSink& sink = RunProtect(Record());
        EXPECT_EQ(sink.result, 0);
        EXPECT_EQ(sink.record.strOutPath, free);
        ExpectProtectedWithPassword(FsPath(free));
        for (int n = 0; n < c.held; ++n)
            EXPECT_NE(fs::symlink_status(FsPath(NumberedFilePath(wanted, n))).type(),
                      fs::file_type::not_found);
    }
}

// A protection killed between its write and its rename left its complete protected copy in the
// output folder under a hidden name for good, and a link job killed during its upload a readable
// copy in the cache folder. What no live run holds goes with the next job.
TEST_F(ProtectTest, TheNextJobRemovesWhatAKilledJobLeft) {
    // As a killed job left them: a hidden folder, a hidden file of an earlier version, an upload copy.
    fs::create_directories(outDir_ / ".protecting-a1B2c3");
    std::ofstream(outDir_ / ".protecting-a1B2c3/protected.pdf") << "%PDF a complete protected copy";
    std::ofstream(outDir_ / ".protecting-{6b1c}.pdf") << "%PDF a complete protected copy";
    fs::create_directories(CacheDir() / "Upload/{0d9e}");
    std::ofstream(CacheDir() / "Upload/{0d9e}/report.pdf") << "%PDF readable without a password";
    std::ofstream(outDir_ / "notes.txt") << "the user's own";
    ProtectSettingEx r = Record();
    r.bIsURL = true;
    CapturingSink& sink = RunProtect(r);
    EXPECT_EQ(sink.result, 0);
    // A link document's output goes to the service, not into the folder.
    EXPECT_EQ(FilesIn(outDir_), std::vector<std::string>{"notes.txt"});
    std::error_code ec;
    EXPECT_TRUE(fs::is_empty(CacheDir() / "Upload", ec));
}

// Giving up during a stalled upload left the request running until the service answered (up to
// ten minutes), and the document was registered and published when it did.
TEST_F(ProtectTest, CancelDuringAStalledUploadEndsAtOnceAndPublishesNothing) {
    Fault("POST", "/api/v2/file/upload", "\"action\":\"delay\",\"delayMs\":60000");
    ProtectSettingEx r = Record();
    r.strOutPath = Wide(CacheDir() / "季度报告-已保护.pdf");
    r.bIsURL = true;
    CAsyncTask queue;
    CapturingSink sink(CapturingSink::Data::kProtect);
    const int id = queue.SubmitTask(std::make_unique<CProtectTask>(r, &sink), true);
    ASSERT_GT(id, 0);
    // The upload copy exists from just before the upload until publishing ends.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (FilesIn(CacheDir() / "Upload").empty()) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the upload never began";
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_TRUE(queue.Cancel(id, false));
    ASSERT_TRUE(sink.WaitForEnd(std::chrono::seconds(20)));  // long before the stalled reply
    EXPECT_EQ(sink.result, kTaskResultCancelled);
    EXPECT_TRUE(sink.record.strLink.empty());
    EXPECT_EQ(Documents(token_).size(), 0u);
    EXPECT_TRUE(FilesIn(CacheDir() / "Upload").empty());
}

// A full output disk showed "未知错误,错误码：6", with no word of the disk or the folder; later,
// when the output was bigger than the source (an image watermark on a small document), it was
// named a folder without write rights: the message guessed from the free space.
TEST_F(ProtectTest, FullOutputDiskIsNamedWithItsFolder) {
    testing_support::FullDisk disk(Root() / "full disk", "size=4m");
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    const fs::path full = disk.folder();
    // Room for the source many times over, not for the output with its picture (about 3 MB).
    disk.Fill(1536 << 10);
    ASSERT_GT(disk.FreeBytes(), fs::file_size(source_) + (1 << 20));
    std::ofstream(Root() / "noise.bmp", std::ios::binary) << testing_support::NoiseBmp(1000, 1000);
    ProtectSettingEx r = Record();
    r.waterMarkSetting.bImageOn = true;
    r.waterMarkSetting.wsImgPath = Wide(Root() / "noise.bmp");
    r.waterMarkSetting.fImgScale = -0.5f;
    r.waterMarkSetting.fImgOpcity = 0.5f;
    r.waterMarkSetting.nImgEndPage = -1;
    r.strOutPath = Wide(full / "季度报告-已保护.pdf");
    CapturingSink& sink = RunProtect(r);
    EXPECT_EQ(sink.result, kResultDiskFull);
    EXPECT_EQ(sink.extra, 1);
    EXPECT_EQ(FilesIn(full), std::vector<std::string>{"filler"}) << "nothing partial is left";
    EXPECT_EQ(GetOutputErrorText(sink.result, r.strOutPath),
              L"磁盘空间不足，文件无法保存到文件夹“" + Wide(full) + L"”，请清理磁盘或更换保存位置");
    EXPECT_EQ(Documents(token_).size(), 0u) << "nothing is registered";
}

// A folder that refuses the write is named with the rights, without blaming the disk.
TEST_F(ProtectTest, ARefusedOutputFolderIsNamedWithTheRights) {
    testing_support::ReadOnlyFolder folder(Root() / "read-only");
    if (!folder.refuses()) GTEST_SKIP() << "no read-only folder can be made here";
    ProtectSettingEx r = Record();
    r.strOutPath = Wide(folder.folder() / "季度报告-已保护.pdf");
    CapturingSink& sink = RunProtect(r);
    EXPECT_EQ(sink.result, kResultWriteFailed);
    EXPECT_EQ(sink.extra, 1);
    EXPECT_TRUE(FilesIn(folder.folder()).empty());
    const std::wstring rights =
        L"文件无法保存到文件夹“" + Wide(folder.folder()) + L"”，请检查文件夹是否存在以及是否有写入权限";
    EXPECT_EQ(GetOutputErrorText(sink.result, r.strOutPath), rights);
    // A missing folder reads the same; a code that is no write failure reads as the task's.
    EXPECT_EQ(
        GetOutputErrorText(kResultWriteFailed, Wide(Root() / "missing" / "a.pdf")),
        L"文件无法保存到文件夹“" + Wide(Root() / "missing") + L"”，请检查文件夹是否存在以及是否有写入权限");
    EXPECT_EQ(GetOutputErrorText(504, r.strOutPath), GetTaskErrorText(504));
}

TEST_F(ProtectTest, RunsOnTheQueueAndReportsOnItsWorker) {
    CAsyncTask queue;
    CapturingSink sink(CapturingSink::Data::kProtect);
    const int id = queue.SubmitTask(std::make_unique<CProtectTask>(Record(), &sink), true);
    ASSERT_GT(id, 0);
    ASSERT_TRUE(sink.WaitForEnd());
    EXPECT_EQ(sink.result, 0);
    EXPECT_TRUE(fs::exists(outDir_ / "季度报告-已保护.pdf"));
}

TEST_F(ProtectTest, PreviewOnlyProtectsWithoutTheService) {
    PointServicesAt(DeadBase());
    SetLoginCheck(nullptr);
    ProtectSettingEx r = Record();
    r.strOutPath = Wide(Root() / "preview" / "preview.pdf");
    fs::create_directories(Root() / "preview");
    CapturingSink sink(CapturingSink::Data::kProtect);
    CPreviewTask task(r, &sink);
    EXPECT_EQ(task.GetType(), kTaskTypeProtectPreview);
    task.Run();
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.extra, 0);
    EXPECT_TRUE(sink.progress.empty());
    EXPECT_EQ(sink.record.waterMark.type, 1) << "the preview keeps the pages' render kind";
    ExpectProtectedWithPassword(Root() / "preview" / "preview.pdf");
}

}  // namespace
}  // namespace doctask_test
