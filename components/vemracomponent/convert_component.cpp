// IConvertComponent (text and images to PDF, drawn with cairo/pango) and IUtilComponent (the
// installed fonts).
#include <cairo-pdf.h>
#include <pango/pangocairo.h>

#include <algorithm>

#include "components/contract/vemra_component_api.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/graphics.h"

namespace vemra_component {

namespace {

// A4 in points, 21.0 cm and 29.7 cm at 72/2.54 points per cm: 21 × 28.346 = 595.276.
constexpr double kA4Width = 595.276, kA4Height = 841.89;  // points
constexpr double kTextMargin = 2.0 * kPointsPerCm;
constexpr double kTextSize = 11.0;
// 72 points per inch over 96 pixels per inch.
constexpr double kImagePointsPerPixel = 0.75;  // 96 dpi

// Always tells cairo the write succeeded: a failed write is remembered by AtomicOutput and
// surfaces as the status of its Commit(), which Finish() returns.
cairo_status_t WriteToOutput(void* closure, const unsigned char* data, unsigned int length) {
    static_cast<AtomicOutput*>(closure)->Write(data, length);
    return CAIRO_STATUS_SUCCESS;
}

// A cairo PDF document written atomically to a path.
class PdfWriter {
public:
    // The cairo surface and context exist only once the output file has been begun; cr() and
    // surface() are null until this returns Ok.
    Status Begin(const std::string& path, double width, double height) {
        Status s = out_.Begin(path);
        if (!s.ok()) return s;
        surface_ = cairo_pdf_surface_create_for_stream(WriteToOutput, &out_, width, height);
        cr_ = cairo_create(surface_);
        return Status::Ok();
    }
    // Runs when Finish() is not reached (an error or a cancel), so nothing is committed. out_ is
    // declared first and so destroyed last, after the surface that writes into it.
    ~PdfWriter() {
        if (cr_ != nullptr) cairo_destroy(cr_);
        if (surface_ != nullptr) cairo_surface_destroy(surface_);
    }
    cairo_t* cr() { return cr_; }
    cairo_surface_t* surface() { return surface_; }
    // The context is destroyed and the surface finished first, so that cairo writes the rest of
    // the PDF through WriteToOutput before Commit(). A context error takes precedence over a
    // surface error.
    Status Finish() {
        cairo_status_t status = cairo_status(cr_);
        cairo_destroy(cr_);
        cr_ = nullptr;
        cairo_surface_finish(surface_);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
        if (status != CAIRO_STATUS_SUCCESS)
            return Status::Error(status == CAIRO_STATUS_WRITE_ERROR ? kWriteFailed : kRenderFailed,
                                 cairo_status_to_string(status));
        return out_.Commit();
    }

private:
    AtomicOutput out_;
    cairo_surface_t* surface_ = nullptr;
    cairo_t* cr_ = nullptr;
};

Status TextToPdf(const std::wstring& text, const std::string& outPath, Progress& progress) {
    PdfWriter writer;
    Status s = writer.Begin(outPath, kA4Width, kA4Height);
    if (!s.ok()) return s;
    cairo_t* cr = writer.cr();
    // Made only after Begin() succeeded; released below on both the finished and the cancelled
    // path.
    PangoFontMap* map = pango_cairo_font_map_new();
    PangoContext* context = pango_font_map_create_context(map);
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, kDefaultFontFamily);
    pango_font_description_set_absolute_size(desc, kTextSize * PANGO_SCALE);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_width(layout, static_cast<int>((kA4Width - 2 * kTextMargin) * PANGO_SCALE));
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    cairo_set_source_rgb(cr, 0, 0, 0);

