/*
 * Turns the author's choices into one ProtectSettingEx for a protection or a full preview.
 * BuildProtectSettings is the entry point: it fills the record step by step, calling
 * ChooseCoverPdf, TrialPages and ProtectedOutputPath. It then hashes the record through
 * DocInfoPreImage and DocInfoDigest, and only after that picks the authorisation template with
 * ChooseAuthTemplate. Every file, folder, GUID and password comes through the ProtectJobPlaces
 * callbacks, and an empty callback yields an empty text. The folder helpers at the end make, clear
 * and read the output and preview locations on disk.
 */
#include "maindlg/job/protect_job.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "app/file_utils.h"
#include "app/text_utils.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "settings/pathini/path_ini.h"

namespace {

// ReadCertPassword returns this when the [Security] CertPassword entry of Config.ini is empty or
// absent.
constexpr wchar_t kDefaultCertPassword[] = L"vemravaultrine";

// Fixed six-decimal text, e.g. 1.5 gives "1.500000", so the same float always produces the same
// digest text.
std::wstring F(double value) {
    wchar_t buffer[64];
    std::swprintf(buffer, 64, L"%f", value);
    return buffer;
}
std::wstring D(int value) { return std::to_wstring(value); }
std::wstring B(bool value) { return value ? L"1" : L"0"; }

bool PwTemplate(int protectMode) {
    return protectMode == kProtectRandomPassword || protectMode == kProtectSpecialCode;
}

// Adds a '/' to the base when it is missing. Only the file name is URL-encoded; the docid and
// price go in as they are.
std::wstring PayLink(const std::wstring& webBase, const std::wstring& fileName, const std::wstring& docId,
                     int price) {
    std::wstring base = webBase;
    if (!base.empty() && base.back() != L'/') base.push_back(L'/');
    return base + L"readerPay/?articleName=" + UrlEncode(fileName) + L"&docid=" + docId + L"&orderSum=" +
           D(price);
}

// Lets a test leave any place callback empty: the job then sees an empty text instead of a call on
// an empty std::function.
std::wstring Call(const std::function<std::wstring()>& fn) { return fn ? fn() : std::wstring(); }

}  // namespace

// Example: a protection with trial reading off, the default cover kind and a random password gets
// AuthPW_Cover.pdf. A preview of the same job gets AuthPW_Cover_Pre.pdf. A non-PW preview with its
// own cover reuses Auth_Cover.pdf, the same file as the protection.
AuthTemplateChoice ChooseAuthTemplate(bool forPreview, bool trialOn, int coverKind, int protectMode) {
    const bool ownCover = !trialOn && coverKind == kCoverDefault;
    const bool pw = PwTemplate(protectMode);
    if (forPreview) {
        if (ownCover)
            return pw ? AuthTemplateChoice{L"AuthPW_Cover_Pre.pdf", 127}
                      : AuthTemplateChoice{L"Auth_Cover.pdf", 125};
        return pw ? AuthTemplateChoice{L"AuthPW_Pre.pdf", 124} : AuthTemplateChoice{L"Auth_Pre.pdf", 119};
    }
    if (ownCover)
        return pw ? AuthTemplateChoice{L"AuthPW_Cover.pdf", 126} : AuthTemplateChoice{L"Auth_Cover.pdf", 125};
    return pw ? AuthTemplateChoice{L"AuthPW.pdf", 122} : AuthTemplateChoice{L"Auth.pdf", 116};
}

std::wstring ChooseCoverPdf(int coverKind, bool trialOn, const std::wstring& cacheDir,
                            const std::wstring& templatePdf,
                            const std::function<std::wstring()>& defaultCover) {
    switch (coverKind) {
        // Accepts the converted image only when it exists as a regular file, so a missing
        // conversion yields no cover rather than a path to nothing.
        case kCoverImage: {
            const std::wstring converted = cacheDir + L"Convert_0.pdf";
            return platform::IsRegularFile(converted) ? converted : std::wstring();
        }
        case kCoverNone:
            return {};
        case kCoverTemplate:
            return templatePdf;
        default:
            // The default kind carries the program's cover only with trial reading on; otherwise
            // the template brings its own.
            return trialOn ? Call(defaultCover) : std::wstring();
    }
}

// Example: {3,5} gives pages 2,3,4. {0,2} clamps the start to 0 and gives 0,1. {5,3} gives nothing
// because first exceeds last.
std::vector<int> TrialPages(bool enabled, std::pair<int, int> typed) {
    std::vector<int> pages;
    if (!enabled || typed.second < 1) return pages;
    const int first = std::max(typed.first - 1, 0);
    const int last = typed.second - 1;
    for (int page = first; page <= last; ++page) pages.push_back(page);
    return pages;
}

