// The fake component library (see fake_component.h). Compile definitions choose the variant:
// FAKE_COMPONENT_NO_UTIL drops the utility factory, FAKE_COMPONENT_NO_CONVERT the conversion one.
#include <algorithm>
#include <cstring>
#include <string>

#include "fake_component.h"

namespace {

// Every fake instance shares this one state, and each slot below reads or writes its fields only
// while holding g_state.lock.
FakeComponentState g_state;

// Records the call and checks that a document open on this instance belongs to the calling thread.
class FakePdf final : public IPDFComponent {
public:
    // The index comes from pdfMade at creation, so the first instance made is 0, the next 1, and
    // calls carry it as FakeCall.instance.
    explicit FakePdf(int index) : index_(index) {}

    // The call is recorded before the count is raised. The object deletes itself last, after its
    // final member access.
    void Release() override {
        Record("Release", L"");
        std::lock_guard<std::mutex> guard(g_state.lock);
        ++g_state.pdfReleased;
        delete this;
    }
    // Only a zero result marks the document as open by the calling thread. After a failed Open,
    // openBy_ keeps its previous value.
    std::int32_t Open(const wchar_t* path, const wchar_t* password) override {
        int result = Record("Open", path);
        if (result == 0) {
            std::lock_guard<std::mutex> guard(g_state.lock);
            openBy_ = std::this_thread::get_id();
        }
        return result;
    }
    std::int32_t OpenForPreview(const wchar_t* path, const wchar_t* password) override {
        int result = Record("OpenForPreview", path);
        if (result == 0) {
            std::lock_guard<std::mutex> guard(g_state.lock);
            openBy_ = std::this_thread::get_id();
        }
        return result;
    }
    // Close records first and only then clears openBy_, whatever its result. The Close call itself
    // is still checked against the opening thread.
    std::int32_t Close() override {
        int result = Record("Close", L"");
        std::lock_guard<std::mutex> guard(g_state.lock);
        openBy_ = std::thread::id();
        return result;
    }
    // Nonzero flags return -99 without recording, so no call entry appears and onCall does not
    // run.
    std::int32_t SaveAs(const wchar_t* path, std::int32_t flags) override {
        return flags == 0 ? Record("SaveAs", path) : -99;
    }
    // The arguments are stored before Record, so an onCall hook can already inspect lastEncrypt.
    std::int32_t Encrypt(const wchar_t* user, const wchar_t* owner, std::int32_t permissions, BYTE aes,
                         std::int32_t keyBytes, BYTE metadata) override {
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            g_state.lastEncrypt = {user, owner, permissions, aes, keyBytes, metadata};
        }
        return Record("Encrypt", user);
    }
    // The state is written after Record, so a value an onCall hook puts into securityState is the
    // one returned.
    std::int32_t GetSecurityState(std::int32_t* state) override {
        int result = Record("GetSecurityState", L"");
        std::lock_guard<std::mutex> guard(g_state.lock);
        *state = g_state.securityState;
        return result;
    }
    // The size and kind are kept before the progress callback fires once with (1, 1). The setting
    // must not be null, because its content is the recorded argument.
    std::int32_t RenderWatermarkPreview(const wchar_t* imagePath, const WaterMarkSetting* setting,
                                        std::int32_t kind, std::int32_t width, std::int32_t height,
                                        VemraProgressCallback callback, void* user) override {
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            g_state.lastWatermarkKind = kind;
            g_state.lastPreviewWidth = width;
            g_state.lastPreviewHeight = height;
        }
        if (callback != nullptr) callback(1, 1, user);
        return Record("RenderWatermarkPreview", setting->content);
    }
    // Only the left header text is recorded, so text must not be null. Width, height and the
    // callback go unused.
    std::int32_t RenderHeaderFooterPreview(const wchar_t* first, const wchar_t* second,
                                           const HeaderFooterSetting* setting, const HeaderFooterText* text,
                                           std::int32_t width, std::int32_t height,
                                           VemraProgressCallback callback, void* user) override {
        return Record("RenderHeaderFooterPreview", text->wsHeaderLeft);
    }
    std::int32_t AddAttachment(const wchar_t* filePath, const wchar_t* name, VemraProgressCallback callback,
                               void* user) override {
        // Reports progress once as (0, 0) before recording.
        if (callback != nullptr) callback(0, 0, user);
        return Record("AddAttachment", name);
    }
    std::int32_t RemoveAttachment(const wchar_t* name) override { return Record("RemoveAttachment", name); }
    // The attachments are copied under the lock, and the list is filled after releasing it. With
    // three items, items 0 and 1 are pushed as copies and item 2 is moved. With none, nothing is
    // pushed but the call is still recorded.
    std::int32_t GetAttachments(IVemraVector<_tag_attach_file>* list) override {
        std::vector<_tag_attach_file> items;
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            items = g_state.attachments;
        }
        // Both ways in: copies, and the last one by move.
        for (size_t i = 0; i < items.size(); ++i) {
            if (i + 1 == items.size()) {
                list->PushBack(std::move(items[i]));
            } else {
                list->PushBack(items[i]);
            }
        }
        return Record("GetAttachments", L"");
    }
    std::int32_t SaveAttachment(const wchar_t* name, const wchar_t* target) override {
        return Record("SaveAttachment", name);
    }
    // At most kVemraDocumentIdBufferSize bytes are copied, and no terminator is added. An empty id
    // leaves the buffer untouched.
    std::int32_t GetDocumentId(char* buffer) override {
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            std::memcpy(buffer, g_state.documentId.data(),
                        std::min<size_t>(g_state.documentId.size(), kVemraDocumentIdBufferSize));
        }
        return Record("GetDocumentId", L"");
    }
    std::int32_t Protect(const ProtectSettingEx* setting, const wchar_t* outPath,
                         VemraProgressCallback callback, void* user) override {
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            g_state.lastProtectTitle = setting->wsDocTitle;
        }
        // Progress is reported once, as 5 of 10.
        if (callback != nullptr) callback(5, 10, user);
        return Record("Protect", outPath);
    }

