// The protection job as the main window assembles it: everything the author chose (read from the
// main window and the wizard into ProtectJobInputs) becomes one ProtectSettingEx for a protection
// or a full preview, with the document-settings digest the service receives. The assembly itself
// touches no window: the files it needs (cover, template, certificate, output folders) come
// through ProtectJobPlaces, so every rule can be tested headless.
#pragma once

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "task/expire_setting.h"
#include "task/protect_records.h"

// Cover kinds of the cover page: what a preview (and the protection after it) carries in front.
enum CoverKind : int {
    kCoverDefault = 0,  // the program's cover with a trial range, else the template's own cover
    kCoverImage = 1,    // the author's image converted to "Convert_0.pdf"
    kCoverNone = 2,
    kCoverTemplate = 3,  // the filled-in template PDF
};

struct ProtectJobInputs {
    // The accepted document.
    std::wstring docPath;
    std::wstring docPassword;
    std::wstring docMd5;
    std::uint64_t docSize = 0;
    int pageCount = 0;
    std::wstring sourceTitle;  // the title of what the author chose (before any conversion)

    // The main window's own state.
    bool paid = false;    // a paid document: no free-mode password, readers or special code
    int protectMode = 0;  // ProtectMode of the password page, 0 before a choice
    std::wstring customPassword;
    std::wstring emails;                  // comma-separated
    std::vector<std::wstring> emailList;  // the same one by one
    int coverKind = kCoverDefault;
    std::wstring coverPdfPath;  // the filled-in template
    bool isUrl = false;         // doc_type1: a link document

    // The wizard's choices.
    std::wstring payTitle;
    int receiptType = 0;
    int receiptStyle = 0;
    ExpireSetting expire;
    WaterMarkSetting watermark;
    HeaderFooterSetting hfSetting;
    HeaderFooterText hfText;
    bool hfSet = false;
    int permission = 0;
    bool trialOn = false;
    std::pair<int, int> trialRange{0, 0};  // as typed, counted from 1
};

// The files and folders the job names. Each function may be empty in a test (it then gives an
// empty text).
struct ProtectJobPlaces {
    std::wstring cacheDir;  // ends with '/'
    // The output folder of local documents (ends with '/'; created by the caller).
    std::function<std::wstring()> documentFolder;
    // A new private folder for one preview's output (ends with '/'); empty when none could be made.
    std::function<std::wstring()> makePreviewFolder;
    // The default cover (GetCoverPdfPath(1)).
    std::function<std::wstring()> defaultCover;
    // The template file of this name and resource id, written out when needed.
    std::function<std::wstring(const std::wstring& name, int resourceId)> authTemplate;
    std::function<std::wstring()> certificate;
    std::wstring certPassword;
    std::wstring webBase;  // the service's web-page base, for the readers' pay link
    // A GUID text and a random password (tests make them predictable).
    std::function<std::wstring()> newGuid;
    std::function<std::wstring()> newPassword;
};

struct AuthTemplateChoice {
    const wchar_t* name;
    int resourceId;
};
// The authorisation template for the job: with its own cover only when no cover is carried
// (trial reading off and the default cover kind); the "PW" ones for random passwords and special
// codes; the "_Pre" ones for previews.
AuthTemplateChoice ChooseAuthTemplate(bool forPreview, bool trialOn, int coverKind, int protectMode);

// The cover the job carries: "Convert_0.pdf" of the cache for an image (when present), none,
// the filled-in template, or for the default kind the program's cover with a trial range and none
// without one (the template then brings its own).
std::wstring ChooseCoverPdf(int coverKind, bool trialOn, const std::wstring& cacheDir,
                            const std::wstring& templatePdf,
                            const std::function<std::wstring()>& defaultCover);

// Zero-based trial pages of a range typed from 1: nothing when the end is below 1.
std::vector<int> TrialPages(bool enabled, std::pair<int, int> typed);

// The record for a protection (forPreview false) or a full preview.
ProtectSettingEx BuildProtectSettings(const ProtectJobInputs& in, bool forPreview,
                                      const ProtectJobPlaces& places);

// The text the document-settings digest is taken of; emails are the designated readers one by one.
std::wstring DocInfoPreImage(const ProtectSettingEx& setting, const std::vector<std::wstring>& emails);
// MD5 hex of DocInfoPreImage.
std::wstring DocInfoDigest(const ProtectSettingEx& setting, const std::vector<std::wstring>& emails);

// "<folder><title>-已保护.<ext>", made unique; empty when every numbered name is taken.
std::wstring ProtectedOutputPath(const std::wstring& folder, const std::wstring& title,
                                 const std::wstring& ext);

// The output folder of local documents: Path of path.ini in the setting folder (its default the
// data folder's "document/"), created when missing.
std::wstring ReadOutputFolder(const std::wstring& settingDir, const std::wstring& dataDir);

// Preview outputs: private folders under "<cache>preview/".
std::wstring MakePreviewFolder(const std::wstring& cacheDir);
// Removes every preview output (start-up before any task, exit after the pools are joined).
void ClearPreviewFolders(const std::wstring& cacheDir);

// The certificate password: [Security] CertPassword of the program folder's "Config.ini", or the
// default that goes with the built-in certificate.
std::wstring ReadCertPassword(const std::wstring& programDir);
