// IPDFComponent: one document open at a time; every slot turns failures into result codes and
// lets no exception out.
#include <algorithm>
#include <chrono>
#include <cstring>
#include <optional>
#include <qpdf/QUtil.hh>

#include "components/contract/vemra_component_api.h"
#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/decode_limits.h"
#include "components/vemracomponent/graphics_module.h"
#include "components/vemracomponent/pdf_document.h"
#include "components/vemracomponent/protect.h"

namespace vemra_component {

namespace {

template <typename F>
std::int32_t Shielded(F&& f) {
    try {
        return f();
    } catch (...) {
        return kInternal;
    }
}

SYSTEMTIME SystemTimeOf(const std::string& pdfDate) {
    SYSTEMTIME t{};
    QUtil::QPDFTime q;
    if (pdfDate.empty() || !QUtil::pdf_time_to_qpdf_time(pdfDate, &q)) return t;
    using namespace std::chrono;
    year_month_day day{year{q.year}, month{static_cast<unsigned>(q.month)},
                       std::chrono::day{static_cast<unsigned>(q.day)}};
    t.wYear = static_cast<WORD>(q.year);
    t.wMonth = static_cast<WORD>(q.month);
    t.wDay = static_cast<WORD>(q.day);
    t.wHour = static_cast<WORD>(q.hour);
    t.wMinute = static_cast<WORD>(q.minute);
    t.wSecond = static_cast<WORD>(q.second);
    if (day.ok()) t.wDayOfWeek = static_cast<WORD>(weekday{sys_days{day}}.c_encoding());
    return t;
}

class PdfComponent final : public IPDFComponent {
public:
    void Release() override { delete this; }

    std::int32_t Open(const wchar_t* path, const wchar_t* password) override {
        return Shielded([&] {
            Reset();
            if (path == nullptr || *path == 0) return std::int32_t{kBadArgument};
            std::int32_t code = PdfDocument::Open(Utf8(path), Utf8(password), &doc_).code;
            if (code == kOk) password_ = Utf8(password);
            return code;
        });
    }

    std::int32_t OpenForPreview(const wchar_t* path, const wchar_t* password) override {
        return Shielded([&] {
            const auto deadline = std::chrono::steady_clock::now() + PreviewTimeLimit();
            Reset();
            if (path == nullptr || *path == 0) return std::int32_t{kBadArgument};
            std::int32_t code = PdfDocument::Open(Utf8(path), Utf8(password), &doc_, deadline).code;
            if (code == kOk) {
                password_ = Utf8(password);
                previewDeadline_ = deadline;
            }
            return code;
        });
    }

    std::int32_t Close() override {
        Reset();
        return kOk;
    }

