/*
 * Encodes and decodes PNG through libpng entirely in memory, builds QR-code bitmaps and draws a
 * default avatar. A Bitmap holds row-major 8-bit pixels of `channels` bytes each, so a row is
 * width × channels bytes. Each codec sets its own setjmp point before using libpng. OnError and
 * read errors long-jump back to it, and that branch frees the libpng structures and returns an
 * empty string or nullopt. QrBitmap scales the modules from QrModules into a gray Bitmap, and
 * DefaultAvatarPng draws an RGB Bitmap and passes it to EncodePng.
 */
#include "png_image.h"

#include <png.h>
#include <qrencode.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace vemra::webservice {

namespace {
// Appends each block libpng writes to the std::string given to png_set_write_fn.
void WriteToString(png_structp png, png_bytep data, png_size_t length) {
    static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<char*>(data), length);
}
void NoFlush(png_structp) {}

struct ReadCursor {
    const std::string* bytes;
    std::size_t offset;
};
// A read past the end raises png_error, so a truncated file fails the decode instead of reading
// beyond the string.
void ReadFromString(png_structp png, png_bytep data, png_size_t length) {
    auto* c = static_cast<ReadCursor*>(png_get_io_ptr(png));
    if (c->offset + length > c->bytes->size()) png_error(png, "truncated");
    std::memcpy(data, c->bytes->data() + c->offset, length);
    c->offset += length;
}
// libpng's error handler must not return; this jumps back to the setjmp point of the function in
// progress.
void OnError(png_structp png, png_const_charp) { longjmp(png_jmpbuf(png), 1); }
void OnWarning(png_structp, png_const_charp) {}
}  // namespace

std::string EncodePng(const Bitmap& image) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return {};
    png_infop info = png_create_info_struct(png);
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, info ? &info : nullptr);
        return {};
    }
    png_set_write_fn(png, &out, WriteToString, NoFlush);
    // One channel is written as 8-bit gray; any other value is written as 8-bit RGB.
    png_set_IHDR(png, info, static_cast<png_uint_32>(image.width), static_cast<png_uint_32>(image.height), 8,
                 image.channels == 1 ? PNG_COLOR_TYPE_GRAY : PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::size_t stride = static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.channels);
    for (int y = 0; y < image.height; ++y)
        png_write_row(png, const_cast<png_bytep>(image.pixels.data() + stride * static_cast<std::size_t>(y)));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

std::optional<Bitmap> DecodePng(const std::string& bytes) {
    // The 8-byte PNG signature is checked before libpng is set up.
    if (bytes.size() < 8 || png_sig_cmp(reinterpret_cast<png_const_bytep>(bytes.data()), 0, 8) != 0)
        return std::nullopt;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, OnError, OnWarning);
    if (!png) return std::nullopt;
    png_infop info = png_create_info_struct(png);
    Bitmap image;
    std::vector<png_bytep> rows;
    if (!info || setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
        return std::nullopt;
    }
    ReadCursor cursor{&bytes, 0};
    png_set_read_fn(png, &cursor, ReadFromString);
    png_set_user_limits(png, 10000, 10000);  // at most 300 MB of pixels from a small compressed file
    png_read_info(png, info);
    // These transforms expand palette and low-bit gray to 8 bits, strip 16-bit samples to 8 and
    // turn gray into RGB. They also composite any alpha over white, so the check below expects
    // exactly three 8-bit channels.
    png_set_expand(png);
    png_set_strip_16(png);
    png_set_gray_to_rgb(png);
    png_color_16 white{0, 0xFF, 0xFF, 0xFF, 0xFF};
    png_set_background(png, &white, PNG_BACKGROUND_GAMMA_SCREEN, 0, 1.0);
    // This lets png_read_image assemble interlaced images over all their passes.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    image.width = static_cast<int>(png_get_image_width(png, info));
    image.height = static_cast<int>(png_get_image_height(png, info));
    image.channels = png_get_channels(png, info);
    if (image.channels != 3 || png_get_bit_depth(png, info) != 8) png_error(png, "unexpected format");
    std::size_t stride = png_get_rowbytes(png, info);
    image.pixels.resize(stride * static_cast<std::size_t>(image.height));
    rows.resize(static_cast<std::size_t>(image.height));
    for (int y = 0; y < image.height; ++y)
        rows[static_cast<std::size_t>(y)] = image.pixels.data() + stride * static_cast<std::size_t>(y);
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
    return image;
}

// QRcode_encodeData is called with version 0 and level M. The low bit of each module byte marks a
// dark module, stored row-major in width × width entries. On failure, width is 0 and the result is
// empty.
std::vector<bool> QrModules(const std::string& text, int* width) {
    std::unique_ptr<QRcode, decltype(&QRcode_free)> code(
        QRcode_encodeData(static_cast<int>(text.size()), reinterpret_cast<const unsigned char*>(text.data()),
                          0, QR_ECLEVEL_M),
        QRcode_free);
    *width = 0;
    if (!code) return {};
    *width = code->width;
    std::vector<bool> modules(static_cast<std::size_t>(code->width) * static_cast<std::size_t>(code->width));
    for (std::size_t i = 0; i < modules.size(); ++i) modules[i] = (code->data[i] & 1) != 0;
    return modules;
}

std::optional<Bitmap> QrBitmap(const std::string& text, int targetPixels) {
    int width = 0;
    std::vector<bool> modules = QrModules(text, &width);
    if (width == 0) return std::nullopt;
    const int quiet = 4;
    int total = width + 2 * quiet;
    // The scale is a whole number, so the image is (width + 8) × scale pixels. Example: a
    // 21-module code has total 29; a target of 300 gives scale 10 and a 290-pixel image. A target
    // below 29 still gives scale 1.
    int scale = std::max(1, targetPixels / total);
    Bitmap image;
    image.width = image.height = total * scale;
    image.channels = 1;
    // The background starts white (0xFF). Each dark module becomes a scale × scale black block,
    // shifted by the 4-module quiet zone.
    image.pixels.assign(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height), 0xFF);
    for (int y = 0; y < width; ++y) {
        for (int x = 0; x < width; ++x) {
            if (!modules[static_cast<std::size_t>(y * width + x)]) continue;
            for (int dy = 0; dy < scale; ++dy) {
                auto* row =
                    image.pixels.data() + static_cast<std::size_t>((y + quiet) * scale + dy) * image.width;
                std::memset(row + (x + quiet) * scale, 0, static_cast<std::size_t>(scale));
            }
        }
    }
    return image;
}

// A 64 × 64 RGB picture: a white disc of radius 12 centred at (32, 26), and a white wedge below
// row 42 that widens downward, on a blue-gray background (7F 9F C8).
std::string DefaultAvatarPng() {
    Bitmap image;
    image.width = image.height = 64;
    image.channels = 3;
    image.pixels.resize(64 * 64 * 3);
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            int dx = x - 32, dy = y - 26;
            bool head = dx * dx + dy * dy < 12 * 12;
            bool body = y > 42 && (x - 32) * (x - 32) < (y - 30) * (y - 30);
            std::uint8_t v = head || body ? 0xFF : 0x9A;
            auto* p = &image.pixels[static_cast<std::size_t>((y * 64 + x) * 3)];
            p[0] = head || body ? v : 0x7F;
            p[1] = head || body ? v : 0x9F;
            p[2] = head || body ? v : 0xC8;
        }
    }
    // EncodePng returns an empty string if libpng fails.
    return EncodePng(image);
}

}  // namespace vemra::webservice
