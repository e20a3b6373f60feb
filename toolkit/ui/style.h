// Text style of a widget: alignment, text colours per state, background colour and font.
#pragma once

#include "toolkit/ui/interfaces.h"

namespace SOUI {

// Font text: comma-separated "key:value" pairs: face, size (pixels at 100 %), adding (relative to
// the default size), bold, italic, underline, strike. Empty keys keep the default.
struct FontDesc {
    SStringW face;
    int size = -1;
    int adding = 0;
    int bold = -1, italic = -1, underline = -1, strike = -1;
    bool Parse(const SStringW& text);
    // The LOGFONT at a scale, over the default font of the UI definition.
    LOGFONT ToLogFont(int scale) const;
};

// Text of a disabled widget that names no disabled colour of its own.
constexpr COLORREF kDisabledTextColor = 0xFFAAAAAA;

struct SwndStyle {
    UINT textAlign = DT_LEFT | DT_TOP;
    bool alignSet = false;
    bool valignSet = false;
    bool dotted = false;      // a text too long for its widget ends in "…" (dotted="1")
    bool dottedPath = false;  // ... or loses its middle (dotted="path": paths keep both ends)
    bool multiLines = false;
    bool wordWrap = false;
    COLORREF colorText[4] = {CR_INVALID, CR_INVALID, CR_INVALID, CR_INVALID};  // normal hover pushed disabled
    COLORREF colorBkgnd = CR_INVALID;
    COLORREF colorBkgndHover = CR_INVALID;
    FontDesc font;
    SAutoRefPtr<IFont> fontObj;
    int fontScale = 0;

    // DT_* flags for the widget text.
    UINT GetTextAlign() const;
    // The colour for a state; a disabled widget without its own disabled colour draws grey.
    COLORREF GetTextColor(DWORD state) const;
    // Background colour for a state (hover colour while hovered, when set).
    COLORREF GetBkgndColor(DWORD state) const;
    // The widget's own font at the scale (made on first use, remade when the scale changes).
    IFont* GetTextFont(DWORD state, int scale);
    void ResetFont() { fontObj = nullptr; }
};

}  // namespace SOUI
