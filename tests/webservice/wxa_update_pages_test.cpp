/*
 * Exercises the web service end to end over HTTP: publishing a share link, rendering its QR code
 * as a base64 PNG, serving update offers and installer files, and serving static pages and
 * pictures. PublishedLinkTest publishes links through the document API. Each test then checks the
 * server's replies byte for byte, in some cases over a raw socket. The update and page tests write
 * files into the data directory partway through, and later requests in the same test must already
 * reflect those files.
 */
#include <fstream>

#include "crypto.h"
#include "png_image.h"
#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

class PublishedLinkTest : public WebServiceTest {
protected:
    // Publishes a link document and returns its link id.
    std::string PublishLink(const std::string& token) {
        // UploadPdf's stored path is spliced unescaped into the generateDoc body's filePath, so
        // the document is built from that upload.
        std::string stored = UploadPdf(token);
        Json::Value gen = PostJson(
            "/api/v2/doc/generateDoc?plateForm=pc&token=" + token,
            "{\"addFileName\":\"r.pdf\",\"coverPage\":\"\",\"coverPageState\":\"true\",\"docInfoMD5\":\"\","
            "\"docMD5\":\"\",\"emails\":\"\",\"endPage\":0,\"expiredTime\":\"\",\"filePath\":\"" +
                stored +
                "\",\"permission\":0,\"preview\":\"false\",\"protectMode\":\"NOT_PASSWD\",\"receiptType\":"
                "\"false\","
                "\"startPage\":0,\"userPassword\":\"\"}\n");
        EXPECT_EQ(gen["ret"].asInt(), 0) << gen;
        std::string link = gen["data"].asString();
        // The link id is the text after the last slash: ".../s/AbC12345" gives "AbC12345". With no
        // slash, rfind gives npos, npos + 1 wraps to 0, and the whole string is returned.
        return link.substr(link.rfind('/') + 1);
    }
    std::string WxaPath(const std::string& scene, const std::string& page = "pages/fileScan/fileScan",
                        const std::string& appId = "wx0123456789abcdef") {
        // Parameters are concatenated without URL escaping, so the values passed in must already
        // be query-safe.
        return "/wxa/wxacode/getUnlimited?appId=" + appId + "&page=" + page + "&scene=" + scene;
    }
};

// Reads the module grid back out of the picture and compares it with the QR code of `text`.
void ExpectQrOf(const Bitmap& image, const std::string& text) {
    int width = 0;
    // QrModules reports the modules per side in width; expected holds width*width flags in
    // row-major order.
    std::vector<bool> expected = QrModules(text, &width);
    ASSERT_GT(width, 0);
    // Finds the bounding box of dark pixels, testing only the first channel of each pixel against
    // 128. The bottom edge is not tracked, because the vertical scale is taken to equal the
    // horizontal one.
    int left = image.width, top = image.height, right = -1;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x)
            if (image.pixels[static_cast<std::size_t>((y * image.width + x) * image.channels)] < 128) {
                left = std::min(left, x);
                top = std::min(top, y);
                right = std::max(right, x);
            }
    ASSERT_GE(right, left);
    // QR finder patterns put dark modules in the first and last columns, so the dark extent spans
    // the whole code: 250 pixels over 25 modules gives a scale of 10.
    double scale = static_cast<double>(right - left + 1) / width;
    EXPECT_GE(image.width, 250);
    EXPECT_LE(image.width, 350);
    int wrong = 0;
    for (int my = 0; my < width; ++my)
        for (int mx = 0; mx < width; ++mx) {
            // Samples the centre of each module: with scale 10, module 3 sits at left + 35.
            int x = left + static_cast<int>((mx + 0.5) * scale),
                y = top + static_cast<int>((my + 0.5) * scale);
            bool dark = image.pixels[static_cast<std::size_t>((y * image.width + x) * image.channels)] < 128;
            wrong += dark != expected[static_cast<std::size_t>(my * width + mx)];
        }
    // Every module must match; one misread module fails the test.
    EXPECT_EQ(wrong, 0);
}

TEST_F(PublishedLinkTest, MiniProgramCodeIsTheQrCodeOfTheShareLink) {
    std::string token = NewUserToken("alice");
    std::string linkId = PublishLink(token);
    for (const char* page : {"pages/fileScan/fileScan", "pages/reader/reader"}) {
        SCOPED_TRACE(page);
        auto res = Http().Post(WxaPath(linkId, page).c_str(), "", "application/json");
        ASSERT_TRUE(res);
        const std::string& body = res->body;
        const std::string prefix = "\"data:image/png;base64,";
        // The body is a bare JSON string: a quote followed by a data URL.
        ASSERT_EQ(body.rfind(prefix, 0), 0u);
        ASSERT_EQ(body.back(), '"');
        EXPECT_EQ(body.find('\n'), std::string::npos);
        // An escaped "\/" would corrupt the base64 text taken out by the fixed-offset cut below.
        EXPECT_EQ(body.find("\\/"), std::string::npos);
        // The client's cut: from the 24th character up to the last one.
        auto png = Base64Decode(body.substr(23, body.size() - 24));
        ASSERT_TRUE(png);
        auto image = DecodePng(*png);
        ASSERT_TRUE(image);
        // The code must encode the public share URL, not the scene value itself.
        ExpectQrOf(*image, Base() + "/s/" + linkId);
    }
}