    std::int32_t SaveAs(const wchar_t* path, std::int32_t /*flags*/) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            if (path == nullptr || *path == 0) return std::int32_t{kBadArgument};
            auto save = [&] {
                if (pending_)
                    return doc->Write(Utf8(path), PdfDocument::Security::kApply, &*pending_, nullptr).code;
                return doc->Write(Utf8(path), PdfDocument::Security::kKeep, nullptr, nullptr).code;
            };
            std::int32_t code = save();
            if (code == kDamagedPdf && ReadRepairing(&doc)) code = save();
            return code;
        });
    }

    // Takes effect at the next save.
    std::int32_t Encrypt(const wchar_t* userPassword, const wchar_t* ownerPassword, std::int32_t permissions,
                         BYTE aes, std::int32_t keyBytes, BYTE encryptMetadata) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            bool supported = (keyBytes == 5 && !aes) || keyBytes == 16 || (keyBytes == 32 && aes);
            if (!supported) return std::int32_t{kBadArgument};
            pending_ = EncryptionParams{Utf8(userPassword), Utf8(ownerPassword), permissions, aes != 0,
                                        keyBytes,           encryptMetadata != 0};
            return std::int32_t{kOk};
        });
    }

    std::int32_t GetSecurityState(std::int32_t* state) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            if (state == nullptr) return std::int32_t{kBadArgument};
            if (doc->IsEncrypted()) {
                *state = kStateEncrypted;
                return std::int32_t{kPasswordRequired};
            }
            int pages = 0;
            if (std::int32_t code = doc->PageCount(&pages).code) return code;
            *state = pages;
            return std::int32_t{kOk};
        });
    }

    std::int32_t RenderWatermarkPreview(const wchar_t* imagePath, const WaterMarkSetting* setting,
                                        std::int32_t /*kind*/, std::int32_t width, std::int32_t height,
                                        VemraProgressCallback callback, void* user) override {
        return Shielded([&] {
            const auto deadline = PreviewDeadline();
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc, deadline)) return code;
            if (imagePath == nullptr || setting == nullptr) return std::int32_t{kBadArgument};
            PreviewJob job;
            OverlayLayers layers(setting, nullptr, nullptr);
            std::int32_t checked = CheckedPreviewPage(&doc, layers, false, deadline, &job.page);
            if (checked != kOk) return checked;
            job.kind = PreviewJob::Kind::kWatermark;
            job.password = password_;
            job.watermark = *setting;
            job.firstPath = Utf8(imagePath);
            job.width = width;
            job.height = height;
            Progress progress(callback, user);
            return RenderPreview(doc->source()->fd(), job, deadline, progress).code;
        });
    }

    std::int32_t RenderHeaderFooterPreview(const wchar_t* firstImagePath, const wchar_t* secondImagePath,
                                           const HeaderFooterSetting* setting, const HeaderFooterText* text,
                                           std::int32_t width, std::int32_t height,
                                           VemraProgressCallback callback, void* user) override {
        return Shielded([&] {
            const auto deadline = PreviewDeadline();
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc, deadline)) return code;
            if (firstImagePath == nullptr || setting == nullptr || text == nullptr)
                return std::int32_t{kBadArgument};
            PreviewJob job;
            OverlayLayers layers(nullptr, setting, text);
            std::int32_t checked = CheckedPreviewPage(&doc, layers, true, deadline, &job.page);
            if (checked != kOk) return checked;
            job.kind = PreviewJob::Kind::kHeaderFooter;
            job.password = password_;
            job.headerFooter = *setting;
            job.text = *text;
            job.firstPath = Utf8(firstImagePath);
            job.secondPath = Utf8(secondImagePath);
            job.width = width;
            job.height = height;
            Progress progress(callback, user);
            return RenderPreview(doc->source()->fd(), job, deadline, progress).code;
        });
    }

    std::int32_t AddAttachment(const wchar_t* filePath, const wchar_t* name, VemraProgressCallback callback,
                               void* user) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            Progress progress(callback, user);
            std::int32_t code = doc->AddAttachment(Utf8(filePath), Utf8(name), &progress).code;
            if (code == kDamagedPdf && ReadRepairing(&doc)) {
                Progress again(callback, user);
                code = doc->AddAttachment(Utf8(filePath), Utf8(name), &again).code;
            }
            return code;
        });
    }

    std::int32_t RemoveAttachment(const wchar_t* name) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            std::int32_t code = doc->RemoveAttachment(Utf8(name)).code;
            if (code == kDamagedPdf && ReadRepairing(&doc)) code = doc->RemoveAttachment(Utf8(name)).code;
            return code;
        });
    }

    std::int32_t GetAttachments(IVemraVector<_tag_attach_file>* attachments) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            if (attachments == nullptr) return std::int32_t{kBadArgument};
            std::vector<AttachmentInfo> list;
            Status s = doc->ListAttachments(&list);
            for (const AttachmentInfo& info : list) {
                _tag_attach_file record;
                record.name = Wide(info.name);
                record.size = static_cast<DWORD>(std::min<std::uint64_t>(info.size, 0xFFFFFFFFu));
                record.time = SystemTimeOf(info.modDate);
                record.extraName = Wide(info.fileName);
                attachments->PushBack(std::move(record));
            }
            return s.code;
        });
    }

    std::int32_t SaveAttachment(const wchar_t* name, const wchar_t* targetPath) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            if (targetPath == nullptr || *targetPath == 0) return std::int32_t{kBadArgument};
            return doc->SaveAttachment(Utf8(name), Utf8(targetPath)).code;
        });
    }

    std::int32_t GetDocumentId(char* buffer) override {
        return Shielded([&] {
            if (buffer == nullptr) return std::int32_t{kBadArgument};
            std::memset(buffer, 0, kVemraDocumentIdBufferSize);
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            std::string id;
            Status s = doc->DocumentId(&id);
            if (!s.ok()) return s.code;
            std::memcpy(buffer, id.data(), std::min<size_t>(id.size(), kVemraDocumentIdBufferSize - 1));
            return std::int32_t{kOk};
        });
    }

    std::int32_t Protect(const ProtectSettingEx* setting, const wchar_t* outPath,
                         VemraProgressCallback callback, void* user) override {
        return Shielded([&] {
            PdfDocument* doc = nullptr;
            if (std::int32_t code = Current(&doc)) return code;
            if (setting == nullptr || outPath == nullptr) return std::int32_t{kBadArgument};
            Progress progress(callback, user);
            std::int32_t code = vemra_component::Protect(*doc, *setting, Utf8(outPath), progress).code;
            if (code == kDamagedPdf && ReadRepairing(&doc)) {
                Progress again(callback, user);
                code = vemra_component::Protect(*doc, *setting, Utf8(outPath), again).code;
            }
            // The pages now carry the overlays. The document is let go and its file opened again
            // only when the instance is used again, so an instance released right after
            // protecting reads its source once.
            spent_ = doc_->source();
            doc_.reset();
            pending_.reset();
            return code;
        });
    }

