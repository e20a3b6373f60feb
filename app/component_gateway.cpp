/*
 * Loads the component library once and routes PDF work through it. One shared PDF instance serves
 * Open, Close, the save and attachment calls and the open-work-close sequences. SharedGuard gives
 * that instance to one thread at a time, lets the owning thread nest, and keeps it held between
 * calls while that thread has a document open. A thread-local ThreadSession closes such a document
 * when its thread ends. Protect, GetSecurityState and GetDocumentId use a FreshInstance of their
 * own instead, so they never wait for the shared one.
 */
#include "app/component_gateway.h"

#include <chrono>
#include <cstring>

#include "app/log.h"
#include "platform/library.h"
#include "platform/text.h"

namespace {

// Answered when the library, a factory or the needed interface is absent.
constexpr int kMissingInterface = 100;
// Answered when a factory gave no PDF instance.
constexpr int kNoInstance = -1;
constexpr int kNoSourceFile = 1;  // the result text of 1 says the source file does not exist

// The library and its factories, beside the gateway.
std::mutex g_createLock;
// Published with a release store after its members are set. g_createLock serialises creation,
// unloading and ReleaseExitingThread, so none of them sees a half-made or deleted gateway.
std::atomic<CComponentGateway*> g_gateway{nullptr};
// Written only under g_createLock. Open and the fresh-instance calls read g_pdfFactory to learn
// whether the library gave a PDF factory.
HMODULE g_module = nullptr;
VemraPDFComponentCreateFn g_pdfFactory = nullptr;
VemraConvertComponentCreateFn g_convertFactory = nullptr;
VemraUtilComponentCreateFn g_utilFactory = nullptr;

// Set while this thread holds an open document on the shared instance between calls; its
// destructor closes that document when the thread ends without closing it.
struct ThreadSession {
    // Mirrors sessionOpen_ for this thread alone; SetSessionOpen and FinishSequence keep the two
    // in step.
    bool open = false;
    ~ThreadSession();
};
// thread_local, so its destructor runs as each thread ends.
thread_local ThreadSession t_session;

}  // namespace

// Waits until no other thread uses the shared instance, then holds it for this call (nested calls
// of the owning thread pass straight through).
class CComponentGateway::SharedGuard {
public:
    // Waits until the instance is free or already this thread's; sharedDepth_ counts the owner's
    // nested guards.
    explicit SharedGuard(CComponentGateway* gateway) : gateway_(gateway) {
        std::unique_lock<std::mutex> lock(gateway_->sharedLock_);
        const std::thread::id self = std::this_thread::get_id();
        gateway_->sharedFree_.wait(lock, [&] {
            return gateway_->sharedOwner_ == std::thread::id() || gateway_->sharedOwner_ == self;
        });
        gateway_->sharedOwner_ = self;
        ++gateway_->sharedDepth_;
    }
    ~SharedGuard() {
        std::lock_guard<std::mutex> lock(gateway_->sharedLock_);
        // The owner is released only when the outermost guard ends with no document open. Until
        // Close or a finished sequence clears the session, other threads keep waiting in the
        // constructor.
        if (--gateway_->sharedDepth_ == 0 && !gateway_->sessionOpen_) {
            gateway_->sharedOwner_ = std::thread::id();
            gateway_->sharedFree_.notify_all();
        }
    }
    // Called while held: whether a document stays open after this call.
    void SetSessionOpen(bool open) {
        std::lock_guard<std::mutex> lock(gateway_->sharedLock_);
        // Both flags change together under sharedLock_.
        gateway_->sessionOpen_ = open;
        t_session.open = open;
    }

private:
    CComponentGateway* gateway_;
};

ThreadSession::~ThreadSession() {
    // Only a thread that left its session open calls the gateway; any other thread ends with
    // nothing to do.
    if (open) CComponentGateway::ReleaseExitingThread();
}

