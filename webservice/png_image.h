// PNG encoding and decoding (libpng) and the QR code image of a link (libqrencode).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vemra::webservice {

// 8-bit pixels, rows top to bottom, `channels` 1 (grey) or 3 (RGB).
struct Bitmap {
    int width = 0;
    int height = 0;
    int channels = 3;
    std::vector<std::uint8_t> pixels;
};

// Encodes a bitmap as PNG bytes; empty on failure.
std::string EncodePng(const Bitmap& image);
// Decodes PNG bytes to 8-bit grey or RGB (alpha composed over white); nullopt when not a readable PNG.
std::optional<Bitmap> DecodePng(const std::string& bytes);

// The QR code of `text` (error correction M, byte mode) as a black-on-white grey bitmap of about
// `targetPixels` square with a four-module quiet zone; nullopt when the text is too long.
std::optional<Bitmap> QrBitmap(const std::string& text, int targetPixels);
// The module matrix of `text` as libqrencode makes it (row-major, true = dark), and its width.
std::vector<bool> QrModules(const std::string& text, int* width);

// A plain square picture used when an account has none.
std::string DefaultAvatarPng();

}  // namespace vemra::webservice
