// The protection: overlays, cover, recorded settings, encryption.
#include "components/vemracomponent/protect.h"

#include <map>

#include "components/vemracomponent/graphics_module.h"

namespace vemra_component {

namespace {

// Progress shares of the protection's steps, in percent.
constexpr int kOverlayShare = 30;

// The watermark as the component reads it: the parameters of the record's waterMark (which the
// tasks fill from the page's setting) with the on/off flags of waterMarkSetting.
WaterMarkSetting EffectiveWatermark(const ProtectSettingEx& r) {
    WaterMarkSetting w;
    static_cast<WaterMarkParam&>(w) = r.waterMark;
    w.bTextOn = r.waterMarkSetting.bTextOn;
    w.bImageOn = r.waterMarkSetting.bImageOn;
    return w;
}

// One overlay page per distinct (size, parts): a thousand equal pages share one drawing. The
// graphics module is loaded only when there is something to draw.
Status ApplyOverlays(PdfDocument& doc, const OverlayLayers& layers, Progress& progress) {
    if (!layers.any()) return Status::Ok();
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
    WaterMarkSetting watermark = EffectiveWatermark(record);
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
