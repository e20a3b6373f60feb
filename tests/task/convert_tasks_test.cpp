// Conversion to PDF: the local conversions through the component library and the conversion web
// API, against the service stand-in and, for the paths the stand-in never takes (jobs that never
// finish, odd status replies, failing downloads), a scripted fake of the API.
#include <atomic>
#include <functional>
#include <thread>

#include "app/task_error_text.h"
#include "platform/text.h"
#include "task/convert_tasks.h"
#include "tests/support/doc_task_env.h"
#include "tests/support/full_disk.h"
#include "tests/support/office_limit.h"

namespace doctask_test {
namespace {

// Builds a run of `length` copies of `fill`, so Title(3) is "aaa"; the tests use it to land
// exactly on the 100-character boundary of default output names.
std::wstring Title(size_t length, wchar_t fill = L'a') { return std::wstring(length, fill); }

// Produces the UTF-16 little-endian bytes of text, low byte first for each code unit: L"A"
// (0x0041) gives 0x41 then 0x00. The expected hashed names hash these bytes, so a different byte
// order would give different digests and fail the long-title cases.
std::string Utf16LeBytes(const std::wstring& text) {
    std::string bytes;
    for (char16_t unit : platform::WideToUtf16(text)) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        // The high byte goes second; a char16_t shifted right by 8 is at most 0xFF, so the cast
        // keeps it whole.
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

// Upper-cases the ASCII letters of a copy, turning Md5Hex's output into the uppercase hex the
// expected names carry; the cast to unsigned char keeps std::toupper defined for bytes above 0x7F.
std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// A file counts only if qpdf --check exits with 0, so a leftover placeholder such as "stale" or
// "earlier" fails, and a test can tell a fresh PDF from an old file at the same path.
bool IsGoodPdf(const fs::path& path) {
    return fs::exists(path) && RunCommand("qpdf --check " + Quote(path)).status == 0;
}

class ConvertTest : public DocTaskTest {
protected:
    // An image converted through the conversion API at base, its status polled every
    // millisecond; the sink gets the task's report.
    void ConvertImageThrough(const std::string& base, const fs::path& image, CapturingSink& sink) {
        // The base is changed before the task is built, so the task sends its requests to the
        // given address.
        ChangeSettings([&](ServiceSettings& s) { s.conversionBase = base; });
        // The first timing is the poll interval and the second how long the client waits in all;
        // with 1 ms and 300 ms a job that never finishes ends after about 300 polls.
        SetConversionTimings({std::chrono::milliseconds(1), std::chrono::milliseconds(300)});
        // The empty output path leaves the name to the task, which puts the PDF in the cache's PDF
        // folder under the source stem.
        CUploadFile task(Wide(image), L"", kConvertImage, &sink);
        task.Run();
    }
};

// Up to 100 characters the title is kept; from 101 on, only its first 40 characters stay, followed
// by the uppercase MD5 of the whole title's UTF-16LE bytes, all in the cache's PDF folder.
TEST_F(ConvertTest, DefaultOutputNameKeepsShortTitlesAndHashesLongOnes) {
    const std::wstring folder = CAppContext::Instance().GetCacheDir() + L"PDF/";
    // The expected name keeps 40 whole CJK characters, so the cut counts characters, not the 120
    // bytes those characters take in UTF-8.
    const std::wstring longTitle = Title(40, L'报') + Title(61, L'x');  // 101 characters
    struct Case {
        const char* name;
        std::wstring title;
        std::wstring expected;
    } cases[] = {
        {"100 characters stay", Title(100), folder + Title(100) + L".pdf"},
        {"101 characters: 40 kept + MD5 of the UTF-16LE title", Title(101),
         folder + Title(40) + platform::Utf8ToWide(Upper(platform::Md5Hex(Utf16LeBytes(Title(101))))) +
             L".pdf"},
        {"non-ASCII long title", longTitle,
         folder + Title(40, L'报') + platform::Utf8ToWide(Upper(platform::Md5Hex(Utf16LeBytes(longTitle)))) +
             L".pdf"},
    };
    // Only the stem of the source feeds the name: the "/some/where/" folder and the ".png"
    // extension do not show in the result.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(DefaultPdfOutputPath(L"/some/where/" + c.title + L".png"), c.expected);
    }
    // Working out a default path also creates the PDF folder, so a task can write there without
    // creating it first.
    EXPECT_TRUE(fs::is_directory(FsPath(folder)));
    // Two long titles that share their first 40 characters still get different names.
    EXPECT_NE(DefaultPdfOutputPath(L"/d/" + Title(40) +
                                   L"-first-version-of-the-long-title-that-goes-on-and-on-and-on.txt"),
              DefaultPdfOutputPath(L"/d/" + Title(40) +
                                   L"-other-version-of-the-long-title-that-goes-on-and-on-and-on.txt"));
}

// A UTF-8 byte order mark at the start of a text source is dropped: the PDF's text begins with
// "Hello PDF" and keeps the CJK second line.
TEST_F(ConvertTest, TextWithByteOrderMarkBecomesPdfWithoutTheMark) {
    const fs::path source = Root() / "in" / "notes.txt";
    WriteBytes(source,
               "\xEF\xBB\xBF"
               "Hello PDF\n第二行\n");
    // The sink keeps the path from the task's report; ends counts reports, result holds the code
    // and extra the mode handed back.
    CapturingSink sink(CapturingSink::Data::kPath);
    // With an empty output path the local conversion also writes to the cache's PDF folder, here
    // as notes.pdf.
    CTransToPDFTask task(Wide(source), L"", kConvertText, &sink);
    EXPECT_EQ(task.GetType(), kTaskTypeConvert);
    task.Run();
    ASSERT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.extra, kConvertText);
    EXPECT_EQ(sink.path, CAppContext::Instance().GetCacheDir() + L"PDF/notes.pdf");
    ASSERT_TRUE(IsGoodPdf(FsPath(sink.path)));
    // EXPECT rather than ASSERT: without pdftotext the checks below fail as well, and this message
    // names the missing tool.
    EXPECT_TRUE(ProgramAvailable("pdftotext")) << "pdftotext is missing: scripts/install-deps.sh installs it";
    {
        CommandResult text = RunCommand("pdftotext " + Quote(FsPath(sink.path)) + " -");
        // rfind from position 0 matches only at the very start, so any byte before "Hello PDF",
        // such as a rendered mark, fails the check.
        EXPECT_EQ(text.out.rfind("Hello PDF", 0), 0u) << text.out;
        EXPECT_NE(text.out.find("第二行"), std::string::npos) << text.out;
        // Finding the mark's bytes in the extracted text would mean it was rendered as content.
        EXPECT_EQ(text.out.find("\xEF\xBB\xBF"), std::string::npos);
    }
}

// A given output path is used as is, and a file already there ("stale") is replaced by a valid
// PDF.
TEST_F(ConvertTest, CoverImageBecomesPdfAtTheGivenPath) {
    const fs::path image = Root() / "in" / "cover.png";
    WriteBytes(image, kTinyPng);
    const fs::path out = CacheDir() / "Convert_0.pdf";
    WriteBytes(out, "stale");
    CapturingSink sink(CapturingSink::Data::kPath);
    CTransToPDFTask task(Wide(image), Wide(out), kConvertImage, &sink);
    task.Run();
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.path, Wide(out));
    EXPECT_TRUE(IsGoodPdf(out));
}

