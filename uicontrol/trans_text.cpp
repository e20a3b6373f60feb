/*
 * Draws static text through a new antialiased copy of the render target's current font, then
 * selects the previous object again.
 */
#include "uicontrol/trans_text.h"

namespace SOUI {

void STransText::DrawText(IRenderTarget* rt, LPCWSTR text, int len, LPRECT rect, UINT format) {
    auto* font = static_cast<IFont*>(rt->GetCurrentObject(OT_FONT));
    SApplication* app = SApplication::GetInstance();
    SAutoRefPtr<IFont> smooth;
    if (font && app && app->GetRenderFactory()) {
        LOGFONT lf = *font->LogFont();
        lf.lfQuality = ANTIALIASED_QUALITY;
        app->GetRenderFactory()->CreateFont(&smooth, lf);
    }
    // With no selected font, no render factory or a failed copy, the text is drawn exactly as
    // SStatic draws it.
    if (!smooth) {
        SStatic::DrawText(rt, text, len, rect, format);
        return;
    }
    SAutoRefPtr<IRenderObj> previous;
    rt->SelectObject(smooth, &previous);
    SStatic::DrawText(rt, text, len, rect, format);
    rt->SelectObject(previous);
}

}  // namespace SOUI
