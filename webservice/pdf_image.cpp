// Images to PDF: PNG and BMP are decoded straight into the cairo surfaces the page is drawn from (one copy of
// the pixels, in strips, so that cairo's own conversion when it writes each image never needs a second full
// copy); a JPEG is embedded as it is.
#include <png.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include <jpeglib.h>

#include "pdf_render_internal.h"

namespace vemra::webservice {

namespace fs = std::filesystem;

namespace {

constexpr double kPointsPerPixel = 0.75;  // 96 dpi, so that a screen picture keeps its apparent size
constexpr int kStripRows = 256;
constexpr std::int64_t kMaxSide = 32767;  // cairo's largest image surface side

// The pixel budget and cairo's limit on a side, checked from the header before anything is decoded.
bool Fits(std::int64_t w, std::int64_t h, std::int64_t maxPixels) {
    return w <= kMaxSide && h <= kMaxSide && w * h <= maxPixels;
}

// A page of the image's size, shrunk to fit an A4 page's longer side when larger.
void PageSize(int w, int h, double* pw, double* ph) {
    double width = w * kPointsPerPixel, height = h * kPointsPerPixel;
    double k = std::min(1.0, kA4Height / std::max(width, height));
    *pw = std::max(1.0, width * k);
    *ph = std::max(1.0, height * k);
}

struct SurfaceDeleter {
    void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
using SurfacePtr = std::unique_ptr<cairo_surface_t, SurfaceDeleter>;

// The pixels of one image as horizontal strips of opaque RGB24 surfaces. Every strip but the last repeats the
// next strip's first row, so that a viewer's edge smoothing never shows a seam between them.
class Strips {
public:
    bool Create(int width, int height) {
        width_ = width;
        for (int y0 = 0; y0 < height; y0 += kStripRows) {
            int rows = std::min(kStripRows, height - y0) + (y0 + kStripRows < height ? 1 : 0);
            SurfacePtr s(cairo_image_surface_create(CAIRO_FORMAT_RGB24, width, rows));
            if (cairo_surface_status(s.get()) != CAIRO_STATUS_SUCCESS) return false;
            cairo_surface_flush(s.get());
            strips_.push_back(std::move(s));
        }
        return !strips_.empty();
    }
    // Row y of the image, 4 bytes a pixel in cairo's RGB24 layout.
    unsigned char* Row(int y) {
        cairo_surface_t* s = strips_[static_cast<std::size_t>(y / kStripRows)].get();
        return cairo_image_surface_get_data(s) +
               static_cast<std::ptrdiff_t>(y % kStripRows) * cairo_image_surface_get_stride(s);
    }
    void Done() {
        for (std::size_t k = 0; k + 1 < strips_.size(); ++k) {
            cairo_surface_t* s = strips_[k].get();
            std::memcpy(cairo_image_surface_get_data(s) + kStripRows * cairo_image_surface_get_stride(s),
                        cairo_image_surface_get_data(strips_[k + 1].get()),
                        static_cast<std::size_t>(width_) * 4);
        }
        for (auto& s : strips_) cairo_surface_mark_dirty(s.get());
    }
    void Paint(cairo_t* cr) {
        for (std::size_t k = 0; k < strips_.size(); ++k) {
            cairo_set_source_surface(cr, strips_[k].get(), 0, static_cast<double>(k) * kStripRows);
            cairo_paint(cr);
        }
    }

private:
    int width_ = 0;
    std::vector<SurfacePtr> strips_;
};

void SetPixel(unsigned char* p, unsigned r, unsigned g, unsigned b) {
    std::uint32_t v = 0xFF000000u | (r << 16) | (g << 8) | b;
    std::memcpy(p, &v, 4);
}

// ---- PNG (libpng, read from the file; alpha is laid over white) ----

struct PngReader {
    FILE* file = nullptr;
    png_structp png = nullptr;
    png_infop info = nullptr;
    int width = 0, height = 0;
    ~PngReader() {
        if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        if (file) std::fclose(file);
    }
};

void OnPngError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void OnPngWarning(png_structp, png_const_charp) {}

// Reads the header and sets the transforms to RGB24; false when it is not a readable PNG. No C++ object lives
// in this frame, so libpng's longjmp skips no destructor.
bool PngBegin(PngReader* r) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_init_io(r->png, r->file);
    png_set_user_limits(r->png, 0x7fffffff, 0x7fffffff);  // the pixel budget is checked by the caller
    png_read_info(r->png, r->info);
    png_set_expand(r->png);
    png_set_strip_16(r->png);
    png_set_gray_to_rgb(r->png);
    png_color_16 white{0, 0xFF, 0xFF, 0xFF, 0xFF};
    png_set_background(r->png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    png_set_bgr(r->png);
    png_set_filler(r->png, 0xFF, PNG_FILLER_AFTER);
#else
    png_set_filler(r->png, 0xFF, PNG_FILLER_BEFORE);
#endif
    png_set_interlace_handling(r->png);
    png_read_update_info(r->png, r->info);
    if (png_get_rowbytes(r->png, r->info) != png_get_image_width(r->png, r->info) * 4) return false;
    r->width = static_cast<int>(png_get_image_width(r->png, r->info));
    r->height = static_cast<int>(png_get_image_height(r->png, r->info));
    return true;
}

bool PngRows(PngReader* r, png_bytepp rows) {
    if (setjmp(png_jmpbuf(r->png))) return false;
    png_read_image(r->png, rows);
    png_read_end(r->png, nullptr);
    return true;
}

RenderResult DecodePng(const fs::path& source, std::int64_t maxPixels, Strips* strips, int* w, int* h) {
    PngReader r;
    r.file = std::fopen(source.c_str(), "rb");
    if (!r.file) return {RenderCode::kUnreadable, "cannot open the image"};
    r.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnPngError, OnPngWarning);
    r.info = r.png ? png_create_info_struct(r.png) : nullptr;
    if (!r.info || !PngBegin(&r)) return {RenderCode::kUnreadable, "not a readable PNG"};
    if (!Fits(r.width, r.height, maxPixels))
        return {RenderCode::kTooLarge, "the image has more pixels than allowed"};
    if (!strips->Create(r.width, r.height)) return {RenderCode::kTooLarge, "the image is too large to draw"};
    std::vector<png_bytep> rows(static_cast<std::size_t>(r.height));
    for (int y = 0; y < r.height; ++y) rows[static_cast<std::size_t>(y)] = strips->Row(y);
    if (!PngRows(&r, rows.data())) return {RenderCode::kUnreadable, "the PNG is damaged"};
    strips->Done();
    *w = r.width;
    *h = r.height;
    return {};
}

// ---- BMP (uncompressed 8, 24 and 32 bits; read a row at a time) ----

RenderResult DecodeBmp(const fs::path& source, std::int64_t maxPixels, Strips* strips, int* w, int* h) {
    std::ifstream in(source, std::ios::binary);
    std::string head(54, '\0');
    if (!in.read(head.data(), 54)) return {RenderCode::kUnreadable, "not a BMP"};
    auto u16 = [&](const std::string& b, std::size_t k) {
        return static_cast<std::uint32_t>(static_cast<unsigned char>(b[k]) |
                                          (static_cast<unsigned char>(b[k + 1]) << 8));
    };
    auto u32 = [&](const std::string& b, std::size_t k) { return u16(b, k) | (u16(b, k + 2) << 16); };
    if (head[0] != 'B' || head[1] != 'M') return {RenderCode::kUnreadable, "not a BMP"};
    std::uint32_t dataOffset = u32(head, 10), headerSize = u32(head, 14);
    std::int32_t width = static_cast<std::int32_t>(u32(head, 18)),
                 height = static_cast<std::int32_t>(u32(head, 22));
    unsigned bpp = u16(head, 28), compression = u32(head, 30);
    bool supported = (bpp == 24 && compression == 0) ||
                     (bpp == 32 && (compression == 0 || compression == 3)) || (bpp == 8 && compression == 0);
    if (headerSize < 40 || width <= 0 || height == 0 || height == INT32_MIN || !supported)
        return {RenderCode::kUnreadable, "not a BMP read here"};
    bool topDown = height < 0;
    int rowsTotal = topDown ? -height : height;
    if (!Fits(width, rowsTotal, maxPixels))
        return {RenderCode::kTooLarge, "the image has more pixels than allowed"};
    std::size_t stride = ((static_cast<std::size_t>(width) * bpp + 31) / 32) * 4;
    std::string palette;
    if (bpp == 8) {
        std::uint32_t colours = u32(head, 46) ? u32(head, 46) : 256;
        std::size_t paletteAt = 14 + headerSize;
        if (colours > 256 || paletteAt + colours * 4 > dataOffset)
            return {RenderCode::kUnreadable, "bad palette"};
        palette.resize(colours * 4);
        if (!in.seekg(static_cast<std::streamoff>(paletteAt)) ||
            !in.read(palette.data(), static_cast<std::streamsize>(palette.size())))
            return {RenderCode::kUnreadable, "bad palette"};
    }
    if (!strips->Create(width, rowsTotal)) return {RenderCode::kTooLarge, "the image is too large to draw"};
    std::string row(stride, '\0');
    for (int y = 0; y < rowsTotal; ++y) {
        std::size_t fileRow = static_cast<std::size_t>(topDown ? y : rowsTotal - 1 - y);
        if (!in.seekg(static_cast<std::streamoff>(dataOffset + stride * fileRow)) ||
            !in.read(row.data(), static_cast<std::streamsize>(stride)))
            return {RenderCode::kUnreadable, "the BMP is cut short"};
        unsigned char* out = strips->Row(y);
        for (int x = 0; x < width; ++x) {
            const unsigned char* p;
            if (bpp == 8) {
                std::size_t index = static_cast<unsigned char>(row[static_cast<std::size_t>(x)]);
                if (index * 4 >= palette.size()) return {RenderCode::kUnreadable, "bad palette index"};
                p = reinterpret_cast<const unsigned char*>(palette.data()) + index * 4;
            } else {
                p = reinterpret_cast<const unsigned char*>(row.data()) +
                    static_cast<std::size_t>(x) * (bpp / 8);
            }
            SetPixel(out + static_cast<std::ptrdiff_t>(x) * 4, p[2], p[1], p[0]);
        }
    }
    strips->Done();
    *w = width;
    *h = rowsTotal;
    return {};
}

// ---- JPEG (embedded as it is; only its frame header is read) ----

struct JpegInfo {
    int width = 0, height = 0;
};

std::optional<JpegInfo> JpegFrame(const std::string& b) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned>(static_cast<unsigned char>(b[k])); };
    if (b.size() < 4 || byte(0) != 0xFF || byte(1) != 0xD8) return std::nullopt;
    std::size_t i = 2;
    while (i + 4 <= b.size()) {
        if (byte(i) != 0xFF) return std::nullopt;
        unsigned marker = byte(i + 1);
        if (marker == 0xFF) {
            ++i;
            continue;
        }
        if (marker == 0xD8 || (marker >= 0xD0 && marker <= 0xD7) || marker == 0x01) {
            i += 2;
            continue;
        }
        std::size_t len = (byte(i + 2) << 8) | byte(i + 3);
        if (len < 2 || i + 2 + len > b.size()) return std::nullopt;
        bool sof = marker >= 0xC0 && marker <= 0xCF && marker != 0xC4 && marker != 0xC8 && marker != 0xCC;
        if (sof) {
            if (len < 8) return std::nullopt;
            JpegInfo info;
            info.height = static_cast<int>((byte(i + 5) << 8) | byte(i + 6));
            info.width = static_cast<int>((byte(i + 7) << 8) | byte(i + 8));
            unsigned comps = byte(i + 9);
            if (info.width == 0 || info.height == 0 || (comps != 1 && comps != 3 && comps != 4))
                return std::nullopt;
            return info;
        }
        i += 2 + len;
    }
    return std::nullopt;
}