void CComponentGateway::ReleaseExitingThread() {
    // Holding g_createLock keeps Unload from deleting the gateway during this call.
    std::lock_guard<std::mutex> create(g_createLock);
    CComponentGateway* gateway = g_gateway.load();
    if (gateway == nullptr) return;
    {
        std::lock_guard<std::mutex> lock(gateway->sharedLock_);
        // If another thread owns the instance by now, or the session is already closed, nothing is
        // done.
        if (gateway->sharedOwner_ != std::this_thread::get_id() || !gateway->sessionOpen_) return;
    }
    VLOG_WARN("a thread ended with its document open on the shared PDF instance; closing it");
    // The guard passes straight through because this thread is the owner; clearing the session
    // lets its destructor free the instance for waiting threads.
    SharedGuard guard(gateway);
    if (gateway->pdf_ != nullptr) gateway->pdf_->Close();
    guard.SetSessionOpen(false);
}

CComponentGateway* CComponentGateway::Instance() {
    // Fast path without the lock. The acquire load pairs with the release store below, so a
    // gateway seen here has its interfaces set.
    if (CComponentGateway* gateway = g_gateway.load(std::memory_order_acquire)) return gateway;
    std::lock_guard<std::mutex> lock(g_createLock);
    // Checked again under the lock, for threads that raced the first call.
    if (CComponentGateway* gateway = g_gateway.load()) return gateway;

    std::string error;
    g_module = platform::LoadLibraryW(L"VemraComponent.dll", &error);
    // Nothing is kept on failure, so the next call tries the load again.
    if (g_module == nullptr) {
        VLOG_WARN("component library not loaded: %s", error.c_str());
        return nullptr;
    }
    g_pdfFactory = reinterpret_cast<VemraPDFComponentCreateFn>(
        platform::GetProcAddress(g_module, VEMRA_PDF_COMPONENT_CREATE));
    g_convertFactory = reinterpret_cast<VemraConvertComponentCreateFn>(
        platform::GetProcAddress(g_module, VEMRA_CONVERT_COMPONENT_CREATE));
    g_utilFactory = reinterpret_cast<VemraUtilComponentCreateFn>(
        platform::GetProcAddress(g_module, VEMRA_UTIL_COMPONENT_CREATE));
    // The utility factory is optional; without it util_ stays null and GetFontList answers true
    // with no fonts.
    if (g_pdfFactory == nullptr || g_convertFactory == nullptr) {
        VLOG_WARN("component library lacks the PDF or the conversion factory");
        // g_gateway is still null here, so this only frees the library and clears the factories.
        UnloadLocked();
        return nullptr;
    }

    auto* gateway = new CComponentGateway();
    // A factory may give null; the methods check pdf_ or convert_ before using them.
    gateway->pdf_ = g_pdfFactory();
    gateway->convert_ = g_convertFactory();
    gateway->util_ = g_utilFactory != nullptr ? g_utilFactory() : nullptr;
    g_gateway.store(gateway, std::memory_order_release);
    return gateway;
}

void CComponentGateway::UnloadLocked() {
    // The caller holds g_createLock.
    delete g_gateway.exchange(nullptr);
    platform::FreeLibrary(g_module);
    g_module = nullptr;
    g_pdfFactory = nullptr;
    g_convertFactory = nullptr;
    g_utilFactory = nullptr;
}

void CComponentGateway::Unload() {
    std::lock_guard<std::mutex> lock(g_createLock);
    UnloadLocked();
}

void CComponentGateway::ResetForTesting() {
    std::lock_guard<std::mutex> lock(g_createLock);
    if (CComponentGateway* gateway = g_gateway.load()) {
        // A task the test left running may be inside a call on the shared instance: it ends first.
        {
            std::unique_lock<std::mutex> shared(gateway->sharedLock_);
            // Waits at most 60 seconds for the instance to be free or left with an open session,
            // then goes on either way.
            gateway->sharedFree_.wait_for(shared, std::chrono::seconds(60), [&] {
                return gateway->sharedOwner_ == std::thread::id() || gateway->sessionOpen_;
            });
        }
        // The shared PDF instance is released before the library is freed.
        if (gateway->pdf_ != nullptr) gateway->pdf_->Release();
        gateway->pdf_ = nullptr;
    }
    UnloadLocked();
}