std::wstring ProtectedOutputPath(const std::wstring& folder, const std::wstring& title,
                                 const std::wstring& ext) {
    std::wstring dir = folder;
    if (!dir.empty() && dir.back() != L'/') dir.push_back(L'/');
    // MakeUniqueFilePath yields nothing when every numbered variant is taken, and that case
    // becomes an empty path.
    return MakeUniqueFilePath(dir + title + L"-已保护." + ext).value_or(std::wstring());
}

ProtectSettingEx BuildProtectSettings(const ProtectJobInputs& in, bool forPreview,
                                      const ProtectJobPlaces& places) {
    ProtectSettingEx s;
    const std::wstring fileName = GetFileName(in.docPath);
    // A paid document takes none of the free flow's password, reader or special-code choices.
    const int mode = in.paid ? 0 : in.protectMode;

    // Flags: a preview is neither verified nor encrypted.
    s.bVerify = !forPreview;
    // The encryption flags are fixed here, but DocInfoPreImage reads them only when bEncrypt is
    // set, so a preview's digest leaves them out.
    s.bAES = true;
    s.bEncrypt = !forPreview;
    s.bEncryptMetadata = true;
    s.bReserved = false;
    s.bCoverUpload = false;
    s.bCoverPageState = true;
    // The price is the paid page's (nPayPrice, set by the protect button).
    s.nPrice = 0;
    if (in.paid) s.strPayTitle = in.payTitle;
    // The receipt, and whether the document is a link document.
    s.bReceipt = in.receiptType != 0;
    s.nReceiptStyle = in.receiptStyle;
    s.bIsURL = in.isUrl;
    // Expiry and burn after reading.
    s.bHasExpiry = in.expire.hasExpiry;
    s.llExpireTime = in.expire.expiryMs;
    s.strExpiredTime = in.expire.expiryText;
    s.bBurnAfterReading = in.expire.burnAfterReading;
    // Nothing is certified: bCertified keeps its default.
    // Watermark, header and footer.
    s.waterMarkSetting = in.watermark;
    s.bWaterMark = in.watermark.bTextOn || in.watermark.bImageOn;
    s.hfSetting = in.hfSetting;
    s.hfText = in.hfText;
    s.bHeaderFooter = in.hfSet;
    // The cover, by one rule for previews and protections (the digest hashes the cover used).
    s.wsCoverPdf =
        ChooseCoverPdf(in.coverKind, in.trialOn, places.cacheDir, in.coverPdfPath, places.defaultCover);
    // Protection only: identity, passwords and permissions.
    if (!forPreview) {
        // The GUID is drawn before the mode switch because both pay links embed it as the docid.
        s.wsDocId = Call(places.newGuid);
        s.keyBytes = 16;
        switch (mode) {
            case kProtectCustomPassword:
                s.wsUserPassword = in.customPassword;
                s.bRandomPassword = false;
                break;
            case kProtectRandomPassword:
                s.wsUserPassword = Call(places.newPassword);
                s.wsPayLink = PayLink(places.webBase, fileName, s.wsDocId, s.nPrice);
                s.bRandomPassword = true;
                break;
            case kProtectNoPassword:
                s.wsUserPassword.clear();
                break;
            case kProtectDesignatedReaders:
                s.strEmails = in.emails;
                break;
            case kProtectSpecialCode:
                // A special code replaces verification, so this mode turns bVerify back off even
                // for a protection.
                s.bVerify = false;
                s.bReserved2 = false;
                s.bSpecialCode = true;
                s.wsPayLink = PayLink(places.webBase, fileName, s.wsDocId, s.nPrice);
                s.bRandomPassword = false;
                break;
            default:
                break;
        }
        // Each protection gets a fresh owner password whatever the mode, including the no-password
        // one.
        s.wsOwnerPassword = Call(places.newPassword);
        s.nProtectMode = mode;
        // Both permission fields get the same value from the wizard.
        s.nPermisson = in.permission;
        s.nPermisson2 = in.permission;
    }
    // Trial pages. The decorations (watermark, header and footer, cover) are the same in a
    // preview and a protection: the preview shows what is written.
    s.vecPreviewPages = TrialPages(in.trialOn, in.trialRange);
    // The document.
    s.strOpenPassword = in.docPassword;
    s.wsDocTitle = GetFileTitle(in.docPath);
    s.strFileMd5 = in.docMd5;
    s.nPageCount = in.pageCount;
    s.strFileSize = std::to_wstring(in.docSize);
    s.strSrcPath = in.docPath;
    // Where the output goes.
    const std::wstring ext = GetFileExtension(fileName);
    // A preview writes "<title>.pdf" into its own new private folder. If no folder could be made,
    // strOutPath keeps its default.
    if (forPreview) {
        const std::wstring folder = Call(places.makePreviewFolder);
        if (!folder.empty()) s.strOutPath = folder + s.wsDocTitle + L".pdf";
    } else if (!s.bIsURL) {
        s.strOutPath = ProtectedOutputPath(Call(places.documentFolder), in.sourceTitle, ext);
    } else {
        s.strOutPath = ProtectedOutputPath(places.cacheDir, in.sourceTitle, ext);
    }
    // The digest, before the template is known.
    s.strDocInfoMd5 = DocInfoDigest(s, in.emailList);
    // The authorisation template and the certificate.
    const AuthTemplateChoice choice = ChooseAuthTemplate(forPreview, in.trialOn, in.coverKind, mode);
    s.wsAuthTemplate =
        places.authTemplate ? places.authTemplate(choice.name, choice.resourceId) : std::wstring();
    s.wsCertPath = Call(places.certificate);
    s.wsCertPassword = places.certPassword;
    // A local document without password opens for everyone: no authorisation page, every
    // page readable, and the cover the author chose (the program's by default). A preview of it
    // shows the same.
    if (!in.paid && !in.isUrl && mode == kProtectNoPassword) {
        s.wsAuthTemplate.clear();
        s.bVerify = false;
        s.vecPreviewPages.clear();
        for (int page = 0; page < in.pageCount; ++page) s.vecPreviewPages.push_back(page);
        if (in.coverKind == kCoverDefault) s.wsCoverPdf = Call(places.defaultCover);
    }
    return s;
}