private:
    ~PdfComponent() = default;
    void Reset() {
        doc_.reset();
        spent_.reset();
        password_.clear();
        pending_.reset();
        previewDeadline_.reset();
    }

    // The time limit of a preview: the one OpenForPreview started for it, or one from now.
    std::chrono::steady_clock::time_point PreviewDeadline() {
        auto deadline = previewDeadline_.value_or(std::chrono::steady_clock::now() + PreviewTimeLimit());
        previewDeadline_.reset();
        return deadline;
    }

    // The open document, opened again from its file when a protection used it up or a preview
    // stopped at its time limit (within `deadline` for a preview); each slot that takes it is a
    // job of its own.
    std::int32_t Current(PdfDocument** doc,
                         std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt) {
        if (!deadline) previewDeadline_.reset();
        if (!doc_ && spent_) {
            if (std::int32_t code =
                    PdfDocument::Open(spent_, password_, &doc_, PdfDocument::OpenMode::kAsWritten, deadline)
                        .code)
                return code;
            spent_.reset();
        }
        if (!doc_) return kNoDocument;
        doc_->StartJob();
        *doc = doc_.get();
        return kOk;
    }

    // After a job failed on damage that qpdf repairs, in a document read as the file says: the
    // document read again repairing, for the job to run once more (false when there is nothing to
    // repair or the repaired reading is refused too; the document is kept as it was then).
    // With a deadline (a preview's), the repairing reading stops there, and *code is kTimedOut.
    bool ReadRepairing(PdfDocument** doc,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt,
                       std::int32_t* code = nullptr) {
        if (!doc_ || !doc_->Repairable()) return false;
        std::unique_ptr<PdfDocument> repaired;
        std::int32_t read =
            PdfDocument::Open(doc_->source(), password_, &repaired, PdfDocument::OpenMode::kRepair, deadline)
                .code;
        if (read == kTimedOut && code != nullptr) *code = kTimedOut;
        if (read != kOk) return false;
        doc_ = std::move(repaired);
        doc_->StartJob();
        *doc = doc_.get();
        return true;
    }

    // The page a preview shows, read first as the renderer will read it, within the same bounds
    // as a protection: the renderer gets no page that the protection would refuse. Only the part
    // of the page tree up to that page is read.
    static std::int32_t PreviewPageOf(PdfDocument& doc, const OverlayLayers& layers, bool headerFooter,
                                      int* page) {
        int count = 0;
        if (std::int32_t code = doc.PreviewPageCount(&count).code) return code;
        *page = PreviewPage(layers, count, headerFooter);
        return doc.CheckPreviewPage(*page).code;
    }

    // PreviewPageOf within the preview's time limit, on the document read again repairing when
    // only that mends it (that reading within the limit too). A document whose reading stopped at
    // the limit may hold what qpdf read as null on the way: it is let go, and opened again from its
    // file when the instance is used again.
    std::int32_t CheckedPreviewPage(PdfDocument** doc, const OverlayLayers& layers, bool headerFooter,
                                    std::chrono::steady_clock::time_point deadline, int* page) {
        (*doc)->SetDeadline(deadline);
        std::int32_t checked = PreviewPageOf(**doc, layers, headerFooter, page);
        if (checked == kDamagedPdf && ReadRepairing(doc, deadline, &checked)) {
            (*doc)->SetDeadline(deadline);
            checked = PreviewPageOf(**doc, layers, headerFooter, page);
        }
        if (checked == kTimedOut) {
            spent_ = doc_->source();
            doc_.reset();
            *doc = nullptr;
        }
        return checked;
    }

    std::unique_ptr<PdfDocument> doc_;
    std::shared_ptr<const SourceFile> spent_;  // the file of a document a protection used up
    std::string password_;                     // the password the document was opened with
    std::optional<EncryptionParams> pending_;
    // Set by OpenForPreview for the preview that follows it; any other call drops it.
    std::optional<std::chrono::steady_clock::time_point> previewDeadline_;
};

}  // namespace

}  // namespace vemra_component

VEMRA_COMPONENT_EXPORT IPDFComponent* VemraPDFComponentCreate() {
    return new (std::nothrow) vemra_component::PdfComponent();
}
