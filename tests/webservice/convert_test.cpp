#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

#include "../support/office_limit.h"
#include "../support/run_command.h"
#include "converter.h"
#include "png_image.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

const std::string kToken = "5e0a7d19b3c84f62a9d0e4b7c1f8a236";

// A PNG of w x h black pixels, compressed as it is made (a few hundred KB for 100 megapixels).
std::string ZeroPng(int w, int h) {
    auto chunk = [](const std::string& type, const std::string& data) {
        std::string out;
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((data.size() >> (8 * i)) & 0xFF));
        std::string body = type + data;
        unsigned long crc =
            crc32(0, reinterpret_cast<const Bytef*>(body.data()), static_cast<uInt>(body.size()));
        out += body;
        for (int i = 3; i >= 0; --i) out.push_back(static_cast<char>((crc >> (8 * i)) & 0xFF));
        return out;
    };
    std::string ihdr;
    for (int v : {w, h})
        for (int i = 3; i >= 0; --i) ihdr.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    ihdr += std::string("\x08\x02\x00\x00\x00", 5);
    z_stream z{};
    deflateInit(&z, 9);
    std::string row(1 + static_cast<std::size_t>(w) * 3, '\0'), idat, buf(1 << 16, '\0');
    for (int y = 0; y <= h; ++y) {
        z.next_in = reinterpret_cast<Bytef*>(row.data());
        z.avail_in = y < h ? static_cast<uInt>(row.size()) : 0;
        do {
            z.next_out = reinterpret_cast<Bytef*>(buf.data());
            z.avail_out = static_cast<uInt>(buf.size());
            deflate(&z, y < h ? Z_NO_FLUSH : Z_FINISH);
            idat.append(buf.data(), buf.size() - z.avail_out);
        } while (z.avail_out == 0);
    }
    deflateEnd(&z);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", ihdr) + chunk("IDAT", idat) +
           chunk("IEND", "");
}

// A whole conversion against any server: the final job value.
int ConvertOn(httplib::Client& c, const std::string& bytes, const std::string& name, int type) {
    auto up = PostFile(c, "/convert/v2/docs?token=" + kToken, bytes, name);
    if (!up) {
        ADD_FAILURE() << "upload: " << httplib::to_string(up.error());
        return -1;
    }
    std::string doc = Parse(up->body)["data"]["id"].asString();
    auto job = c.Post(("/convert/v2/jobs?token=" + kToken + "&type=" + std::to_string(type)).c_str(),
                      "[{\"id\":\"" + doc + "\"}]", "application/json");
    if (!job) {
        ADD_FAILURE() << "job: " << httplib::to_string(job.error());
        return -1;
    }
    std::string id = Parse(job->body)["data"]["id"].asString();
    // The server's own conversions end at their limit (60 s by default).
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(240);
    while (std::chrono::steady_clock::now() < deadline) {
        auto s = c.Get(("/convert/v2/jobs/" + id + "/status?token=" + kToken).c_str());
        if (!s) {
            ADD_FAILURE() << "status: " << httplib::to_string(s.error());
            return -1;
        }
        Json::Value v = Parse(s->body);
        if (v["data"]["state"].asString() == "FINISH") return v["data"]["docStateMap"][doc].asInt();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return -1;
}

// A baseline JPEG of a grey gradient.
std::string EncodeJpeg(int width, int height) {
    jpeg_compress_struct info{};
    jpeg_error_mgr err{};
    info.err = jpeg_std_error(&err);
    jpeg_create_compress(&info);
    unsigned char* out = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&info, &out, &size);
    info.image_width = static_cast<JDIMENSION>(width);
    info.image_height = static_cast<JDIMENSION>(height);
    info.input_components = 3;
    info.in_color_space = JCS_RGB;
    jpeg_set_defaults(&info);
    jpeg_start_compress(&info, TRUE);
    std::vector<JSAMPLE> row(static_cast<std::size_t>(width) * 3);
    while (info.next_scanline < info.image_height) {
        for (int x = 0; x < width; ++x)
            for (int k = 0; k < 3; ++k)
                row[static_cast<std::size_t>(x * 3 + k)] =
                    static_cast<JSAMPLE>((x + static_cast<int>(info.next_scanline)) & 0xFF);
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&info, rows, 1);
    }
    jpeg_finish_compress(&info);
    std::string bytes(reinterpret_cast<char*>(out), size);
    jpeg_destroy_compress(&info);
    std::free(out);
    return bytes;
}

