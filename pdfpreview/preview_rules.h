// The preview window's rules in plain C++: zoom limits and the zoom menu, the page buttons'
// states, what the page box's Enter goes to and which keys it refuses. No window code here.
#pragma once

#include <optional>
#include <string>

#include "platform/win32_types.h"

namespace preview {

inline constexpr int kMinZoom = 8;
inline constexpr int kMaxZoom = 600;
inline constexpr int kZoomStep = 30;
// The zoom menu's commands: 610-615 fixed zooms, 616 the zoom the document opened with.
inline constexpr UINT kFirstZoomCommand = 610;
inline constexpr UINT kFitZoomCommand = 616;

int ClampZoom(int zoom);
// The zoom a menu result asks for; nullopt for anything but 610-616 (dismissed, failed runs).
std::optional<int> ZoomForMenuCommand(UINT command, int fitZoom);

struct PageButtons {
    bool prev;
    bool next;
    bool operator==(const PageButtons&) const = default;
};
// current is one-based; the first matching rule wins: a single page, the first, the last, others.
PageButtons PageButtonStates(int current, int count);

// The zero-based page for the page box's text on Enter, kept inside the document; nullopt when the
// text holds no number or there are no pages.
std::optional<int> PageIndexForInput(const std::wstring& text, int pageCount);
// A key pressed in the page box is refused when it would type anything but a digit; editing and
// moving keys (Backspace, Delete, arrows, Home, End, Tab, Enter) go through.
bool IsRefusedPageKey(UINT vk);

}  // namespace preview
