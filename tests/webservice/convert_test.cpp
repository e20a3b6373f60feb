#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <zlib.h>

#include "../support/run_command.h"
#include "converter.h"
#include "png_image.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

const std::string kToken = "5e0a7d19b3c84f62a9d0e4b7c1f8a236";

class ConvertTest : public WebServiceTest {
protected:
    Json::Value UploadDoc(const std::string& bytes, const std::string& name, const std::string& token = kToken) {
        httplib::MultipartFormDataItems items = {{"file", bytes, name, "application/octet-stream"}};
        auto res = Http().Post(("/convert/v2/docs?token=" + token).c_str(), items);
        return res ? Parse(res->body) : Json::Value("<no answer>");
    }
    Json::Value Job(const std::string& docId, int type, const std::string& token = kToken) {
        return PostJson("/convert/v2/jobs?token=" + token + "&type=" + std::to_string(type),
                        "[\n   {\n      \"id\" : \"" + docId + "\"\n   }\n]\n");
    }
    // Polls as the client does (bounded here) until FINISH; returns the docStateMap value.
    int WaitForJob(const std::string& jobId, const std::string& docId) {
        // An office conversion on a loaded machine (a cold converter, parallel tests) can take
        // a minute; the server itself gives up after two.
        for (int i = 0; i < 2600; ++i) {
            Json::Value s = GetJson("/convert/v2/jobs/" + jobId + "/status?token=" + kToken);
            EXPECT_EQ(s["code"].asString(), "SUCCESS");
            EXPECT_TRUE(s["data"]["docStateMap"][docId].isInt()) << s;
            if (s["data"]["state"].asString() == "FINISH") return s["data"]["docStateMap"][docId].asInt();
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return -1;
    }
    // Runs a whole conversion; returns the value and fills the PDF on success.
    int Convert(const std::string& bytes, const std::string& name, int type, std::string* pdf) {
        Json::Value up = UploadDoc(bytes, name);
        EXPECT_EQ(up["code"].asString(), "SUCCESS") << up;
        std::string docId = up["data"]["id"].asString(), key = up["data"]["key"].asString();
        EXPECT_EQ(docId.size(), 24u);
        EXPECT_EQ(key.size(), 32u);
        Json::Value job = Job(docId, type);
        EXPECT_EQ(job["code"].asString(), "SUCCESS") << job;
        int value = WaitForJob(job["data"]["id"].asString(), docId);
        auto res = Http().Get(("/convert/v2/docs/target?id=" + docId + "&key=" + key + "&actual=true").c_str());
        EXPECT_TRUE(res);
        if (value == kJobSucceeded && res) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf");
            *pdf = res->body;
            // Another key gets nothing.
            std::string wrong = key;
            wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
            EXPECT_EQ(Http().Get(("/convert/v2/docs/target?id=" + docId + "&key=" + wrong).c_str())->status, 404);
        } else if (res) {
            EXPECT_EQ(res->status, 404);
        }
        return value;
    }
    // The output of a poppler tool run on a PDF (pdftotext, pdfimages, pdffonts, pdfinfo).
    std::string PdfTool(const std::string& pdf, const std::string& tool) {
        fs::path in = root_ / "check.pdf";
        std::ofstream(in, std::ios::binary | std::ios::trunc) << pdf;
        auto r = testing_support::RunShellCommand(tool + " " + testing_support::ShellQuote(in.string()) +
                                                      (tool.rfind("pdftotext", 0) == 0 ? " -" : ""),
                                                  false);
        return r.status == 0 ? r.out : "<" + tool + " failed>";
    }
    std::string PdfText(const std::string& pdf) { return PdfTool(pdf, "pdftotext -q"); }
    // "width height encoding" of each image in the PDF, one a line.
    std::string PdfImages(const std::string& pdf) {
        std::istringstream list(PdfTool(pdf, "pdfimages -list"));
        std::string line, out;
        for (int n = 0; std::getline(list, line); ++n) {
            if (n < 2) continue;  // the heading
            std::istringstream f(line);
            std::string page, num, type, width, height, color, comp, bpc, enc;
            f >> page >> num >> type >> width >> height >> color >> comp >> bpc >> enc;
            out += width + " " + height + " " + enc + "\n";
        }
        return out;
    }
};

