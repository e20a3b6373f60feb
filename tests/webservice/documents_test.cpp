/*
 * Drives the web service end to end over HTTP, checking how documents are checked, registered,
 * uploaded, published, listed, shared, cancelled and deleted, and which ret code the server gives
 * when it refuses. Each test gets a user token from the fixture and builds queries or JSON bodies
 * with CreateQuery and GenerateBody. Where a case alters one field, it copies a valid request and
 * replaces a single substring, so the expected code comes from that change alone. Several tests
 * also look past the API at the data folder, the uploads table and the SQLite database. Some
 * restart the server to check what persists or is cleaned up.
 */
#include <zlib.h>
#include "../support/make_pdf.h"
#include "crypto.h"
#include "png_image.h"

#include "webservice_fixture.h"

namespace vemra::webservice::test {
namespace {

// Two fixed 32-character hex digests, one lower-case and one upper-case, used as docInfoMd5 and
// docMd5; the upper-case one also lets the tests check that digests are compared without regard to
// letter case.
const std::string kMd5A = "0cc175b9c0f1b6a831c399e269772661";
const std::string kMd5B = "92EB5FFEE6AE2FEC3AD71C777531578F";

// Builds a valid createDocument query from values that are already percent-encoded, so docName
// arrives as the UTF-8 name 报告.pdf, docPasswd as aB3$x and expiredTime as 2099-12-31 23:59:59, as
// the listed row later shows. `extra` is appended raw right after tinyUrl=, so it becomes that
// parameter's value unless it starts with &.
std::string CreateQuery(const std::string& token, const std::string& docId, const std::string& extra = "") {
    return "/api/createDocument?docId=" + docId + "&docInfoMd5=" + kMd5A + "&docMd5=" + kMd5B +
           "&docName=%E6%8A%A5%E5%91%8A.pdf&docPasswd=aB3%24x&docSize=1024&pageSize=3&price=0&token=" +
           token + "&randomPwd=true&expiredTime=2099-12-31+23%3A59%3A59&tinyUrl=" + extra;
}

// Builds a valid generateDoc body for the upload at `filePath`. `extra` is raw JSON placed between
// addFileName and coverPage, so it must be whole key-value pairs, each ending in a comma. The
// trial range is pages 2 to 4, and permission 4294967292 is 2^32 − 4, which fits an unsigned
// 32-bit value. The refusal cases edit these exact substrings, so changing a literal here makes
// their find() miss.
std::string GenerateBody(const std::string& filePath, const std::string& extra = "") {
    return "{\"addFileName\":\"report.pdf\"," + extra +
           "\"coverPage\":\"\",\"coverPageState\":\"true\",\"docInfoMD5\":\"" + kMd5A + "\",\"docMD5\":\"" +
           kMd5B + "\",\"emails\":\"\",\"endPage\":4,\"expiredTime\":\"\",\"filePath\":\"" + filePath +
           "\",\"permission\":4294967292,\"preview\":\"true\",\"protectMode\":\"RANDOM\",\"receiptStyle\":1,"
           "\"receiptType\":\"true\",\"startPage\":2,\"userPassword\":\"aB3$x\"}\n";
}

TEST_F(WebServiceTest, PreProtectCheckAnswers) {
    std::string token = NewUserToken("alice");
    // kMd5A goes on the signed list and the lower-cased kMd5B on the blocked list before any case
    // runs, so each answer depends on which list the sent docMd5 matches.
    PostJson("/_test/content-list", "{\"docMd5\":\"" + kMd5A + "\",\"list\":\"signed\"}");
    PostJson("/_test/content-list", "{\"docMd5\":\"" + ToLower(kMd5B) + "\",\"list\":\"blocked\"}");
    struct Case {
        const char* name;
        std::string info, md5;
        int ret;
    } cases[] = {
        {"plain", kMd5A.substr(0, 31) + "0", "00000000000000000000000000000000", 0},
        {"upper-case digest", kMd5B, "ABCDEF0123456789ABCDEF0123456789", 0},
        {"signed", kMd5B, kMd5A, 504},
        {"blocked, other letter case", kMd5A, kMd5B, 50007},
        {"short digest", kMd5A.substr(1), kMd5A, 40000},
        {"not hex", kMd5A, "z" + kMd5A.substr(1), 40000},
        {"missing", "", kMd5A, 40000},
    };
    // 'plain' changes the last character of kMd5A, so neither digest is listed. 'blocked, other
    // letter case' sends the upper-case kMd5B and must still get 50007, though the list holds it
    // lower-case. A 31-character digest, a non-hex letter or an empty value each give 40000.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Json::Value v =
            GetJson("/api/preProtectCheck?docInfoMd5=" + c.info + "&docMd5=" + c.md5 + "&token=" + token);
        EXPECT_EQ(v["ret"].asInt(), c.ret);
        // No case, valid or malformed, may fall through to a generic 400; malformed digests must
        // map to 40000.
        EXPECT_NE(v["ret"].asInt(), 400);
    }
}

TEST_F(WebServiceTest, CreateDocumentRegistersLocalRows) {
    std::string token = NewUserToken("alice");
    std::string docId = "1A2B3C4D-0001-0a0b-0102-030405060708";
    // The first registration of this docId must succeed; the identical second request must answer
    // 40900 because that docId already has a row.
    EXPECT_EQ(GetJson(CreateQuery(token, docId))["ret"].asInt(), 0);
    EXPECT_EQ(GetJson(CreateQuery(token, docId))["ret"].asInt(), 40900);

    struct Case {
        const char* name;
        std::string from, to;
    } bad[] = {
        {"docId with a quote", "docId=99999999", "docId=%2799999999"},
        {"negative size", "docSize=1024", "docSize=-1"},
        {"pages not a number", "pageSize=3", "pageSize=three"},
        {"randomPwd not a flag", "randomPwd=true", "randomPwd=yes"},
        {"expiry not a date", "expiredTime=2099-12-31+23%3A59%3A59", "expiredTime=tomorrow"},
        {"expiry on 30 February", "expiredTime=2099-12-31+23%3A59%3A59",
         "expiredTime=2099-02-30+23%3A59%3A59"},
        {"empty name", "docName=%E6%8A%A5%E5%91%8A.pdf", "docName="},
        {"digest too short", "docMd5=" + kMd5B, "docMd5=abc"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(c.name);
        // Each bad case uses a docId not yet registered, so its 40000 can only come from the
        // edited parameter and not from the 40900 duplicate check. 'docId=99999999' is the start
        // of this id, which the first case turns into one beginning with a quote.
        std::string q = CreateQuery(token, "99999999-0001-0a0b-0102-030405060708");
        auto at = q.find(c.from);
        // Stops the case if its pattern no longer occurs in CreateQuery, which would otherwise
        // send an unedited, valid query.
        ASSERT_NE(at, std::string::npos);
        q.replace(at, c.from.size(), c.to);
        EXPECT_EQ(GetJson(q)["ret"].asInt(), 40000);
    }

    // pageSize=99999 lists every row; exactly one must be there, proving none of the refused
    // queries left a row behind.
    Json::Value list = GetJson(
        "/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=" + token + "&clientflag=1");
    ASSERT_EQ(list["data"]["list"].size(), 1u);
    const Json::Value& row = list["data"]["list"][0];
    EXPECT_EQ(row["docId"].asString(), docId);
    EXPECT_EQ(row["docName"].asString(), "报告.pdf");
    // Empty because CreateQuery was called without `extra`.
    EXPECT_EQ(row["tinyUrl"].asString(), "");
    EXPECT_EQ(row["docPasswd"].asString(), "aB3$x");
    EXPECT_EQ(row["expireDate"].asString(), "2099-12-31 23:59:59");
    // A locally registered document still gets an 8-character linkId, the same length as a
    // generateDoc share link.
    EXPECT_EQ(row["linkId"].asString().size(), 8u);
    EXPECT_FALSE(row["localSpecialCode"].asBool());
}

TEST_F(WebServiceTest, UploadChecksItsInput) {
    std::string token = NewUserToken("alice");
    std::string stored = UploadPdf(token);
    // The stored path must start with 'upload/' (7 characters), followed by a 32-character id and
    // '.pdf' (4): 43 characters in all.
    EXPECT_EQ(stored.rfind("upload/", 0), 0u);
    EXPECT_EQ(stored.size(), 7u + 32u + 4u);

    struct Case {
        const char* name;
        httplib::MultipartFormDataItems items;
        int ret;
    } cases[] = {
        {"no part file", {{"other", "%PDF-1.4", "a.pdf", "application/pdf"}}, 40000},
        {"empty file", {{"file", "", "a.pdf", "application/pdf"}}, 41300},
        {"not a PDF", {{"file", "hello world", "a.pdf", "application/pdf"}}, 41500},
        {"path as file name", {{"file", "%PDF-1.7 x", "C:\\Users\\me\\..\\a.pdf", "multipart/form-data"}}, 0},
    };
    // A part not named 'file' answers 40000, an empty file 41300 and content without a %PDF header
    // 41500. A Windows path containing '..' as the file name is accepted, because the loop below
    // shows the client name is never used on disk.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto res = Http().Post(
            ("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=a.pdf").c_str(), c.items);
        ASSERT_TRUE(res);
        EXPECT_EQ(Parse(res->body)["ret"].asInt(), c.ret);
    }
    // Nothing but server-made names in the upload folder.
    for (const auto& e : fs::directory_iterator(fs::path(options_.dataDir) / "uploads")) {
        std::string name = e.path().filename().string();
        // 36 = a 32-character id plus '.pdf'; a client name such as a.pdf, or the path case above,
        // must never show up as a file name.
        EXPECT_EQ(name.size(), 36u) << name;
    }
}