TEST_F(PublishedLinkTest, MiniProgramCodeRefusals) {
    std::string token = NewUserToken("alice");
    std::string linkId = PublishLink(token);
    // A second link is published and then cancelled, so its id once existed but must now be
    // refused.
    std::string cancelled = PublishLink(token);
    Delete("/api/v2/tinyUrl/cancelShare/" + cancelled + "?token=" + token);
    // Each case differs from a valid request in one parameter only.
    struct Case {
        const char* name;
        std::string path;
    } cases[] = {
        {"wrong app id", WxaPath(linkId, "pages/fileScan/fileScan", "wx0000000000000000")},
        {"unknown page", WxaPath(linkId, "pages/other/other")},
        {"empty scene", WxaPath("")},
        {"unknown scene", WxaPath("ZZZZZZZZ")},
        {"cancelled link", WxaPath(cancelled)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Http().Post(c.path.c_str(), "", "application/json");
        ASSERT_TRUE(res);
        EXPECT_EQ(res->body.find("data:image"), std::string::npos);
        // Every refusal gives the same errcode 40001, whatever the reason.
        EXPECT_EQ(Parse(res->body)["errcode"].asInt(), 40001);
    }
}

TEST_F(PublishedLinkTest, EmptyChunkedPostWithExpectContinue) {
    std::string token = NewUserToken("alice");
    std::string linkId = PublishLink(token);
    // A raw socket is needed so the request can carry chunked encoding, Expect and an empty body,
    // exactly as written here.
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    std::string head =
        "POST " + WxaPath(linkId) +
        " HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Encoding: UTF-8\r\nContent-Type: application/json\r\n"
        "Transfer-Encoding: chunked\r\nExpect: 100-continue\r\n\r\n";
    // Only the headers are sent; the server must answer with an interim 100 before any body
    // arrives.
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    char buf[65536];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    ASSERT_GT(n, 0);
    // The first read must begin with the interim response and not with the final one.
    EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)).rfind("HTTP/1.1 100 Continue", 0), 0u);
    // A lone zero-length chunk ends the body, so the POST body is empty.
    ASSERT_EQ(::send(fd, "0\r\n\r\n", 5, 0), 5);
    std::string reply;
    // Reads until a quote appears after "data:image" (or anywhere, before that text arrives) and
    // the reply ends with a quote, or until the peer closes or fails. With an empty reply, the
    // first test is already true, so back() is never reached.
    while (reply.find("\"", reply.find("data:image") == std::string::npos ? 0 : reply.find("data:image")) ==
               std::string::npos ||
           reply.back() != '"') {
        n = ::recv(fd, buf, sizeof buf, 0);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
    }
    ::close(fd);
    EXPECT_NE(reply.find("HTTP/1.1 200"), std::string::npos);
    EXPECT_NE(reply.find("data:image/png;base64,"), std::string::npos);
}