// Builds "key=value" pairs joined by commas. The watermark, encryption, header/footer, page and
// email parts are hashed on their own, so the digest changes only when a setting that is actually
// in use changes.
std::wstring DocInfoPreImage(const ProtectSettingEx& s, const std::vector<std::wstring>& emails) {
    const WaterMarkSetting& w = s.waterMarkSetting;
    std::wstring water;
    if (s.bWaterMark) {
        // With both text and image on, the two descriptions are appended with no separator between
        // them.
        if (w.bTextOn)
            water += L"type=" + D(w.type) + L",content=" + w.content + L",fontName=" + w.fontName +
                     L",nHorizAlign=" + D(w.nHorizAlign) + L",nVertAlign=" + D(w.nVertAlign) +
                     L",bFillText=" + B(w.bFillText) + L",fRotation=" + F(w.fRotation) + L",bUnderLine=" +
                     B(w.bUnderLine) + L",fFontSize=" + F(w.fFontSize) + L",color=" + D(w.color) +
                     L",fScale=" + F(w.fScale) + L",fOffsetCenterX=" + F(w.fOffsetCenterX) +
                     L",fOffsetCenterY=" + F(w.fOffsetCenterY) + L",fOpcity=" + F(w.fOpcity) + L",nCharset=" +
                     D(w.nCharset) + L",centerPos=" + D(w.centerPos) + L",startPage=" + D(w.startPage) +
                     L",endPage=" + D(w.endPage) + L",bOnTop=" + B(w.bOnTop);
        if (w.bImageOn)
            water += L"type=" + D(w.type) + L",nImgHorizAlign=" + D(w.nImgHorizAlign) + L",nImgVertAlign=" +
                     D(w.nImgVertAlign) + L",fRotation=" + F(w.fImgRotation) + L",wsImgPath=" +
                     Md5OfFile(w.wsImgPath) + L",fImgScale=" + F(w.fImgScale) + L",fImgOffsetCenterX=" +
                     F(w.fImgOffsetCenterX) + L",fImgOffsetCenterY=" + F(w.fImgOffsetCenterY) +
                     L",fImgOpcity=" + F(w.fImgOpcity) + L",centerPos=" + D(w.centerPos) + L",startPage=" +
                     D(w.nImgStartPage) + L",endPage=" + D(w.nImgEndPage) + L",bOnTop=" + B(w.bOnTop);
    }
    std::wstring encryption;
    if (s.bEncrypt)
        encryption = L"bAES=" + B(s.bAES) + L",bEncryptMetadata=" + B(s.bEncryptMetadata) + L",keyBytes=" +
                     D(s.keyBytes) + L",nPermisson=" + D(s.nPermisson);
    std::wstring hf;
    if (s.bHeaderFooter) {
        const HeaderFooterText& t = s.hfText;
        const HeaderFooterSetting& h = s.hfSetting;
        hf = L"wsHeaderLeft=" + t.wsHeaderLeft + L",wsHeaderCenter=" + t.wsHeaderCenter + L",wsHeaderRight=" +
             t.wsHeaderRight + L",wsFooterLeft=" + t.wsFooterLeft + L",wsFooterCenter=" + t.wsFooterCenter +
             L",wsFooterRight=" + t.wsFooterRight + L",bUnderLine=" + B(h.bUnderLine) + L",wszFontName=" +
             h.wszFontName + L",fFontSize=" + F(h.fFontSize) + L",top=" + F(h.top) + L",left=" + F(h.left) +
             L",bottom=" + F(h.bottom) + L",right=" + F(h.right) + L",color=" + D(h.color) + L",startPage=" +
             D(h.startPage) + L",endPage=" + D(h.endPage);
    }
    std::wstring pages;
    // Each page is followed by ';', e.g. pages {0,1} give "0;1;".
    for (int page : s.vecPreviewPages) pages += D(page) + L";";
    // Sorts a copy, so the same readers entered in any order give the same digest and the caller's
    // list is untouched.
    std::vector<std::wstring> sorted = emails;
    std::sort(sorted.begin(), sorted.end());
    std::wstring mails;
    // Readers count only in designated-readers mode; in any other mode the emails part is the hash
    // of an empty list.
    if (!sorted.empty() && s.nProtectMode == kProtectDesignatedReaders) {
        for (size_t i = 0; i < sorted.size(); ++i) mails += (i ? L"," : L"") + sorted[i];
    }
    return L"FileMd5=" + s.strFileMd5 + L",convertMd5=" + Md5OfFile(s.wsCoverPdf) + L",waterMd5=" +
           Md5OfText(water) + L",authMd5=" + Md5OfFile(s.wsAuthTemplate) + L",encryMd5=" +
           Md5OfText(encryption) + L",prePageMd5=" + Md5OfText(pages) + L",strHFMd5=" + Md5OfText(hf) +
           L",price=" + D(s.nPrice) + L",isURL=" + (s.bIsURL ? L"TRUE" : L"FALSE") + L",expiredTime=" +
           s.strExpiredTime + L",burnAfterReading=" + (s.bBurnAfterReading ? L"true" : L"false") +
           L",emails=" + Md5OfText(mails) + L",protectMode=" +
           (s.nProtectMode >= kProtectCustomPassword && s.nProtectMode <= kProtectSpecialCode
                ? ProtectModeWireName(s.nProtectMode)
                : std::wstring());
}