TEST_F(WebServiceTest, OversizedUploadRequestIsRefusedBeforeItsBody) {
    std::string token = NewUserToken("alice");
    int fd = ConnectRaw();
    ASSERT_GE(fd, 0);
    // Announces 300 MiB (314,572,800 bytes) in Content-Length but sends only the headers and the
    // first boundary, so whatever the server answers comes before any body could arrive.
    std::string head =
        "POST /api/v2/file/upload?token=" + token +
        " HTTP/1.1\r\nHost: x\r\nContent-Type: multipart/form-data; boundary=b\r\nContent-Length: " +
        std::to_string(300LL * 1024 * 1024) + "\r\n\r\n--b\r\n";
    // The whole head must go out in one send; a partial send would leave the request cut short for
    // a reason other than its size.
    ASSERT_EQ(::send(fd, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    std::string got = ReadUntilClosed(fd);
    ::close(fd);
    // The connection ends without a JSON answer the client could take for success.
    EXPECT_EQ(got.find("\"ret\":0"), std::string::npos) << got;
}

TEST_F(WebServiceTest, FullPublishSequence) {
    std::string token = NewUserToken("alice");
    // Custom content, so the upload is distinct from those of other tests.
    std::string stored = UploadPdf(token, "%PDF-1.4\nprotected bytes\n");

    // burnAfterReading is added through `extra`, which is why the listed row later reports it
    // true.
    Json::Value gen = PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token,
                               GenerateBody(stored, "\"burnAfterReading\":\"true\","));
    ASSERT_EQ(gen["ret"].asInt(), 0) << gen;
    std::string link = gen["data"].asString();
    // The link is Base() + '/s/' + an 8-character id; everything after the last slash is that id.
    std::string linkId = link.substr(link.rfind('/') + 1);
    EXPECT_EQ(link, Base() + "/s/" + linkId);
    EXPECT_EQ(linkId.size(), 8u);
    // The upload is consumed.
    EXPECT_EQ(
        PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token, GenerateBody(stored))["ret"].asInt(),
        40400);

    // The mini-program code of the link, then its registration.
    auto wxa = Http().Post(
        ("/wxa/wxacode/getUnlimited?appId=wx0123456789abcdef&page=pages/fileScan/fileScan&scene=" + linkId)
            .c_str(),
        "", "application/json");
    ASSERT_TRUE(wxa);
    ASSERT_NE(wxa->body.find("data:image"), std::string::npos);
    // Drops a fixed 23-character prefix and one trailing character of the answer, keeping the
    // base64 payload that insertQRCode receives and that the served PNG must later decode to.
    std::string base64 = wxa->body.substr(23, wxa->body.size() - 24);
    Json::Value qr = PostJson("/api/v2/tinyUrl/insertQRCode?plateForm=PC&token=" + token,
                              "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"" + base64 + "\"}");
    EXPECT_EQ(qr["ret"].asInt(), 0) << qr;

    Json::Value list =
        GetJson("/api/v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=" + token);
    ASSERT_EQ(list["ret"].asInt(), 0);
    ASSERT_EQ(list["data"]["total"].asInt(), 1);
    const Json::Value& row = list["data"]["list"][0];
    const char* texts[] = {"docId",   "docName", "shareDate", "expireDate",
                           "tinyUrl", "linkId",  "qrCode",    "docPasswd"};
    for (const char* k : texts) EXPECT_TRUE(row[k].isString()) << k;
    const char* ints[] = {"seePeopleNum", "linkNum"};
    for (const char* k : ints) EXPECT_TRUE(row[k].isInt()) << k;
    const char* bools[] = {"burnAfterReading", "localSpecialCode", "receiptType"};
    for (const char* k : bools) EXPECT_TRUE(row[k].isBool()) << k;
    // 13 = 8 text + 2 integer + 3 boolean keys, so the row may carry no field beyond those checked
    // above.
    EXPECT_EQ(row.size(), 13u);
    EXPECT_EQ(row["tinyUrl"].asString(), link);
    EXPECT_EQ(row["docName"].asString(), "report.pdf");
    EXPECT_EQ(row["docPasswd"].asString(), "aB3$x");
    EXPECT_TRUE(row["burnAfterReading"].asBool());
    EXPECT_TRUE(row["receiptType"].asBool());
    // The listed qrCode is the served URL of the stored image, not the base64 that was sent in.
    EXPECT_EQ(row["qrCode"].asString(), Base() + "/files/qrcode/" + linkId + ".png");
    // 19 characters is the 'YYYY-MM-DD HH:MM:SS' form also seen in expireDate.
    EXPECT_EQ(row["shareDate"].asString().size(), 19u);

    // The QR image as stored, and the share page with its file.
    auto png = Http().Get(("/files/qrcode/" + linkId + ".png").c_str());
    ASSERT_TRUE(png);
    EXPECT_EQ(png->status, 200);
    // The served file must be byte for byte what insertQRCode was given, once decoded.
    EXPECT_EQ(png->body, *Base64Decode(base64));
    auto page = Http().Get(("/s/" + linkId).c_str());
    ASSERT_TRUE(page);
    EXPECT_EQ(page->status, 200);
    EXPECT_EQ(page->body.find("aB3$x"), std::string::npos);  // never the password
    // Opening the share page once counts one viewer.
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + token)["data"]["list"][0]["seePeopleNum"].asInt(),
              1);

    // Receipts off, then the share cancelled: the link is gone and the row leaves the list.
    EXPECT_EQ(GetJson("/api/v2/tinyUrl/cancelReceipt/" + linkId + "?token=" + token + "&plateForm=pc")["ret"]
                  .asInt(),
              0);
    // After cancelReceipt, the same row reports receiptType false.
    EXPECT_FALSE(
        GetJson("/api/v2/user/myCommonDoc?token=" + token)["data"]["list"][0]["receiptType"].asBool());
    EXPECT_EQ(
        Delete("/api/v2/tinyUrl/cancelShare/" + linkId + "?token=" + token + "&plateForm=pc")["ret"].asInt(),
        0);
    // A cancelled link answers 410 rather than 404, and its row no longer counts toward total.
    EXPECT_EQ(Http().Get(("/s/" + linkId).c_str())->status, 410);
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + token)["data"]["total"].asInt(), 0);
    // Cancelling an already cancelled share is refused with 40300, the same code another user
    // gets.
    EXPECT_EQ(Delete("/api/v2/tinyUrl/cancelShare/" + linkId + "?token=" + token)["ret"].asInt(), 40300);
    // deleteById still works on the cancelled row and takes its QR image with it; a second delete
    // finds nothing (40400).
    EXPECT_EQ(Delete("/api/v2/tinyUrl/deleteById/" + linkId + "?token=" + token)["ret"].asInt(), 0);
    EXPECT_EQ(Http().Get(("/files/qrcode/" + linkId + ".png").c_str())->status, 404);
    EXPECT_EQ(Delete("/api/v2/tinyUrl/deleteById/" + linkId + "?token=" + token)["ret"].asInt(), 40400);
}