// Whether a JPEG's header and first row of pixels decode cleanly: the data cairo embeds as it is must be an
// image a viewer can draw, not junk under a plausible header. Progressive images are read only as far as
// their memory allowance lets them (the first row of one needs every scan).
struct JpegCheck {
    jpeg_error_mgr err;
    jmp_buf jump;
    int warnings = 0;
};

bool JpegFirstRowDecodes(const std::string& bytes, int width) {
    jpeg_decompress_struct info{};
    JpegCheck check;
    info.err = jpeg_std_error(&check.err);
    check.err.error_exit = [](j_common_ptr c) { longjmp(reinterpret_cast<JpegCheck*>(c->err)->jump, 1); };
    check.err.emit_message = [](j_common_ptr c, int level) {
        if (level < 0) ++reinterpret_cast<JpegCheck*>(c->err)->warnings;
    };
    std::vector<JSAMPLE> row;
    if (setjmp(check.jump)) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_create_decompress(&info);
    info.mem->max_memory_to_use = 256L << 20;
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(bytes.data()),
                 static_cast<unsigned long>(bytes.size()));
    if (jpeg_read_header(&info, TRUE) != JPEG_HEADER_OK || static_cast<int>(info.image_width) != width) {
        jpeg_destroy_decompress(&info);
        return false;
    }
    jpeg_start_decompress(&info);
    row.resize(static_cast<std::size_t>(info.output_width) *
               static_cast<std::size_t>(info.output_components));
    JSAMPROW rows[1] = {row.data()};
    bool read = jpeg_read_scanlines(&info, rows, 1) == 1;
    jpeg_abort_decompress(&info);
    jpeg_destroy_decompress(&info);
    return read && check.warnings == 0;
}

