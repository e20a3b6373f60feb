// The share page and its file, black-box against a running stand-in: what each reader gets of each kind of
// link document, the forms that prove an address, an account or a payment, and burn after reading.
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <atomic>

#include "../support/make_pdf.h"
#include "../support/office_limit.h"
#include "../support/run_command.h"
#include "crypto.h"
#include "database.h"
#include "png_image.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

constexpr int kPages = 5;

// A PDF of `pages` pages ("Page 1" ...), encrypted with AES-128 with an owner password and the given open
// password, printing allowed in low resolution only, with document information.
std::string MakePdf(int pages, const std::string& openPassword = "", int coverPages = 0) {
    QPDF pdf;
    pdf.emptyPDF();
    QPDFPageDocumentHelper doc(pdf);
    QPDFObjectHandle font = pdf.makeIndirectObject(
        QPDFObjectHandle::parse("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"));
    for (int i = 1; i <= pages; ++i) {
        QPDFObjectHandle page = QPDFObjectHandle::parse("<< /Type /Page /MediaBox [0 0 300 300] >>");
        page.replaceKey("/Contents", QPDFObjectHandle::newStream(&pdf, "BT /F1 24 Tf 50 150 Td (Page " +
                                                                           std::to_string(i) + ") Tj ET"));
        QPDFObjectHandle resources = QPDFObjectHandle::parse("<< /Font << >> >>");
        resources.getKey("/Font").replaceKey("/F1", font);
        page.replaceKey("/Resources", resources);
        doc.addPage(QPDFPageObjectHelper(pdf.makeIndirectObject(page)), false);
    }
    QPDFObjectHandle info = QPDFObjectHandle::parse("<< /Title (Quarterly) /VemraPayPrice 100 >>");
    if (coverPages > 0) info.replaceKey("/VemraCoverPages", QPDFObjectHandle::newInteger(coverPages));
    pdf.getTrailer().replaceKey("/Info", pdf.makeIndirectObject(info));
    QPDFWriter writer(pdf);
    writer.setOutputMemory();
    writer.setR4EncryptionParametersInsecure(openPassword.c_str(), "owner-secret", true, false, false, false,
                                             false, false, qpdf_r3p_low, true, true);
    writer.write();
    auto buffer = writer.getBufferSharedPointer();
    return std::string(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
}

struct PdfFacts {
    int pages = -1;  // -1: not a PDF qpdf reads
    bool encrypted = false;
    bool printHigh = true, modify = true;
    std::string title;
    std::vector<std::string> contents;  // each page's content stream
};

PdfFacts ReadPdf(const std::string& bytes, const std::string& password = "") {
    PdfFacts f;
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processMemoryFile("download", bytes.data(), bytes.size(), password.c_str());
        auto pages = QPDFPageDocumentHelper(pdf).getAllPages();
        f.pages = static_cast<int>(pages.size());
        for (auto& page : pages) {
            auto data = page.getObjectHandle().getKey("/Contents").getStreamData();
            f.contents.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
        }
        f.encrypted = pdf.isEncrypted();
        f.printHigh = pdf.allowPrintHighRes();
        f.modify = pdf.allowModifyAll();
        QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
        if (info.isDictionary() && info.getKey("/Title").isString())
            f.title = info.getKey("/Title").getUTF8Value();
    } catch (const std::exception&) {
        f.pages = -1;
    }
    return f;
}

// What one reader's requests carry and got back.
struct Visit {
    std::string cookie;  // "vemra_reader=<id>" or empty
};

struct Answer {
    int status = 0;
    std::string body;
    std::string setCookie;
};

class ShareTest : public WebServiceTest {
protected:
    void SetUp() override {
        WebServiceTest::SetUp();
        AddUser("author", "author-pw");
        authorToken_ = TokenFor(Login("author", "author-pw"));
    }

    struct Choice {
        std::string mode = "NOT_PASSWD";
        bool preview = false;  // pages 2..3 (1..2 0-based)
        bool burn = false;
        int price = 0;
        std::string emails;
        std::string password;
        std::string expiry;
    };

    // Publishes a link document of kPages pages; returns its link id.
    std::string Publish(const Choice& c, const std::string& pdf = "") {
        std::string stored = UploadPdf(authorToken_, pdf.empty() ? MakePdf(kPages, c.password) : pdf);
        Json::Value body(Json::objectValue);
        body["filePath"] = stored;
        body["addFileName"] = "report.pdf";
        body["fileName"] = c.mode == "PAY_DOC" ? "季度报告" : "";
        body["permission"] = static_cast<Json::Int64>(4294967292LL);
        body["preview"] = c.preview ? "true" : "false";
        body["startPage"] = 1;
        body["endPage"] = 2;
        body["protectMode"] = c.mode;
        body["burnAfterReading"] = c.burn ? "true" : "false";
        body["price"] = c.price;
        body["emails"] = c.emails;
        body["userPassword"] = c.password;
        body["expiredTime"] = c.expiry;
        body["receiptType"] = "false";
        Json::Value v = PostJson("/api/v2/doc/generateDoc?token=" + authorToken_, JsonText(body));
        EXPECT_EQ(v["ret"].asInt(), 0) << v;
        std::string link = v["data"].asString();
        return link.substr(link.rfind('/') + 1);
    }