std::wstring DocInfoDigest(const ProtectSettingEx& setting, const std::vector<std::wstring>& emails) {
    return Md5OfText(DocInfoPreImage(setting, emails));
}

std::wstring ReadOutputFolder(const std::wstring& settingDir, const std::wstring& dataDir) {
    const std::wstring folder = path_ini::ReadDocumentFolder(settingDir, dataDir);
    (void)CreateDirectories(folder);
    return folder;
}

std::wstring MakePreviewFolder(const std::wstring& cacheDir) {
    namespace fs = std::filesystem;
    const fs::path root = fs::path(platform::WideToUtf8(cacheDir)) / "preview";
    // The preview root must pass OpenUserFolder before a folder is made inside it; otherwise no
    // folder is made and the empty result leaves the preview without an output path.
    if (!platform::OpenUserFolder(root.string())) return {};
    // mkdtemp replaces the trailing XXXXXX with a unique name and creates the folder. The wide
    // result gets a trailing '/' so callers can append a file name directly.
    std::string pattern = (root / "XXXXXX").string();
    if (mkdtemp(pattern.data()) == nullptr) return {};  // mkdtemp makes it 0700
    return platform::Utf8ToWide(pattern) + L"/";
}

void ClearPreviewFolders(const std::wstring& cacheDir) {
    namespace fs = std::filesystem;
    // Only in a cache folder as it is to be trusted (no link on the way another user put there);
    // a "preview" that is a link goes as a link (remove_all follows none).
    if (!platform::OpenUserFolder(platform::WideToUtf8(cacheDir))) return;
    // Removal errors are collected in ec and dropped, so a partly removed tree does not stop
    // start-up or exit.
    std::error_code ec;
    fs::remove_all(fs::path(platform::WideToUtf8(cacheDir)) / "preview", ec);
}

std::wstring ReadCertPassword(const std::wstring& programDir) {
    std::wstring dir = programDir;
    // Adds a '/' to the program folder when it is missing before appending "Config.ini".
    if (!dir.empty() && dir.back() != L'/') dir.push_back(L'/');
    std::wstring value =
        platform::GetPrivateProfileStringW(L"Security", L"CertPassword", L"", dir + L"Config.ini");
    return value.empty() ? kDefaultCertPassword : value;
}