int CComponentGateway::TextToPdf(const std::wstring& text, const std::wstring& outPdf,
                                 VemraProgressCallback callback, void* user) {
    // Conversions use convert_, not the shared PDF instance, and take no guard.
    if (convert_ == nullptr) return kMissingInterface;
    return convert_->TextToPdf(text.c_str(), outPdf.c_str(), callback, user);
}

int CComponentGateway::ImagesToPdf(const std::vector<std::wstring>& imagePaths, const std::wstring& outPdf,
                                   VemraProgressCallback callback, void* user) {
    if (convert_ == nullptr) return kMissingInterface;
    // The wrapper is given a local copy, so the caller's const list is never handed to the
    // component.
    std::vector<std::wstring> paths(imagePaths.begin(), imagePaths.end());
    CVemraVector<std::wstring> vector(&paths);
    return convert_->ImagesToPdf(&vector, outPdf.c_str(), callback, user);
}

int CComponentGateway::OpenShared(const std::wstring& path, const std::wstring& password, bool forPreview) {
    // Called with the guard held and with pdf_ already checked by the caller. An empty path
    // answers 0 without opening anything.
    if (path.empty()) return 0;
    // A preview's opening counts against the preview's time limit, so that no preview holds the
    // shared instance past it, however long the document takes to read.
    if (forPreview) return pdf_->OpenForPreview(path.c_str(), password.c_str());
    return pdf_->Open(path.c_str(), password.c_str());
}

int CComponentGateway::Open(const std::wstring& path, const std::wstring& password) {
    // Checked first: without a PDF factory the answer is kMissingInterface, even for an empty
    // path.
    if (g_pdfFactory == nullptr) return kMissingInterface;
    if (path.empty()) return 0;
    if (pdf_ == nullptr) return kNoInstance;
    // Taken after the quick checks, so those answer without waiting for another thread's session.
    SharedGuard guard(this);
    int result = pdf_->Open(path.c_str(), password.c_str());
    // A failed open leaves the thread's earlier state as it was.
    if (result == 0) guard.SetSessionOpen(true);
    return result;
}

int CComponentGateway::Close() {
    // With no instance there is nothing to close, and the answer is 0.
    if (pdf_ == nullptr) return 0;
    SharedGuard guard(this);
    int result = pdf_->Close();
    // Cleared whatever Close answered, so the guard's end frees the instance.
    guard.SetSessionOpen(false);
    return result;
}

int CComponentGateway::SaveAs(const std::wstring& path) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    return pdf_->SaveAs(path.c_str(), 0);
}

int CComponentGateway::SaveAsEncrypted(const std::wstring& path, const std::wstring& userPassword,
                                       const std::wstring& ownerPassword, int permissions, bool aes,
                                       int keyBytes, bool encryptMetadata) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    int result = pdf_->Encrypt(userPassword.c_str(), ownerPassword.c_str(), permissions, aes ? 1 : 0,
                               keyBytes, encryptMetadata ? 1 : 0);
    // Saved only when Encrypt answered 0; otherwise Encrypt's code is returned.
    if (result == 0) result = pdf_->SaveAs(path.c_str(), 0);
    return result;
}

int CComponentGateway::AddAttachment(const std::wstring& filePath, const std::wstring& name,
                                     VemraProgressCallback callback, void* user) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    return pdf_->AddAttachment(filePath.c_str(), name.c_str(), callback, user);
}

int CComponentGateway::RemoveAttachment(const std::wstring& name) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    return pdf_->RemoveAttachment(name.c_str());
}

