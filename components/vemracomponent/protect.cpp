// The protection: overlays, cover, recorded settings, encryption.
#include "components/vemracomponent/protect.h"

#include <cairo-pdf.h>

#include <map>
#include <tuple>

#include "components/vemracomponent/graphics.h"

namespace vemra_component {

namespace {

// Progress shares of the protection's steps, in percent.
constexpr int kOverlayShare = 30;

struct OverlayKey {
    double width, height;
    LayerMask layers;
    bool operator<(const OverlayKey& o) const {
        return std::tie(width, height, layers) < std::tie(o.width, o.height, o.layers);
    }
};

cairo_status_t AppendBytes(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
    return CAIRO_STATUS_SUCCESS;
}

// One overlay page per distinct (size, layers): a thousand equal pages share one drawing.
Status DrawOverlayPdf(OverlayPainter& painter, const std::vector<OverlayKey>& keys, std::string* bytes) {
    cairo_surface_t* surface =
        cairo_pdf_surface_create_for_stream(AppendBytes, bytes, keys[0].width, keys[0].height);
    cairo_t* cr = cairo_create(surface);
    for (const OverlayKey& key : keys) {
        cairo_pdf_surface_set_size(surface, key.width, key.height);
        painter.Paint(cr, key.width, key.height, key.layers);
        cairo_show_page(cr);
    }
    cairo_status_t status = cairo_status(cr);
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        return Status::Error(kRenderFailed,
                             std::string("drawing the overlay failed: ") + cairo_status_to_string(status));
    return Status::Ok();
}

// The watermark as the component reads it: the parameters of the record's waterMark (which the
// tasks fill from the page's setting) with the on/off flags of waterMarkSetting.
WaterMarkSetting EffectiveWatermark(const ProtectSettingEx& r) {
    WaterMarkSetting w;
    static_cast<WaterMarkParam&>(w) = r.waterMark;
    w.bTextOn = r.waterMarkSetting.bTextOn;
    w.bImageOn = r.waterMarkSetting.bImageOn;
    return w;
}

Status ApplyOverlays(PdfDocument& doc, OverlayPainter& painter, Progress& progress) {
    std::vector<PageGeometry> pages = doc.PageGeometries();
    int count = static_cast<int>(pages.size());
    std::map<OverlayKey, int> index;
    std::vector<OverlayKey> keys;
    std::vector<OverlayUse> uses;
    auto use = [&](int page, LayerMask layers, bool onTop) {
        if (!layers.any()) return;
        OverlayKey key{pages[page].width, pages[page].height, layers};
        auto [it, added] = index.emplace(key, static_cast<int>(keys.size()));
        if (added) keys.push_back(key);
        uses.push_back({page, it->second, onTop});
    };
    for (int i = 0; i < count; ++i) {
        LayerMask watermark = painter.WatermarkLayers(i, count);
        LayerMask under, over;
        (painter.WatermarkOnTop() ? over : under) = watermark;
        over.headerFooter = painter.HeaderFooterOn(i, count);
        use(i, under, false);
        use(i, over, true);
    }
    if (uses.empty()) return Status::Ok();
    std::string bytes;
    Status s = DrawOverlayPdf(painter, keys, &bytes);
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
    OverlayPainter painter(record.bWaterMark ? &watermark : nullptr,
                           record.bHeaderFooter ? &record.hfSetting : nullptr,
                           record.bHeaderFooter ? &record.hfText : nullptr);
    Status s = painter.Prepare();
    if (!s.ok()) return s;
    if (!progress.Report(0, 100)) return Status::Error(kCancelled, "cancelled");

    progress.SetRange(0, kOverlayShare);
    s = ApplyOverlays(doc, painter, progress);
    if (!s.ok()) return s;

    // The authorisation template brings its own cover when no cover is given.
    std::string front = TextOf(record.wsCoverPdf.empty() ? record.wsAuthTemplate : record.wsCoverPdf);
    int before = doc.PageCount();
    if (!front.empty()) {
        s = doc.PrependDocument(front);
        if (!s.ok()) return s;
    }
    s = RecordSettings(doc, record, doc.PageCount() - before);
    if (!s.ok()) return s;

    EncryptionParams enc;
    enc.userPassword = TextOf(record.wsUserPassword);
    enc.ownerPassword = TextOf(record.wsOwnerPassword);
    enc.permissions = record.nPermisson;
    enc.aes = record.bAES;
    enc.keyBytes = record.keyBytes;
    enc.encryptMetadata = record.bEncryptMetadata;
    progress.SetRange(kOverlayShare, 100 - kOverlayShare);
    s = doc.Write(outPath, record.bEncrypt ? PdfDocument::Security::kApply : PdfDocument::Security::kNone,
                  &enc, &progress);
    if (!s.ok()) return s;
    progress.SetRange(0, 100);
    progress.Report(100, 100);
    return Status::Ok();
}

}  // namespace vemra_component