TEST_F(WebServiceTest, GenerateDocRefusesBadBodies) {
    std::string token = NewUserToken("alice");
    std::string stored = UploadPdf(token);
    struct Case {
        const char* name;
        std::string from, to;
        int ret;
    } cases[] = {
        {"unknown mode", "\"RANDOM\"", "\"SOMETHING\"", 40000},
        {"permission too large", "4294967292", "4294967296", 40000},
        {"permission negative", "4294967292", "-4", 40000},
        {"preview not a flag", "\"preview\":\"true\"", "\"preview\":\"1\"", 40000},
        {"trial range reversed", "\"startPage\":2", "\"startPage\":9", 40000},
        {"expiry not a date", "\"expiredTime\":\"\"", "\"expiredTime\":\"soon\"", 40000},
        {"paid without price", "\"RANDOM\"", "\"PAY_DOC\"", 40000},
        {"designated without e-mails", "\"RANDOM\"", "\"DESIGNATED_PERSONNEL\"", 40000},
        {"number as text", "\"endPage\":4", "\"endPage\":\"4\"", 40000},
        {"unknown upload", stored, "upload/00000000000000000000000000000000.pdf", 40400},
        {"path outside", stored, "../webservice.db", 40400},
    };
    // Each case edits one substring of a valid body. 'permission too large' sends 2^32, and 'trial
    // range reversed' puts startPage 9 after endPage 4. PAY_DOC needs a price and
    // DESIGNATED_PERSONNEL needs e-mails, both of which the base body lacks or leaves empty. A
    // quoted number is refused, so field types are checked, not coerced. An unknown upload and a
    // path out of the uploads folder both answer 40400.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string body = GenerateBody(stored);
        auto at = body.find(c.from);
        ASSERT_NE(at, std::string::npos);
        body.replace(at, c.from.size(), c.to);
        EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token, body)["ret"].asInt(),
                  c.ret);
    }
    // Text that is not JSON, and JSON that is not an object, also answer 40000.
    EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + token, "{not json")["ret"].asInt(), 40000);
    EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + token, "[1,2]")["ret"].asInt(), 40000);
    // A paid document with price and title, and escaped non-ASCII text.
    std::string paid =
        GenerateBody(stored, "\"createVersion\":\"1.0.0.1\",\"fileName\":\"\\u4ed8\\u8d39\",\"price\":5,");
    // 8 is the length of "RANDOM" with its quotes; this paid body has the price 5 that the 'paid
    // without price' case lacked.
    paid.replace(paid.find("\"RANDOM\""), 8, "\"PAY_DOC\"");
    Json::Value v = PostJson("/api/v2/doc/generateDoc?plateForm=pc&token=" + token, paid);
    ASSERT_EQ(v["ret"].asInt(), 0) << v;
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + token)["data"]["list"][0]["docName"].asString(),
              "付费");
}