    Answer Form(const std::string& linkId, const std::string& action, const std::string& form,
                const Visit& visit, const httplib::Headers& extra = {}) {
        httplib::Headers headers = extra;
        if (!visit.cookie.empty()) headers.emplace("Cookie", visit.cookie);
        auto res = Http().Post(("/s/" + linkId + "/" + action).c_str(), headers, form,
                               "application/x-www-form-urlencoded");
        if (!res) return {};
        return {res->status, res->body, res->get_header_value("Set-Cookie")};
    }
    // Posts a form and keeps the session it opens.
    Answer Prove(const std::string& linkId, const std::string& action, const std::string& form,
                 Visit* visit) {
        Answer a = Form(linkId, action, form, *visit);
        if (!a.setCookie.empty()) visit->cookie = a.setCookie.substr(0, a.setCookie.find(';'));
        return a;
    }
    Answer Get(const std::string& path, const Visit& visit = {}, const httplib::Headers& extra = {}) {
        httplib::Headers headers = extra;
        if (!visit.cookie.empty()) headers.emplace("Cookie", visit.cookie);
        auto res = Http().Get(path.c_str(), headers);
        if (!res) return {};
        return {res->status, res->body, res->get_header_value("Set-Cookie")};
    }
    Answer File(const std::string& linkId, const Visit& visit = {}) {
        return Get("/s/" + linkId + "/file", visit);
    }