TEST_F(WebServiceTest, UpdateHostServesTheOfferAndFiles) {
    // Before any release files exist, version and md5 are empty but both flags are still present
    // as booleans.
    Json::Value none = GetJson("/update/cavendrel/update/newversion.htm?skq=3");
    EXPECT_EQ(none["version"].asString(), "");
    EXPECT_EQ(none["md5"].asString(), "");
    EXPECT_TRUE(none["focus"].isBool());
    EXPECT_TRUE(none["slient"].isBool());
    EXPECT_EQ(Http().Get("/update/cavendrel/update/VemraVaultrineSetup.exe?skq=1")->status, 404);

    fs::path release = fs::path(options_.dataDir) / "release";
    // 70000 copies of one byte, so the served body and its digest can be compared exactly.
    std::string installer(70000, '\x5a');
    std::ofstream(release / "VemraVaultrineSetup.exe", std::ios::binary) << installer;
    std::ofstream(release / "VemraVaultrineSetup.exe.sig", std::ios::binary) << "signature";
    std::ofstream(release / "newversion.json")
        << R"({"version":"1.0.2.0","information":"修复问题","focus":true,"slient":true})";
    fs::create_directories(release / "cavendrel");
    std::ofstream(release / "cavendrel" / "封面模板.pdf", std::ios::binary) << "%PDF-1.4 cover";

    Json::Value offer = GetJson("/update/cavendrel/update/newversion.htm?skq=7");
    EXPECT_EQ(offer["version"].asString(), "1.0.2.0");
    // newversion.json has no md5, so the digest must come from the installer file on disk.
    EXPECT_EQ(offer["md5"].asString(), Md5Hex(installer));
    EXPECT_EQ(offer["information"].asString(), "修复问题");
    EXPECT_TRUE(offer["focus"].asBool());
    EXPECT_TRUE(offer["slient"].asBool());
    auto exe = Http().Get("/update/cavendrel/update/VemraVaultrineSetup.exe?skq=1");
    ASSERT_TRUE(exe);
    EXPECT_EQ(exe->body, installer);
    EXPECT_EQ(exe->get_header_value("Content-Type"), "application/octet-stream");
    EXPECT_EQ(Http().Get("/update/cavendrel/update/VemraVaultrineSetup.exe.sig")->body, "signature");
    // The percent-encoded path is the UTF-8 name of the file written into release/cavendrel above.
    auto cover = Http().Get("/update/cavendrel/%E5%B0%81%E9%9D%A2%E6%A8%A1%E6%9D%BF.pdf");
    ASSERT_TRUE(cover);
    EXPECT_EQ(cover->body, "%PDF-1.4 cover");

    // A new installer changes the digest.
    std::ofstream(release / "VemraVaultrineSetup.exe", std::ios::binary) << "other installer bytes";
    // The rewritten installer is seen on the next request, so the digest is not kept from the
    // earlier call.
    EXPECT_EQ(GetJson("/update/cavendrel/update/newversion.htm")["md5"].asString(),
              Md5Hex("other installer bytes"));
    // A version without four numeric parts is never offered.
    std::ofstream(release / "newversion.json")
        << R"({"version":"1.0.2","information":"","focus":false,"slient":false})";
    // "1.0.2" has three parts, so the offer's version falls back to empty.
    EXPECT_EQ(GetJson("/update/cavendrel/update/newversion.htm")["version"].asString(), "");
}

TEST_F(WebServiceTest, PagesPicturesAndShareLinks) {
    const char* pages[] = {
        "/web/instructions/?version=1.0.0.1",
        "/web/changePassword/?token=SECRET-TOKEN",
        "/web/wendang?token=SECRET-TOKEN&version=1.0.0.1&uuid=abc",
        "/web/menu/?MenuNames=income&token=SECRET-TOKEN",
        "/web/menu/?MenuNames=account&token=SECRET-TOKEN",
        "/maker/wlwd/wendang&token=SECRET-TOKEN",
        "/web/cooperateRules.html?version=",
        "/legal/userRules.html",
        "/legal/privacyRules.html",
        "/legal/platformProtocol.html",
        "/legal/agreement/vemraprivacy.html",
        "/maker/wlwd/userRules.html",
        "/member/success/uninstall.html?type=weilangwendun&version=1.0.0.1",
        "/ext/weibo/chat/",
        "/web/readerPay/?articleName=a%2Bb.pdf&docid=X&orderSum=0",
    };
    // Each page must be served as HTML without echoing the query token and without script tags.
    for (const char* p : pages) {
        SCOPED_TRACE(p);
        auto res = Http().Get(p);
        ASSERT_TRUE(res);
        EXPECT_EQ(res->status, 200);
        EXPECT_EQ(res->get_header_value("Content-Type"), "text/html; charset=utf-8");
        EXPECT_EQ(res->body.find("SECRET-TOKEN"), std::string::npos);
        EXPECT_EQ(res->body.find("<script"), std::string::npos);
    }
    // An override in pages/ wins.
    std::ofstream(fs::path(options_.dataDir) / "pages" / "instructions.html") << "<p>ours</p>";
    EXPECT_EQ(Http().Get("/web/instructions/")->body, "<p>ours</p>");

    std::string id = AddUser("alice");
    auto avatar = Http().Get(("/files/avatar/" + id + ".png").c_str());
    ASSERT_TRUE(avatar);
    EXPECT_EQ(avatar->status, 200);
    EXPECT_TRUE(DecodePng(avatar->body));
    EXPECT_EQ(Http().Get("/files/avatar/99999.png")->status, 404);
    // An encoded "../" must not reach files outside the avatar directory.
    EXPECT_EQ(Http().Get("/files/avatar/..%2Fwebservice.db")->status, 404);
    EXPECT_EQ(Http().Get("/files/qrcode/ZZZZZZZZ.png")->status, 404);
    EXPECT_EQ(Http().Get("/s/ZZZZZZZZ")->status, 404);
    // Unknown ids and "..", used as a link id, are both 404.
    EXPECT_EQ(Http().Get("/s/..")->status, 404);
}

}  // namespace
}  // namespace vemra::webservice::test