TEST_F(WebServiceTest, SpecialCodeDocumentsAndTheirSource) {
    std::string token = NewUserToken("alice");
    std::string stored = UploadPdf(token);
    // A special-code body carries its own docId and page count, and no protect mode or link
    // settings.
    std::string body =
        "{\"addFileName\":\"s.pdf\",\"docId\":\"ABCDEF01-0001-0a0b-0102-030405060708\",\"docInfoMD5\":\"" +
        kMd5A + "\",\"docMD5\":\"" + kMd5B + "\",\"expiredTime\":\"\",\"filePath\":\"" + stored +
        "\",\"page\":3,\"permission\":4294967292,\"receiptType\":\"false\"}\n";
    Json::Value v = PostJson("/api/v2/doc/specialCodeGenerate?plateForm=pc&token=" + token, body);
    EXPECT_EQ(v["ret"].asInt(), 0);
    EXPECT_EQ(v["msg"].asString(), "ok");
    // The upload is consumed; a second upload with the same document id conflicts.
    EXPECT_EQ(PostJson("/api/v2/doc/specialCodeGenerate?token=" + token, body)["ret"].asInt(), 40400);
    std::string second = UploadPdf(token);
    std::string again = body;
    again.replace(again.find(stored), stored.size(), second);
    // Swapping only filePath for a fresh upload leaves the repeated docId as the sole cause of
    // 40900.
    EXPECT_EQ(PostJson("/api/v2/doc/specialCodeGenerate?token=" + token, again)["ret"].asInt(), 40900);

    Json::Value row = GetJson("/api/v2/user/myCommonDoc?token=" + token)["data"]["list"][0];
    EXPECT_TRUE(row["localSpecialCode"].asBool());
    // A special-code document gets a linkId but no tinyUrl.
    EXPECT_EQ(row["tinyUrl"].asString(), "");
    std::string linkId = row["linkId"].asString();
    // It cannot be cancelled like a share (40300); deleteSource removes its row instead.
    EXPECT_EQ(Delete("/api/v2/tinyUrl/cancelShare/" + linkId + "?token=" + token)["ret"].asInt(), 40300);
    EXPECT_EQ(Delete("/api/v2/tinyUrl/deleteSource/" + linkId + "?token=" + token)["ret"].asInt(), 0);
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + token)["data"]["total"].asInt(), 0);
}