class ConvertTest : public WebServiceTest {
protected:
    ConvertTest() { options_.convertTimeoutSeconds = testing_support::kOfficeLimitSeconds; }
    Json::Value UploadDoc(const std::string& bytes, const std::string& name,
                          const std::string& token = kToken) {
        auto res = PostFile(Http(), "/convert/v2/docs?token=" + token, bytes, name);
        return res ? Parse(res->body) : Json::Value("<no answer>");
    }
    Json::Value Job(const std::string& docId, int type, const std::string& token = kToken) {
        return PostJson("/convert/v2/jobs?token=" + token + "&type=" + std::to_string(type),
                        "[\n   {\n      \"id\" : \"" + docId + "\"\n   }\n]\n");
    }
    // Polls as the client does until FINISH; returns the docStateMap value, -1 when the job outlived the
    // server's limits (which end every running conversion) by a minute.
    int WaitForJob(const std::string& jobId, const std::string& docId) {
        const auto deadline =
            std::chrono::steady_clock::now() +
            std::chrono::seconds(options_.convertTimeoutSeconds + options_.builtinTimeoutSeconds + 60);
        while (std::chrono::steady_clock::now() < deadline) {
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
        auto res =
            Http().Get(("/convert/v2/docs/target?id=" + docId + "&key=" + key + "&actual=true").c_str());
        EXPECT_TRUE(res);
        if (value == kJobSucceeded && res) {
            EXPECT_EQ(res->status, 200);
            EXPECT_EQ(res->get_header_value("Content-Type"), "application/pdf");
            *pdf = res->body;
            // Another key gets nothing.
            std::string wrong = key;
            wrong[0] = wrong[0] == 'a' ? 'b' : 'a';
            EXPECT_EQ(Http().Get(("/convert/v2/docs/target?id=" + docId + "&key=" + wrong).c_str())->status,
                      404);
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
    std::string bmp =
        std::string("BM") + std::string(4, '\0') + std::string(4, '\0') + std::string("\x36\0\0\0", 4) +
        std::string("\x28\0\0\0", 4) + std::string("\x02\0\0\0", 4) + std::string("\x01\0\0\0", 4) +
        std::string("\x01\0\x18\0", 4) + std::string(24, '\0') + std::string("\0\0\xff\0\xff\0\0\0", 8);
    ASSERT_EQ(Convert(bmp, "tiny.bmp", 16, &pdf), kJobSucceeded);
    EXPECT_EQ(PdfImages(pdf), "2 1 image\n");

    // A JPEG goes in as it is, once its header and first row have decoded.
    std::string jpeg = EncodeJpeg(32, 16);
    ASSERT_EQ(Convert(jpeg, "photo.jpg", 16, &pdf), kJobSucceeded);
    EXPECT_EQ(PdfImages(pdf), "32 16 jpeg\n");
    // Junk under a plausible header made a PDF no viewer could draw.
    struct Junk {
        const char* name;
        std::string bytes;
    } junk[] = {
        {"a header and no scan", std::string("\xFF\xD8\xFF\xC0\x00\x11\x08\x00\x10\x00\x20\x03", 12) +
                                     std::string(15, '\x01') + std::string("\xFF\xD9", 2)},
        {"scan data replaced by junk",
         [&] {
             std::string j = EncodeJpeg(2000, 2000);
             std::size_t scan = j.find("\xFF\xDA");
             for (std::size_t i = scan + 20; i + 2 < j.size(); ++i)
                 j[i] = static_cast<char>((i * 2654435761u) >> 13);
             return j;
         }()},
        {"cut at its scan",
         [&] {
             std::string j = EncodeJpeg(64, 64);
             return j.substr(0, j.find("\xFF\xDA") + 14);
         }()},
    };
    for (const auto& c : junk) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Convert(c.bytes, "photo.jpg", 16, &pdf), kJobFailed);
    }

    // Not an image after all: the job fails, but finishes.
    EXPECT_EQ(Convert("plain text", "fake.png", 16, &pdf), kJobFailed);
}

bool OfficeInstalled() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }

