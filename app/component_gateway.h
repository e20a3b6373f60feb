// CComponentGateway: the one place that loads the component library "VemraComponent" from the
// program folder, holds its three interfaces and wraps each operation so that callers pass wide
// strings and get an integer result.
//
// Results: 0 success; 100 the interface (or factory) the operation needs is missing; -1 the PDF
// factory gave no fresh instance, or Open found no shared instance; anything else is the
// component's own code, passed through.
//
// Threads: every method may be called from any thread.
// - Protect, GetSecurityState and GetDocumentId work on a fresh PDF instance of their own.
// - Every other PDF operation works on the one shared instance, which one thread at a time uses.
//   A thread's Open (when it succeeds) begins its use of the shared document and its Close ends
//   it; other threads wait meanwhile, so a thread that opens must close. The combined operations
//   (RemoveAttachmentAndSave, GetAttachments, SaveAttachment, Encrypt, the previews) hold the
//   instance for their whole sequence and always close what they opened, also when a step fails.
//   A thread that ends with its document still open has it closed at its exit.
#pragma once

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "components/contract/vemra_component_api.h"

class CComponentGateway {
public:
    // The gateway, made on first use (once, from any thread). Null when the library is missing or
    // lacks the PDF or the conversion factory; nothing is remembered then, so the next call tries
    // again.
    static CComponentGateway* Instance();
    // Frees the library and the gateway when it exists (the conversion and utility interfaces are
    // the library's own and need no release).
    static void Unload();
    // Tests: releases the shared instance, then as Unload.
    static void ResetForTesting();
    // Run at the exit of a thread that still holds an open document: closes it.
    static void ReleaseExitingThread();

    int TextToPdf(const std::wstring& text, const std::wstring& outPdf, VemraProgressCallback callback,
                  void* user);
    // The PDF's pages follow the list's order.
    int ImagesToPdf(const std::vector<std::wstring>& imagePaths, const std::wstring& outPdf,
                    VemraProgressCallback callback, void* user);

    // Opens the document on the shared instance and leaves it open. An empty path gives 0 and
    // opens nothing.
    int Open(const std::wstring& path, const std::wstring& password);
    // 0 without a shared instance.
    int Close();
    int SaveAs(const std::wstring& path);
    // Saves the opened document encrypted with these settings, in one pass: no unencrypted copy
    // of it is written anywhere on the way.
    int SaveAsEncrypted(const std::wstring& path, const std::wstring& userPassword,
                        const std::wstring& ownerPassword, int permissions, bool aes, int keyBytes,
                        bool encryptMetadata);
    int AddAttachment(const std::wstring& filePath, const std::wstring& name, VemraProgressCallback callback,
                      void* user);
    int RemoveAttachment(const std::wstring& name);

    // Sequences on the shared instance: the first nonzero result is returned, after the document
    // was closed.
    int RemoveAttachmentAndSave(const std::wstring& document, const std::wstring& outPath,
                                const std::wstring& password, const std::wstring& name);
    // Appends what the component reported to the list, also when listing failed.
    int GetAttachments(const std::wstring& document, const std::wstring& password,
                       std::vector<_tag_attach_file>& attachments);
    int SaveAttachment(const std::wstring& document, const std::wstring& targetPath,
                       const std::wstring& password, const std::wstring& name);
    int Encrypt(const std::wstring& source, const std::wstring& destination, const std::wstring& password,
                const std::wstring& userPassword, const std::wstring& ownerPassword, int permissions,
                bool aes, int keyBytes, bool encryptMetadata);
    // The preview's result (0, or another code of the component that still wrote the picture). The
    // document is opened for the preview (OpenForPreview): the preview's time limit covers its
    // opening too, so a preview holds the shared instance no longer than that limit.
    int RenderWatermarkPreview(const std::wstring& document, const std::wstring& outImage,
                               const std::wstring& password, const WaterMarkSetting& setting, int width,
                               int height, VemraProgressCallback callback, void* user);
    int RenderHeaderFooterPreview(const std::wstring& document, const std::wstring& firstImage,
                                  const std::wstring& secondImage, const std::wstring& password,
                                  const HeaderFooterSetting& setting, const HeaderFooterText& text, int width,
                                  int height, VemraProgressCallback callback, void* user);

    // Fresh-instance operations. An empty source makes Protect fail with 1 (no source file);
    // GetSecurityState and GetDocumentId give 0 and do nothing for an empty path.
    int Protect(const std::wstring& source, const std::wstring& outPath, const std::wstring& password,
                const ProtectSettingEx& setting, VemraProgressCallback callback, void* user);
    // The open result when opening fails.
    int GetSecurityState(const std::wstring& path, const std::wstring& password, int* state);
    int GetDocumentId(const std::wstring& path, const std::wstring& password, std::wstring& id);

    // The installed fonts, cached after the first call that reached the utility component. True
    // (list untouched) without a utility component.
    bool GetFontList(std::vector<std::wstring>& fonts);

private:
    class SharedGuard;  // holds the shared instance for one call

    CComponentGateway() = default;
    ~CComponentGateway() = default;
    static void UnloadLocked();  // with the creation lock held

    // On the shared instance, with the caller holding it; for a preview, within the preview's time
    // limit (OpenForPreview).
    int OpenShared(const std::wstring& path, const std::wstring& password, bool forPreview = false);
    // Closes what a sequence opened and returns the sequence's result (or Close's when the
    // sequence succeeded).
    int FinishSequence(int result);

    IPDFComponent* pdf_ = nullptr;
    IConvertComponent* convert_ = nullptr;
    IUtilComponent* util_ = nullptr;
    std::vector<std::wstring> fontCache_;

    std::mutex fontLock_;
    // Who uses the shared instance: the owning thread, its nested calls, and whether it holds an
    // open document between calls.
    std::mutex sharedLock_;
    std::condition_variable sharedFree_;
    std::thread::id sharedOwner_;
    int sharedDepth_ = 0;
    bool sessionOpen_ = false;
};