TEST_F(WebServiceTest, UsersOnlyTouchTheirOwnDocuments) {
    std::string alice = NewUserToken("alice");
    std::string bob = NewUserToken("bob");
    std::string stored = UploadPdf(alice);
    // Bob cannot register Alice's upload.
    EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + bob, GenerateBody(stored))["ret"].asInt(), 40400);
    Json::Value gen = PostJson("/api/v2/doc/generateDoc?token=" + alice, GenerateBody(stored));
    std::string linkId = gen["data"].asString().substr(gen["data"].asString().rfind('/') + 1);
    // Bob gets 40300 for every action on Alice's existing link, whereas Alice's upload path
    // answered him 40400 as if unknown.
    EXPECT_EQ(Delete("/api/v2/tinyUrl/cancelShare/" + linkId + "?token=" + bob)["ret"].asInt(), 40300);
    EXPECT_EQ(Delete("/api/v2/tinyUrl/deleteById/" + linkId + "?token=" + bob)["ret"].asInt(), 40300);
    EXPECT_EQ(GetJson("/api/v2/tinyUrl/cancelReceipt/" + linkId + "?token=" + bob)["ret"].asInt(), 40300);
    EXPECT_EQ(PostJson("/api/v2/tinyUrl/insertQRCode?token=" + bob,
                       "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"iVBORw0KGgo=\"}")["ret"]
                  .asInt(),
              40300);
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + bob)["data"]["total"].asInt(), 0);
    // Malformed link ids are unknown.
    for (const char* id : {"short", "..%2F..%2Fx", "ABCDEFGH1", "ABCD%20FGH"})
        EXPECT_EQ(Delete(std::string("/api/v2/tinyUrl/cancelShare/") + id + "?token=" + alice)["ret"].asInt(),
                  40400)
            << id;
    // Malformed ids (too short, an encoded path, 9 characters, an encoded space) answer 40400.
    // After all of Bob's attempts and those ids, Alice still has exactly her one document.
    EXPECT_EQ(GetJson("/api/v2/user/myCommonDoc?token=" + alice)["data"]["total"].asInt(), 1);
}

// An upload its client would never register held the account's upload space for a day: nothing could drop it.
TEST_F(WebServiceTest, AClientDropsOnlyItsOwnUnusedUploads) {
    const std::string alice = NewUserToken("alice");
    const std::string bob = NewUserToken("bob");
    // own and kept stay unused, registered becomes a document, and bobs belongs to Bob: four
    // upload rows and four files.
    const std::string own = UploadPdf(alice);
    const std::string kept = UploadPdf(alice);
    const std::string registered = UploadPdf(alice);
    ASSERT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + alice, GenerateBody(registered))["ret"].asInt(), 0);
    const std::string bobs = UploadPdf(bob);
    const fs::path uploads = fs::path(options_.dataDir) / "uploads";
    // The stored path "upload/<id>.pdf" is kept as the file "uploads/<id>.pdf".
    auto fileOf = [&](const std::string& stored) { return uploads / stored.substr(stored.find('/') + 1); };
    // Upper-cases ASCII letters; the cast to unsigned char keeps std::toupper defined for bytes
    // above 127.
    auto upper = [](std::string text) {
        for (char& ch : text) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        return text;
    };
    // Sends DELETE to the upload endpoint; `query` is appended after the token and must bring its
    // own &.
    auto drop = [&](const std::string& token, const std::string& query) {
        return Delete("/api/v2/file/upload?token=" + token + query)["ret"].asInt();
    };

    struct Case {
        const char* name;
        std::string token;
        std::string query;  // after the token, encoded
        int ret;
    } cases[] = {
        {"another user's upload", alice, "&filePath=" + Enc(bobs), 40400},
        {"already registered", alice, "&filePath=" + Enc(registered), 40400},
        {"unknown path", alice, "&filePath=upload%2F00000000000000000000000000000000.pdf", 40400},
        {"upper-case id", alice, "&filePath=" + Enc("upload/" + upper(kept.substr(7, 32)) + ".pdf"), 40400},
        {"the stored file's name", alice, "&filePath=" + Enc(kept.substr(0, 6) + "s" + kept.substr(6)),
         40400},
        {"parent folder", alice, "&filePath=" + Enc("upload/../uploads/" + kept.substr(7)), 40400},
        {"the database", alice, "&filePath=" + Enc("../webservice.db"), 40400},
        {"absolute path", alice, "&filePath=" + Enc(fileOf(kept).string()), 40400},
        {"no path", alice, "", 40400},
        {"bad token", "not-a-token", "&filePath=" + Enc(own), 401},
        {"no token", "", "&filePath=" + Enc(own), 401},
    };
    // Every refused case must change nothing, leaving the four rows and four files. 'the stored
    // file's name' inserts an s to make 'uploads/'. 'upper-case id' differs from a real id only in
    // letter case. 'absolute path' names the real file on disk. So only the exact stored path of
    // the caller's own unused upload matches.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(drop(c.token, c.query), c.ret);
        EXPECT_EQ(CountRows("uploads"), 4) << "nothing changes";
        EXPECT_EQ(std::distance(fs::directory_iterator(uploads), fs::directory_iterator()), 4);
    }
    // The '../webservice.db' case must not have removed the database.
    EXPECT_TRUE(fs::exists(fs::path(options_.dataDir) / "webservice.db"));

    // The caller's own unused upload goes, row and file, once.
    EXPECT_EQ(drop(alice, "&filePath=" + Enc(own)), 0);
    EXPECT_EQ(CountRows("uploads"), 3);
    EXPECT_FALSE(fs::exists(fileOf(own)));
    for (const auto& other : {kept, registered, bobs}) EXPECT_TRUE(fs::exists(fileOf(other))) << other;
    EXPECT_EQ(drop(alice, "&filePath=" + Enc(own)), 40400);
    // A dropped upload can no longer be registered; the others still can.
    EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + alice, GenerateBody(own))["ret"].asInt(), 40400);
    EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + alice, GenerateBody(kept))["ret"].asInt(), 0);
    EXPECT_EQ(PostJson("/api/v2/doc/generateDoc?token=" + bob, GenerateBody(bobs))["ret"].asInt(), 0);
}

