// The records that carry one protection job from the wizard pages through the main window into
// the preview and protection tasks and on into the component library, which reads
// WaterMarkSetting, HeaderFooterSetting, HeaderFooterText and ProtectSettingEx in place, by
// address, during one call. Their field order, field types and the string and container types
// are therefore part of the component library's interface: never reorder, repack or drop a
// field, even one the program never reads. The library is built with the same compiler, so the
// natural layout of this platform is the shared one.
//
// All records are plain values: copies are member-wise and share nothing. Fields whose value
// the program fills before a task sees them start at 0 / false. This header is part of the
// component's contract (the target vemra_component_contract): data only, and the one reading of
// it that both sides must agree on (ProtectionWatermark).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How readers open the protected document.
enum ProtectMode : int {
    kProtectCustomPassword = 1,
    kProtectRandomPassword = 2,
    kProtectNoPassword = 3,
    kProtectDesignatedReaders = 4,
    kProtectSpecialCode = 5,
    kProtectPaidDocument = 6,
};

// WaterMarkParam::type, the kind the component renders a watermark with: as the wizard pages
// fill it, and as a preview or protection task hands it over.
constexpr int kWatermarkKindFromPages = 1;
constexpr int kWatermarkKindHandedOver = 4;

// One watermark job: the text element, the image element and a third element that the program
// never fills.
struct WaterMarkParam {
    float fRotation = 0;
    float fImgRotation = 0;
    float fExtraRotation = 0;
    bool bUnderLine = false;
    std::wstring fontName;
    float fFontSize = 15.0f;
    std::wstring content;
    std::wstring wsImgPath;
    std::wstring wsExtraPath;
    int color = 0;
    float fScale = 1.0f;
    float fImgScale = 1.0f;  // negative: relative to the target page
    float fExtraScale = 1.0f;
    float fOffsetCenterX = 0;
    float fOffsetCenterY = 0;
    float fImgOffsetCenterX = 0;
    float fImgOffsetCenterY = 0;
    float fExtraOffsetCenterX = 0;
    float fExtraOffsetCenterY = 0;
    int type = 0;  // render kind: kWatermarkKindFromPages or kWatermarkKindHandedOver
    float fOpcity = 1.0f;
    float fImgOpcity = 1.0f;
    float fExtraOpcity = 1.0f;
    int nCharset = 0;
    bool bFillText = false;
    int centerPos = 0;
    int startPage = 0;
    int endPage = 0;  // -1: the last page of the document
    bool bOnTop = false;
    int nHorizAlign = 0;
    int nVertAlign = 0;
    int nImgHorizAlign = 0;
    int nImgVertAlign = 0;
    int nExtraHorizAlign = 0;
    int nExtraVertAlign = 0;
    int nImgStartPage = 0;
    int nImgEndPage = 0;  // -1: the last page
    int nExtraStartPage = 0;
    int nExtraEndPage = 0;
};

struct WaterMarkSetting : WaterMarkParam {
    bool bTextOn = false;
    bool bImageOn = false;
};

struct HeaderFooterText {
    std::wstring wsHeaderLeft;
    std::wstring wsHeaderCenter;
    std::wstring wsHeaderRight;
    std::wstring wsFooterLeft;
    std::wstring wsFooterCenter;
    std::wstring wsFooterRight;
};

// A default-constructed record stands for no header or footer.
struct HeaderFooterSetting {
    bool bUnderLine = false;
    std::wstring wszFontName;
    float fFontSize = 20.0f;
    float top = 0;
    float left = 0;
    float bottom = 0;
    float right = 0;
    int color = 0;
    int startPage = 0;
    int endPage = 0;
    int nReserved = 0;
    int nReservedFlag = 1;
};

// Everything the component needs to write the protected PDF.
struct ProtectSetting {
    std::wstring wsCoverPdf;
    std::wstring wsAuthTemplate;
    std::wstring wsExtraPdf;
    std::vector<int> vecPreviewPages;  // 0-based, ascending; empty: no trial range
    bool bWaterMark = false;
    bool bReserved = false;
    WaterMarkParam waterMark;
    bool bHeaderFooter = false;
    HeaderFooterText hfText;
    HeaderFooterSetting hfSetting;
    bool bEncrypt = false;
    std::wstring wsUserPassword;
    std::wstring wsOwnerPassword;
    int nPermisson = 0;  // PDF permission word; -4 grants everything
    int nPermisson2 = 0;
    bool bAES = true;
    int keyBytes = 16;
    bool bEncryptMetadata = true;
    bool bVerify = false;
    bool bReserved2 = false;
    bool bSpecialCode = false;
    std::wstring wsDocTitle;
    std::wstring wsPayLink;
    std::wstring wsDocId;
    std::wstring wsCertPath;
    std::wstring wsCertPassword;
    bool bReserved3 = false;
    bool bCertified = false;
    std::int64_t llExpireTime = 0;  // milliseconds since 1970; 0: no expiry
};

// A ProtectSetting extended by the run's document, service and publishing values.
// TODO(toolkit): the str* fields become the toolkit's SStringW once the window code uses it.
struct ProtectSettingEx : ProtectSetting {
    ProtectSettingEx() {
        bEncrypt = true;
        nPermisson = 0;
        bAES = false;
        keyBytes = 16;
        bEncryptMetadata = true;
        bVerify = true;
    }

    std::wstring strSrcPath;
    std::wstring strOutPath;
    std::wstring strOpenPassword;
    bool bHasExpiry = false;
    int nReservedA = 5;
    int nReservedB = 0;
    std::wstring strExpiredTime;  // "%04d-%02d-%02d 23:59:59"
    bool bReservedA = false;
    bool bReservedB = false;
    WaterMarkSetting waterMarkSetting;
    bool bIsURL = false;  // a link document; always true for a paid document
    bool bRandomPassword = false;
    bool bCoverUpload = false;
    bool bCoverPageState = true;
    std::wstring strEmails;
    std::wstring strDocInfoMd5;
    std::wstring strFileMd5;
    std::wstring strFileSize;
    int nPageCount = 0;
    int nPrice = 0;
    std::wstring strLink;  // empty until publishing succeeds
    std::wstring strToken;
    int nProtectMode = 0;  // ProtectMode
    bool bBurnAfterReading = false;
    bool bReceipt = false;
    int nReceiptStyle = 0;
    int nPayPrice = 0;
    std::wstring strPayTitle;
};

// The watermark as the component reads it from a ProtectSettingEx: the parameters of waterMark
// (which the tasks fill from the page's setting) with the on/off flags of waterMarkSetting.
inline WaterMarkSetting ProtectionWatermark(const ProtectSettingEx& setting) {
    WaterMarkSetting watermark;
    static_cast<WaterMarkParam&>(watermark) = setting.waterMark;
    watermark.bTextOn = setting.waterMarkSetting.bTextOn;
    watermark.bImageOn = setting.waterMarkSetting.bImageOn;
    return watermark;
}
