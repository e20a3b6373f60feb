// STransText ("transtext"): static text drawn with grey-scale antialiasing, for text over
// translucent backgrounds (the toast), where subpixel colour fringes would show.
#pragma once

#include "toolkit/ui/controls.h"

namespace SOUI {

class STransText : public SStatic {
    SOUI_CLASS_NAME(STransText, L"transtext")
public:
    // Draws through a copy of the selected font with ANTIALIASED_QUALITY; the selected font (which
    // other widgets share) is selected again afterwards, unchanged.
    void DrawText(IRenderTarget* rt, LPCWSTR text, int len, LPRECT rect, UINT format) override;
};

}  // namespace SOUI