bool StartsWith(const fs::path& path, std::string_view magic) {
    std::string head(magic.size(), '\0');
    std::ifstream in(path, std::ios::binary);
    return in.read(head.data(), static_cast<std::streamsize>(head.size())) && head == magic;
}

RenderResult DrawPage(FileWriter& out, int w, int h, const std::function<void(cairo_t*)>& paint) {
    double pw, ph;
    PageSize(w, h, &pw, &ph);
    CairoPdf pdf(out, pw, ph);
    cairo_scale(pdf.cr(), pw / w, ph / h);
    paint(pdf.cr());
    cairo_show_page(pdf.cr());
    return pdf.Finish();
}

}  // namespace

RenderResult ImageFileToPdf(const fs::path& source, FileWriter& out, std::int64_t maxPixels,
                            std::chrono::steady_clock::time_point deadline) {
    int w = 0, h = 0;
    if (StartsWith(source, "\xFF\xD8")) {
        std::ifstream in(source, std::ios::binary);
        auto bytes = std::make_unique<std::string>((std::istreambuf_iterator<char>(in)),
                                                   std::istreambuf_iterator<char>());
        auto info = JpegFrame(*bytes);
        if (!info) return {RenderCode::kUnreadable, "not a readable JPEG"};
        if (!Fits(info->width, info->height, maxPixels))
            return {RenderCode::kTooLarge, "the image has more pixels than allowed"};
        if (!JpegFirstRowDecodes(*bytes, info->width))
            return {RenderCode::kUnreadable, "the JPEG data does not decode"};
        // cairo writes the JPEG data itself and never reads this surface's pixels, which
        // stay unallocated pages.
        SurfacePtr surface(cairo_image_surface_create(CAIRO_FORMAT_RGB24, info->width, info->height));
        if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
            return {RenderCode::kTooLarge, "the image is too large to draw"};
        std::string* data = bytes.release();
        if (cairo_surface_set_mime_data(
                surface.get(), CAIRO_MIME_TYPE_JPEG, reinterpret_cast<const unsigned char*>(data->data()),
                data->size(), [](void* p) { delete static_cast<std::string*>(p); },
                data) != CAIRO_STATUS_SUCCESS) {
            delete data;
            return {RenderCode::kUnreadable, "cannot attach the JPEG"};
        }
        return DrawPage(out, info->width, info->height, [&](cairo_t* cr) {
            cairo_set_source_surface(cr, surface.get(), 0, 0);
            cairo_paint(cr);
        });
    }
    Strips strips;
    RenderResult decoded = StartsWith(source, "\x89PNG") ? DecodePng(source, maxPixels, &strips, &w, &h)
                                                         : DecodeBmp(source, maxPixels, &strips, &w, &h);
    if (!decoded.ok()) return decoded;
    if (std::chrono::steady_clock::now() > deadline)
        return {RenderCode::kTimedOut, "the image was not decoded in time"};
    return DrawPage(out, w, h, [&](cairo_t* cr) { strips.Paint(cr); });
}

}  // namespace vemra::webservice
