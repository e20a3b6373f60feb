/*
 * Parses a font description into a FontDesc, turns it into a LOGFONT over the application's
 * default font, and answers a widget's text flags, per-state colours and font.
 * SwndStyle::GetTextFont builds its IFont from font.ToLogFont and keeps it in fontObj until the
 * scale changes or ResetFont clears it. Text and background colours are picked from state bits,
 * with fallbacks when a slot is CR_INVALID.
 */
#include "toolkit/ui/style.h"

#include <cmath>

#include "toolkit/ui/app.h"
#include "toolkit/ui/object.h"

namespace SOUI {

bool FontDesc::Parse(const SStringW& text) {
    // The result is built in a local copy and assigned only at the end, so text that fails to
    // parse leaves this description unchanged.
    FontDesc d;
    int start = 0;
    for (;;) {
        const int comma = text.Find(L',', start);
        // Takes the text up to the next comma, or the rest of the text after the last comma.
        SStringW pair = comma < 0 ? text.Mid(start) : text.Mid(start, comma - start);
        const int colon = pair.Find(L':');
        // A colon at position 0 (empty key) is not accepted here and falls to the branch below,
        // which fails because the piece is not blank.
        if (colon > 0) {
            SStringW key = pair.Left(colon), value = pair.Mid(colon + 1);
            key.Trim();
            value.Trim();
            int n = 0;
            // Numeric keys only match when the value parses as an integer, so "size:big" falls
            // through to the final else and fails the whole text.
            const bool isNum = attr::ParseInt(value, n);
            // Keys compare without regard to case. "face" takes any value, e.g. "face:Arial,
            // size:12" gives face Arial and size 12.
            if (key.CompareNoCase(L"face") == 0)
                d.face = value;
            else if (key.CompareNoCase(L"size") == 0 && isNum)
                d.size = n;
            else if (key.CompareNoCase(L"adding") == 0 && isNum)
                d.adding = n;
            else if (key.CompareNoCase(L"bold") == 0 && isNum)
                d.bold = n;
            else if (key.CompareNoCase(L"italic") == 0 && isNum)
                d.italic = n;
            else if (key.CompareNoCase(L"underline") == 0 && isNum)
                d.underline = n;
            else if (key.CompareNoCase(L"strike") == 0 && isNum)
                d.strike = n;
            else
                return false;
        } else if (!pair.Trim().IsEmpty()) {
            // Blank pieces, as in "size:12,,bold:1" or a trailing comma, are skipped; any other
            // piece without a key fails.
            return false;
        }
        if (comma < 0) break;
        start = comma + 1;
    }
    *this = d;
    return true;
}

LOGFONT FontDesc::ToLogFont(int scale) const {
    LOGFONT lf{};
    SApplication* app = SApplication::GetInstance();
    if (app)
        lf = app->GetDefaultFont();
    else {
        // Without an application there is no default font, so a 14 px normal-weight font is used
        // as the base.
        lf.lfHeight = -14;
        lf.lfWeight = FW_NORMAL;
        wcscpy(lf.lfFaceName, L"微软雅黑");
    }
    // A positive size replaces the base height; otherwise the base's height magnitude is kept
    // (LOGFONT heights are often negative).
    int px = size > 0 ? size : static_cast<int>(std::abs(lf.lfHeight));
    px += adding;
    // Example: base 14, adding 2, scale 150 gives 16 * 1.5 = 24, so lfHeight is -24. The negative
    // height asks for character height, and the size never drops below 1 px.
    lf.lfHeight = -std::max(1, static_cast<int>(std::lround(px * scale / 100.0)));
    if (!face.IsEmpty()) {
        // The face name is cut to LF_FACESIZE - 1 characters and terminated by hand, because
        // wcsncpy does not terminate a truncated copy.
        wcsncpy(lf.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        lf.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    // A value of -1 (the default) keeps the base font's setting; 0 turns the style off and any
    // other number turns it on.
    if (bold >= 0) lf.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    if (italic >= 0) lf.lfItalic = static_cast<BYTE>(italic != 0);
    if (underline >= 0) lf.lfUnderline = static_cast<BYTE>(underline != 0);
    if (strike >= 0) lf.lfStrikeOut = static_cast<BYTE>(strike != 0);
    return lf;
}

UINT SwndStyle::GetTextAlign() const {
    UINT a = textAlign;
    // Multi-line or wrapped text breaks at words; all other text is forced to a single line.
    if (multiLines || wordWrap)
        a |= DT_WORDBREAK;
    else
        a |= DT_SINGLELINE;
    // The path ellipsis wins when both dotted flags are set.
    if (dottedPath)
        a |= DT_PATH_ELLIPSIS;
    else if (dotted)
        a |= DT_END_ELLIPSIS;
    return a;
}

COLORREF SwndStyle::GetTextColor(DWORD state) const {
    int i = 0;
    // The highest bit present wins: 16 picks slot 3, then 2 picks slot 2, then 1 picks slot 1,
    // else slot 0.
    if (state & 16)
        i = 3;
    else if (state & 2)
        i = 2;
    else if (state & 1)
        i = 1;
    if (colorText[i] != CR_INVALID) return colorText[i];
    // An unset slot 3 falls back to kDisabledTextColor, not to slot 0. Other unset slots use slot
    // 0, then opaque black.
    if (i == 3) return kDisabledTextColor;
    return colorText[0] != CR_INVALID ? colorText[0] : RGBA(0, 0, 0, 255);
}

COLORREF SwndStyle::GetBkgndColor(DWORD state) const {
    // The hover colour applies only with bit 1 set, bit 16 clear and a hover colour given;
    // otherwise colorBkgnd, which may itself be CR_INVALID.
    if ((state & 1) && !(state & 16) && colorBkgndHover != CR_INVALID) return colorBkgndHover;
    return colorBkgnd;
}

IFont* SwndStyle::GetTextFont(DWORD, int scale) {
    // The cached font is reused only when it was made for the same scale; the state argument is
    // ignored.
    if (fontObj && fontScale == scale) return fontObj;
    SApplication* app = SApplication::GetInstance();
    // Without a render factory the call returns null and leaves any cached font in place.
    if (!app || !app->GetRenderFactory()) return nullptr;
    // The cached font is cleared before CreateFont, so a failed creation returns null instead of a
    // font at the old scale.
    fontObj = nullptr;
    app->GetRenderFactory()->CreateFont(&fontObj, font.ToLogFont(scale));
    fontScale = scale;
    return fontObj;
}

}  // namespace SOUI
