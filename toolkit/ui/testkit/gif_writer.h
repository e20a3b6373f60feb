// Writes small GIFs for tests: a 4-colour palette (0 white, 1 red, 2 green, 3 blue), one frame a
// pixel list with its delay. The LZW stream sends a clear code before every two pixels, so every
// code stays 3 bits wide and the encoder stays trivial.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace SOUI::testkit {

struct GifFrame {
    std::vector<std::uint8_t> pixels;  // w*h palette indexes, row after row
    int delay = 0;                     // hundredths of a second
};

inline std::string MakeGif(int w, int h, const std::vector<GifFrame>& frames) {
    std::string out = "GIF89a";
    auto u16 = [&out](int v) {
        out += static_cast<char>(v & 0xFF);
        out += static_cast<char>((v >> 8) & 0xFF);
    };
    u16(w);
    u16(h);
    out += static_cast<char>(0xF1);  // global table of 4 entries
    out += '\0';
    out += '\0';
    const unsigned char palette[12] = {255, 255, 255, 255, 0, 0, 0, 255, 0, 0, 0, 255};
    out.append(reinterpret_cast<const char*>(palette), 12);
    for (const GifFrame& f : frames) {
        out += "\x21\xF9\x04";
        out += static_cast<char>(0x04);  // disposal: leave in place
        u16(f.delay);
        out += '\0';
        out += '\0';
        out += '\x2C';
        u16(0);
        u16(0);
        u16(w);
        u16(h);
        out += '\0';
        out += '\x02';  // LZW minimum code size
        std::vector<std::uint8_t> bytes;
        std::uint32_t acc = 0;
        int bits = 0;
        auto put = [&](int code) {
            acc |= static_cast<std::uint32_t>(code) << bits;
            bits += 3;
            while (bits >= 8) {
                bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
                acc >>= 8;
                bits -= 8;
            }
        };
        for (size_t i = 0; i < f.pixels.size(); ++i) {
            if (i % 2 == 0) put(4);  // clear
            put(f.pixels[i] & 3);
        }
        put(5);  // end of information
        if (bits > 0) bytes.push_back(static_cast<std::uint8_t>(acc & 0xFF));
        for (size_t i = 0; i < bytes.size(); i += 255) {
            const size_t n = std::min<size_t>(255, bytes.size() - i);
            out += static_cast<char>(n);
            out.append(reinterpret_cast<const char*>(bytes.data() + i), n);
        }
        out += '\0';
    }
    out += '\x3B';
    return out;
}

// A frame of one colour.
inline GifFrame SolidFrame(int w, int h, std::uint8_t color, int delay) {
    return GifFrame{std::vector<std::uint8_t>(static_cast<size_t>(w * h), color), delay};
}

}  // namespace SOUI::testkit