int CComponentGateway::FinishSequence(int result) {
    // Runs with the shared instance held. A failed step still closes the document, so that none
    // stays open on the shared instance; its code is the result.
    int closed = pdf_->Close();
    {
        std::lock_guard<std::mutex> lock(sharedLock_);
        sessionOpen_ = false;
    }
    t_session.open = false;
    // Example: a step that failed with 5 and a close answering 0 give 5; a clean step and a close
    // answering 3 give 3.
    return result != 0 ? result : closed;
}

int CComponentGateway::RemoveAttachmentAndSave(const std::wstring& document, const std::wstring& outPath,
                                               const std::wstring& password, const std::wstring& name) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    int result = OpenShared(document, password);
    // A failed open returns its code at once, without FinishSequence.
    if (result != 0) return result;
    result = pdf_->RemoveAttachment(name.c_str());
    // Saved only when the removal answered 0.
    if (result == 0) result = pdf_->SaveAs(outPath.c_str(), 0);
    return FinishSequence(result);
}

int CComponentGateway::GetAttachments(const std::wstring& document, const std::wstring& password,
                                      std::vector<_tag_attach_file>& attachments) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    int result = OpenShared(document, password);
    if (result != 0) return result;
    std::vector<_tag_attach_file> listed;
    CVemraVector<_tag_attach_file> vector(&listed);
    // listed is filled through the wrapper and then appended to attachments, so what the caller
    // already had is kept.
    result = pdf_->GetAttachments(&vector);
    // Whatever the component put in, also after a failure, in the order received.
    for (const _tag_attach_file& item : listed) attachments.push_back(item);
    return FinishSequence(result);
}

int CComponentGateway::SaveAttachment(const std::wstring& document, const std::wstring& targetPath,
                                      const std::wstring& password, const std::wstring& name) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    int result = OpenShared(document, password);
    if (result != 0) return result;
    result = pdf_->SaveAttachment(name.c_str(), targetPath.c_str());
    return FinishSequence(result);
}

int CComponentGateway::Encrypt(const std::wstring& source, const std::wstring& destination,
                               const std::wstring& password, const std::wstring& userPassword,
                               const std::wstring& ownerPassword, int permissions, bool aes, int keyBytes,
                               bool encryptMetadata) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    int result = OpenShared(source, password);
    if (result != 0) return result;
    result = pdf_->Encrypt(userPassword.c_str(), ownerPassword.c_str(), permissions, aes ? 1 : 0, keyBytes,
                           encryptMetadata ? 1 : 0);
    if (result == 0) result = pdf_->SaveAs(destination.c_str(), 0);
    return FinishSequence(result);
}

int CComponentGateway::RenderWatermarkPreview(const std::wstring& document, const std::wstring& outImage,
                                              const std::wstring& password, const WaterMarkSetting& setting,
                                              int width, int height, VemraProgressCallback callback,
                                              void* user) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    // true, so the open goes through OpenForPreview.
    int result = OpenShared(document, password, true);
    if (result != 0) return result;
    result = pdf_->RenderWatermarkPreview(outImage.c_str(), &setting, kVemraWatermarkPreviewKind, width,
                                          height, callback, user);
    // The picture is the result; the document is only closed behind it.
    FinishSequence(0);
    return result;
}

int CComponentGateway::RenderHeaderFooterPreview(const std::wstring& document, const std::wstring& firstImage,
                                                 const std::wstring& secondImage,
                                                 const std::wstring& password,
                                                 const HeaderFooterSetting& setting,
                                                 const HeaderFooterText& text, int width, int height,
                                                 VemraProgressCallback callback, void* user) {
    if (pdf_ == nullptr) return kMissingInterface;
    SharedGuard guard(this);
    int result = OpenShared(document, password, true);
    if (result != 0) return result;
    result = pdf_->RenderHeaderFooterPreview(firstImage.c_str(), secondImage.c_str(), &setting, &text, width,
                                             height, callback, user);
    // As with the watermark, the close's code is not returned.
    FinishSequence(0);
    return result;
}

