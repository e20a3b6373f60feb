/*
 * Translates the program's document kinds into outside names: file extensions into conversion
 * modes, conversion modes into the web API's job numbers, and protection modes into the names sent
 * to the service.
 */
#include "task/protect_records.h"

#include "platform/text.h"

std::optional<ConvertMode> ConvertModeForExtension(std::wstring_view extension) {
    struct Entry {
        const wchar_t* extension;
        ConvertMode mode;
    };
    static constexpr Entry kEntries[] = {
        {L"png", kConvertImage},  {L"jpg", kConvertImage},      {L"jpeg", kConvertImage},
        {L"tiff", kConvertImage}, {L"tif", kConvertImage},      {L"gif", kConvertImage},
        {L"bmp", kConvertImage},  {L"jpe", kConvertImage},      {L"txt", kConvertText},
        {L"log", kConvertText},   {L"ppt", kConvertPowerPoint}, {L"pptx", kConvertPowerPoint},
        {L"doc", kConvertWord},   {L"docx", kConvertWord},      {L"xls", kConvertExcel},
        {L"xlsx", kConvertExcel},
    };
    // A linear scan of the table with an ASCII case-insensitive compare, so "JPG" and "jpg" both
    // give kConvertImage; an extension that still has its dot matches nothing.
    for (const Entry& e : kEntries)
        if (platform::EqualsNoCaseAscii(extension, e.extension)) return e.mode;
    return std::nullopt;
}

int ConvertApiJobType(int mode) {
    switch (mode) {
        case kConvertImage:
            return 16;
        case kConvertText:
            // Text maps to job type 0, which is a real value; only -1 marks a mode with no job
            // type.
            return 0;
        case kConvertPowerPoint:
            return 14;
        case kConvertWord:
            return 12;
        case kConvertExcel:
            return 13;
        default:
            return -1;
    }
}

std::wstring ProtectModeWireName(int mode) {
    switch (mode) {
        case kProtectCustomPassword:
            return L"CUSTOMIZE";
        case kProtectRandomPassword:
            return L"RANDOM";
        case kProtectNoPassword:
            return L"NOT_PASSWD";
        case kProtectDesignatedReaders:
            return L"DESIGNATED_PERSONNEL";
        case kProtectSpecialCode:
            return L"SPECIAL_CODE_DEDICATED";
        case kProtectPaidDocument:
            return L"PAY_DOC";
        default:
            return std::wstring();
    }
}