    // The newest code the outbox holds for an address, or "".
    std::string CodeFor(const std::string& address) {
        Json::Value rows = GetJson("/_test/outbox?address=" + Enc(address))["data"];
        for (const auto& row : rows)
            if (row["purpose"].asString() == "reader") return row["code"].asString();
        return {};
    }
    int ReaderCodesFor(const std::string& address) {
        int n = 0;
        Json::Value rows = GetJson("/_test/outbox?address=" + Enc(address))["data"];
        for (const auto& row : rows) n += row["purpose"].asString() == "reader";
        return n;
    }
    // The server settles a burn-after-reading download just after its last byte went out: waits for that.
    void WaitForReadingsToSettle(std::chrono::seconds bound = std::chrono::seconds(60)) {
        auto end = std::chrono::steady_clock::now() + bound;
        while (CountRows("burn_claims") != 0 && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        EXPECT_EQ(CountRows("burn_claims"), 0);
    }
    Json::Value Balances(const std::string& token) {
        return GetJson("/api/getUserInfoDetail?token=" + token)["data"];
    }

    std::string authorToken_;
};

std::string Note(const std::string& body) {
    std::size_t at = body.find("class=\"note\">");
    if (at == std::string::npos) return {};
    at += 13;
    return body.substr(at, body.find('<', at) - at);
}

TEST_F(ShareTest, EachReaderGetsWhatTheAuthorAllowed) {
    AddUser("reader", "reader-pw");
    AddUser("payer", "payer-pw", ",\"balanceUseful\":100000");
    enum Got { kRefused, kTrial, kWhole };
    enum ReaderKind { kAnonymous, kWrongAddress, kRightAddress, kAccount, kPaidAccount, kAuthor };
    const char* readerNames[] = {"anonymous", "wrong address", "right address",
                                 "account",   "paid account",  "author"};
    struct Row {
        const char* name;
        Choice choice;
        Got got[6];
    };
    const std::string list = "Reader@Example.cn; other@example.cn";
    const Row rows[] = {
        {"designated",
         {"DESIGNATED_PERSONNEL", false, false, 0, list, "", ""},
         {kRefused, kRefused, kWhole, kRefused, kRefused, kWhole}},
        {"trial",
         {"NOT_PASSWD", true, false, 0, "", "", ""},
         {kTrial, kTrial, kTrial, kWhole, kWhole, kWhole}},
        {"paid",
         {"PAY_DOC", false, false, 100, "", "", ""},
         {kRefused, kRefused, kRefused, kRefused, kWhole, kWhole}},
        {"paid+trial",
         {"PAY_DOC", true, false, 100, "", "", ""},
         {kTrial, kTrial, kTrial, kTrial, kWhole, kWhole}},
        {"burn",
         {"NOT_PASSWD", false, true, 0, "", "", ""},
         {kWhole, kWhole, kWhole, kWhole, kWhole, kWhole}},
        {"password",
         {"CUSTOMIZE", false, false, 0, "", "open-pw", ""},
         {kWhole, kWhole, kWhole, kWhole, kWhole, kWhole}},
        {"none",
         {"NOT_PASSWD", false, false, 0, "", "", ""},
         {kWhole, kWhole, kWhole, kWhole, kWhole, kWhole}},
    };
    for (const Row& row : rows) {
        for (int who = kAnonymous; who <= kAuthor; ++who) {
            SCOPED_TRACE(std::string(row.name) + " / " + readerNames[who]);
            // A link of its own for each reader, so that a burnt link never decides a later case.
            std::string linkId = Publish(row.choice);
            Visit v;
            bool designated = row.choice.mode == "DESIGNATED_PERSONNEL";
            switch (who) {
                case kWrongAddress:
                    if (designated) {
                        Prove(linkId, "address", "email=stranger%40example.cn", &v);
                        EXPECT_EQ(CodeFor("stranger@example.cn"), "");
                        Prove(linkId, "code", "email=stranger%40example.cn&code=123456", &v);
                    }
                    break;
                case kRightAddress:
                    if (designated) {
                        Prove(linkId, "address", "email=READER%40example.cn", &v);
                        std::string code = CodeFor("reader@example.cn");
                        ASSERT_EQ(code.size(), 6u);
                        Answer a = Prove(linkId, "code", "email=reader%40example.cn&code=" + code, &v);
                        EXPECT_EQ(Note(a.body), "邮箱验证成功。");
                    }
                    break;
                case kAccount:
                    EXPECT_EQ(Note(Prove(linkId, "login", "account=reader&password=reader-pw", &v).body),
                              "登录成功。");
                    break;
                case kPaidAccount:
                    Prove(linkId, "login", "account=payer&password=payer-pw", &v);
                    if (row.choice.mode == "PAY_DOC") {
                        EXPECT_EQ(Note(Prove(linkId, "pay", "", &v).body), "支付成功，您可以阅读全文。");
                    }
                    break;
                case kAuthor:
                    Prove(linkId, "login", "account=author&password=author-pw", &v);
                    break;
                default:
                    break;
            }
            Answer page = Get("/s/" + linkId, v);
            EXPECT_EQ(page.status, 200);
            Answer file = File(linkId, v);
            PdfFacts facts = ReadPdf(file.body, row.choice.password);
            switch (row.got[who]) {
                case kRefused:
                    EXPECT_EQ(file.status, 403);
                    EXPECT_EQ(facts.pages, -1);
                    EXPECT_EQ(page.body.find("/file\">"), std::string::npos);
                    break;
                case kTrial:
                    EXPECT_EQ(file.status, 200);
                    EXPECT_EQ(facts.pages, 2);
                    EXPECT_NE(page.body.find("下载试读部分"), std::string::npos);
                    break;
                case kWhole:
                    EXPECT_EQ(file.status, 200);
                    EXPECT_EQ(facts.pages, kPages);
                    EXPECT_NE(page.body.find("下载全文"), std::string::npos);
                    break;
            }
            // Codes come once a minute per address: the next case's request comes a minute later as far as
            // the throttle can tell.
            if (who == kRightAddress && designated) {
                sqlite3* db = nullptr;
                ASSERT_EQ(sqlite3_open((fs::path(options_.dataDir) / "webservice.db").c_str(), &db),
                          SQLITE_OK);
                sqlite3_exec(db, "UPDATE codes SET created=created-120", nullptr, nullptr, nullptr);
                sqlite3_close(db);
            }
        }
    }
}

TEST_F(ShareTest, TrialCutKeepsEncryptionInformationAndIsMadeOnce) {
    cutPasswords_.push_back("open-pw");
    std::string linkId = Publish({"NOT_PASSWD", true, false, 0, "", "", ""});
    Answer first = File(linkId);
    ASSERT_EQ(first.status, 200);
    PdfFacts cut = ReadPdf(first.body);
    EXPECT_EQ(cut.pages, 2);
    EXPECT_TRUE(cut.encrypted);
    EXPECT_FALSE(cut.printHigh);
    EXPECT_FALSE(cut.modify);
    EXPECT_EQ(cut.title, "Quarterly");
    EXPECT_NE(first.body.find("/VemraPayPrice"),
              std::string::npos);              // the information dictionary is not encrypted
    EXPECT_EQ(File(linkId).body, first.body);  // cached, not cut again
    int cuts = 0;
    for (const auto& e : fs::directory_iterator(fs::path(options_.dataDir) / "uploads"))
        cuts += e.path().filename().string().ends_with(".trial.pdf");
    EXPECT_EQ(cuts, 1);
    ASSERT_EQ(cut.contents.size(), 2u);

    for (int i = 0; i < 2; ++i)
        EXPECT_NE(cut.contents[i].find("(Page " + std::to_string(i + 2) + ")"), std::string::npos);

    // The pages the program put in front of the author's document stay in front; the range counts after them.
    std::string covered = Publish({"NOT_PASSWD", true, false, 0, "", "", ""}, MakePdf(kPages, "", 1));
    PdfFacts coveredCut = ReadPdf(File(covered).body);
    ASSERT_EQ(coveredCut.pages, 3);
    EXPECT_NE(coveredCut.contents[0].find("(Page 1)"), std::string::npos);
    EXPECT_NE(coveredCut.contents[1].find("(Page 3)"), std::string::npos);
    EXPECT_NE(coveredCut.contents[2].find("(Page 4)"), std::string::npos);

    // A document with an open password keeps it in its cut.
    std::string locked = Publish({"CUSTOMIZE", true, false, 0, "", "open-pw", ""});
    Answer lockedCut = File(locked);
    EXPECT_EQ(ReadPdf(lockedCut.body).pages, -1);
    EXPECT_EQ(ReadPdf(lockedCut.body, "open-pw").pages, 2);

    // A trial range past the document's end, and a stored file qpdf cannot read, are refused with a reason.
    Choice late{"NOT_PASSWD", true, false, 0, "", "", ""};
    std::string tooFar = Publish(late, MakePdf(1));
    EXPECT_EQ(File(tooFar).status, 409);
    std::string broken = Publish(late, "%PDF-1.4\nnot really\n");
    Answer b = File(broken);
    EXPECT_EQ(b.status, 500);
    EXPECT_EQ(b.body.find("%PDF"), std::string::npos);
}

// A PDF whose five pages share one resource dictionary, inherited from the page tree: page n draws the image
// /Im<n>, the form /Fm<n> (whose resources are that same dictionary) and the text "Marker page <n>".
std::string SharedResourcesPdf() {
    // Objects: 1 catalog, 2 page tree, 3 the shared resources, 4 the font; then per page n (from 1) the page
    // (object 1 + 4n), its content, its image and its form.
    auto id = [](int n, int which) { return std::to_string(1 + 4 * n + which) + " 0 R"; };
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    std::string kids, images, forms;
    for (int n = 1; n <= kPages; ++n) {
        kids += id(n, 0) + " ";
        images += "/Im" + std::to_string(n) + " " + id(n, 2) + " ";
        forms += "/Fm" + std::to_string(n) + " " + id(n, 3) + " ";
    }
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(kPages) +
                      " /Resources 3 0 R /MediaBox [0 0 300 300] >>");
    objects.push_back("<< /Font << /F1 4 0 R >> /XObject << " + images + forms +
                      ">> /ProcSet [/PDF /Text /ImageC] >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    auto stream = [](const std::string& dict, const std::string& data) {
        return "<< " + dict + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data +
               "\nendstream";
    };
    for (int n = 1; n <= kPages; ++n) {
        std::string number = std::to_string(n);
        objects.push_back("<< /Type /Page /Parent 2 0 R /Contents " + id(n, 1) + " >>");
        objects.push_back(stream("", "q 60 0 0 60 40 200 cm /Im" + number + " Do Q /Fm" + number +
                                         " Do BT /F1 18 Tf 40 100 Td (Marker page " + number + ") Tj ET"));
        objects.push_back(
            stream("/Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceRGB "
                   "/BitsPerComponent 8",
                   std::string(12, static_cast<char>(40 * n))));
        objects.push_back(stream("/Type /XObject /Subtype /Form /BBox [0 0 300 300] /Resources 3 0 R",
                                 "BT /F1 10 Tf 40 60 Td (Form of page " + number + ") Tj ET"));
    }
    return testing_support::PdfOfObjects(objects);
}