    // Paragraph by paragraph, so a long text never becomes one huge layout.
    double y = kTextMargin;
    const double bottom = kA4Height - kTextMargin;
    size_t start = 0;
    bool cancelled = false;
    // `<=` lets a text ending in '\n' end with an empty paragraph: "a\n" gives "a" (end 1, start
    // 2), then at start 2 find fails, end is 2 and an empty line follows. An empty text gives one
    // empty line.
    while (start <= text.size()) {
        size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring paragraph = text.substr(start, end - start);
        // Drops the '\r' of CRLF line ends.
        if (!paragraph.empty() && paragraph.back() == L'\r') paragraph.pop_back();
        std::string utf8 = Utf8(paragraph);
        // An empty paragraph gets a space so that it still takes one line's height.
        pango_layout_set_text(layout, utf8.empty() ? " " : utf8.c_str(), -1);
        PangoLayoutIter* it = pango_layout_get_iter(layout);
        do {
            PangoRectangle logical;
            pango_layout_iter_get_line_extents(it, nullptr, &logical);
            double lineHeight = logical.height / double(PANGO_SCALE);
            // Breaks the page only when something is already on it, so a line taller than the page
            // is drawn at the top instead of breaking pages forever.
            if (y + lineHeight > bottom && y > kTextMargin) {
                cairo_show_page(cr);
                y = kTextMargin;
            }
            // The distance from the line's top to its baseline, both in layout coordinates, added
            // to y, which is the line's top on the page.
            double baseline =
                pango_layout_iter_get_baseline(it) / double(PANGO_SCALE) - logical.y / double(PANGO_SCALE);
            cairo_move_to(cr, kTextMargin + logical.x / double(PANGO_SCALE), y + baseline);
            pango_cairo_show_layout_line(cr, pango_layout_iter_get_line_readonly(it));
            y += lineHeight;
        } while (pango_layout_iter_next_line(it));
        pango_layout_iter_free(it);
        start = end + 1;
        // Progress counts the characters consumed; start passes the end by one after the last
        // paragraph, hence the min.
        if (!progress.Report(static_cast<long long>(std::min(start, text.size())),
                             static_cast<long long>(text.size()))) {
            cancelled = true;
            break;
        }
    }
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
    // Returns before Finish(): the writer's destructor drops the cairo objects and nothing is
    // committed.
    if (cancelled) return Status::Error(kCancelled, "cancelled");
    // The loop breaks pages only before a line, so the last page is shown here.
    cairo_show_page(cr);
    return writer.Finish();
}

// A page of the image's size at 96 dpi, shrunk to fit an A4 page's longer side when larger.
void ImagePageSize(int w, int h, double* pw, double* ph) {
    // For example, 1000×2000 px gives 750×1500 pt; k = 841.89/1500 ≈ 0.561, so the page is
    // 420.9×841.89. A 100×50 image keeps k = 1, giving 75×37.5. The max(1.0, ...) keeps each side
    // at least one point.
    double width = w * kImagePointsPerPixel, height = h * kImagePointsPerPixel;
    double k = std::min(1.0, kA4Height / std::max(width, height));
    *pw = std::max(1.0, width * k);
    *ph = std::max(1.0, height * k);
}

// Each image gets a page of its own size; the A4 size given to Begin() is replaced before the
// first drawing.
Status ImagesToPdf(const std::vector<std::string>& paths, const std::string& outPath, Progress& progress) {
    if (paths.empty()) return Status::Error(kBadArgument, "no images");
    PdfWriter writer;
    Status s = writer.Begin(outPath, kA4Width, kA4Height);
    if (!s.ok()) return s;
    cairo_t* cr = writer.cr();
    for (size_t i = 0; i < paths.size(); ++i) {
        SurfacePtr image;
        s = LoadImage(paths[i], &image);
        if (!s.ok()) return s;
        int w = cairo_image_surface_get_width(image.get()), h = cairo_image_surface_get_height(image.get());
        double pw, ph;
        ImagePageSize(w, h, &pw, &ph);
        // cairo needs the size set before anything is drawn on the page.
        cairo_pdf_surface_set_size(writer.surface(), pw, ph);
        cairo_save(cr);
        // Maps the image's pixels onto the page in both directions.
        cairo_scale(cr, pw / w, ph / h);
        cairo_set_source_surface(cr, image.get(), 0, 0);
        cairo_paint(cr);
        cairo_restore(cr);
        cairo_show_page(cr);
        if (!progress.Report(static_cast<long long>(i + 1), static_cast<long long>(paths.size())))
            return Status::Error(kCancelled, "cancelled");
    }
    return writer.Finish();
}

// Turns any exception into kInternal, so none leaves the component's interface.
template <typename F>
std::int32_t Shielded(F&& f) {
    try {
        return f();
    } catch (...) {
        return kInternal;
    }
}

class ConvertComponent final : public IConvertComponent {
public:
    std::int32_t ImagesToPdf(IVemraVector<std::wstring>* imagePaths, const wchar_t* outPdf,
                             VemraProgressCallback callback, void* user) override {
        return Shielded([&] {
            // A null or empty output path is refused before any file is created.
            if (imagePaths == nullptr || outPdf == nullptr || *outPdf == 0) return std::int32_t{kBadArgument};
            std::vector<std::string> paths;
            for (std::int32_t i = 0; i < imagePaths->Size(); ++i) paths.push_back(Utf8(imagePaths->At(i)));
            Progress progress(callback, user);
            return vemra_component::ImagesToPdf(paths, Utf8(outPdf), progress).code;
        });
    }

    std::int32_t TextToPdf(const wchar_t* text, const wchar_t* outPdf, VemraProgressCallback callback,
                           void* user) override {
        return Shielded([&] {
            if (text == nullptr || outPdf == nullptr || *outPdf == 0) return std::int32_t{kBadArgument};
            Progress progress(callback, user);
            return vemra_component::TextToPdf(text, Utf8(outPdf), progress).code;
        });
    }
};

class UtilComponent final : public IUtilComponent {
public:
    // Reports 1 or 0 rather than a status code. Families are appended after whatever the vector
    // already holds.
    std::int32_t GetFontList(IVemraVector<std::wstring>* fonts) override {
        try {
            if (fonts == nullptr) return 0;
            for (const std::string& family : InstalledFontFamilies()) fonts->PushBack(Wide(family));
            return 1;
        } catch (...) {
            return 0;
        }
    }
};

}  // namespace

// A function-local static: made once on the first call, with initialization that C++ makes
// thread-safe.
IConvertComponent* ConvertComponentInstance() {
    static ConvertComponent component;
    return &component;
}

IUtilComponent* UtilComponentInstance() {
    static UtilComponent component;
    return &component;
}

}  // namespace vemra_component