namespace {

// A fresh PDF instance for one call, released on every path.
class FreshInstance {
public:
    // Callers check g_pdfFactory first; the destructor releases the instance on every return path.
    FreshInstance() : pdf_(g_pdfFactory()) {}
    ~FreshInstance() {
        if (pdf_ != nullptr) pdf_->Release();
    }
    FreshInstance(const FreshInstance&) = delete;
    FreshInstance& operator=(const FreshInstance&) = delete;
    IPDFComponent* get() const { return pdf_; }

private:
    IPDFComponent* pdf_;
};

}  // namespace

int CComponentGateway::Protect(const std::wstring& source, const std::wstring& outPath,
                               const std::wstring& password, const ProtectSettingEx& setting,
                               VemraProgressCallback callback, void* user) {
    if (g_pdfFactory == nullptr) return kMissingInterface;
    // An empty source answers kNoSourceFile, while GetSecurityState and GetDocumentId answer 0 for
    // an empty path.
    if (source.empty()) return kNoSourceFile;
    FreshInstance instance;
    if (instance.get() == nullptr) return kNoInstance;
    // Opened on the fresh instance, so the shared one and its owner are never waited for.
    int result = instance.get()->Open(source.c_str(), password.c_str());
    if (result != 0) return result;
    return instance.get()->Protect(&setting, outPath.c_str(), callback, user);
}

int CComponentGateway::GetSecurityState(const std::wstring& path, const std::wstring& password, int* state) {
    if (g_pdfFactory == nullptr) return kMissingInterface;
    if (path.empty()) return 0;
    FreshInstance instance;
    if (instance.get() == nullptr) return kNoInstance;
    int result = instance.get()->Open(path.c_str(), password.c_str());
    if (result != 0) return result;
    // value starts as the caller's *state (0 when there is none) and is written back whatever the
    // call answers.
    std::int32_t value = state != nullptr ? *state : 0;
    result = instance.get()->GetSecurityState(&value);
    if (state != nullptr) *state = value;
    return result;
}

int CComponentGateway::GetDocumentId(const std::wstring& path, const std::wstring& password,
                                     std::wstring& id) {
    if (g_pdfFactory == nullptr) return kMissingInterface;
    if (path.empty()) return 0;
    FreshInstance instance;
    if (instance.get() == nullptr) return kNoInstance;
    int result = instance.get()->Open(path.c_str(), password.c_str());
    if (result != 0) return result;
    // Zeroed, so a buffer the component leaves untouched reads as an empty id.
    char buffer[kVemraDocumentIdBufferSize] = {};
    result = instance.get()->GetDocumentId(buffer);
    // Closed only after a successful read; a failing close then becomes the result.
    if (result == 0) result = instance.get()->Close();
    // The component's text is taken whatever the result; a text that fills the whole buffer
    // without its terminator is cut at the buffer's end.
    id = platform::Utf8ToWide(std::string(buffer, strnlen(buffer, sizeof(buffer))));
    return result;
}

bool CComponentGateway::GetFontList(std::vector<std::wstring>& fonts) {
    // fontLock_ makes the cache check and the fill one step for concurrent callers.
    std::lock_guard<std::mutex> lock(fontLock_);
    // Once a non-empty list is cached, later calls copy it without asking the component.
    if (!fontCache_.empty()) {
        fonts = fontCache_;
        return true;
    }
    // Without the utility interface the answer is true and fonts is unchanged.
    if (util_ == nullptr) return true;
    CVemraVector<std::wstring> vector(&fonts);
    int result = util_->GetFontList(&vector);
    // An empty list leaves the cache empty, so the next call asks the component again.
    fontCache_ = fonts;
    return result != 0;
}