// The same kind of document as the office converter makes it: a text of five pages, each with a picture of
// its own; the exporter writes one resource dictionary for all the pages. Empty when there is no converter.
std::string OfficePdf(const fs::path& folder) {
    if (testing_support::RunShellCommand("command -v soffice", false).status != 0) return {};
    fs::create_directories(folder);
    std::string body;
    for (int n = 1; n <= kPages; ++n) {
        // A small PNG of its own shade per page (the exporter writes a picture met twice once).
        Bitmap bitmap;
        bitmap.width = bitmap.height = 4;
        bitmap.channels = 1;
        bitmap.pixels.assign(16, static_cast<unsigned char>(40 * n));
        std::string png = Base64Encode(EncodePng(bitmap));
        std::string frame = "<draw:frame draw:name=\"p" + std::to_string(n) +
                            "\" text:anchor-type=\"as-char\" svg:width=\"" + std::to_string(n) +
                            "cm\" svg:height=\"1cm\"><draw:image><office:binary-data>" + png +
                            "</office:binary-data></draw:image></draw:frame>";
        body += std::string("<text:p") + (n > 1 ? " text:style-name=\"Break\"" : "") + ">Marker page " +
                std::to_string(n) + "</text:p><text:p>" + frame + "</text:p>";
    }
    std::ofstream(folder / "shared.fodt")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
           "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" "
           "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/"
           "vnd.oasis.opendocument.text\"><office:automatic-styles><style:style "
           "style:name=\"Break\" style:family=\"paragraph\"><style:paragraph-properties "
           "fo:break-before=\"page\"/></style:style></office:automatic-styles><office:body><office:text>"
        << body << "</office:text></office:body></office:document>";
    using testing_support::ShellQuote;
    // A world of its own: the office suite writes to its home, configuration and runtime folders.
    fs::create_directories(folder / "runtime");
    fs::permissions(folder / "runtime", fs::perms::owner_all);
    testing_support::RunShellCommand(
        "HOME=" + testing_support::ShellQuote(folder.string()) +
            " XDG_CONFIG_HOME=" + testing_support::ShellQuote((folder / "config").string()) +
            " XDG_CACHE_HOME=" + testing_support::ShellQuote((folder / "cache").string()) +
            " XDG_RUNTIME_DIR=" + testing_support::ShellQuote((folder / "runtime").string()) + " timeout " +
            std::to_string(testing_support::kOfficeLimitSeconds) + " soffice -env:UserInstallation=file://" +
            (folder / "profile").string() + " --headless --convert-to pdf --outdir " +
            ShellQuote(folder.string()) + " " + ShellQuote((folder / "shared.fodt").string()),
        false);
    std::ifstream in(folder / "shared.pdf", std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// Every stream of a PDF, decoded, and how many of them are images.
struct PdfStreams {
    std::vector<std::string> data;
    int images = 0;
};
PdfStreams StreamsOf(const std::string& bytes) {
    PdfStreams s;
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processMemoryFile("cut", bytes.data(), bytes.size());
    for (QPDFObjectHandle object : pdf.getAllObjects()) {
        if (!object.isStream()) continue;
        s.images += object.getDict().getKey("/Subtype").isNameAndEquals("/Image");
        auto data = object.getStreamData(qpdf_dl_generalized);
        s.data.emplace_back(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
    }
    return s;
}

// The trial cut of pages that share one resource dictionary (or inherit it, as the office exporter writes
// them) carried every image and form of the whole document, and with them what the other pages show.
TEST_F(ShareTest, TrialCutHoldsOnlyWhatItsPagesDraw) {
    using testing_support::RunShellCommand;
    using testing_support::ShellQuote;
    struct Source {
        const char* name;
        std::string pdf;
    } sources[] = {{"made by hand", SharedResourcesPdf()}, {"office export", OfficePdf(root_ / "office")}};
    for (const Source& source : sources) {
        SCOPED_TRACE(source.name);
        if (source.pdf.empty()) {
            ADD_FAILURE() << "soffice is missing: scripts/install-deps.sh installs it";
            continue;
        }
        std::string linkId = Publish({"NOT_PASSWD", true, false, 0, "", "", ""}, source.pdf);
        Answer cut = File(linkId);
        ASSERT_EQ(cut.status, 200);
        fs::path file = root_ / (std::string(source.name) + ".cut.pdf");
        std::ofstream(file, std::ios::binary) << cut.body;

        // What readers' tools see: the text and pictures of pages 2 and 3 only.
        std::string text = RunShellCommand("pdftotext " + ShellQuote(file.string()) + " -", false).out;
        for (int n = 1; n <= kPages; ++n) {
            bool kept = n == 2 || n == 3;
            EXPECT_EQ(text.find("Marker page " + std::to_string(n)) != std::string::npos, kept) << n << text;
        }
        std::string listed = RunShellCommand("pdfimages -list " + ShellQuote(file.string()), false).out;
        EXPECT_EQ(std::count(listed.begin(), listed.end(), '\n'), 2 + 2) << listed;

        // What the file holds: two images, and no stream of a page left out (its text).
        PdfStreams held = StreamsOf(cut.body);
        EXPECT_EQ(held.images, 2);
        QPDF original;
        original.processMemoryFile("whole", source.pdf.data(), source.pdf.size());
        auto pages = QPDFPageDocumentHelper(original).getAllPages();
        ASSERT_EQ(pages.size(), static_cast<std::size_t>(kPages));
        for (int n : {1, 4, 5}) {
            auto data = pages[static_cast<std::size_t>(n - 1)]
                            .getObjectHandle()
                            .getKey("/Contents")
                            .getStreamData(qpdf_dl_generalized);
            std::string dropped(reinterpret_cast<const char*>(data->getBuffer()), data->getSize());
            EXPECT_EQ(std::count(held.data.begin(), held.data.end(), dropped), 0) << "page " << n;
            for (const std::string& data : held.data)
                EXPECT_EQ(data.find("(Form of page " + std::to_string(n) + ")"), std::string::npos);
        }
        EXPECT_LT(cut.body.size(), source.pdf.size());
    }
}

// A page tree of 25,000 levels of /Pages nodes overflowed the stack of the worker that cut the trial pages
// (qpdf lists pages recursively): the server crashed.
TEST_F(ShareTest, TrialCutRefusesAPageTreeTooDeep) {
    constexpr int kLevels = 25000;
    std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
    for (int level = 0; level < kLevels; ++level) {
        int self = 2 + level;
        std::string parent = level == 0 ? "" : " /Parent " + std::to_string(self - 1) + " 0 R";
        objects.push_back("<< /Type /Pages /Kids [" + std::to_string(self + 1) + " 0 R] /Count 3" + parent +
                          " >>");
    }
    int page = 2 + kLevels;
    objects.push_back("<< /Type /Page /Parent " + std::to_string(page - 1) +
                      " 0 R /MediaBox [0 0 200 200] >>");
    std::string linkId =
        Publish({"NOT_PASSWD", true, false, 0, "", "", ""}, testing_support::PdfOfObjects(objects));
    Answer refused = File(linkId);
    EXPECT_EQ(refused.status, 500);
    EXPECT_EQ(refused.body.find("%PDF"), std::string::npos);
    // The server still serves.
    EXPECT_EQ(Get("/s/" + linkId).status, 200);
}

// Every page view cost a disk sync: a view that sends nothing changes nothing durable by itself, so its count
// waits for the next batch.
TEST_F(ShareTest, PageViewsAreCountedInBatches) {
    std::string linkId = Publish({});
    auto seen = [&] {
        return GetJson("/api/v2/user/myCommonDoc?token=" + authorToken_)["data"]["list"][0]["seePeopleNum"]
            .asInt();
    };
    constexpr int kViews = 40;
    std::uint64_t before = Db::SyncCount();
    for (int i = 0; i < kViews; ++i) ASSERT_EQ(Get("/s/" + linkId).status, 200);
    // A batch or two may have been stored meanwhile; never a sync a view.
    EXPECT_LE(Db::SyncCount() - before, 3u);
    EXPECT_EQ(seen(), kViews);  // counted at once
    Restart();                  // and stored at the stop
    EXPECT_EQ(seen(), kViews);
    Get("/s/" + linkId);
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (CountRows("documents WHERE views=" + std::to_string(kViews + 1)) != 1 &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(CountRows("documents WHERE views=" + std::to_string(kViews + 1)), 1);  // and within seconds
}

TEST_F(ShareTest, PaymentMovesBalancesOnceInOneStep) {
    AddUser("poor", "poor-pw", ",\"balanceUseful\":99");
    AddUser("rich", "rich-pw", ",\"balanceUseful\":250");
    std::string poorToken = TokenFor(Login("poor", "poor-pw"));
    std::string richToken = TokenFor(Login("rich", "rich-pw"));
    std::string linkId = Publish({"PAY_DOC", true, false, 100, "", "", ""});

    // Not signed in: nothing to pay with.
    Visit anonymous;
    EXPECT_EQ(Note(Form(linkId, "pay", "", anonymous).body), "请先登录。");

    // Too small a balance changes nothing.
    Visit poor;
    Prove(linkId, "login", "account=poor&password=poor-pw", &poor);
    EXPECT_EQ(Note(Form(linkId, "pay", "", poor).body), "余额不足。");
    EXPECT_EQ(Balances(poorToken)["balanceUseful"].asInt(), 99);
    EXPECT_EQ(Balances(authorToken_)["incomeAll"].asInt(), 0);
    EXPECT_EQ(ReadPdf(File(linkId, poor).body).pages, 2);
    EXPECT_EQ(CountRows("payments"), 0);

    // Paid: the reader's usable balance goes down, the author's income and balance go up, the file is whole.
    Visit rich;
    Prove(linkId, "login", "account=rich&password=rich-pw", &rich);
    EXPECT_EQ(Note(Form(linkId, "pay", "", rich).body), "支付成功，您可以阅读全文。");
    EXPECT_EQ(Note(Form(linkId, "pay", "", rich).body), "您已支付过本文档，无需重复支付。");
    EXPECT_EQ(Balances(richToken)["balanceUseful"].asInt(), 150);
    Json::Value author = Balances(authorToken_);
    EXPECT_EQ(author["incomeAll"].asInt(), 100);
    EXPECT_EQ(author["balance"].asInt(), 100);
    EXPECT_EQ(ReadPdf(File(linkId, rich).body).pages, kPages);
    // The author's income page lists the payment (and never shows the token it was opened with).
    Answer incomePage = Get("/web/menu/?MenuNames=income&token=" + authorToken_);
    EXPECT_NE(incomePage.body.find("季度报告"), std::string::npos);
    EXPECT_NE(incomePage.body.find("累计收入：100"), std::string::npos);
    EXPECT_EQ(incomePage.body.find(authorToken_), std::string::npos);
    EXPECT_EQ(Get("/web/menu/?MenuNames=income&token=" + richToken).body.find("季度报告"), std::string::npos);

    // The payment belongs to the account, not to the browser: signing in again elsewhere reads it whole, and
    // a payment for one link opens no other.
    Visit again;
    Prove(linkId, "login", "account=rich&password=rich-pw", &again);
    EXPECT_EQ(ReadPdf(File(linkId, again).body).pages, kPages);
    std::string other = Publish({"PAY_DOC", true, false, 100, "", "", ""});
    Visit elsewhere;
    Prove(other, "login", "account=rich&password=rich-pw", &elsewhere);
    EXPECT_EQ(ReadPdf(File(other, elsewhere).body).pages, 2);

    // Two payments at once for the same link: one goes through.
    AddUser("twice", "twice-pw", ",\"balanceUseful\":1000");
    std::string twiceToken = TokenFor(Login("twice", "twice-pw"));
    Visit twice;
    Prove(other, "login", "account=twice&password=twice-pw", &twice);
    RunParallel(4, [&](int) {
        httplib::Client client("127.0.0.1", server_->Port());
        client.Post(("/s/" + other + "/pay").c_str(), {{"Cookie", twice.cookie}}, "",
                    "application/x-www-form-urlencoded");
    });
    EXPECT_EQ(Balances(twiceToken)["balanceUseful"].asInt(), 900);
    EXPECT_EQ(Balances(authorToken_)["incomeAll"].asInt(), 200);
}

TEST_F(ShareTest, BurnAfterReadingEndsTheLinkAfterOneWholeReading) {
    std::string linkId = Publish({"NOT_PASSWD", true, true, 0, "", "", ""});
    fs::path uploads = fs::path(options_.dataDir) / "uploads";
    auto files = [&] {
        int n = 0;
        for ([[maybe_unused]] const auto& e : fs::directory_iterator(uploads)) ++n;
        return n;
    };
    // Trial pages and a HEAD request burn nothing.
    EXPECT_EQ(ReadPdf(File(linkId).body).pages, 2);
    EXPECT_EQ(Http().Head(("/s/" + linkId + "/file").c_str())->status, 200);
    AddUser("reader", "reader-pw");
    Visit v;
    Prove(linkId, "login", "account=reader&password=reader-pw", &v);
    WaitForReadingsToSettle();
    EXPECT_EQ(files(), 2);  // the stored file and its cut

    // The first whole reading: then the link is gone, with its files, and the author sees it expired.
    Answer whole = File(linkId, v);
    EXPECT_EQ(ReadPdf(whole.body).pages, kPages);
    WaitForReadingsToSettle();
    EXPECT_EQ(File(linkId, v).status, 410);
    EXPECT_EQ(File(linkId).status, 410);
    EXPECT_EQ(Get("/s/" + linkId).status, 410);
    EXPECT_EQ(Form(linkId, "login", "account=reader&password=reader-pw", {}).status, 410);
    // The files go just after the burn is stored.
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         files() != 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_EQ(files(), 0);
    Json::Value list = GetJson("/api/v2/user/myCommonDoc?token=" + authorToken_);
    ASSERT_EQ(list["data"]["total"].asInt(), 1);
    const Json::Value& row = list["data"]["list"][0];
    EXPECT_TRUE(row["burnAfterReading"].asBool());
    EXPECT_EQ(row["expireDate"].asString().size(), 19u);
    EXPECT_LE(row["expireDate"].asString(), LocalDateTime(NowSeconds()));
    // The author may delete the row; its files are gone already.
    EXPECT_EQ(Delete("/api/v2/tinyUrl/deleteById/" + linkId + "?token=" + authorToken_)["ret"].asInt(), 0);
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + authorToken_)["data"]["total"].asInt(), 0);

    // Parallel readers of a new link: exactly one gets the whole file.
    std::string racing = Publish({"NOT_PASSWD", false, true, 0, "", "", ""});
    std::atomic<int> wholes{0};
    RunParallel(4, [&](int) {
        httplib::Client client("127.0.0.1", server_->Port());
        auto res = client.Get(("/s/" + racing + "/file").c_str());
        if (res && res->status == 200 && ReadPdf(res->body).pages == kPages) ++wholes;
    });
    EXPECT_EQ(wholes.load(), 1);
    WaitForReadingsToSettle();
    EXPECT_EQ(File(racing).status, 410);
}

// A ranged request for a burn-after-reading link got the bytes asked for and never burnt the link, so a
// reader read the whole file piece by piece ("bytes=1-" then "bytes=0-0"), as often as they liked.
TEST_F(ShareTest, BurnAfterReadingGivesTheWholeFileOrNothingWhateverRangeIsAsked) {
    const std::string pdf = MakePdf(kPages);
    for (const char* range : {"bytes=1-", "bytes=0-0", "bytes=0-0,1-", "bytes=-100", "bytes=0-99"}) {
        SCOPED_TRACE(range);
        std::string linkId = Publish({"NOT_PASSWD", false, true, 0, "", "", ""}, pdf);
        auto res = Http().Get(("/s/" + linkId + "/file").c_str(), {{"Range", range}});
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->body, pdf);
        EXPECT_FALSE(res->has_header("Content-Range"));
        EXPECT_EQ(res->get_header_value("Accept-Ranges"), "none");
        WaitForReadingsToSettle();
        // That was the one reading.
        auto again = Http().Get(("/s/" + linkId + "/file").c_str(), {{"Range", "bytes=0-0"}});
        ASSERT_TRUE(again);
        EXPECT_EQ(again->status, 410);
    }
}

// A burn-after-reading link burnt only once the reader's side had acknowledged the last byte, and what a
// reader's machine acknowledges is the reader's to decide: a reader that left the reply in its socket (a
// receive window too small for it, so its last bytes were never acknowledged) and then reset the connection
// left the link live, and read it again and again. The link burns once the whole file was written to the
// connection; one that breaks while bytes are still unwritten leaves it live, and a reader that reads nothing
// holds it (409 for the others) only as long as the minimum send rate allows.
TEST_F(ShareTest, BurnAfterReadingBurnsOnceTheWholeFileWasWritten) {
    // More than the server's send buffer can ever take: such a reply cannot be written whole to a reader who
    // reads nothing.
    std::size_t unwritable = std::size_t{8} << 20;
    {
        std::ifstream wmem("/proc/sys/net/ipv4/tcp_wmem");
        std::size_t low = 0, initial = 0, high = 0;
        if (wmem >> low >> initial >> high)
            unwritable = std::max(unwritable, 2 * high + (std::size_t{1} << 20));
    }
    enum Then { kReset, kReadSlowly, kResetEarly, kReadNothing };
    struct Case {
        const char* name;
        std::size_t size;
        Then then;
    } cases[] = {
        {"2.7 KB, reset unread", 2700, kReset},
        {"43 KB, reset unread", 43000, kReset},
        {"43 KB, read slowly after the burn", 43000, kReadSlowly},
        {"larger than any send buffer, reset while it is written", unwritable, kResetEarly},
        {"larger than any send buffer, never read", unwritable, kReadNothing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf = MakePdf(kPages);
        // Bytes after the end of the file do not change what the document is, only how long its reply is.
        if (pdf.size() < c.size) pdf += "\n%" + std::string(c.size - pdf.size(), 'x') + "\n";
        std::string linkId = Publish({"NOT_PASSWD", false, true, 0, "", "", ""}, pdf);

        // A reader whose receive window is tiny takes the first bytes of the reply and then nothing.
        struct Socket {
            int fd = ::socket(AF_INET, SOCK_STREAM, 0);
            ~Socket() {
                if (fd >= 0) ::close(fd);
            }
        } reader;
        ASSERT_GE(reader.fd, 0);
        int tiny = 1;
        ::setsockopt(reader.fd, SOL_SOCKET, SO_RCVBUF, &tiny, sizeof tiny);
        timeval tv{30, 0};
        ::setsockopt(reader.fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_port = htons(static_cast<uint16_t>(server_->Port()));
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ASSERT_EQ(::connect(reader.fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        std::string request =
            "GET /s/" + linkId + "/file HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
        ::send(reader.fd, request.data(), request.size(), MSG_NOSIGNAL);
        char first[64];
        ssize_t got = ::recv(reader.fd, first, sizeof first, 0);
        ASSERT_GT(got, 0);
        std::string reply(first, static_cast<std::size_t>(got));

        const bool unwritten = c.then == kResetEarly || c.then == kReadNothing;
        if (unwritten) {
            // The reply is still going out: the link is held for this reader.
            EXPECT_EQ(File(linkId).status, 409);
            // The server gives the reader up at its limits, with bytes unwritten.
            if (c.then == kReadNothing) WaitForReadingsToSettle(std::chrono::seconds(60));
        } else {
            // The whole reply fits in the connection's buffers: once written, the link burns, though the
            // reader has taken almost nothing of it and its side has acknowledged little.
            WaitForReadingsToSettle();
            EXPECT_EQ(File(linkId).status, 410);
        }
        if (c.then == kReadSlowly) {
            // The one reading is the reader's, however slowly it takes it.
            char piece[512];
            while ((got = ::recv(reader.fd, piece, sizeof piece, 0)) > 0) {
                reply.append(piece, static_cast<std::size_t>(got));
                std::this_thread::sleep_for(std::chrono::microseconds(500));
            }
            std::size_t body = reply.find("\r\n\r\n");
            ASSERT_NE(body, std::string::npos);
            EXPECT_TRUE(reply.compare(body + 4, std::string::npos, pdf) == 0);
        } else {
            linger reset{1, 0};
            ::setsockopt(reader.fd, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
        }
        ::close(reader.fd);
        reader.fd = -1;

        if (unwritten) {
            // The link is live: the next reader reads it whole, and that reading burns it.
            WaitForReadingsToSettle(std::chrono::seconds(60));
            Answer whole = File(linkId);
            EXPECT_EQ(whole.status, 200);
            EXPECT_TRUE(whole.body == pdf);
            WaitForReadingsToSettle();
        }
        EXPECT_EQ(File(linkId).status, 410);
    }
}

TEST_F(ShareTest, DesignatedReaderCodes) {
    std::string linkId =
        Publish({"DESIGNATED_PERSONNEL", false, false, 0, "a@example.cn,b@example.cn", "", ""});
    // An address on the list and one off it get the same answer; only the first gets a code.
    Visit v;
    Answer on = Form(linkId, "address", "email=a%40example.cn", v);
    Answer off = Form(linkId, "address", "email=z%40example.cn", v);
    EXPECT_EQ(on.status, 200);
    EXPECT_EQ(Note(on.body), Note(off.body));
    EXPECT_EQ(ReaderCodesFor("a@example.cn"), 1);
    EXPECT_EQ(ReaderCodesFor("z@example.cn"), 0);
    // At most one code a minute per address on a link; that throttle held back the address's codes on every
    // other link for the minute too.
    Form(linkId, "address", "email=a%40example.cn", v);
    EXPECT_EQ(ReaderCodesFor("a@example.cn"), 1);
    std::string code = CodeFor("a@example.cn");
    std::string neighbour = Publish({"DESIGNATED_PERSONNEL", false, false, 0, "a@example.cn", "", ""});
    Form(neighbour, "address", "email=a%40example.cn", v);
    EXPECT_EQ(ReaderCodesFor("a@example.cn"), 2);
    Form(neighbour, "address", "email=a%40example.cn", v);
    EXPECT_EQ(ReaderCodesFor("a@example.cn"), 2);
    EXPECT_EQ(Note(Form(linkId, "address", "email=not-an-address", v).body), "邮箱格式不正确。");

    // A code opens one session, once; the code of one address opens nothing for another.
    EXPECT_TRUE(Prove(linkId, "code", "email=b%40example.cn&code=" + code, &v).setCookie.empty());
    Answer opened = Prove(linkId, "code", "email=a%40example.cn&code=" + code, &v);
    EXPECT_NE(opened.setCookie.find("; Path=/s/" + linkId + ";"), std::string::npos) << opened.setCookie;
    EXPECT_NE(opened.setCookie.find("HttpOnly"), std::string::npos);
    EXPECT_NE(opened.setCookie.find("SameSite=Strict"), std::string::npos);
    EXPECT_EQ(opened.setCookie.find("Secure"), std::string::npos);  // plain HTTP
    EXPECT_EQ(File(linkId, v).status, 200);
    Visit second;
    EXPECT_TRUE(Prove(linkId, "code", "email=a%40example.cn&code=" + code, &second).setCookie.empty());
    EXPECT_EQ(File(linkId, second).status, 403);
    // Only the hash of the session id is stored.
    EXPECT_EQ(CountRows("reader_sessions"), 1);

    // The session of one link opens no other, even one with the same readers.
    std::string sibling = Publish({"DESIGNATED_PERSONNEL", false, false, 0, "a@example.cn", "", ""});
    EXPECT_EQ(File(sibling, v).status, 403);
    Visit forged{"vemra_reader=" + std::string(43, 'A')};
    EXPECT_EQ(File(linkId, forged).status, 403);
    // Leaving ends the session.
    Answer left = Form(linkId, "logout", "", v);
    EXPECT_NE(left.setCookie.find("Max-Age=0"), std::string::npos);
    EXPECT_EQ(File(linkId, v).status, 403);

    // Ten wrong codes for an address on a link refuse even the right one for a while.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((fs::path(options_.dataDir) / "webservice.db").c_str(), &db), SQLITE_OK);
    sqlite3_exec(db, "UPDATE codes SET created=created-120", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    Form(linkId, "address", "email=b%40example.cn", {});
    std::string bCode = CodeFor("b@example.cn");
    ASSERT_EQ(bCode.size(), 6u);
    for (int i = 0; i < 10; ++i) {
        std::string wrong = bCode == "000000" ? "111111" : "000000";
        Form(linkId, "code", "email=b%40example.cn&code=" + wrong, {});
    }
    Visit late;
    Answer refused = Prove(linkId, "code", "email=b%40example.cn&code=" + bCode, &late);
    EXPECT_EQ(Note(refused.body), "验证码错误次数过多，请15分钟后再试。");
    EXPECT_TRUE(refused.setCookie.empty());
}

TEST_F(ShareTest, FormsOnlyFromTheSharePageItself) {
    AddUser("payer", "payer-pw", ",\"balanceUseful\":500");
    std::string linkId = Publish({"PAY_DOC", false, false, 100, "", "", ""});
    Visit v;
    Prove(linkId, "login", "account=payer&password=payer-pw", &v);
    struct Case {
        const char* header;
        std::string value;
        int status;
    } cases[] = {
        {"Origin", "https://evil.example", 403},
        {"Origin", "null", 403},
        {"Referer", "http://evil.example/s/" + linkId, 403},
        {"Referer", "http://127.0.0.1:" + std::to_string(server_->Port()) + ".evil.example/", 403},
        {"Origin", Base(), 200},
        {"Referer", Base() + "/s/" + linkId, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.header) + ": " + c.value);
        EXPECT_EQ(Form(linkId, "pay", "", v, {{c.header, c.value}}).status, c.status);
    }
    // Only the accepted posts paid; the refused ones changed nothing.
    EXPECT_EQ(CountRows("payments"), 1);

    // The page never shows the document password; unknown links and actions are 404, expired links 410.
    std::string locked = Publish({"CUSTOMIZE", false, false, 0, "", "open-Pw-123", ""});
    EXPECT_EQ(Get("/s/" + locked).body.find("open-Pw-123"), std::string::npos);
    EXPECT_EQ(Get("/s/" + linkId + "/other").status, 404);
    EXPECT_EQ(Form(linkId, "other", "", {}).status, 404);
    EXPECT_EQ(Form("ZZZZZZZZ", "login", "", {}).status, 404);
    std::string old = Publish({"NOT_PASSWD", false, false, 0, "", "", "2001-01-01 00:00:00"});
    EXPECT_EQ(Get("/s/" + old).status, 410);
    EXPECT_EQ(File(old).status, 410);
}

}  // namespace
}  // namespace vemra::webservice::test
