// A picture that no compression shrinks: a 24-bit BMP of random pixels (fixed seed), about
// 3 × width × height bytes in the file and in any PDF it is drawn into. For tests that need an
// output much bigger than its source.
#pragma once

#include <cstdint>
#include <random>
#include <string>

namespace testing_support {

inline std::string NoiseBmp(int width, int height) {
    const std::uint32_t rowBytes = (static_cast<std::uint32_t>(width) * 3 + 3) & ~3u;
    const std::uint32_t pixelBytes = rowBytes * static_cast<std::uint32_t>(height);
    std::string bmp;
    auto put = [&bmp](std::uint32_t value, int bytes) {
        for (int i = 0; i < bytes; ++i) bmp += static_cast<char>((value >> (8 * i)) & 0xFF);
    };
    bmp += "BM";
    put(54 + pixelBytes, 4);
    put(0, 4);
    put(54, 4);  // where the pixels start
    put(40, 4);  // the info header's size
    put(static_cast<std::uint32_t>(width), 4);
    put(static_cast<std::uint32_t>(height), 4);
    put(1, 2);   // planes
    put(24, 2);  // bits per pixel
    put(0, 4);   // no compression
    put(pixelBytes, 4);
    put(2835, 4);  // 72 dpi, both ways
    put(2835, 4);
    put(0, 4);
    put(0, 4);
    std::mt19937 random(20240131);
    for (std::uint32_t i = 0; i < pixelBytes; ++i) bmp += static_cast<char>(random() & 0xFF);
    return bmp;
}

}  // namespace testing_support
