// Installed fonts (fontconfig) and image decoding (gdk-pixbuf) for the painter and converters.
#include <fontconfig/fontconfig.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>

#include "components/vemracomponent/graphics.h"

namespace vemra_component {

namespace {

// A null family lists every font. The std::set drops repeats and sorts the names. Only each font's
// first family name, index 0, is kept, and every fontconfig object is destroyed before return.
std::vector<std::string> ListFamilies(const char* family) {
    std::vector<std::string> result;
    FcPattern* pattern = FcPatternCreate();
    if (family != nullptr) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family));
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
    FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
    std::set<std::string> names;
    if (fonts != nullptr) {
        for (int i = 0; i < fonts->nfont; ++i) {
            FcChar8* name = nullptr;
            if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &name) == FcResultMatch && name != nullptr)
                names.insert(reinterpret_cast<const char*>(name));
        }
        FcFontSetDestroy(fonts);
    }
    FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    result.assign(names.begin(), names.end());
    return result;
}

// Lets a unique_ptr drop the pixbuf's reference.
struct PixbufUnref {
    void operator()(GdkPixbuf* p) const { g_object_unref(p); }
};
using PixbufPtr = std::unique_ptr<GdkPixbuf, PixbufUnref>;

bool IsJpegFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char head[3] = {};
    in.read(reinterpret_cast<char*>(head), 3);
    // Checks for the JPEG start-of-image marker, FF D8, followed by a marker byte.
    return in.gcount() == 3 && head[0] == 0xFF && head[1] == 0xD8 && head[2] == 0xFF;
}

// Reads the whole file into a malloc buffer that cairo frees with std::free once it is attached;
// if attaching fails, it is freed here. An empty or unreadable file attaches nothing.
void AttachJpegBytes(cairo_surface_t* surface, const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (bytes.empty()) return;
    auto* copy = static_cast<unsigned char*>(std::malloc(bytes.size()));
    if (copy == nullptr) return;
    std::memcpy(copy, bytes.data(), bytes.size());
    if (cairo_surface_set_mime_data(surface, CAIRO_MIME_TYPE_JPEG, copy, bytes.size(), std::free, copy) !=
        CAIRO_STATUS_SUCCESS)
        std::free(copy);
}

}  // namespace

std::vector<std::string> InstalledFontFamilies() { return ListFamilies(nullptr); }

bool IsFontInstalled(const std::string& family) {
    // Standard PDF names count as installed without asking fontconfig. An empty family never
    // counts.
    if (StandardFontDescription(family)) return true;
    return !family.empty() && !ListFamilies(family.c_str()).empty();
}

Status LoadImage(const std::string& path, SurfacePtr* out) {
    GError* error = nullptr;
    GdkPixbuf* raw = gdk_pixbuf_new_from_file(path.c_str(), &error);
    if (raw == nullptr) {
        // The decoder may fail without setting an error, hence the fallback text.
        std::string message = error != nullptr ? error->message : "cannot decode";
        if (error != nullptr) g_error_free(error);
        return Status::Error(kBadImage, "image " + path + ": " + message);
    }
    PixbufPtr original(raw);
    const char* orientation = gdk_pixbuf_get_option(raw, "orientation");
    // Any orientation other than "1" marks the image as turned. A turned image's pixels differ
    // from the file's bytes, so those bytes are not attached.
    bool turned = orientation != nullptr && std::strcmp(orientation, "1") != 0;
    // This yields a new pixbuf. raw stays owned by original.
    PixbufPtr pixbuf(gdk_pixbuf_apply_embedded_orientation(raw));
    if (!pixbuf) return Status::Error(kBadImage, "image " + path + ": cannot orient");

    int width = gdk_pixbuf_get_width(pixbuf.get());
    int height = gdk_pixbuf_get_height(pixbuf.get());
    int channels = gdk_pixbuf_get_n_channels(pixbuf.get());
    bool alpha = gdk_pixbuf_get_has_alpha(pixbuf.get());
    // At least 3 channels of 8 bits are needed because s[0..2] are read as bytes.
    if (width <= 0 || height <= 0 || channels < 3 || gdk_pixbuf_get_bits_per_sample(pixbuf.get()) != 8)
        return Status::Error(kBadImage, "image " + path + ": unsupported pixel format");

    SurfacePtr surface(
        cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height));
    if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS)
        return Status::Error(kBadImage, "image " + path + ": too large");
    // The surface is flushed before its memory is written directly and marked dirty after, as
    // cairo requires.
    cairo_surface_flush(surface.get());
    const guchar* src = gdk_pixbuf_read_pixels(pixbuf.get());
    int srcStride = gdk_pixbuf_get_rowstride(pixbuf.get());
    unsigned char* dst = cairo_image_surface_get_data(surface.get());
    int dstStride = cairo_image_surface_get_stride(surface.get());
    for (int y = 0; y < height; ++y) {
        const guchar* s = src + static_cast<size_t>(y) * srcStride;
        auto* d = reinterpret_cast<uint32_t*>(dst + static_cast<size_t>(y) * dstStride);
        for (int x = 0; x < width; ++x, s += channels) {
            uint32_t a = alpha ? s[3] : 255;
            // cairo stores premultiplied colour: r=200, a=128 gives 200*128/255 = 100. Without
            // alpha the top byte is 255, which RGB24 ignores.
            uint32_t r = s[0] * a / 255, g = s[1] * a / 255, b = s[2] * a / 255;
            d[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface.get());
    // Only an unturned, opaque JPEG gets its bytes attached, so the embedded file matches the
    // decoded pixels.
    if (!turned && !alpha && IsJpegFile(path)) AttachJpegBytes(surface.get(), path);
    *out = std::move(surface);
    return Status::Ok();
}

}  // namespace vemra_component
