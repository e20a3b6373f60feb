// The protection: overlays, cover, recorded settings, encryption.
#include "components/vemracomponent/protect.h"

#include <malloc.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>

#include "components/vemracomponent/graphics_module.h"
#include "components/vemracomponent/text_overlay.h"

namespace vemra_component {

namespace {

// Progress shares of the protection's steps, in percent.
constexpr int kOverlayShare = 30;

// Texts shaped lately, with their cut-down fonts: the same overlay on the next document loads
// nothing. A few kilobytes each; an entry is dropped when a font file it was cut from is gone.
class ShapedTextCache {
public:
    static ShapedTextCache& Instance() {
        // Never freed: used from any thread until exit.
        static ShapedTextCache* cache = new ShapedTextCache();
        return *cache;
    }
    // True when known; *shaped is then null for texts the painter draws.
    bool Find(const std::vector<TextRequest>& key, std::shared_ptr<const ShapedTexts>* shaped) {
        std::lock_guard<std::mutex> lock(lock_);
        for (auto it = entries_.begin(); it != entries_.end(); ++it) {
            if (it->first != key) continue;
            bool present = true;
            if (it->second)
                for (const ShapedFont& font : it->second->fonts)
                    present = present && ::access(font.file.c_str(), R_OK) == 0;
            if (!present) {
                entries_.erase(it);
                return false;
            }
            *shaped = it->second;
            return true;
        }
        return false;
    }
    void Add(std::vector<TextRequest> key, std::shared_ptr<const ShapedTexts> shaped) {
        std::lock_guard<std::mutex> lock(lock_);
        if (entries_.size() == kEntries) entries_.erase(entries_.begin());
        entries_.emplace_back(std::move(key), std::move(shaped));
    }

private:
    static constexpr size_t kEntries = 16;
    std::mutex lock_;
    std::vector<std::pair<std::vector<TextRequest>, std::shared_ptr<const ShapedTexts>>> entries_;
};

// The overlay's texts shaped by the text module, which is unloaded again before the document is
// written; null when they need the painter.
Status ShapeTexts(const std::vector<TextRequest>& requests, std::shared_ptr<const ShapedTexts>* shaped) {
    if (ShapedTextCache::Instance().Find(requests, shaped)) return Status::Ok();
    auto result = std::make_shared<ShapedTexts>();
    bool drawable = false;
    Status s = ShapeWithTextModule(requests, result.get(), &drawable);
    // Cutting a large font down takes a few megabytes for a moment; give them back rather than
    // carry them through the writing of the document.
    malloc_trim(0);
    if (!s.ok()) return s;
    if (drawable) *shaped = std::move(result);
    ShapedTextCache::Instance().Add(requests, *shaped);
    return Status::Ok();
}

// One overlay page per distinct (size, parts): a thousand equal pages share one drawing. The
// graphics module is loaded only when there is something to draw.
Status ApplyOverlays(PdfDocument& doc, const OverlayLayers& layers, Progress& progress) {
    if (!layers.any()) return Status::Ok();
    // Text alone is written here; images, and texts only the painter can draw, are painted. The
    // texts are shaped before the pages are read, so the text module comes and goes while the
    // process is small; its failure counts only when some page gets the overlay.
    std::vector<TextRequest> requests = OverlayTextRequests(layers);
    std::shared_ptr<const ShapedTexts> shaped;
    Status shaping = requests.empty() ? Status::Ok() : ShapeTexts(requests, &shaped);
    std::vector<PageGeometry> geometry;
    Status read = doc.PageGeometries(&geometry);
    if (!read.ok()) return read;
    int count = static_cast<int>(geometry.size());
    std::map<OverlayPage, int> index;
    std::vector<OverlayPage> pages;
    std::vector<OverlayUse> uses;
    auto use = [&](int page, LayerMask parts, bool onTop) {
        if (!parts.any()) return;
        OverlayPage key{geometry[page].width, geometry[page].height, parts};
        auto [it, added] = index.emplace(key, static_cast<int>(pages.size()));
        if (added) pages.push_back(key);
        uses.push_back({page, it->second, onTop});
    };
    for (int i = 0; i < count; ++i) {
        LayerMask watermark = layers.WatermarkLayers(i, count);
        LayerMask under, over;
        (layers.WatermarkOnTop() ? over : under) = watermark;
        over.headerFooter = layers.HeaderFooterOn(i, count);
        use(i, under, false);
        use(i, over, true);
    }
    if (uses.empty()) return Status::Ok();
    if (!shaping.ok()) return shaping;
    if (shaped) return doc.PlaceTextOverlay(BuildTextOverlay(layers, pages, shaped), uses, &progress);
    std::string error;
    IGraphicsModule* module = GraphicsModule(&error);
    if (module == nullptr) return Status::Error(kInternal, error);
    std::string bytes;
    Status s = module->DrawOverlays(layers, pages, &bytes);
    if (!s.ok()) return s;
    return doc.PlaceOverlays(std::move(bytes), uses, &progress);
}

Status RecordSettings(PdfDocument& doc, const ProtectSettingEx& r, int frontPages) {
    std::vector<Status> results;
    if (!r.wsDocTitle.empty()) results.push_back(doc.SetInfoText("/Title", TextOf(r.wsDocTitle)));
    if (!r.wsDocId.empty()) results.push_back(doc.SetInfoText("/VemraDocId", TextOf(r.wsDocId)));
    if (frontPages > 0) results.push_back(doc.SetInfoInteger("/VemraCoverPages", frontPages));
    if (!r.vecPreviewPages.empty())
        results.push_back(doc.SetInfoIntegers("/VemraTrialPages", r.vecPreviewPages));
    if (r.llExpireTime != 0) results.push_back(doc.SetInfoInteger("/VemraExpireTime", r.llExpireTime));
    // The str* fields are read through TextOf only: they may become the toolkit's string type.
    std::string expiredTime = TextOf(r.strExpiredTime), payTitle = TextOf(r.strPayTitle),
                link = TextOf(r.strLink);
    if (r.bHasExpiry && !expiredTime.empty())
        results.push_back(doc.SetInfoText("/VemraExpiredTime", expiredTime));
    if (r.bBurnAfterReading) results.push_back(doc.SetInfoBool("/VemraBurnAfterReading", true));
    if (r.bReceipt) {
        results.push_back(doc.SetInfoBool("/VemraReceipt", true));
        results.push_back(doc.SetInfoInteger("/VemraReceiptStyle", r.nReceiptStyle));
    }
    if (r.bSpecialCode) results.push_back(doc.SetInfoBool("/VemraSpecialCode", true));
    if (r.nPrice != 0) results.push_back(doc.SetInfoInteger("/VemraPrice", r.nPrice));
    if (r.nPayPrice != 0 || r.nProtectMode == kProtectPaidDocument)
        results.push_back(doc.SetInfoInteger("/VemraPayPrice", r.nPayPrice));
    if (!payTitle.empty()) results.push_back(doc.SetInfoText("/VemraPayTitle", payTitle));
    if (!r.wsPayLink.empty()) results.push_back(doc.SetInfoText("/VemraPayLink", TextOf(r.wsPayLink)));
    if (!link.empty()) results.push_back(doc.SetInfoText("/VemraLink", link));
    if (r.nProtectMode != 0) results.push_back(doc.SetInfoInteger("/VemraProtectMode", r.nProtectMode));
    if (r.bVerify) results.push_back(doc.SetInfoBool("/VemraVerify", true));
    for (Status& s : results)
        if (!s.ok()) return s;
    return Status::Ok();
}

}  // namespace

Status Protect(PdfDocument& doc, const ProtectSettingEx& record, const std::string& outPath,
               Progress& progress) {
    if (outPath.empty()) return Status::Error(kBadArgument, "empty output path");
    WaterMarkSetting watermark = ProtectionWatermark(record);
    OverlayLayers layers(record.bWaterMark ? &watermark : nullptr,
                         record.bHeaderFooter ? &record.hfSetting : nullptr,
                         record.bHeaderFooter ? &record.hfText : nullptr);
    if (!progress.Report(0, 100)) return Status::Error(kCancelled, "cancelled");

    progress.SetRange(0, kOverlayShare);
    Status s = ApplyOverlays(doc, layers, progress);
    if (!s.ok()) return s;

    // The authorisation template brings its own cover when no cover is given.
    std::string front = TextOf(record.wsCoverPdf.empty() ? record.wsAuthTemplate : record.wsCoverPdf);
    int frontPages = 0;
    if (!front.empty()) {
        int before = 0, after = 0;
        s = doc.PageCount(&before);
        if (s.ok()) s = doc.PrependDocument(front);
        if (s.ok()) s = doc.PageCount(&after);
        if (!s.ok()) return s;
        frontPages = after - before;
    }
    s = RecordSettings(doc, record, frontPages);
    if (!s.ok()) return s;

    EncryptionParams enc;
    enc.userPassword = TextOf(record.wsUserPassword);
    enc.ownerPassword = TextOf(record.wsOwnerPassword);
    enc.permissions = record.nPermisson;
    enc.aes = record.bAES;
    enc.keyBytes = record.keyBytes;
    enc.encryptMetadata = record.bEncryptMetadata;
    progress.SetRange(kOverlayShare, 100 - kOverlayShare);
    // Without encryption of its own, a protection keeps an encrypted input's encryption: the
    // author's restrictions are never dropped by writing the document decrypted.
    PdfDocument::Security security = record.bEncrypt     ? PdfDocument::Security::kApply
                                     : doc.IsEncrypted() ? PdfDocument::Security::kKeep
                                                         : PdfDocument::Security::kNone;
    s = doc.Write(outPath, security, &enc, &progress);
    if (!s.ok()) return s;
    progress.SetRange(0, 100);
    progress.Report(100, 100);
    return Status::Ok();
}

}  // namespace vemra_component
