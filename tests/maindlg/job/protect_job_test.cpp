// The protection job's rules, headless: the digest's pre-image, the template and cover choice,
// trial pages and watermark fitting, output paths, and records gathered twice or for a paid
// document after a free one.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "app/text_utils.h"
#include "maindlg/job/protect_job.h"
#include "platform/text.h"
#include "settings/pathini/path_ini.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;

// Turns a path into wide text through its UTF-8 string, the form every ProtectJobPlaces and
// ProtectJobInputs field here takes.
std::wstring Wide(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// Gives BuildProtectSettings a cache folder under a temporary root and places whose callbacks
// write small files into it, so each test can tell which file a record names by its full path or
// by its file name's ending.
class ProtectJobTest : public testing::Test {
protected:
    void SetUp() override {
        cache_ = env_.root() / "cache";
        fs::create_directories(cache_);
        // Kept with a trailing slash, as documentFolder and the preview folder's callback use it;
        // PreviewRecord expects the preview output two levels under cache_/"preview".
        places_.cacheDir = Wide(cache_) + L"/";
        places_.documentFolder = [this] { return Wide(env_.root() / "out") + L"/"; };
        places_.makePreviewFolder = [this] { return MakePreviewFolder(places_.cacheDir); };
        // Rewrites Convert_1.pdf on each call with fixed bytes, so the trial test can find
        // Md5OfText("default cover") as the pre-image's convertMd5.
        places_.defaultCover = [this] { return Write("Convert_1.pdf", "default cover"); };
        // The int argument is ignored: the file is named as asked and holds its own name, and the
        // tests check only the returned path's ending.
        places_.authTemplate = [this](const std::wstring& name, int) {
            return Write(platform::WideToUtf8(name), "template " + platform::WideToUtf8(name));
        };
        places_.certificate = [this] { return Write("vemranet.pfx", "cert"); };
        places_.certPassword = L"lettersonlyabc";
        places_.webBase = L"https://web.example/";
        // An empty id if no GUID can be made; ProtectionRecordAndItsDigest expects a 36-character
        // id that differs between two builds.
        places_.newGuid = [] { return CreateGuidText().value_or(L""); };
        // A fresh password on every call, so two builds differ in owner password, and in user
        // password in the random mode.
        places_.newPassword = [] { return GenerateRandomPassword(); };

        // The document itself is never created here; the output name comes from sourceTitle, and
        // OutputPaths shows the extension comes from this path.
        in_.docPath = Wide(env_.root() / "docs" / "报告.pdf");
        in_.docMd5 = L"0123456789abcdef0123456789abcdef";
        in_.docSize = 4096;
        in_.pageCount = 10;
        in_.sourceTitle = L"报告";
        // Custom-password mode with a fixed password, which the record must carry unchanged; the
        // permission -4 must reach both nPermisson fields.
        in_.protectMode = kProtectCustomPassword;
        in_.customPassword = L"Secret1";
        in_.permission = -4;
    }
    // Opens in binary mode and truncates, so a second Write of the same name replaces the earlier
    // bytes; returns the wide path the places callbacks hand back.
    std::wstring Write(const std::string& name, const std::string& bytes) {
        std::ofstream(cache_ / name, std::ios::binary) << bytes;
        return Wide(cache_ / name);
    }

    testing_support::TempEnv env_;
    fs::path cache_;
    ProtectJobPlaces places_;
    ProtectJobInputs in_;
};

// Fixes every field that enters the pre-image and compares against exact text; most entries are
// MD5s of sub-texts, so a changed field order or number format fails here.
TEST(ProtectJobRules, DigestPreImageGolden) {
    ProtectSettingEx s;
    s.strFileMd5 = L"f00d";
    s.bAES = true;
    s.nPermisson = -4;
    s.bIsURL = true;
    s.strExpiredTime = L"2027-01-31 23:59:59";
    s.bBurnAfterReading = true;
    s.vecPreviewPages = {0, 1, 2};
    s.nProtectMode = kProtectDesignatedReaders;
    s.bWaterMark = true;
    WaterMarkSetting& w = s.waterMarkSetting;
    w.bTextOn = true;
    w.type = 4;
    w.content = L"机密";
    w.fontName = L"SimSun";
    w.fRotation = 45;
    w.fFontSize = 15.5f;
    w.color = 255;
    w.startPage = 1;
    w.endPage = -1;
    w.bOnTop = true;
    s.bHeaderFooter = true;
    s.hfText.wsHeaderLeft = L"左";
    s.hfText.wsFooterRight = L"第页";
    s.hfSetting.wszFontName = L"KaiTi";
    s.hfSetting.top = 1.5f;
    s.hfSetting.endPage = 9;

    // The text layer as serialised: unset fields show their defaults (fScale and fOpcity 1),
    // floats with six decimals; its MD5 becomes waterMd5.
    const std::wstring water =
        L"type=4,content=机密,fontName=SimSun,nHorizAlign=0,nVertAlign=0,bFillText=0,fRotation=45.000000,"
        L"bUnderLine=0,fFontSize=15.500000,color=255,fScale=1.000000,fOffsetCenterX=0.000000,"
        L"fOffsetCenterY=0.000000,fOpcity=1.000000,nCharset=0,centerPos=0,startPage=1,endPage=-1,bOnTop=1";
    // The header and footer text with its settings; fFontSize 20 is the default, top and endPage
    // come from the values set above.
    const std::wstring hf =
        L"wsHeaderLeft=左,wsHeaderCenter=,wsHeaderRight=,wsFooterLeft=,wsFooterCenter=,wsFooterRight=第页,"
        L"bUnderLine=0,wszFontName=KaiTi,fFontSize=20.000000,top=1.500000,left=0.000000,bottom=0.000000,"
        L"right=0.000000,color=0,startPage=0,endPage=9";
    // Two readers given out of order: the emails entry is the MD5 of the sorted list joined by
    // commas, and it counts because the mode is designated readers.
    const std::wstring pre = DocInfoPreImage(s, {L"zed@example.com", L"amy@example.com"});
    // convertMd5 and authMd5 are empty because no cover or template path is set; the two literal
    // MD5s are taken as given.
    EXPECT_EQ(
        pre,
        L"FileMd5=f00d,convertMd5=,waterMd5=" + Md5OfText(water) +
            L",authMd5=,encryMd5=3a7ec7afc454a4ef7d95a691f85cd4ce,prePageMd5=694fca5598cf679c82f15c057ae0ea2c"
            L",strHFMd5=" +
            Md5OfText(hf) +
            L",price=0,isURL=TRUE,expiredTime=2027-01-31 23:59:59,burnAfterReading=true,emails=" +
            Md5OfText(L"amy@example.com,zed@example.com") + L",protectMode=DESIGNATED_PERSONNEL");
    // The digest is exactly the MD5 of the pre-image text.
    EXPECT_EQ(DocInfoDigest(s, {}), Md5OfText(DocInfoPreImage(s, {})));

    // The image layer follows the text layer; its path enters as the picture's MD5.
    const testing_support::TempEnv env;
    const fs::path picture = env.root() / "mark.png";
    std::ofstream(picture) << "png";
    w.bImageOn = true;
    w.wsImgPath = Wide(picture);
    w.fImgRotation = 90;
    w.fImgScale = -0.5f;
    w.nImgStartPage = 2;
    w.nImgEndPage = 3;
    // The image layer enters with the MD5 of the picture file's bytes in place of its path, so the
    // digest follows the picture, not where it lies; waterMd5 hashes text and image layers joined.
    const std::wstring image = L"type=4,nImgHorizAlign=0,nImgVertAlign=0,fRotation=90.000000,wsImgPath=" +
                               Md5OfFile(Wide(picture)) +
                               L",fImgScale=-0.500000,fImgOffsetCenterX=0.000000,fImgOffsetCenterY=0.000000,"
                               L"fImgOpcity=1.000000,centerPos=0,startPage=2,endPage=3,bOnTop=1";
    EXPECT_NE(DocInfoPreImage(s, {}).find(L"waterMd5=" + Md5OfText(water + image) + L","),
              std::wstring::npos);

    // Readers count only in mode 4; each mode by its name; a preview has no encryption text.
    struct Case {
        int mode;
        const wchar_t* name;
    };
    // Modes 1, 2, 3 and 5 map to names, 6 and 0 to an empty name; with any mode but 4 the reader
    // list leaves emails empty.
    for (const Case c : {Case{1, L"CUSTOMIZE"}, Case{2, L"RANDOM"}, Case{3, L"NOT_PASSWD"},
                         Case{5, L"SPECIAL_CODE_DEDICATED"}, Case{6, L""}, Case{0, L""}}) {
        s.nProtectMode = c.mode;
        const std::wstring text = DocInfoPreImage(s, {L"amy@example.com"});
        EXPECT_TRUE(text.ends_with(L",emails=,protectMode=" + std::wstring(c.name))) << c.mode;
    }
    // Above, bEncrypt was left at its default and encryMd5 was filled; clearing it empties that
    // entry.
    s.bEncrypt = false;
    EXPECT_NE(DocInfoPreImage(s, {}).find(L",encryMd5=,"), std::wstring::npos);
}

// Each row: preview, trial, cover kind, mode, then the expected file and resource id. For example,
// a protection without trial and cover 0 in mode 2 or 5 takes AuthPW_Cover.pdf (126); trial, or
// cover 2 or 3, drops "_Cover".
TEST(ProtectJobRules, TemplateChoice) {
    struct Case {
        bool preview, trial;
        int cover, mode;
        const wchar_t* name;
        int id;
    };
    const Case cases[] = {
        {false, false, 0, 1, L"Auth_Cover.pdf", 125},      {false, false, 0, 2, L"AuthPW_Cover.pdf", 126},
        {false, false, 0, 5, L"AuthPW_Cover.pdf", 126},    {false, true, 0, 1, L"Auth.pdf", 116},
        {false, true, 0, 2, L"AuthPW.pdf", 122},           {false, false, 2, 1, L"Auth.pdf", 116},
        {false, false, 3, 5, L"AuthPW.pdf", 122},          {true, false, 0, 3, L"Auth_Cover.pdf", 125},
        {true, false, 0, 2, L"AuthPW_Cover_Pre.pdf", 127}, {true, true, 0, 4, L"Auth_Pre.pdf", 119},
        {true, false, 1, 5, L"AuthPW_Pre.pdf", 124},       {true, false, 2, 1, L"Auth_Pre.pdf", 119},
    };
    for (const Case& c : cases) {
        const AuthTemplateChoice got = ChooseAuthTemplate(c.preview, c.trial, c.cover, c.mode);
        EXPECT_EQ(std::wstring(got.name), c.name) << c.preview << c.trial << c.cover << c.mode;
        EXPECT_EQ(got.resourceId, c.id);
    }
}

// A 1-based inclusive range becomes 0-based page indices: {2,4} gives 1,2,3; a start of 0 acts as
// 1; a last below the first, or trial off, gives no pages.
TEST(ProtectJobRules, TrialPages) {
    EXPECT_EQ(TrialPages(true, {1, 1}), std::vector<int>{0});
    EXPECT_EQ(TrialPages(true, {0, 3}), (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(TrialPages(true, {2, 4}), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(TrialPages(true, {1, 0}).empty());
    EXPECT_TRUE(TrialPages(false, {1, 3}).empty());
}

// A protection in custom-password mode with no trial range: AES with 16-byte keys, encryption and
// verification on, no certification.
TEST_F(ProtectJobTest, ProtectionRecordAndItsDigest) {
    const ProtectSettingEx a = BuildProtectSettings(in_, false, places_);
    EXPECT_TRUE(a.bAES);
    EXPECT_EQ(a.keyBytes, 16);
    EXPECT_TRUE(a.bEncrypt);
    EXPECT_TRUE(a.bVerify);
    EXPECT_FALSE(a.bCertified);
    EXPECT_EQ(a.wsUserPassword, L"Secret1");
    EXPECT_EQ(a.nProtectMode, kProtectCustomPassword);
    EXPECT_EQ(a.nPermisson, -4);
    EXPECT_EQ(a.nPermisson2, -4);
    EXPECT_EQ(a.strFileSize, L"4096");
    EXPECT_EQ(a.wsDocTitle, L"报告");
    // No trial range: no cover carried, and the template brings its own.
    EXPECT_TRUE(a.wsCoverPdf.empty());
    EXPECT_TRUE(a.wsAuthTemplate.ends_with(L"/Auth_Cover.pdf"));
    EXPECT_TRUE(a.wsCertPath.ends_with(L"/vemranet.pfx"));
    EXPECT_EQ(a.wsCertPassword, L"lettersonlyabc");
    EXPECT_EQ(a.strOutPath, Wide(env_.root() / "out" / "报告-已保护.pdf"));
    std::vector<std::wstring> noMails;
    // The stored digest equals that of a copy with the template and certificate paths cleared, so
    // authMd5 is empty when the digest is made even though the record carries a template.
    ProtectSettingEx atDigest = a;
    atDigest.wsAuthTemplate.clear();
    atDigest.wsCertPath.clear();
    EXPECT_EQ(a.strDocInfoMd5, DocInfoDigest(atDigest, noMails));

    // Again with the same choices: a new id and new passwords, the same digest.
    const ProtectSettingEx b = BuildProtectSettings(in_, false, places_);
    EXPECT_NE(a.wsDocId, b.wsDocId);
    // 36 characters is a GUID in its hyphenated text form.
    EXPECT_EQ(a.wsDocId.size(), 36u);
    EXPECT_NE(a.wsOwnerPassword, b.wsOwnerPassword);
    EXPECT_EQ(a.strDocInfoMd5, b.strDocInfoMd5);
    // In random mode each build draws a new user password, yet the digest stays the same; it
    // differs from the custom digest because the mode's name is in the pre-image.
    in_.protectMode = kProtectRandomPassword;
    const ProtectSettingEx r1 = BuildProtectSettings(in_, false, places_);
    const ProtectSettingEx r2 = BuildProtectSettings(in_, false, places_);
    EXPECT_NE(r1.wsUserPassword, r2.wsUserPassword);
    EXPECT_EQ(r1.strDocInfoMd5, r2.strDocInfoMd5);
    EXPECT_NE(r1.strDocInfoMd5, a.strDocInfoMd5);
    // The pay link joins webBase, the URL-encoded file name of docPath with its extension, the new
    // document id and an order sum of 0.
    EXPECT_EQ(r1.wsPayLink, L"https://web.example/readerPay/?articleName=" + UrlEncode(L"报告.pdf") +
                                L"&docid=" + r1.wsDocId + L"&orderSum=0");
    EXPECT_TRUE(r1.wsAuthTemplate.ends_with(L"/AuthPW_Cover.pdf"));

    // A trial range: the default cover is carried, and the digest hashes it.
    in_.trialOn = true;
    in_.trialRange = {1, 3};
    const ProtectSettingEx t = BuildProtectSettings(in_, false, places_);
    EXPECT_EQ(t.vecPreviewPages, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(t.wsCoverPdf.ends_with(L"/Convert_1.pdf"));
    EXPECT_NE(DocInfoPreImage(t, noMails).find(L"convertMd5=" + Md5OfText(L"default cover") + L","),
              std::wstring::npos);
    EXPECT_TRUE(t.wsAuthTemplate.ends_with(L"/AuthPW.pdf"));
}

TEST_F(ProtectJobTest, CoverKindsForPreviewAndProtection) {
    in_.coverPdfPath = L"/filled/template.pdf";
    struct Case {
        int kind;
        bool converted;
        const wchar_t* cover;  // "" none, "default", "image", or the template path
    };
    for (const bool preview : {true, false}) {
        for (const Case c : {Case{kCoverDefault, false, L""}, Case{kCoverImage, true, L"image"},
                             Case{kCoverImage, false, L""}, Case{kCoverNone, false, L""},
                             Case{kCoverTemplate, false, L"/filled/template.pdf"}}) {
            // Removed before each case so a converted file from an earlier case cannot satisfy an
            // unconverted image case.
            fs::remove(cache_ / "Convert_0.pdf");
            if (c.converted) Write("Convert_0.pdf", "image cover");
            in_.coverKind = c.kind;
            const ProtectSettingEx s = BuildProtectSettings(in_, preview, places_);
            const std::wstring want =
                std::wstring(c.cover) == L"image" ? Wide(cache_ / "Convert_0.pdf") : c.cover;
            EXPECT_EQ(s.wsCoverPdf, want) << preview << " kind " << c.kind;
            // Only the default kind without trial reading takes the template with its own cover.
            EXPECT_EQ(s.wsAuthTemplate.find(L"_Cover") != std::wstring::npos, c.kind == kCoverDefault);
        }
    }
}

// A preview carries no encryption, verification, document id or user password, but the same
// watermark, header/footer and trial pages as the protection.
TEST_F(ProtectJobTest, PreviewRecord) {
    in_.trialOn = true;
    in_.trialRange = {1, 3};
    in_.watermark.bTextOn = true;
    in_.watermark.content = L"mark";
    in_.watermark.startPage = 5;
    in_.watermark.endPage = 8;
    in_.hfSet = true;
    in_.hfText.wsHeaderCenter = L"页眉";
    in_.hfSetting.startPage = 2;
    in_.hfSetting.endPage = 6;
    const ProtectSettingEx p = BuildProtectSettings(in_, true, places_);
    EXPECT_FALSE(p.bEncrypt);
    EXPECT_FALSE(p.bVerify);
    EXPECT_TRUE(p.wsDocId.empty());
    EXPECT_TRUE(p.wsUserPassword.empty());
    // The decorations are the protection's, outside the trial pages too: the preview shows what
    // is written.
    const ProtectSettingEx w = BuildProtectSettings(in_, false, places_);
    EXPECT_EQ(p.waterMarkSetting.content, L"mark");
    EXPECT_EQ(std::make_pair(p.waterMarkSetting.startPage, p.waterMarkSetting.endPage), std::make_pair(5, 8));
    EXPECT_EQ(p.bWaterMark, w.bWaterMark);
    EXPECT_EQ(p.bHeaderFooter, w.bHeaderFooter);
    EXPECT_EQ(std::make_pair(p.hfSetting.startPage, p.hfSetting.endPage), std::make_pair(2, 6));
    EXPECT_EQ(p.hfText.wsHeaderCenter, w.hfText.wsHeaderCenter);
    EXPECT_EQ(p.vecPreviewPages, w.vecPreviewPages);
    // The output: <cache>preview/<private folder>/<title>.pdf, the folder 0700.
    const fs::path out = platform::WideToUtf8(p.strOutPath);
    EXPECT_EQ(out.filename(), "报告.pdf");
    EXPECT_EQ(out.parent_path().parent_path(), cache_ / "preview");
    EXPECT_EQ(fs::status(out.parent_path()).permissions() & fs::perms::all, fs::perms::owner_all);
    EXPECT_TRUE(p.wsAuthTemplate.ends_with(L"/Auth_Pre.pdf"));
    // ClearPreviewFolders removes the whole preview folder, not just the one made here.
    ClearPreviewFolders(places_.cacheDir);
    EXPECT_FALSE(fs::exists(cache_ / "preview"));
}

// A local document without password opens for everyone; its preview shows the same front pages:
// no authorisation page, the chosen cover, every page readable.
TEST_F(ProtectJobTest, OpenForEveryoneInPreviewAndProtection) {
    // With no password and three pages: no template and no verification, the default cover
    // Convert_1.pdf although trial is off, and every page readable.
    in_.protectMode = kProtectNoPassword;
    in_.pageCount = 3;
    for (const bool preview : {true, false}) {
        const ProtectSettingEx s = BuildProtectSettings(in_, preview, places_);
        EXPECT_TRUE(s.wsAuthTemplate.empty()) << preview;
        EXPECT_FALSE(s.bVerify);
        EXPECT_EQ(s.wsCoverPdf, Wide(cache_ / "Convert_1.pdf"));
        EXPECT_EQ(s.vecPreviewPages, (std::vector<int>{0, 1, 2}));
    }
    // A link document or a paid one keeps its template.
    in_.isUrl = true;
    EXPECT_FALSE(BuildProtectSettings(in_, true, places_).wsAuthTemplate.empty());
    in_.isUrl = false;
    in_.paid = true;
    EXPECT_FALSE(BuildProtectSettings(in_, false, places_).wsAuthTemplate.empty());
}

// Output names for link and local documents.
TEST_F(ProtectJobTest, OutputPaths) {
    // A link document: the cache folder; a taken name gets its number before the extension.
    in_.isUrl = true;
    EXPECT_EQ(BuildProtectSettings(in_, false, places_).strOutPath, Wide(cache_ / "报告-已保护.pdf"));
    // With the first name taken, the next build numbers it "(1)" before the extension.
    Write("报告-已保护.pdf", "taken");
    EXPECT_EQ(BuildProtectSettings(in_, false, places_).strOutPath, Wide(cache_ / "报告-已保护(1).pdf"));
    // The source's title, not the converted PDF's, and the document's own extension.
    in_.docPath = Wide(env_.root() / "cache" / "scan.PDF");
    in_.sourceTitle = L"扫描件";
    EXPECT_EQ(BuildProtectSettings(in_, false, places_).strOutPath, Wide(cache_ / "扫描件-已保护.PDF"));

    // A local document: Path of path.ini, else the data folder's "document/"; made when missing.
    const std::wstring settingDir = Wide(env_.root() / "setting") + L"/";
    const std::wstring dataDir = Wide(env_.root() / "data") + L"/";
    fs::create_directories(env_.root() / "setting");
    EXPECT_EQ(ReadOutputFolder(settingDir, dataDir), dataDir + L"document/");
    EXPECT_TRUE(fs::is_directory(env_.root() / "data" / "document"));
    ASSERT_TRUE(path_ini::WriteFolders(settingDir, Wide(env_.root() / "mine" / "out"), dataDir + L"safe/"));
    EXPECT_EQ(ReadOutputFolder(settingDir, dataDir), Wide(env_.root() / "mine" / "out") + L"/");
    EXPECT_TRUE(fs::is_directory(env_.root() / "mine" / "out"));
}

// The same special-code inputs built free, then paid.
TEST_F(ProtectJobTest, PaidDocumentAfterAFreeOne) {
    in_.protectMode = kProtectSpecialCode;
    in_.emails = L"amy@example.com";
    in_.emailList = {L"amy@example.com"};
    in_.payTitle = L"old title";
    const ProtectSettingEx free = BuildProtectSettings(in_, false, places_);
    EXPECT_TRUE(free.bSpecialCode);
    EXPECT_TRUE(free.strPayTitle.empty());  // a free document carries no paid title
    in_.paid = true;
    in_.payTitle = L"付费标题";
    // Paid clears special code, pay link, emails, user password and the random flag, sets mode 0,
    // and keeps the paid title; mode 0 leaves the pre-image's mode name empty.
    const ProtectSettingEx paid = BuildProtectSettings(in_, false, places_);
    EXPECT_FALSE(paid.bSpecialCode);
    EXPECT_TRUE(paid.bVerify);
    EXPECT_TRUE(paid.wsPayLink.empty());
    EXPECT_TRUE(paid.strEmails.empty());
    EXPECT_TRUE(paid.wsUserPassword.empty());
    EXPECT_FALSE(paid.bRandomPassword);
    EXPECT_EQ(paid.nProtectMode, 0);
    EXPECT_EQ(paid.strPayTitle, L"付费标题");
    EXPECT_TRUE(paid.wsAuthTemplate.ends_with(L"/Auth_Cover.pdf"));
    EXPECT_TRUE(DocInfoPreImage(paid, in_.emailList).ends_with(L",emails=,protectMode="));
}

// Without Config.ini the certificate password falls back to a fixed default; a CertPassword under
// [Security] replaces it.
TEST_F(ProtectJobTest, CertificatePasswordFromConfig) {
    const fs::path dir = env_.root() / "prog";
    fs::create_directories(dir);
    EXPECT_EQ(ReadCertPassword(Wide(dir)), L"vemravaultrine");
    std::ofstream(dir / "Config.ini") << "[Security]\nCertPassword=anotherfourteen\n";
    EXPECT_EQ(ReadCertPassword(Wide(dir)), L"anotherfourteen");
}

}  // namespace