TEST_F(WebServiceTest, InsertQrCodeChecksTheImage) {
    std::string token = NewUserToken("alice");
    Json::Value gen = PostJson("/api/v2/doc/generateDoc?token=" + token, GenerateBody(UploadPdf(token)));
    std::string linkId = gen["data"].asString().substr(gen["data"].asString().rfind('/') + 1);
    // The eight-byte PNG signature plus four arbitrary bytes is accepted, so the check needs no
    // complete image.
    std::string png = Base64Encode(std::string("\x89PNG\r\n\x1a\n", 8) + "rest");
    struct Case {
        const char* name;
        std::string body;
        int ret;
    } cases[] = {
        {"png", "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"" + png + "\"}", 0},
        {"not base64", "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"***\"}", 40000},
        {"not a png", "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"" + Base64Encode("GIF89a") + "\"}", 40000},
        {"too large",
         "{\"linkId\":\"" + linkId + "\",\"qrCode\":\"" +
             Base64Encode(std::string("\x89PNG", 4) + std::string(600 * 1024, 'x')) + "\"}",
         40000},
        {"unknown link", "{\"linkId\":\"ZZZZZZZZ\",\"qrCode\":\"" + png + "\"}", 40400},
        {"not JSON", "{\"linkId\":\"" + linkId + "\",", 40000},
    };
    // 'not a png' starts with a GIF header, 'too large' has a PNG start followed by 600 KiB of
    // filler, and 'unknown link' sends a valid image for an id with no row.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PostJson("/api/v2/tinyUrl/insertQRCode?plateForm=PC&token=" + token, c.body)["ret"].asInt(),
                  c.ret);
    }
}

// Orphaned uploads/incoming-* files of interrupted uploads stayed for ever.
TEST_F(WebServiceTest, StartUpRemovesWhatInterruptedWritesLeft) {
    std::string token = NewUserToken("dora");
    std::string kept = UploadPdf(token);  // "upload/<id>.pdf", stored as uploads/<id>.pdf
    fs::path data = options_.dataDir;
    // Partial incoming-* files in uploads and convert, an upload file with no row, a QR image
    // whose name no link uses, and a file in a job folder under tmp.
    std::vector<fs::path> leftovers = {
        data / "uploads" / "incoming-0123456789ab", data / "convert" / "incoming-ba9876543210",
        data / "uploads" / "0123456789abcdef0123456789abcdef.pdf", data / "qrcode" / "Ab3dEf9K-0000.png",
        data / "tmp" / "job-1" / "document.docx"};
    for (const auto& f : leftovers) {
        fs::create_directories(f.parent_path());
        // Each file holds a few bytes, so checking that it exists is enough to tell whether
        // start-up removed it.
        std::ofstream(f) << "partial";
    }
    // Restarting runs the start-up cleanup on this same data folder.
    Restart();
    for (const auto& f : leftovers) EXPECT_FALSE(fs::exists(f)) << f;
    // The emptied job folder must go too, not just the file in it.
    EXPECT_FALSE(fs::exists(data / "tmp" / "job-1"));
    // A real upload with its row must survive the cleanup.
    EXPECT_TRUE(fs::exists(data / "uploads" / kept.substr(kept.find('/') + 1)));
}

