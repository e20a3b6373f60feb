/*
 * Stateless rules that the preview window applies to its zoom menu, page buttons, page box input
 * and keys. Each one maps its inputs straight to a result.
 */
#include "pdfpreview/preview_rules.h"

#include <algorithm>
#include <charconv>
#include <limits>

namespace preview {

int ClampZoom(int zoom) { return std::clamp(zoom, kMinZoom, kMaxZoom); }

std::optional<int> ZoomForMenuCommand(UINT command, int fitZoom) {
    static constexpr int kZooms[] = {50, 75, 100, 125, 150, 200};
    if (command == kFitZoomCommand) return fitZoom;
    // Commands 610 to 615 index the six zooms, so 613 gives kZooms[3] = 125. Command 616 has
    // already returned fitZoom.
    if (command < kFirstZoomCommand || command >= kFirstZoomCommand + std::size(kZooms)) return std::nullopt;
    return kZooms[command - kFirstZoomCommand];
}

PageButtons PageButtonStates(int current, int count) {
    // With 1 of 5 pages, prev is off and next is on. With 5 of 5, prev is on and next is off. A
    // single page disables both.
    if (count == 1) return {false, false};
    if (current <= 1) return {false, true};
    if (current == count) return {true, false};
    return {true, true};
}

std::optional<int> PageIndexForInput(const std::wstring& text, int pageCount) {
    if (pageCount < 1) return std::nullopt;
    std::string digits;
    for (wchar_t c : text) {
        // Any non-digit, including a sign or a space, rejects the whole text rather than reading a
        // prefix.
        if (c < L'0' || c > L'9') return std::nullopt;
        digits += static_cast<char>(c);
    }
    if (digits.empty()) return std::nullopt;
    long long n = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), n);
    // A run of digits too long for long long is read as the largest value, so it goes to the last
    // page. For example, "99999999999999999999" with 12 pages gives index 11.
    if (error == std::errc::result_out_of_range)
        n = std::numeric_limits<long long>::max();
    else if (error != std::errc() || end != digits.data() + digits.size())
        return std::nullopt;
    // Zero clamps to page 1: "0" gives index 0.
    return static_cast<int>(std::clamp<long long>(n, 1, pageCount)) - 1;
}

bool IsRefusedPageKey(UINT vk) {
    if (vk >= '0' && vk <= '9') return false;
    // The numeric keypad digits VK_NUMPAD0 to VK_NUMPAD9 have consecutive codes.
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return false;
    switch (vk) {
        case VK_BACK:
        case VK_TAB:
        case VK_RETURN:
        case VK_DELETE:
        case VK_END:
        case VK_HOME:
        case VK_LEFT:
        // VK_LEFT+1 to +3 are the up, right and down arrows.
        case VK_LEFT + 1:
        case VK_LEFT + 2:
        case VK_LEFT + 3:
        case VK_SHIFT:
        case VK_CONTROL:
            return false;
        default:
            return true;
    }
}

}  // namespace preview
