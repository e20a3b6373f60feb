// The interface of the component library "VemraComponent": three factories exported by name, the
// PDF, conversion and utility components with their virtual operations in a fixed slot order,
// the progress callback, and the attachment record. The library includes this header; the
// component gateway (app/component_gateway.h) is the program's only user. Part of the
// component's contract (the target vemra_component_contract).
//
// Strings cross as zero-terminated wide strings; results are 32-bit integers, 0 meaning success
// unless an operation says otherwise. An operation that writes a file (SaveAs, Protect,
// SaveAttachment, the previews, the conversions) fails with 16 when the file's disk is full (no
// space, or the quota used up) and with 6 when the file cannot be written for any other reason
// (folder missing, no rights, read-only); either way no file, whole or partial, is left behind.
// The library's codes are listed in components/vemracomponent/component_codes.h. Records passed
// by address are read during the call only. Slots marked unused are never called by the program;
// they keep the later slots in place.
#pragma once

#include <cstdint>
#include <string>

#include "components/contract/protect_records.h"
#include "components/contract/vemra_vector.h"
#include "platform/win32_types.h"

// Progress of a long operation: done of total; returning false asks the component to stop.
// May be null.
using VemraProgressCallback = bool (*)(int done, int total, void* user);

// One attachment of a PDF as the component reports it.
struct _tag_attach_file {
    std::wstring name;  // the attachment's name: the key of every attachment operation
    DWORD size = 0;     // bytes
    DWORD reserved = 0;
    SYSTEMTIME time{};  // when it was attached
    DWORD extra[4]{};
    std::wstring extraName;
};

// The size of the narrow buffer that receives a document id (zero-terminated).
constexpr int kVemraDocumentIdBufferSize = 256;
// The constant the watermark preview passes as its third argument.
constexpr std::int32_t kVemraWatermarkPreviewKind = 29;

// One document open at a time per instance.
class IPDFComponent {
public:
    virtual void Release() = 0;                                                   // 0
    virtual std::int32_t Open(const wchar_t* path, const wchar_t* password) = 0;  // 1
    virtual std::int32_t Close() = 0;                                             // 2
    virtual std::int32_t SaveAs(const wchar_t* path, std::int32_t flags) = 0;     // 3
    virtual std::int32_t Unused4() { return -1; }                                 // 4
    virtual std::int32_t Encrypt(const wchar_t* userPassword, const wchar_t* ownerPassword,
                                 std::int32_t permissions, BYTE aes, std::int32_t keyBytes,
                                 BYTE encryptMetadata) = 0;  // 5
    virtual std::int32_t Unused6() { return -1; }            // 6
    virtual std::int32_t Unused7() { return -1; }            // 7
    virtual std::int32_t Unused8() { return -1; }            // 8
    virtual std::int32_t Unused9() { return -1; }            // 9
    // Writes the document's security state; 3 is an encrypted document.
    virtual std::int32_t GetSecurityState(std::int32_t* state) = 0;  // 10
    virtual std::int32_t Unused11() { return -1; }                   // 11
    virtual std::int32_t Unused12() { return -1; }                   // 12
    virtual std::int32_t Unused13() { return -1; }                   // 13
    virtual std::int32_t Unused14() { return -1; }                   // 14
    // The preview pictures are drawn at width x height pixels.
    virtual std::int32_t RenderWatermarkPreview(const wchar_t* imagePath, const WaterMarkSetting* setting,
                                                std::int32_t kind, std::int32_t width, std::int32_t height,
                                                VemraProgressCallback callback, void* user) = 0;  // 15
    virtual std::int32_t Unused16() { return -1; }                                                // 16
    virtual std::int32_t RenderHeaderFooterPreview(const wchar_t* firstImagePath,
                                                   const wchar_t* secondImagePath,
                                                   const HeaderFooterSetting* setting,
                                                   const HeaderFooterText* text, std::int32_t width,
                                                   std::int32_t height, VemraProgressCallback callback,
                                                   void* user) = 0;  // 17
    virtual std::int32_t AddAttachment(const wchar_t* filePath, const wchar_t* name,
                                       VemraProgressCallback callback,
                                       void* user) = 0;                                       // 18
    virtual std::int32_t Unused19() { return -1; }                                            // 19
    virtual std::int32_t RemoveAttachment(const wchar_t* name) = 0;                           // 20
    virtual std::int32_t GetAttachments(IVemraVector<_tag_attach_file>* attachments) = 0;     // 21
    virtual std::int32_t SaveAttachment(const wchar_t* name, const wchar_t* targetPath) = 0;  // 22
    // buffer holds kVemraDocumentIdBufferSize bytes.
    virtual std::int32_t GetDocumentId(char* buffer) = 0;  // 23
    virtual std::int32_t Unused24() { return -1; }         // 24
    virtual std::int32_t Protect(const ProtectSettingEx* setting, const wchar_t* outPath,
                                 VemraProgressCallback callback, void* user) = 0;  // 25
    // Open for the preview that follows (slot 15 or 17): the preview's time limit starts here and
    // covers the opening too, as long as it takes (a file whose cross-references have to be
    // rebuilt is read whole). Past the limit 15, with no document open; otherwise as Open.
    virtual std::int32_t OpenForPreview(const wchar_t* path, const wchar_t* password) = 0;  // 26

protected:
    ~IPDFComponent() = default;  // instances end through Release()
};

class IConvertComponent {
public:
    virtual std::int32_t ImagesToPdf(IVemraVector<std::wstring>* imagePaths, const wchar_t* outPdf,
                                     VemraProgressCallback callback, void* user) = 0;  // 0
    virtual std::int32_t Unused1() { return -1; }                                      // 1
    virtual std::int32_t TextToPdf(const wchar_t* text, const wchar_t* outPdf, VemraProgressCallback callback,
                                   void* user) = 0;  // 2

protected:
    ~IConvertComponent() = default;
};

class IUtilComponent {
public:
    // Appends the installed fonts' names; a nonzero result means success.
    virtual std::int32_t GetFontList(IVemraVector<std::wstring>* fonts) = 0;  // 0

protected:
    ~IUtilComponent() = default;
};

// The exports, each taking no arguments and returning an interface (null on failure): a new PDF
// instance, which ends through Release(), and the library's own conversion and utility instances,
// which stay valid while the library is loaded and are never released.
using VemraPDFComponentCreateFn = IPDFComponent* (*)();
using VemraConvertComponentCreateFn = IConvertComponent* (*)();
using VemraUtilComponentCreateFn = IUtilComponent* (*)();

#define VEMRA_PDF_COMPONENT_CREATE "VemraPDFComponentCreate"
#define VEMRA_CONVERT_COMPONENT_CREATE "VemraConvertComponentCreate"
#define VEMRA_UTIL_COMPONENT_CREATE "VemraUtilComponentCreate"
