// Colour values and pixel words.
//
// A colour value (COLORREF with alpha) is 0xAABBGGRR: red in the low byte, alpha in the top byte.
// Every colour in the toolkit interface uses it (attributes, SetTextColor, FillSolidRect, skins).
// A pixel word in memory (render surfaces, IBitmap bits, decoded frames) is premultiplied
// 0xAARRGGBB, bytes B, G, R, A on little-endian. IRenderTarget::GetPixel alone returns a pixel word
// (un-premultiplied) rather than a colour value; the helpers below convert between the two.
#pragma once

#include <cstdint>

#include "platform/win32_types.h"

#ifndef RGBA
#define RGBA(r, g, b, a) \
    (static_cast<COLORREF>(RGB(r, g, b) | (static_cast<DWORD>(static_cast<BYTE>(a)) << 24)))
#endif
#ifndef GetAValue
#define GetAValue(rgba) (static_cast<BYTE>((static_cast<DWORD>(rgba)) >> 24))
#endif

namespace SOUI {

// "No colour": an attribute that was never set or was set to an empty text.
constexpr COLORREF CR_INVALID = 0x00FFFFFF;

// Parses "#RRGGBB", "#RRGGBBAA" (alpha last), "rgb(r,g,b)" and "rgba(r,g,b,a)" into a colour
// value. Returns false for an empty or malformed text and leaves out unchanged.
bool ParseColor(const wchar_t* text, COLORREF& out);

// Colour value (0xAABBGGRR) to a straight (not premultiplied) pixel word 0xAARRGGBB and back.
constexpr std::uint32_t ColorRefToArgb(COLORREF c) {
    return (c & 0xFF00FF00u) | ((c & 0xFFu) << 16) | ((c >> 16) & 0xFFu);
}
constexpr COLORREF ArgbToColorRef(std::uint32_t argb) {
    return ColorRefToArgb(argb);
}  // the swap is symmetric

// Premultiplied pixel word to a straight one (what GetPixel reports).
std::uint32_t UnpremultiplyArgb(std::uint32_t premultiplied);
std::uint32_t PremultiplyArgb(std::uint32_t straight);

}  // namespace SOUI