// Each failing local conversion reports once, with its own code, and removes a PDF already at the
// output path unless the task stops before starting.
TEST_F(ConvertTest, LocalConversionFailuresLeaveNoPdf) {
    const fs::path text = Root() / "in" / "plain.txt";
    WriteBytes(text, "some text");
    struct Case {
        const char* name;
        std::wstring source;
        int mode;
        bool hideComponent;
        bool cancelFirst;
        int expected;
    } cases[] = {
        {"missing component", Wide(text), kConvertText, true, false, -1},
        {"cancelled before its turn", Wide(text), kConvertText, false, true, kTaskResultCancelled},
        {"text source missing", Wide(Root() / "in" / "gone.txt"), kConvertText, false, false, 1},
        {"image that does not decode", Wide(text), kConvertImage, false, false, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The restore step at the end of the iteration points the program directory at the build's
        // binaries again and resets the gateway, so only this case misses the component.
        if (c.hideComponent) HideComponent();
        // The same output path is rewritten each round, so every case starts with a file whose
        // removal can be checked.
        const fs::path out = Root() / "out" / "result.pdf";
        WriteBytes(out, "an earlier PDF");
        CapturingSink sink(CapturingSink::Data::kPath);
        CTransToPDFTask task(c.source, Wide(out), c.mode, &sink);
        // Cancelling before Run makes the task end with kTaskResultCancelled.
        if (c.cancelFirst) task.Cancel(false);
        task.Run();
        EXPECT_EQ(sink.ends, 1);
        EXPECT_EQ(sink.result, c.expected);
        // The earlier file is gone once the conversion started; a cancelled task touches nothing.
        EXPECT_EQ(fs::exists(out), c.cancelFirst || c.hideComponent);
        if (c.hideComponent) {
            platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
            CComponentGateway::ResetForTesting();
        }
    }
}

// Through the web API the PDF lands in the cache's PDF folder under the source stem, replacing an
// earlier file there, whatever output path the creator passed.
TEST_F(ConvertTest, ImageThroughTheWebApiBecomesPdf) {
    const fs::path image = Root() / "in" / "scan.png";
    WriteBytes(image, kTinyPng);
    // A PDF of the same name from an earlier run is replaced, and the creator's path is ignored.
    const fs::path expected = CacheDir() / "PDF" / "scan.pdf";
    WriteBytes(expected, "earlier");
    CapturingSink sink(CapturingSink::Data::kPath);
    CUploadFile task(Wide(image), Wide(Root() / "ignored.pdf"), kConvertImage, &sink);
    task.Run();
    ASSERT_EQ(sink.ends, 1);
    EXPECT_EQ(sink.result, 0);
    EXPECT_EQ(sink.extra, kConvertImage);
    EXPECT_EQ(FsPath(sink.path), expected);
    EXPECT_TRUE(IsGoodPdf(expected));
    // The passed path is never created, so the task did not write to it in addition.
    EXPECT_FALSE(fs::exists(Root() / "ignored.pdf"));
}

// Each web API failure reports once with its code and leaves no PDF, even where a file of that
// name existed before.
TEST_F(ConvertTest, WebApiFailuresEndWithTheirCodes) {
    const fs::path image = Root() / "in" / "photo.png";
    WriteBytes(image, kTinyPng);
    const fs::path empty = Root() / "in" / "empty.png";
    WriteBytes(empty, "");
    struct Case {
        const char* name;
        fs::path source;
        int mode;
        std::function<void()> arrange;
        int expected;
    } cases[] = {
        {"size rule", empty, kConvertImage, [] {}, -12},
        {"upload refused (wrong access token)", image, kConvertImage,
         [&] {
             ChangeSettings(
                 [](ServiceSettings& s) { s.conversionToken = "00000000000000000000000000000000"; });
         },
         -6},
        {"upload fails in transport", image, kConvertImage,
         [&] { ChangeSettings([](ServiceSettings& s) { s.conversionBase = DeadBase() + "/convert"; }); }, -5},
        {"source missing", Root() / "in" / "nothing.png", kConvertImage, [] {}, -5},
        {"job refused (type does not fit the file)", image, kConvertWord, [] {}, -8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each round points the services at the test server again, undoing a base changed by an
        // earlier case's arrange step.
        PointServicesAt(Base());
        c.arrange();
        // Built with the same stem rule the task uses, so the check looks where a PDF would have
        // gone; "earlier" there shows that failure removes an old file.
        const fs::path out = CacheDir() / "PDF" / (c.source.stem().string() + ".pdf");
        WriteBytes(out, "earlier");
        CapturingSink sink(CapturingSink::Data::kPath);
        CUploadFile task(Wide(c.source), L"", c.mode, &sink);
        task.Run();
        EXPECT_EQ(sink.ends, 1);
        EXPECT_EQ(sink.result, c.expected);
        EXPECT_FALSE(fs::exists(out)) << "a failed conversion leaves no PDF";
    }
}

// The real office converter, with a limit only a hang reaches.
class OfficeConvertTest : public DocTaskTest {
protected:
    // Conversions on the server are given the shared office limit, which a working conversion
    // stays under.
    void ConfigureServer(vemra::webservice::Options& options) override {
        options.convertTimeoutSeconds = testing_support::kOfficeLimitSeconds;
    }
};

// A minimal word-processing document made by a Python script goes through the API to the office
// converter and comes back as a PDF whose text holds the document's one sentence.
TEST_F(OfficeConvertTest, OfficeDocumentBecomesPdfWhereAnOfficeConverterIsInstalled) {
    // ASSERT stops the test at once, since without soffice the server cannot convert the document.
    ASSERT_TRUE(ProgramAvailable("soffice")) << "soffice is missing: scripts/install-deps.sh installs it";
    ASSERT_TRUE(ProgramAvailable("python3"));
    // The smallest document a word processor opens: three parts in a zip.
    const fs::path docx = Root() / "in" / "letter.docx";
    fs::create_directories(docx.parent_path());
    // The script writes the content-types part, the package relationship that points at
    // word/document.xml, and a body with one paragraph, "Dear reader".
    const std::string script =
        "import zipfile,sys\n"
        "z=zipfile.ZipFile(sys.argv[1],'w')\n"
        "z.writestr('[Content_Types].xml','<?xml version=\"1.0\"?><Types "
        "xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/content-types\"><Default Extension=\"rels\" "
        "ContentType=\"application/vnd.openxmlformats-"
        "package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/><Override "
        "PartName=\"/word/document.xml\" ContentType=\"application/vnd.openxmlformats-officedocument."
        "wordprocessingml.document.main+xml\"/></Types>')\n"
        "z.writestr('_rels/.rels','<?xml version=\"1.0\"?><Relationships "
        "xmlns=\"http://schemas.openxmlformats.org/"
        "package/2006/relationships\"><Relationship Id=\"r1\" Type=\"http://schemas.openxmlformats.org/"
        "officeDocument/2006/relationships/officeDocument\" "
        "Target=\"word/document.xml\"/></Relationships>')\n"
        "z.writestr('word/document.xml','<?xml version=\"1.0\"?><w:document xmlns:w=\"http://schemas."
        "openxmlformats.org/wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>Dear reader</w:t></w:r></w:p>"
        "</w:body></w:document>')\n"
        "z.close()\n";
    WriteBytes(Root() / "make_docx.py", script);
    // The script gets the target path as its argument; a non-zero exit stops the test before any
    // conversion is tried.
    ASSERT_EQ(RunCommand("python3 " + Quote(Root() / "make_docx.py") + " " + Quote(docx)).status, 0);

    // The client waits past the server's limit, so that a hang ends with the job's own value.
    SetConversionTimings(
        {std::chrono::milliseconds(100), std::chrono::seconds(testing_support::kOfficeLimitSeconds + 60)});
    CapturingSink sink(CapturingSink::Data::kPath);
    // kConvertWord asks the API for the office job type.
    CUploadFile task(Wide(docx), L"", kConvertWord, &sink);
    task.Run();
    EXPECT_EQ(sink.result, 0);
    EXPECT_TRUE(IsGoodPdf(FsPath(sink.path)));
    EXPECT_TRUE(ProgramAvailable("pdftotext")) << "pdftotext is missing: scripts/install-deps.sh installs it";
    {
        // The "-" argument makes pdftotext write the text to standard output, where the sentence
        // is looked for.
        EXPECT_NE(RunCommand("pdftotext " + Quote(FsPath(sink.path)) + " -").out.find("Dear reader"),
                  std::string::npos);
    }
}

class NoOfficeConverterTest : public DocTaskTest {
protected:
    void ConfigureServer(vemra::webservice::Options& options) override {
        // The converter program path points at a file that does not exist, so every office job
        // fails on the server.
        options.soffice = (Root() / "no-such-soffice").string();
    }
};

// The upload succeeds but the job ends with 2, and that value reaches the sink unchanged; no PDF
// is written.
TEST_F(NoOfficeConverterTest, OfficeDocumentEndsWithTheJobsValue) {
    const fs::path docx = Root() / "in" / "letter.docx";
    // The content need not be a real document, since the server never gets as far as opening it.
    WriteBytes(docx, "PK not really a document");
    CapturingSink sink(CapturingSink::Data::kPath);
    CUploadFile task(Wide(docx), L"", kConvertWord, &sink);
    task.Run();
    EXPECT_EQ(sink.result, 2) << "the API's value for a type it cannot convert";
    EXPECT_FALSE(fs::exists(FsPath(sink.path)));
}

// A scripted conversion API on loopback.
class FakeConversionApi {
public:
    // Registers four routes on an httplib server: upload, job creation, status by job id and
    // target download. Each records what it received and answers from the public fields, which a
    // test sets before starting a task; the handlers run on the server thread.
    FakeConversionApi() {
        server_.Post("/convert/v2/docs", [this](const httplib::Request& req, httplib::Response& res) {
            // onUpload runs before the reply is set, so a test can hold the client inside the
            // upload request.
            ++uploads;
            if (onUpload) onUpload();
            // The id "doc/1 x" and key "k&1" carry a slash, a space and an ampersand, so the later
            // download URL shows how the client encodes them.
            res.set_content(R"({"code":"SUCCESS","desc":"","data":{"id":"doc/1 x","key":"k&1"}})",
                            "application/json");
            lastUploadQuery = req.target;
        });
        server_.Post("/convert/v2/jobs", [this](const httplib::Request&, httplib::Response& res) {
            // The job id "job 7" holds a space, which the status URL must carry as "job+7".
            res.set_content(jobReply, "application/json");
        });
        server_.Get(
            R"(/convert/v2/jobs/(.*)/status)", [this](const httplib::Request& req, httplib::Response& res) {
                statusTarget = req.target;
                // Post-increment makes the first poll n == 0; abortStatusAt and onStatus use this
                // zero-based count.
                const int n = statusPolls++;
                if (onStatus) onStatus(n);
                if (n == abortStatusAt) {
                    // Announce more than is sent: the transfer breaks off.
                    res.set_content_provider(1000, "application/json",
                                             [](size_t, size_t, httplib::DataSink& sink) {
                                                 // Returning false after 7 of the 1000 announced
                                                 // bytes ends the stream, which the client sees as a
                                                 // failed poll.
                                                 sink.write("{\"code\"", 7);
                                                 return false;
                                             });
                    return;
                }
                // Polls past the end of statusReplies repeat the last reply, so {kConverting}
                // alone keeps the job converting on every poll.
                const std::string& reply =
                    n < static_cast<int>(statusReplies.size()) ? statusReplies[n] : statusReplies.back();
                res.set_content(reply, "application/json");
            });
        server_.Get("/convert/v2/docs/target", [this](const httplib::Request& req, httplib::Response& res) {
            targetQuery = req.target;
            const int n = targets++;
            // The first failingTargets downloads get 404 with "gone"; with 1 the first try fails
            // and the second gets pdf.
            if (n < failingTargets) {
                res.status = 404;
                res.set_content("gone", "text/plain");
                return;
            }
            res.set_content(pdf, "application/pdf");
        });
        // Binding to a free loopback port lets each case start its own server without a fixed
        // port; Base reads port_.
        port_ = server_.bind_to_any_port("127.0.0.1");
        // listen_after_bind blocks, so it runs on its own thread; the constructor then waits until
        // the server runs, so a task never connects before the routes answer.
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~FakeConversionApi() {
        // stop must come before join, since the listening thread only returns once the server is
        // stopped.
        server_.stop();
        thread_.join();
    }
    // The base includes the /convert prefix that every route shares.
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(port_) + "/convert"; }

    std::string jobReply = R"({"code":"SUCCESS","desc":"","data":{"id":"job 7"}})";
    // The default reply finishes the job with docStateMap value 10000, which the scripted cases
    // treat as success.
    std::vector<std::string> statusReplies = {
        R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":10000}}})"};
    int abortStatusAt = -1;
    int failingTargets = 0;
    std::string pdf;
    std::function<void()> onUpload;
    std::function<void(int)> onStatus;
    // Atomic because the server thread increments them while the test thread may read them.
    std::atomic<int> uploads{0}, statusPolls{0}, targets{0};
    std::string lastUploadQuery, statusTarget, targetQuery;

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
};

// Keeps the client polling: state CONVERTING with value 0.
constexpr const char* kConverting =
    R"({"code":"SUCCESS","data":{"state":"CONVERTING","docStateMap":{"d":0}}})";

// From the cases: value 10000 means success and leads to a download; another nonzero integer ends
// with that value; 0 or a non-integer at FINISH gives -8; a broken poll -9; two failed downloads
// -10; running out of time -11. Unreadable replies are just polled again.
TEST_F(ConvertTest, ScriptedJobsEndAsTheirStatusSays) {
    const fs::path image = Root() / "in" / "page.png";
    WriteBytes(image, kTinyPng);
    // Real PDF bytes, so the downloaded file can be compared byte for byte.
    const std::string pdf = ReadBytes(MakePdf("target.pdf"));
    struct Case {
        const char* name;
        std::vector<std::string> status;
        int abortStatusAt;
        int failingTargets;
        int expected;
        int expectedTargets;
    } cases[] = {
        {"finished with success",
         {R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":10000}}})"},
         -1,
         0,
         0,
         1},
        {"unreadable replies are polled again",
         {"not json", R"({"code":"BUSY"})", kConverting,
          R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"a":0,"d":10000}}})"},
         -1,
         0,
         0,
         1},
        {"first download fails, the retry succeeds",
         {R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":10000}}})"},
         -1,
         1,
         0,
         2},
        {"both downloads fail",
         {R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":10000}}})"},
         -1,
         2,
         -10,
         2},
        {"finished with a failure value",
         {kConverting, R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":3}}})"},
         -1,
         0,
         3,
         0},
        {"finished without an integer value",
         {R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":"x"}}})"},
         -1,
         0,
         -8,
         0},
        {"finished with the running value 0",
         {R"({"code":"SUCCESS","data":{"state":"FINISH","docStateMap":{"d":0}}})"},
         -1,
         0,
         -8,
         0},
        {"a status poll breaks off", {kConverting}, 1, 0, -9, 0},
        {"never finishes", {kConverting}, -1, 0, -11, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new server per case gives fresh counters and a fresh port, so targets starts at 0.
        FakeConversionApi api;
        api.statusReplies = c.status;
        api.abortStatusAt = c.abortStatusAt;
        api.failingTargets = c.failingTargets;
        api.pdf = pdf;
        CapturingSink sink(CapturingSink::Data::kPath);
        ConvertImageThrough(api.Base(), image, sink);
        EXPECT_EQ(sink.result, c.expected);
        // Two tries in the failing-download cases show exactly one retry; 0 where the status never
        // reached success.
        EXPECT_EQ(api.targets.load(), c.expectedTargets);
        // A PDF is left exactly when the code is 0.
        EXPECT_EQ(fs::exists(FsPath(sink.path)), c.expected == 0);
        if (c.expected == 0) {
            EXPECT_EQ(ReadBytes(FsPath(sink.path)), pdf) << "the retry starts from an empty file";
            // Ids, keys and job ids from the API are encoded before they go into a URL.
            EXPECT_EQ(api.targetQuery, "/convert/v2/docs/target?id=doc/1+x&key=k%261&actual=true");
            // rfind from position 0 checks the prefix only; the token after "token=" is not
            // compared.
            EXPECT_EQ(api.statusTarget.rfind("/convert/v2/jobs/job+7/status?token=", 0), 0u)
                << api.statusTarget;
        }
    }
}