private:
    // The hook is copied under the lock and run after it is released. This lets a hook call
    // Slots() or Reset(), which take the same non-recursive mutex. An interleaving counts only
    // while a document is open and the caller is a different thread. The result is looked up at
    // call time, so a hook can change results for later calls.
    int Record(const char* slot, const std::wstring& arg) {
        std::function<void(const std::string&)> hook;
        int result;
        {
            std::lock_guard<std::mutex> guard(g_state.lock);
            const std::thread::id self = std::this_thread::get_id();
            if (openBy_ != std::thread::id() && openBy_ != self) ++g_state.interleavings;
            g_state.calls.push_back({slot, self, index_, arg});
            result = g_state.ResultOf(slot);
            hook = g_state.onCall;
        }
        if (hook) hook(slot);
        return result;
    }

    int index_;
    // A default id means no document is open on this instance.
    std::thread::id openBy_;  // guarded by g_state.lock
};

// Conversion slots skip Record, so they never count interleavings or run onCall, and they log
// instance -1.
class FakeConvert final : public IConvertComponent {
public:
    std::int32_t ImagesToPdf(IVemraVector<std::wstring>* images, const wchar_t* outPdf,
                             VemraProgressCallback callback, void* user) override {
        std::lock_guard<std::mutex> guard(g_state.lock);
        // Each call replaces the previous image list. The call is recorded under the output path.
        g_state.lastImages.clear();
        for (std::int32_t i = 0; i < images->Size(); ++i) g_state.lastImages.push_back(images->At(i));
        g_state.calls.push_back({"ImagesToPdf", std::this_thread::get_id(), -1, outPdf});
        return g_state.ResultOf("ImagesToPdf");
    }
    std::int32_t TextToPdf(const wchar_t* text, const wchar_t* outPdf, VemraProgressCallback callback,
                           void* user) override {
        std::lock_guard<std::mutex> guard(g_state.lock);
        // Logs the text, not the output path, as the argument.
        g_state.calls.push_back({"TextToPdf", std::this_thread::get_id(), -1, text});
        return g_state.ResultOf("TextToPdf");
    }
};

class FakeUtil final : public IUtilComponent {
public:
    std::int32_t GetFontList(IVemraVector<std::wstring>* fonts) override {
        std::lock_guard<std::mutex> guard(g_state.lock);
        // Fonts are appended to whatever the list already holds. The result defaults to 1 through
        // ResultOf.
        for (const std::wstring& f : g_state.fonts) fonts->PushBack(f);
        g_state.calls.push_back({"GetFontList", std::this_thread::get_id(), -1, L""});
        return g_state.ResultOf("GetFontList");
    }
};

#ifndef FAKE_COMPONENT_NO_CONVERT
// Unlike FakePdf, the conversion and utility objects are single statics handed out by every
// factory call and never deleted.
FakeConvert g_convert;
#endif
#ifndef FAKE_COMPONENT_NO_UTIL
FakeUtil g_util;
#endif

}  // namespace

extern "C" {

FakeComponentState* FakeComponentGetState() { return &g_state; }

// When the null flag is set, pdfMade is not incremented, so the next instance made still gets the
// next unused index.
IPDFComponent* VemraPDFComponentCreate() {
    std::lock_guard<std::mutex> guard(g_state.lock);
    if (g_state.pdfFactoryReturnsNull) return nullptr;
    return new FakePdf(g_state.pdfMade++);
}

#ifndef FAKE_COMPONENT_NO_CONVERT
IConvertComponent* VemraConvertComponentCreate() {
    std::lock_guard<std::mutex> guard(g_state.lock);
    return g_state.convertFactoryReturnsNull ? nullptr : &g_convert;
}
#endif

#ifndef FAKE_COMPONENT_NO_UTIL
// Has no null switch and always hands out the same object.
IUtilComponent* VemraUtilComponentCreate() { return &g_util; }
#endif

}  // extern "C"
