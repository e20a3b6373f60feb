/*
 * These tests check the plain records and lookups declared in protect_records.h. They cover the
 * default values of ProtectSettingEx, ProtectSetting, WaterMarkSetting and HeaderFooterSetting.
 * They check that a copied record shares no string or vector with its original. They also cover
 * two mappings: a file extension to a conversion mode and job type, and a protect mode number to
 * its wire name. None of them needs the test environment, so they are plain TEST cases.
 */
#include "task/protect_records.h"

#include <gtest/gtest.h>

#include <string>

TEST(ProtectRecordsTest, DefaultsOfTheProtectionJob) {
    ProtectSettingEx job;
    // The extension's constructor overrides the base's encryption defaults.
    EXPECT_TRUE(job.bEncrypt);
    EXPECT_FALSE(job.bAES);
    EXPECT_EQ(job.keyBytes, 16);
    EXPECT_TRUE(job.bEncryptMetadata);
    EXPECT_TRUE(job.bVerify);
    EXPECT_EQ(job.nPermisson, 0);
    EXPECT_TRUE(job.bCoverPageState);
    EXPECT_EQ(job.nReservedA, 5);
    EXPECT_EQ(job.nReservedB, 0);
    EXPECT_EQ(job.llExpireTime, 0);
    EXPECT_TRUE(job.vecPreviewPages.empty());
    // The list holds addresses so one loop can check every wide string member in place.
    for (const std::wstring* text :
         {&job.wsCoverPdf,      &job.wsAuthTemplate, &job.wsExtraPdf, &job.wsUserPassword,
          &job.wsOwnerPassword, &job.wsDocTitle,     &job.wsPayLink,  &job.wsDocId,
          &job.wsCertPath,      &job.wsCertPassword, &job.strSrcPath, &job.strOutPath,
          &job.strOpenPassword, &job.strExpiredTime, &job.strEmails,  &job.strDocInfoMd5,
          &job.strFileMd5,      &job.strFileSize,    &job.strLink,    &job.strToken,
          &job.strPayTitle})
        EXPECT_TRUE(text->empty());

    // The base record keeps the opposite defaults: no encryption, AES on, no verification.
    ProtectSetting base;
    EXPECT_FALSE(base.bEncrypt);
    EXPECT_TRUE(base.bAES);
    EXPECT_FALSE(base.bVerify);
}

TEST(ProtectRecordsTest, DefaultsOfWatermarkAndHeaderFooter) {
    WaterMarkSetting wm;
    EXPECT_EQ(wm.fFontSize, 15.0f);
    for (float one : {wm.fScale, wm.fImgScale, wm.fExtraScale, wm.fOpcity, wm.fImgOpcity, wm.fExtraOpcity})
        EXPECT_EQ(one, 1.0f);
    // Only these four rotations and offsets are checked against zero.
    for (float zero : {wm.fRotation, wm.fImgRotation, wm.fOffsetCenterX, wm.fImgOffsetCenterY})
        EXPECT_EQ(zero, 0.0f);
    EXPECT_EQ(wm.type, 0);
    EXPECT_EQ(wm.endPage, 0);
    EXPECT_FALSE(wm.bTextOn);
    EXPECT_FALSE(wm.bImageOn);
    EXPECT_TRUE(wm.content.empty());

    HeaderFooterSetting hf;
    EXPECT_EQ(hf.fFontSize, 20.0f);
    EXPECT_EQ(hf.nReservedFlag, 1);
    EXPECT_EQ(hf.nReserved, 0);
    EXPECT_FALSE(hf.bUnderLine);
}

// Changing the copy's top-level string, its nested watermark text, its header text and its page
// list must leave every one of the original's values as it was.
TEST(ProtectRecordsTest, ACopyOwnsItsStringsAndLists) {
    ProtectSettingEx first;
    first.strOutPath = L"/cache/a-已保护.pdf";
    first.waterMarkSetting.content = L"机密";
    first.hfText.wsHeaderLeft = L"left";
    first.vecPreviewPages = {0, 1};

    ProtectSettingEx copy = first;
    copy.strOutPath += L"x";
    copy.waterMarkSetting.content = L"changed";
    copy.hfText.wsHeaderLeft.clear();
    copy.vecPreviewPages.push_back(2);

    EXPECT_EQ(first.strOutPath, L"/cache/a-已保护.pdf");
    EXPECT_EQ(first.waterMarkSetting.content, L"机密");
    EXPECT_EQ(first.hfText.wsHeaderLeft, L"left");
    EXPECT_EQ(first.vecPreviewPages, (std::vector<int>{0, 1}));
}

// Extension matching ignores case (JPG, Tif, LOG, XLSX) and needs a whole known extension, so "pn"
// and "docm" fail, as do pdf and the empty string. Image kinds map to job type 16, Word to 12,
// Excel to 13, PowerPoint to 14 and text to 0.
TEST(ProtectRecordsTest, ConvertModeByExtension) {
    struct Case {
        const wchar_t* extension;
        int mode;  // -1: not converted
        int jobType;
    } cases[] = {
        {L"png", kConvertImage, 16},
        {L"JPG", kConvertImage, 16},
        {L"jpe", kConvertImage, 16},
        {L"Tif", kConvertImage, 16},
        {L"txt", kConvertText, 0},
        {L"LOG", kConvertText, 0},
        {L"pptx", kConvertPowerPoint, 14},
        {L"doc", kConvertWord, 12},
        {L"XLSX", kConvertExcel, 13},
        {L"pdf", -1, -1},
        {L"", -1, -1},
        {L"docm", -1, -1},
        {L"pn", -1, -1},
    };
    for (const Case& c : cases) {
        // The wide extension is narrowed character by character for SCOPED_TRACE, which works for
        // these ASCII cases.
        SCOPED_TRACE(std::string(c.extension, c.extension + wcslen(c.extension)));
        std::optional<ConvertMode> mode = ConvertModeForExtension(c.extension);
        EXPECT_EQ(mode ? static_cast<int>(*mode) : -1, c.mode);
        if (mode) {
            EXPECT_EQ(ConvertApiJobType(*mode), c.jobType);
        }
    }
    // A raw value of 5 passed straight to ConvertApiJobType yields -1.
    EXPECT_EQ(ConvertApiJobType(5), -1);
}

TEST(ProtectRecordsTest, ProtectModeWireNames) {
    struct Case {
        int mode;
        const wchar_t* wire;
    } cases[] = {
        {1, L"CUSTOMIZE"},
        {2, L"RANDOM"},
        {3, L"NOT_PASSWD"},
        {4, L"DESIGNATED_PERSONNEL"},
        {5, L"SPECIAL_CODE_DEDICATED"},
        {6, L"PAY_DOC"},
        {0, L""},
        {7, L""},
        {-1, L""},
    };
    // Modes 1 to 6 each have a wire name; 0, 7 and -1 all give an empty string.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        EXPECT_EQ(ProtectModeWireName(c.mode), c.wire);
    }
}