TEST_F(ConvertTest, TextBecomesAPdfWithItsFontEmbedded) {
    std::string pdf;
    ASSERT_EQ(Convert("Hello conversion\n第二行：中文\n", "notes.txt", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    std::string text = PdfText(pdf);
    EXPECT_NE(text.find("Hello conversion"), std::string::npos) << text;
    EXPECT_NE(text.find("第二行：中文"), std::string::npos) << text;
    // Readers without the font show it too: every font is embedded (and subset).
    std::string fonts = PdfTool(pdf, "pdffonts");
    std::istringstream rows(fonts);
    std::string row;
    int listed = 0;
    for (int n = 0; std::getline(rows, row); ++n) {
        if (n < 2) continue;
        ++listed;
        EXPECT_NE(row.find(" yes yes "), std::string::npos) << "not embedded and subset: " << row;
    }
    EXPECT_GT(listed, 0) << fonts;
    // UTF-16 with a byte-order mark reads as well.
    ASSERT_EQ(Convert(std::string("\xFF\xFEH\0i\0", 6), "wide.txt", 12, &pdf), kJobSucceeded);
    EXPECT_NE(PdfText(pdf).find("Hi"), std::string::npos);
}

TEST_F(ConvertTest, ImagesBecomeOnePagePdfs) {
    Bitmap bm;
    bm.width = 40;
    bm.height = 20;
    bm.channels = 3;
    bm.pixels.assign(40 * 20 * 3, 0x80);
    std::string pdf;
    ASSERT_EQ(Convert(EncodePng(bm), "picture.PNG", 16, &pdf), kJobSucceeded);
    EXPECT_EQ(PdfImages(pdf), "40 20 image\n");
    std::string info = PdfTool(pdf, "pdfinfo");
    std::size_t pages = info.find("Pages:");
    ASSERT_NE(pages, std::string::npos) << info;
    EXPECT_EQ(std::stoi(info.substr(pages + 6)), 1) << info;

    // A 2x1 24-bit BMP, bottom-up.
    std::string bmp = std::string("BM") + std::string(4, '\0') + std::string(4, '\0') + std::string("\x36\0\0\0", 4) +
                      std::string("\x28\0\0\0", 4) + std::string("\x02\0\0\0", 4) + std::string("\x01\0\0\0", 4) +
                      std::string("\x01\0\x18\0", 4) + std::string(24, '\0') + std::string("\0\0\xff\0\xff\0\0\0", 8);
    ASSERT_EQ(Convert(bmp, "tiny.bmp", 16, &pdf), kJobSucceeded);
    EXPECT_EQ(PdfImages(pdf), "2 1 image\n");

    // A JPEG goes in as it is: only its header is read.
    std::string jpeg = std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x20\x03", 12) + std::string(15, '\x01') +
                       std::string("\xFF\xD9", 2);
    ASSERT_EQ(Convert(jpeg, "photo.jpg", 16, &pdf), kJobSucceeded);
    EXPECT_EQ(PdfImages(pdf), "32 16 jpeg\n");

    // Not an image after all: the job fails, but finishes.
    EXPECT_EQ(Convert("plain text", "fake.png", 16, &pdf), kJobFailed);
}

bool OfficeInstalled() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// A .docx of one paragraph: a zip of stored entries.
std::string MinimalDocx(const std::string& text) {
    std::vector<std::pair<std::string, std::string>> files = {
        {"[Content_Types].xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
         "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
         "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" ContentType=\"application/xml\"/>"
         "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
         "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>"},
        {"_rels/.rels",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/"
         "2006/relationships\"><Relationship Id=\"rId1\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
         "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>"},
        {"word/document.xml",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
         "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" + text + "</w:t></w:r></w:p></w:body></w:document>"},
    };
    auto le = [](std::string& out, unsigned long v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string zip, central;
    for (const auto& [name, data] : files) {
        unsigned long crc = crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        unsigned long offset = zip.size();
        std::string common;
        le(common, 20, 2), le(common, 0, 2), le(common, 0, 2), le(common, 0, 2), le(common, 0x21, 2);
        le(common, crc, 4), le(common, data.size(), 4), le(common, data.size(), 4), le(common, name.size(), 2);
        le(common, 0, 2);
        zip += std::string("PK\x03\x04", 4) + common + name + data;
        central += std::string("PK\x01\x02", 4);
        le(central, 20, 2);
        central += common;
        le(central, 0, 2), le(central, 0, 2), le(central, 0, 2), le(central, 0, 4), le(central, offset, 4);
        central += name;
    }
    unsigned long at = zip.size();
    zip += central + std::string("PK\x05\x06", 4);
    le(zip, 0, 2), le(zip, 0, 2), le(zip, files.size(), 2), le(zip, files.size(), 2), le(zip, central.size(), 4);
    le(zip, at, 4), le(zip, 0, 2);
    return zip;
}

TEST_F(ConvertTest, OfficeDocumentsGoThroughTheOfficeConverter) {
    std::string pdf;
    if (!OfficeInstalled()) {
        // Without an office converter the job still finishes, with the value the client explains.
        EXPECT_EQ(Convert(MinimalDocx("Hello office"), "letter.docx", 12, &pdf), kJobNoConverter);
        GTEST_SKIP() << "soffice is not installed: the .docx conversion itself is not exercised";
    }
    ASSERT_EQ(Convert(MinimalDocx("Hello office"), "letter.docx", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(PdfText(pdf).find("Hello office"), std::string::npos);
}

TEST_F(ConvertTest, RefusalsKeepTheClientFromPollingForEver) {
    Json::Value bad = UploadDoc("x", "a.png", "wrong-token");
    EXPECT_EQ(bad["code"].asString(), "INVALID_TOKEN");
    httplib::MultipartFormDataItems noFile = {{"other", "x", "a.png", "image/png"}};
    EXPECT_EQ(Parse(Http().Post(("/convert/v2/docs?token=" + kToken).c_str(), noFile)->body)["code"].asString(),
              "INVALID_PARAM");
    Json::Value empty = UploadDoc("", "a.png");
    EXPECT_EQ(empty["code"].asString(), "UPLOAD_FAILED");
    EXPECT_EQ(empty["desc"].asString(),
              "Failid To Upload Docs,Single Doc Size Must Be Greater Then 0b And Less than 100M,And The Total Size "
              "Of Batch Files Must Be Less Than 200M ");

    Json::Value up = UploadDoc("some text", "a.txt");
    std::string docId = up["data"]["id"].asString();
    struct Case {
        const char* name;
        std::string query, body;
    } jobs[] = {
        {"type does not fit", "type=16", "[{\"id\":\"" + docId + "\"}]"},
        {"unknown type", "type=0", "[{\"id\":\"" + docId + "\"}]"},
        {"unknown document", "type=12", "[{\"id\":\"000000000000000000000000\"}]"},
        {"two documents", "type=12", "[{\"id\":\"" + docId + "\"},{\"id\":\"" + docId + "\"}]"},
        {"not an array", "type=12", "{\"id\":\"" + docId + "\"}"},
    };
    for (const auto& c : jobs) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostJson("/convert/v2/jobs?token=" + kToken + "&" + c.query, c.body)["code"].asString(),
                  "INVALID_PARAM");
    }
    EXPECT_EQ(Job(docId, 12, "wrong")["code"].asString(), "INVALID_TOKEN");

    // Unknown jobs and wrong tokens on a poll finish at once with 5.
    for (std::string path : {"/convert/v2/jobs/0123456789abcdef01234567/status?token=" + kToken,
                             "/convert/v2/jobs/not-a-job/status?token=" + kToken,
                             std::string("/convert/v2/jobs/0123456789abcdef01234567/status?token=wrong")}) {
        SCOPED_TRACE(path);
        Json::Value s = GetJson(path);
        EXPECT_EQ(s["code"].asString(), "SUCCESS");
        EXPECT_EQ(s["data"]["state"].asString(), "FINISH");
        ASSERT_EQ(s["data"]["docStateMap"].size(), 1u);
        EXPECT_EQ(s["data"]["docStateMap"][s["data"]["docStateMap"].getMemberNames()[0]].asInt(), kJobUnknown);
    }
    EXPECT_EQ(Http().Get("/convert/v2/docs/target?id=nothing&key=x&actual=true")->status, 404);
}

TEST_F(ConvertTest, SizeRuleAtOneHundredMegabytes) {
    Json::Value big = UploadDoc(std::string(104857600, 'x'), "huge.png");
    EXPECT_EQ(big["code"].asString(), "UPLOAD_FAILED");
    EXPECT_EQ(big["desc"].asString().rfind("Failid To Upload Docs", 0), 0u);
    Json::Value fits = UploadDoc(std::string(104857599, 'x'), "big.png");
    EXPECT_EQ(fits["code"].asString(), "SUCCESS");
}

// An office converter stand-in: a script that writes a PDF (or hangs), so the child process handling is tested
// without LibreOffice.
class FakeOfficeTest : public ConvertTest {
protected:
    void Configure(Options& o) override {
        fs::create_directories(root_);
        fs::path script = root_ / "fake-soffice";
        std::ofstream(script) << "#!/bin/sh\n"
                                 "echo \"$@\" > '" << (root_ / "args.txt").string() << "'\n"
                                 "out=''; prev=''\n"
                                 "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n"
                                 "grep -q slow \"$last\" && sleep 30\n"
                                 "grep -q broken \"$last\" && exit 1\n"
                                 "b=$(basename \"$last\"); printf '%%PDF-1.4 fake\\n' > \"$out/${b%.*}.pdf\"\n";
        ::chmod(script.c_str(), 0755);
        o.soffice = script.string();
        o.convertTimeoutSeconds = 1;
    }
};

TEST_F(FakeOfficeTest, ConverterRunsWithItsOwnProfileAndTimeLimit) {
    std::string pdf;
    ASSERT_EQ(Convert("a word document", "letter.docx", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(pdf, "%PDF-1.4 fake\n");
    std::ifstream argsFile(root_ / "args.txt");
    std::string args((std::istreambuf_iterator<char>(argsFile)), std::istreambuf_iterator<char>());
    EXPECT_NE(args.find("-env:UserInstallation=file://"), std::string::npos) << args;
    EXPECT_NE(args.find("--headless"), std::string::npos);
    EXPECT_NE(args.find("--convert-to pdf"), std::string::npos);
    // The document's own name never reaches the command line.
    EXPECT_EQ(args.find("letter"), std::string::npos);

    EXPECT_EQ(Convert("broken sheet", "sheet.xlsx", 13, &pdf), kJobFailed);
    // A converter that hangs is killed at the limit.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Convert("slow", "deck.pptx", 14, &pdf), kJobTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15));
}

}  // namespace
}  // namespace vemra::webservice::test