// A zip of stored (uncompressed) entries.
std::string Zip(const std::vector<std::pair<std::string, std::string>>& files) {
    auto le = [](std::string& out, unsigned long v, int bytes) {
        for (int i = 0; i < bytes; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    std::string zip, central;
    for (const auto& [name, data] : files) {
        unsigned long crc =
            crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size()));
        unsigned long offset = zip.size();
        std::string common;
        le(common, 20, 2), le(common, 0, 2), le(common, 0, 2), le(common, 0, 2), le(common, 0x21, 2);
        le(common, crc, 4), le(common, data.size(), 4), le(common, data.size(), 4),
            le(common, name.size(), 2);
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
    le(zip, 0, 2), le(zip, 0, 2), le(zip, files.size(), 2), le(zip, files.size(), 2),
        le(zip, central.size(), 4);
    le(zip, at, 4), le(zip, 0, 2);
    return zip;
}

const char* kDocxTypes =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/"
    "content-types\"><Default Extension=\"rels\" ContentType=\"application/"
    "vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
    "ContentType=\"application/xml\"/>"
    "<Override PartName=\"/word/document.xml\" ContentType=\"application/"
    "vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml\"/></Types>";
const char* kDocxRels =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
    "xmlns=\"http://schemas.openxmlformats.org/package/"
    "2006/relationships\"><Relationship Id=\"rId1\" "
    "Type=\"http://schemas.openxmlformats.org/officeDocument/2006/"
    "relationships/officeDocument\" Target=\"word/document.xml\"/></Relationships>";

// A .docx of one paragraph.
std::string MinimalDocx(const std::string& text) {
    return Zip(
        {{"[Content_Types].xml", kDocxTypes},
         {"_rels/.rels", kDocxRels},
         {"word/document.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
          "wordprocessingml/2006/main\"><w:body><w:p><w:r><w:t>" +
              text + "</w:t></w:r></w:p></w:body></w:document>"}});
}

// Three documents named .docx whose picture is fetched from `url` by an office suite that may go online: a
// .docx with an external image relationship, HTML, and flat ODF text.
std::vector<std::pair<std::string, std::string>> LinkingDocuments(const std::string& url) {
    std::string docx = Zip(
        {{"[Content_Types].xml", kDocxTypes},
         {"_rels/.rels", kDocxRels},
         {"word/_rels/document.xml.rels",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><Relationships "
          "xmlns=\"http://schemas.openxmlformats.org/package/"
          "2006/relationships\"><Relationship Id=\"rIdImg\" "
          "Type=\"http://schemas.openxmlformats.org/officeDocument/"
          "2006/relationships/image\" Target=\"" +
              url + "/docx.png\" TargetMode=\"External\"/></Relationships>"},
         {"word/document.xml",
          "<?xml version=\"1.0\" encoding=\"UTF-8\"?><w:document xmlns:w=\"http://schemas.openxmlformats.org/"
          "wordprocessingml/2006/main\" "
          "xmlns:r=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships\" "
          "xmlns:wp=\"http://schemas.openxmlformats.org/drawingml/2006/wordprocessingDrawing\" "
          "xmlns:a=\"http://schemas.openxmlformats.org/drawingml/2006/main\" "
          "xmlns:pic=\"http://schemas.openxmlformats.org/drawingml/2006/"
          "picture\"><w:body><w:p><w:r><w:t>linked</w:t>"
          "</w:r><w:r><w:drawing><wp:inline><wp:extent cx=\"914400\" cy=\"914400\"/><wp:docPr id=\"1\" "
          "name=\"p\"/>"
          "<a:graphic><a:graphicData "
          "uri=\"http://schemas.openxmlformats.org/drawingml/2006/picture\"><pic:pic>"
          "<pic:nvPicPr><pic:cNvPr id=\"1\" name=\"p\"/><pic:cNvPicPr/></pic:nvPicPr><pic:blipFill>"
          "<a:blip r:link=\"rIdImg\"/></pic:blipFill><pic:spPr><a:xfrm><a:off x=\"0\" y=\"0\"/>"
          "<a:ext cx=\"914400\" cy=\"914400\"/></a:xfrm><a:prstGeom prst=\"rect\"/></pic:spPr></pic:pic>"
          "</a:graphicData></a:graphic></wp:inline></w:drawing></w:r></w:p></w:body></w:document>"}});
    std::string html = "<html><body><p>html</p><img src=\"" + url + "/html.png\"></body></html>";
    std::string fodt =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document "
        "xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
        "xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\" "
        "xmlns:xlink=\"http://www.w3.org/1999/xlink\" "
        "xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.text\"><office:body><office:text><text:p>fodt"
        "<draw:frame draw:name=\"i\" svg:width=\"2cm\" svg:height=\"2cm\"><draw:image xlink:href=\"" +
        url +
        "/fodt.png\" xlink:type=\"simple\" xlink:show=\"embed\" "
        "xlink:actuate=\"onLoad\"/></draw:frame></text:p>"
        "</office:text></office:body></office:document>";
    return {{"external image relationship", docx},
            {"HTML named .docx", html},
            {"flat ODF text named .docx", fodt}};
}

// A loopback listener that only counts who knocks.
class Knock {
public:
    Knock() {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        ::listen(fd_, 64);
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
    }
    ~Knock() { ::close(fd_); }
    int Port() const { return port_; }
    std::string Url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Connections that reached it so far.
    int Count() {
        int n = 0;
        for (int c; (c = ::accept(fd_, nullptr, nullptr)) >= 0; ++n) ::close(c);
        return n;
    }

private:
    int fd_ = -1;
    int port_ = 0;
};

TEST_F(ConvertTest, OfficeDocumentsGoThroughTheOfficeConverter) {
    std::string pdf;
    ASSERT_TRUE(OfficeInstalled()) << "soffice is missing: scripts/install-deps.sh installs it";
    ASSERT_EQ(Convert(MinimalDocx("Hello office"), "letter.docx", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(pdf.rfind("%PDF-", 0), 0u);
    EXPECT_NE(PdfText(pdf).find("Hello office"), std::string::npos);
}

TEST_F(ConvertTest, RefusalsKeepTheClientFromPollingForEver) {
    Json::Value bad = UploadDoc("x", "a.png", "wrong-token");
    EXPECT_EQ(bad["code"].asString(), "INVALID_TOKEN");
    httplib::MultipartFormDataItems noFile = {{"other", "x", "a.png", "image/png"}};
    EXPECT_EQ(
        Parse(Http().Post(("/convert/v2/docs?token=" + kToken).c_str(), noFile)->body)["code"].asString(),
        "INVALID_PARAM");
    Json::Value empty = UploadDoc("", "a.png");
    EXPECT_EQ(empty["code"].asString(), "UPLOAD_FAILED");
    EXPECT_EQ(
        empty["desc"].asString(),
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
        EXPECT_EQ(s["data"]["docStateMap"][s["data"]["docStateMap"].getMemberNames()[0]].asInt(),
                  kJobUnknown);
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

// An office converter stand-in: a script that writes a PDF (or hangs), so the child process
// handling is tested without LibreOffice. It notes its arguments, its address-space limit and
// whether it could reach `knock_`.
class FakeOfficeTest : public ConvertTest {
protected:
    // Ample for the script on a busy machine; the hanging one sleeps far past it.
    virtual int TimeLimit() { return 10; }
    void Configure(Options& o) override {
        fs::create_directories(root_);
        fs::path script = root_ / "fake-soffice";
        std::ofstream(script)
            << "#!/bin/bash\n"
               "echo \"$@\" > '"
            << (root_ / "args.txt").string()
            << "'\n"
               "ulimit -v > '"
            << (root_ / "limit.txt").string()
            << "'\n"
               "if (exec 3<>/dev/tcp/127.0.0.1/"
            << knock_.Port()
            << ") 2>/dev/null; then r=reached; "
               "else r=offline; fi; echo $r > '"
            << (root_ / "net.txt").string()
            << "'\n"
               "out=''; prev=''\n"
               "for a in \"$@\"; do [ \"$prev\" = --outdir ] && out=\"$a\"; prev=\"$a\"; last=\"$a\"; done\n"
               "grep -q slow \"$last\" && sleep 300\n"
               "grep -q broken \"$last\" && exit 1\n"
               "b=$(basename \"$last\"); printf '%%PDF-1.4 fake\\n' > \"$out/${b%.*}.pdf\"\n";
        ::chmod(script.c_str(), 0755);
        o.soffice = script.string();
        o.convertTimeoutSeconds = TimeLimit();
        o.officeMemoryBytes = 1LL << 30;
    }
    std::string Noted(const char* file) {
        std::ifstream in(root_ / file);
        return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    }
    Knock knock_;
};

TEST_F(FakeOfficeTest, ConverterRunsOfflineWithItsOwnProfileAndLimits) {
    std::string pdf;
    ASSERT_EQ(Convert("a word document", "letter.docx", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(pdf, "%PDF-1.4 fake\n");
    std::string args = Noted("args.txt");
    EXPECT_NE(args.find("-env:UserInstallation=file://"), std::string::npos) << args;
    EXPECT_NE(args.find("--headless"), std::string::npos);
    EXPECT_NE(args.find("--convert-to pdf"), std::string::npos);
    // The document's own name never reaches the command line.
    EXPECT_EQ(args.find("letter"), std::string::npos);
    // No network, not even loopback; and the address-space limit (KiB).
    EXPECT_EQ(Noted("net.txt"), "offline\n");
    EXPECT_EQ(knock_.Count(), 0);
    EXPECT_EQ(Noted("limit.txt"), std::to_string((1LL << 30) / 1024) + "\n");

    EXPECT_EQ(Convert("broken sheet", "sheet.xlsx", 13, &pdf), kJobFailed);
    // A converter that hangs is killed at the limit.
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(Convert("slow", "deck.pptx", 14, &pdf), kJobTimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - started,
              std::chrono::seconds(60));  // not the 300 s it sleeps
}

// A relative data folder (--data data) made every office conversion wait for its whole time limit and fail:
// the converter runs in a folder of its own, where the relative paths name nothing.
class RelativeDataTest : public FakeOfficeTest {
protected:
    void Configure(Options& o) override {
        FakeOfficeTest::Configure(o);
        started_ = fs::current_path();
        fs::current_path(root_);
        o.dataDir = "relative-data";
    }
    void TearDown() override {
        fs::current_path(started_);
        FakeOfficeTest::TearDown();
    }
    fs::path started_;
};

TEST_F(RelativeDataTest, OfficeConversionsWorkWithARelativeDataFolder) {
    // The server runs on, whatever folder the process is in later.
    fs::current_path(started_);
    std::string pdf;
    auto begun = std::chrono::steady_clock::now();
    EXPECT_EQ(Convert("a word document", "letter.docx", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(pdf, "%PDF-1.4 fake\n");
    EXPECT_LT(std::chrono::steady_clock::now() - begun, std::chrono::seconds(TimeLimit()));
    EXPECT_TRUE(fs::exists(root_ / "relative-data" / "webservice.db"));
}

class HostileOfficeTest : public FakeOfficeTest {
protected:
    int TimeLimit() override { return 120; }
};

// A 12-byte text job waited 120 s behind one user's hostile document: one worker did every job in turn.
TEST_F(HostileOfficeTest, QuickJobsFinishWhileHostileDocumentsConvert) {
    std::vector<std::pair<std::string, std::string>> slow;  // job id, doc id
    for (int i = 0; i < 3; ++i) {
        Json::Value up = UploadDoc("slow document", "hostile.docx");
        std::string doc = up["data"]["id"].asString();
        slow.emplace_back(Job(doc, 12)["data"]["id"].asString(), doc);
    }
    // The converter notes its arguments first: a hostile document is converting.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(root_ / "args.txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(root_ / "args.txt"));
    std::string pdf;
    EXPECT_EQ(Convert("twelve bytes", "tiny.txt", 12, &pdf), kJobSucceeded);
    EXPECT_EQ(Convert(EncodePng(Bitmap{2, 2, 1, std::vector<std::uint8_t>(4, 0)}), "tiny.png", 16, &pdf),
              kJobSucceeded);
    // Behind the three hostile documents (killed at 120 s each) they would have waited six minutes:
    // they are done while the hostile ones still convert.
    for (const auto& [job, doc] : slow) {
        Json::Value s = GetJson("/convert/v2/jobs/" + job + "/status?token=" + kToken);
        EXPECT_NE(s["data"]["state"].asString(), "FINISH") << "a hostile document was not still converting";
    }
}

// A job its client gave up went on converting until the converter's time limit. Given up now, a
// running job's converter is stopped and a queued one never starts: both finish at once with the
// cancelled value and no PDF.
TEST_F(HostileOfficeTest, GivenUpJobsStopAndLeaveNoPdf) {
    std::vector<std::pair<std::string, std::string>> jobs;  // job id, doc id
    for (int i = 0; i < 5; ++i) {  // more than the workers take at once: some wait in the queue
        Json::Value up = UploadDoc("slow document", "manual.docx");
        std::string doc = up["data"]["id"].asString();
        jobs.emplace_back(Job(doc, 12)["data"]["id"].asString(), doc);
    }
    // The first is converting.
    for (int i = 0; i < 200; ++i) {
        Json::Value s = GetJson("/convert/v2/jobs/" + jobs[0].first + "/status?token=" + kToken);
        if (s["data"]["state"].asString() != "WAITING") break;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    const auto started = std::chrono::steady_clock::now();
    for (const auto& [job, doc] : jobs) {
        auto r = Http().Delete(("/convert/v2/jobs/" + job + "?token=" + kToken).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(Parse(r->body)["code"].asString(), "SUCCESS") << r->body;
    }
    for (const auto& [job, doc] : jobs) EXPECT_EQ(WaitForJob(job, doc), kJobCancelled);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
    // Neither an unknown job nor a wrong token cancels anything.
    EXPECT_EQ(Parse(Http()
                        .Delete(("/convert/v2/jobs/" + std::string(24, 'a') + "?token=" + kToken).c_str())
                        ->body)["code"]
                  .asString(),
              "INVALID_PARAM");
    EXPECT_EQ(
        Parse(Http().Delete(("/convert/v2/jobs/" + jobs[0].first + "?token=wrong").c_str())->body)["code"]
            .asString(),
        "INVALID_TOKEN");
}

class SharedConvertTest : public HostileOfficeTest {
protected:
    void Configure(Options& o) override {
        HostileOfficeTest::Configure(o);
        o.convertQueue = 3;
        o.convertQuotaBytes = 1 << 20;
    }
    std::string Queue(const std::string& bytes, const std::string& name, int type, std::string* code) {
        Json::Value up = UploadDoc(bytes, name);
        EXPECT_EQ(up["code"].asString(), "SUCCESS") << up;
        Json::Value job = Job(up["data"]["id"].asString(), type);
        *code = job["code"].asString();
        return job["data"]["id"].asString();
    }
};

// Three 60 KB .docx bombs of one client took every office worker (small was judged by bytes) and
// another client's five-word document waited 135 s; one client's flood got every other client's
// jobs refused at once (QUEUE_FULL).
TEST_F(SharedConvertTest, OneClientsJobsKeepNoOtherClientWaiting) {
    std::vector<std::string> bombs;
    std::string code;
    for (int i = 0; i < 3; ++i) {
        bombs.push_back(Queue("slow document " + std::string(60000, 'x'), "bomb.docx", 12, &code));
        ASSERT_EQ(code, "SUCCESS");
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!fs::exists(root_ / "args.txt") && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(fs::exists(root_ / "args.txt"));
    // The bombing client's queue fills; its next job is refused, and only its own.
    bool refused = false;
    for (int i = 0; i < 6 && !refused; ++i) {
        Queue("slow document", "more.docx", 12, &code);
        refused = code == "QUEUE_FULL";
    }
    EXPECT_TRUE(refused);

    auto other = ClientFrom(server_->Port(), "127.0.0.2");
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(ConvertOn(*other, "five words in a document", "note.docx", 12), kJobSucceeded);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(60));  // not the bombs' 120 s
    for (const std::string& job : bombs) {
        Json::Value s = GetJson("/convert/v2/jobs/" + job + "/status?token=" + kToken);
        EXPECT_NE(s["data"]["state"].asString(), "FINISH") << "a bomb was not still converting";
    }
}

// Conversion uploads had no quota: 500 MiB stored in 2.9 s and kept for an hour. A client keeps at most its
// quota stored; others are not held back by it.
TEST_F(SharedConvertTest, ConversionUploadsHaveAQuotaPerClient) {
    const std::string part(700 << 10, 'x');
    EXPECT_EQ(UploadDoc(part, "a.txt")["code"].asString(), "SUCCESS");
    Json::Value over = UploadDoc(part, "b.txt");
    EXPECT_EQ(over["code"].asString(), "UPLOAD_FAILED");
    // Not the size rule's text: the client tells its user of an upload failure, not of a size.
    EXPECT_EQ(over["desc"].asString().find("100M"), std::string::npos);
    auto other = ClientFrom(server_->Port(), "127.0.0.2");
    auto res = PostFile(*other, "/convert/v2/docs?token=" + kToken, part, "c.txt");
    ASSERT_TRUE(res);
    EXPECT_EQ(Parse(res->body)["code"].asString(), "SUCCESS");
    // What was refused was not kept.
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(options_.dataDir) / "convert"),
                            fs::directory_iterator()),
              2);
}

// An upload counted against its client's quota until the clean-up an hour after its job, so a user who
// converted documents one after another was refused ("Too Many Docs Are Waiting For This Client") for the
// rest of the hour. It counts until its job ends or is cancelled, and its file goes then.
TEST_F(SharedConvertTest, TheQuotaIsReleasedAsEachJobEndsOrIsCancelled) {
    const fs::path stored = fs::path(options_.dataDir) / "convert";
    auto storedBytes = [&] {
        std::uintmax_t n = 0;
        for (const auto& e : fs::directory_iterator(stored)) n += e.file_size();
        return n;
    };
    // The converter removes an upload just after its job ends: the test waits for that, not for a time.
    auto uploadsGone = [&] {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             storedBytes() >= (64u << 10) && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return storedBytes() < (64u << 10);  // the PDFs stay for their downloads; the uploads are gone
    };
    const std::string filler(700 << 10, 'x');  // two of them pass the quota
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        std::string pdf;
        EXPECT_EQ(Convert("a word document " + filler, "letter.docx", 12, &pdf), kJobSucceeded);
        EXPECT_TRUE(uploadsGone());
    }
    // Jobs given up while they convert or wait behind the client's running ones (two at most).
    std::vector<std::pair<std::string, std::string>> given;  // job id, doc id
    for (int i = 0; i < 4; ++i) {
        Json::Value up = UploadDoc("slow document " + filler.substr(0, 200 << 10), "slow.docx");
        ASSERT_EQ(up["code"].asString(), "SUCCESS") << up;
        given.emplace_back(Job(up["data"]["id"].asString(), 12)["data"]["id"].asString(),
                           up["data"]["id"].asString());
    }
    // The waiting ones first, while they wait: a running one given up frees its worker for the next.
    for (auto it = given.rbegin(); it != given.rend(); ++it) {
        const auto& [job, doc] = *it;
        auto r = Http().Delete(("/convert/v2/jobs/" + job + "?token=" + kToken).c_str());
        ASSERT_TRUE(r);
        EXPECT_EQ(WaitForJob(job, doc), kJobCancelled);
    }
    EXPECT_TRUE(uploadsGone());
    // All but 4 KiB of the quota: any one of the given-up uploads still counted would refuse it.
    std::string pdf;
    const std::string fills = "a word document " + std::string((1 << 20) - (4 << 10) - 16, 'x');
    EXPECT_EQ(Convert(fills, "letter.docx", 12, &pdf), kJobSucceeded);
    // A document whose job ended takes no new one: its file is gone.
    EXPECT_EQ(Job(given[0].second, 12)["code"].asString(), "INVALID_PARAM");
}

class BusyConvertTest : public ConvertTest {
protected:
    void Configure(Options& o) override {
        o.builtinWorkers = 1;
        o.convertQueue = 3;
        o.builtinTimeoutSeconds = 5;
    }
};

// Queues had no bound, the server's own jobs no time limit (60 MiB of combining accents took 219 s) and one
// upload could be queued any number of times: two such jobs kept another user's 6-byte text and 1x1 image
// waiting 227 s. A client's full queue refuses its own next job, and no other client's.
TEST_F(BusyConvertTest, AQueueFullOfLargeJobsKeepsNoSmallOneWaiting) {
    std::string accents = "a";
    while (accents.size() < (12u << 20)) accents += "\xCC\x81";  // U+0301, six million times
    std::vector<std::pair<std::string, std::string>> large;      // job id, doc id
    // Uploaded first, then asked for in a burst, so that the queue fills however slowly the machine uploads.
    std::vector<std::string> docs;
    for (int i = 0; i < 6; ++i) {
        Json::Value up = UploadDoc(accents, "accents.txt");
        ASSERT_EQ(up["code"].asString(), "SUCCESS") << up;
        docs.push_back(up["data"]["id"].asString());
    }
    bool refused = false;
    for (const std::string& doc : docs) {
        Json::Value job = Job(doc, 12);
        if (job["code"].asString() == "QUEUE_FULL") {
            refused = true;
            break;
        }
        ASSERT_EQ(job["code"].asString(), "SUCCESS") << job;
        // Asked again, the same upload answers the job on its way rather than queueing another.
        EXPECT_EQ(Job(doc, 12)["data"]["id"], job["data"]["id"]);
        large.emplace_back(job["data"]["id"].asString(), doc);
    }
    // One running, three waiting: the fifth is refused.
    EXPECT_TRUE(refused) << "a full queue took another job";

    // Another client's jobs: tiny ones, and a 720 KB photo (which waited 119 s behind other clients' slow
    // jobs when small was judged by bytes).
    auto other = ClientFrom(server_->Port(), "127.0.0.2");
    EXPECT_EQ(ConvertOn(*other, "6 byte", "tiny.txt", 12), kJobSucceeded);
    EXPECT_EQ(ConvertOn(*other, EncodePng(Bitmap{1, 1, 1, std::vector<std::uint8_t>(1, 0)}), "tiny.png", 16),
              kJobSucceeded);
    Bitmap photo{480, 500, 3, std::vector<std::uint8_t>(480 * 500 * 3)};
    std::mt19937 noise(7);
    for (auto& p : photo.pixels) p = static_cast<std::uint8_t>(noise());
    std::string photoPng = EncodePng(photo);
    ASSERT_GT(photoPng.size(), 700u << 10);
    EXPECT_EQ(ConvertOn(*other, photoPng, "photo.png", 16), kJobSucceeded);
    // They were done before the large jobs queued ahead of them (in turn, those would have
    // kept them waiting).
    ASSERT_FALSE(large.empty());
    Json::Value last = GetJson("/convert/v2/jobs/" + large.back().first + "/status?token=" + kToken);
    EXPECT_NE(last["data"]["state"].asString(), "FINISH") << last;
    for (const auto& [job, doc] : large) EXPECT_EQ(WaitForJob(job, doc), kJobTimedOut);
}

class OfficeOfflineTest : public ConvertTest {
protected:
    void Configure(Options& o) override { o.officeWorkers = 3; }
};

// LibreOffice fetched the picture of each of these documents from the named URL while converting them.
TEST_F(OfficeOfflineTest, LinkingDocumentsReachNoNetwork) {
    ASSERT_TRUE(OfficeInstalled()) << "soffice is missing: scripts/install-deps.sh installs it";
    Knock knock;
    std::vector<std::pair<std::string, std::string>> jobs;  // job id, doc id
    for (const auto& [name, bytes] : LinkingDocuments(knock.Url())) {
        Json::Value up = UploadDoc(bytes, "linking.docx");
        std::string doc = up["data"]["id"].asString();
        jobs.emplace_back(Job(doc, 12)["data"]["id"].asString(), doc);
    }
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        SCOPED_TRACE(LinkingDocuments("")[i].first);
        EXPECT_EQ(WaitForJob(jobs[i].first, jobs[i].second), kJobSucceeded);
    }
    EXPECT_EQ(knock.Count(), 0) << "the office converter reached the network";
}

// A 292 KB PNG of 10000x10000 zeros took the server to 891 MB; a 100 MiB file of line feeds took 62 s, 4.7 GB
// and left a 669 MB PDF.
TEST(ConvertBounds, HugeImagesAndTextsFailWithTheServerStayingSmall) {
    char pattern[] = "/tmp/vemra-ws-bounds-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    ServerProcess server;
    // The jobs must fail on their size bounds; the time limit is raised so that a slow runner does not end
    // them first.
    ASSERT_TRUE(server.Start(
        {"--port", "0", "--data", std::string(pattern) + "/data", "--quiet", "--convert-time-limit", "200"}));
    httplib::Client c("127.0.0.1", server.Port());
    c.set_read_timeout(120, 0);
    c.set_write_timeout(120, 0);
    struct Case {
        const char* name;
        std::string bytes, file;
        int type;
    } cases[] = {
        {"100 megapixels", ZeroPng(10000, 10000), "zeros.png", 16},
        {"100 MiB of line feeds", std::string(104857599, '\n'), "lines.txt", 12},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        EXPECT_EQ(ConvertOn(c, k.bytes, k.file, k.type), kJobFailed);
    }
    long peak = server.PeakKb();
    EXPECT_GT(peak, 0);
#ifdef __SANITIZE_ADDRESS__
    const long limitKb = 512 * 1024;  // the sanitizer's own bookkeeping comes on top
#else
    const long limitKb = 256 * 1024;
#endif
    EXPECT_LT(peak, limitKb) << "peak resident memory in KiB";
    server.Stop();
    fs::remove_all(pattern);
}

class LowLimitsTest : public ConvertTest {
protected:
    void Configure(Options& o) override {
        o.maxImagePixels = 100;
        o.maxTextPages = 1;
    }
};

TEST_F(LowLimitsTest, LimitsAreSettings) {
    std::string onePage = "a line\n", twoPages;
    for (int i = 0; i < 120; ++i) twoPages += "line " + std::to_string(i) + "\n";
    struct Case {
        const char* name;
        std::string bytes, file;
        int type, value;
    } cases[] = {
        {"10x10 pixels", EncodePng(Bitmap{10, 10, 1, std::vector<std::uint8_t>(100, 0)}), "a.png", 16,
         kJobSucceeded},
        {"11x10 pixels", EncodePng(Bitmap{11, 10, 1, std::vector<std::uint8_t>(110, 0)}), "b.png", 16,
         kJobFailed},
        {"one page of text", onePage, "a.txt", 12, kJobSucceeded},
        {"two pages of text", twoPages, "b.txt", 12, kJobFailed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string pdf;
        EXPECT_EQ(Convert(c.bytes, c.file, c.type, &pdf), c.value);
    }
}

}  // namespace
}  // namespace vemra::webservice::test