// The document lists had no index for their queries: four 6,500-row list loads slowed every
// other user's calls.
TEST_F(WebServiceTest, DocumentQueriesUseIndexes) {
    sqlite3* db = nullptr;
    // Opens the database read-only while the server runs and asks SQLite how it would run each
    // query below.
    ASSERT_EQ(sqlite3_open_v2((fs::path(options_.dataDir) / "webservice.db").c_str(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              SQLITE_OK);
    // The unary plus in '+state' stops SQLite from using an index for that term, so the second
    // query must get both its user_id filter and its created/id order from an index.
    for (const char* query : {
             "SELECT 1 FROM documents WHERE user_id=1 AND doc_id='x'",
             "SELECT doc_id FROM documents WHERE user_id=1 AND +state IN ('active', 'burnt') ORDER BY "
             "created DESC, "
             "id DESC LIMIT 10",
             "SELECT COUNT(*) FROM documents WHERE user_id=1 AND state IN ('active', 'burnt')",
             "SELECT id FROM users WHERE account='a' OR (tel<>'' AND tel='a') OR (email<>'' AND email='a')",
         }) {
        SCOPED_TRACE(query);
        sqlite3_stmt* st = nullptr;
        ASSERT_EQ(
            sqlite3_prepare_v2(db, (std::string("EXPLAIN QUERY PLAN ") + query).c_str(), -1, &st, nullptr),
            SQLITE_OK);
        std::string plan;
        while (sqlite3_step(st) == SQLITE_ROW)
            plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(st, 3))) + "\n";
        sqlite3_finalize(st);
        // A plan passes only if it names an index, scans neither table in full, and builds no
        // temporary B-tree for sorting.
        EXPECT_NE(plan.find("INDEX"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN documents"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("SCAN users"), std::string::npos) << plan;
        EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
    }
    sqlite3_close(db);
}

TEST_F(WebServiceTest, EverythingSurvivesARestart) {
    std::string id = AddUser("alice");
    std::string ticket = Login("alice");
    std::string token = TokenFor(ticket);
    GetJson(CreateQuery(token, "1A2B3C4D-0001-0a0b-0102-030405060708"));
    Json::Value gen = PostJson("/api/v2/doc/generateDoc?token=" + token, GenerateBody(UploadPdf(token)));
    std::string link = gen["data"].asString();
    std::string linkId = link.substr(link.rfind('/') + 1);

    Restart();

    EXPECT_EQ(GetJson("/api/getUserInfo?token=" + token)["ret"].asInt(), 0);
    // The login ticket must still exchange for a token after the restart.
    EXPECT_EQ(GetJson("/api/getCmisTokenByST?tickets=" + ticket + "&version=1.0.0.1")["ret"].asInt(), 0);
    Json::Value list = GetJson("/api/v2/user/myCommonDoc?token=" + token);
    // Two rows: the one from createDocument and the one from generateDoc.
    EXPECT_EQ(list["data"]["total"].asInt(), 2);
    EXPECT_EQ(Http().Get(("/s/" + linkId).c_str())->status, 200);
    // Signing in with account and password must still work after the restart.
    EXPECT_EQ(PostJson("/api/sso/login", R"({"account":"alice","password":"secret-pw"})")["ret"].asInt(), 0);
    // The database file is private to its owner.
    auto perms = fs::status(fs::path(options_.dataDir) / "webservice.db").permissions();
    // No group or other permission bit may be set on the database file, nor on the data folder
    // that holds it.
    EXPECT_EQ(perms & (fs::perms::group_all | fs::perms::others_all), fs::perms::none);
    EXPECT_EQ(fs::status(options_.dataDir).permissions() & (fs::perms::group_all | fs::perms::others_all),
              fs::perms::none);
}

// The same fixture with the per-account upload quota lowered to 100 KiB (102,400 bytes) through
// Configure.
class UploadQuotaTest : public WebServiceTest {
protected:
    void Configure(Options& o) override { o.uploadQuotaBytes = 100 * 1024; }
};

// One account could fill the disk with uploads it never made into documents.
TEST_F(UploadQuotaTest, UnusedUploadsAreCappedPerAccount) {
    std::string token = NewUserToken("quinn");
    // Each upload is a 9-byte header plus 40 KiB: 40,969 bytes.
    std::string pdf = "%PDF-1.4\n" + std::string(40 * 1024, 'x');
    auto upload = [&](const std::string& t) {
        httplib::MultipartFormDataItems items = {{"file", pdf, "a.pdf", "application/pdf"}};
        auto res =
            Http().Post(("/api/v2/file/upload?plateForm=PC&token=" + t + "&fileName=a.pdf").c_str(), items);
        return res ? Parse(res->body)["ret"].asInt() : -1;
    };
    EXPECT_EQ(upload(token), 0);
    EXPECT_EQ(upload(token), 0);
    // Two uploads hold 81,938 bytes and a third would bring the total to 122,907, over 102,400;
    // the refused upload must leave neither a row nor a file.
    EXPECT_EQ(upload(token), 41300);  // 120 KiB would pass the 100 KiB
    EXPECT_EQ(CountRows("uploads"), 2);
    EXPECT_EQ(std::distance(fs::directory_iterator(fs::path(options_.dataDir) / "uploads"),
                            fs::directory_iterator()),
              2);
    EXPECT_EQ(upload(NewUserToken("rita")), 0);  // another account has its own
}

// A PDF of a few hundred kilobytes holding a Flate stream of gigabytes was kept and served to every reader.
TEST_F(WebServiceTest, UploadedPdfsThatUnpackToGigabytesAreRefused) {
    std::string token = NewUserToken("uma");
    // Deflates `bytes` zero bytes into one zlib stream.
    auto zeros = [](std::int64_t bytes) {
        z_stream z{};
        deflateInit(&z, Z_BEST_SPEED);
        // Uses 1 MiB buffers in and out, feeding the zeros one chunk at a time so hundreds of
        // megabytes never sit in memory at once.
        std::vector<unsigned char> in(1 << 20, 0), out(1 << 20);
        std::string packed;
        // The chunk that brings `left` to 0 is sent with Z_FINISH. The inner loop calls deflate
        // again whenever it fills the whole output buffer, since more output may be pending. For
        // bytes = 0 the first pass sends nothing with Z_FINISH and still yields a complete, empty
        // stream.
        for (std::int64_t left = bytes; left >= 0;) {
            std::size_t n =
                static_cast<std::size_t>(std::min<std::int64_t>(left, static_cast<std::int64_t>(in.size())));
            left -= static_cast<std::int64_t>(n);
            z.next_in = in.data();
            z.avail_in = static_cast<uInt>(n);
            int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            do {
                z.next_out = out.data();
                z.avail_out = static_cast<uInt>(out.size());
                deflate(&z, flush);
                packed.append(reinterpret_cast<char*>(out.data()), out.size() - z.avail_out);
            } while (z.avail_out == 0);
            if (flush == Z_FINISH) break;
        }
        deflateEnd(&z);
        return packed;
    };
    // Wraps the stream as object 1 with its exact /Length and /FlateDecode, with no xref table or
    // trailer; the 1 MiB case shows upload accepts this shape.
    auto pdf = [](const std::string& stream) {
        return "%PDF-1.4\n1 0 obj\n<< /Length " + std::to_string(stream.size()) +
               " /Filter /FlateDecode >>\nstream\n" + stream + "\nendstream\nendobj\n%%EOF\n";
    };
    auto upload = [&](const std::string& bytes) {
        httplib::MultipartFormDataItems items = {{"file", bytes, "a.pdf", "application/pdf"}};
        auto res = Http().Post(
            ("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=a.pdf").c_str(), items);
        return res ? Parse(res->body)["ret"].asInt() : -1;
    };
    // 600 << 20 is 629,145,600 zero bytes, which deflate to a small file; it must be refused with
    // 41300 and store no row.
    EXPECT_EQ(upload(pdf(zeros(600LL << 20))), 41300);
    EXPECT_EQ(CountRows("uploads"), 0);
    // 1 << 20 is 1,048,576 zero bytes.
    EXPECT_EQ(upload(pdf(zeros(1 << 20))), 0);  // an ordinary stream
}

// A page tree that listed one page a million times with no /Count made generateDoc hold 3.4 GB for 154 s
// (qpdf's page list copies each repeat), and a tree 100,000 levels deep with no /Count crashed the worker
// that counted its pages. Pages are counted by a walk that visits each node once, holds no copy, and gives
// no count (0) for a tree the program's PDF component refuses: a node listed twice, a loop, more than 1,000
// levels. The server answers every publication and goes on serving.
TEST_F(WebServiceTest, PageCountsAtPublishVisitEachNodeOnce) {
    const std::string token = NewUserToken("paula");
    const std::string page = "<< /Type /Page /MediaBox [0 0 200 200] >>";
    // A chain of `levels` /Pages nodes above one page, objects from 2; /Count on the root only when given.
    auto chain = [&](int levels, const std::string& rootCount) {
        // Objects are numbered from 1 in order. For chain(2, ""), the catalog is 1, object 2 lists
        // [3], object 3 lists [4] and 4 is the page. Each /Pages node's only kid is the next
        // object.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>"};
        for (int level = 0; level < levels; ++level) {
            int self = 2 + level;
            objects.push_back("<< /Type /Pages /Kids [" + std::to_string(self + 1) + " 0 R]" +
                              (level == 0 ? rootCount : "") + " >>");
        }
        objects.push_back(page);
        return testing_support::PdfOfObjects(objects);
    };
    auto listing = [&](const std::string& kids, int pages) {
        // Root object 2 lists `kids` verbatim and page objects follow from 3, so '3 0 R 3 0 R'
        // names one page twice and '2 0 R' makes the root its own kid.
        std::vector<std::string> objects = {"<< /Type /Catalog /Pages 2 0 R >>",
                                            "<< /Type /Pages /Kids [" + kids + "] >>"};
        for (int i = 0; i < pages; ++i) objects.push_back(page);
        return testing_support::PdfOfObjects(objects);
    };
    std::string repeated;
    // 100,000 references to the single page, object 3.
    for (int i = 0; i < 100000; ++i) repeated += "3 0 R ";
    struct Case {
        const char* name;
        std::string pdf;
        int pages;
    } cases[] = {
        {"three pages", listing("3 0 R 4 0 R 5 0 R", 3), 3},
        {"a node of pages under the root", chain(2, ""), 1},
        {"1,000 levels", chain(1000, ""), 1},
        {"1,001 levels", chain(1001, ""), 0},
        {"100,000 levels", chain(100000, ""), 0},
        {"100,000 levels with a /Count", chain(100000, " /Count 1"), 1},
        {"one page listed 100,000 times", listing(repeated, 1), 0},
        {"one page listed twice", listing("3 0 R 3 0 R", 1), 0},
        {"a loop", listing("2 0 R", 0), 0},
    };
    // A 1,000-level chain still counts its page, while 1,001 levels, a repeated node or a loop
    // give 0. A /Count on the root gives 1 even over 100,000 levels, so a given /Count is taken as
    // the answer.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Publishing must succeed for every case, refused trees included, and yield an 8-character
        // link id.
        std::string linkId = PublishLink(token, c.pdf, false);
        ASSERT_EQ(linkId.size(), 8u);
        // The row published under that link must store exactly the expected page count.
        EXPECT_EQ(CountRows("documents WHERE link_id='" + linkId + "' AND pages=" + std::to_string(c.pages)),
                  1);
        EXPECT_EQ(GetJson("/api/getActivityList")["ret"].asInt(), 0);  // still serving
    }
}

}  // namespace
}  // namespace vemra::webservice::test