// A converted PDF that could not be written (a full disk, a name the file cannot take) ended
// with -10, "转换后的文件下载失败，请检查网络后重试", after a second download the same disk refused.
TEST_F(ConvertTest, APdfTheDiskCannotTakeEndsWithTheWriteFailureAndNothingLeft) {
    const fs::path image = Root() / "in" / "page.png";
    WriteBytes(image, kTinyPng);
    std::string pdf = ReadBytes(MakePdf("target.pdf"));
    // 3 << 20 adds 3 MiB of padding, more than the 2 MB tmpfs can hold once 1 MiB of it is filled.
    pdf.append(3 << 20, ' ');  // bigger than the room left below
    const fs::path folder = CacheDir() / "PDF";
    testing_support::FullDisk disk(folder, "size=2m");
    // Where no tmpfs can be mounted the test is skipped, not failed.
    if (!disk.mounted()) GTEST_SKIP() << "no tmpfs can be mounted here";
    disk.Fill(1 << 20);
    struct Case {
        const char* name;
        std::function<void()> prepare;
        int expected;
    } cases[] = {
        {"full disk", [] {}, kResultDiskFull},
        // Where the PDF goes lies a folder (not empty: the old file's removal leaves it).
        {"name taken by a folder",
         [&] {
             // Removing the filler frees the space, so this case fails on the name, not on room.
             fs::remove(folder / "filler");
             // A non-empty directory at page.pdf is neither removed as an old output nor replaced
             // by a file, so the write fails with kResultWriteFailed instead of the disk-full
             // code.
             fs::create_directories(folder / "page.pdf" / "kept");
         },
         kResultWriteFailed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.prepare();
        // The default status reply finishes with success, so each case reaches the download and
        // the write.
        FakeConversionApi api;  // its job ends with success
        api.pdf = pdf;
        CapturingSink sink(CapturingSink::Data::kPath);
        ConvertImageThrough(api.Base(), image, sink);
        EXPECT_EQ(sink.result, c.expected);
        // A write failure is not retried, unlike a failed download in the scripted cases, which
        // gets a second try.
        EXPECT_LE(api.targets.load(), 1) << "the download is not tried again";
        // The error text for these codes does not send the user to check the network.
        EXPECT_EQ(GetOutputErrorText(sink.result, sink.path).find(L"网络"), std::wstring::npos);
        // is_regular_file, because in the second case a directory still sits at that path.
        EXPECT_FALSE(fs::is_regular_file(FsPath(sink.path))) << "nothing partial is left";
    }
}

TEST_F(ConvertTest, CancelStopsTheUploadAndThePollsWithMinusThree) {
    const fs::path image = Root() / "in" / "page.png";
    WriteBytes(image, kTinyPng);
    // The first round cancels while the server holds the upload request, the second after the
    // first status poll.
    for (bool duringUpload : {true, false}) {
        SCOPED_TRACE(duringUpload ? "during the upload" : "while polling");
        FakeConversionApi api;
        api.statusReplies = {kConverting};
        std::mutex m;
        std::condition_variable cv;
        bool arrived = false, released = false;
        // arrive wakes the test thread; in the upload round it then holds the handler for up to 60
        // s until released, so the cancel lands while the request is still open.
        auto arrive = [&] {
            std::unique_lock<std::mutex> lock(m);
            arrived = true;
            cv.notify_all();
            if (duringUpload) cv.wait_for(lock, std::chrono::seconds(60), [&] { return released; });
        };
        if (duringUpload)
            api.onUpload = arrive;
        else
            api.onStatus = [&](int n) {
                // Only the first poll signals; later polls answer kConverting without waiting.
                if (n == 0) arrive();
            };
        ChangeSettings([&](ServiceSettings& s) { s.conversionBase = api.Base(); });
        // 20 ms polls and a 120 s overall wait, so within the test's waits only the cancel can end
        // the task.
        SetConversionTimings({std::chrono::milliseconds(20), std::chrono::seconds(120)});

        CapturingSink sink(CapturingSink::Data::kPath);
        CUploadFile task(Wide(image), L"", kConvertImage, &sink);
        // Run blocks until the task ends, so it runs on its own thread while this thread cancels.
        std::thread runner([&] { task.Run(); });
        {
            std::unique_lock<std::mutex> lock(m);
            ASSERT_TRUE(cv.wait_for(lock, std::chrono::seconds(60), [&] { return arrived; }));
        }
        // Cancel comes from the test thread while Run is active; in the upload round the report
        // must arrive before the handler is released, which WaitForEnd checks.
        task.Cancel(false);
        EXPECT_TRUE(sink.WaitForEnd(std::chrono::seconds(60)));
        {
            // Releasing the handler lets the server answer the upload, so the task's thread can
            // finish and the server can stop when it goes out of scope.
            std::lock_guard<std::mutex> lock(m);
            released = true;
            cv.notify_all();
        }
        // The task's thread is joined before the server is destroyed at the end of the round.
        runner.join();
        EXPECT_EQ(sink.result, kTaskResultCancelled);
        // A cancelled task leaves no PDF at the reported path.
        EXPECT_FALSE(fs::exists(FsPath(sink.path)));
    }
}

}  // namespace
}  // namespace doctask_test
