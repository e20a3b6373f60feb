// The style controls the watermark and header/footer pages share, on their widgets: the font combo
// box, the page-range pair, number edits and the colour button with its swatch. UI thread only;
// a null widget is skipped.
#pragma once

#include <cstdint>
#include <string>

#include "toolkit/ui/swindow.h"

namespace SOUI {
class SComboBox;
}

// Fills the combo box anew: the 14 standard PDF fonts, then the component's fonts (none without
// the component); selects the last "黑体", else "Times Roman".
void FillFontCombo(SOUI::SComboBox* combo);

// The page-range rules after a change of `changed` (the start or the end edit of the pair).
void NormalizePageRange(SOUI::SWindow* startEdit, SOUI::SWindow* endEdit, SOUI::SWindow* changed,
                        int pageCount);

// A number edit after a change: digits only, below 1 the default, no leading zeros; the caret at
// the end when the text was replaced.
void NormalizeNumberEdit(SOUI::SWindow* edit, const wchar_t* defaultText);

// Replaces an edit's text (raising its change) when it differs, then puts the caret
// `charsBeforeEnd` characters before the end of whatever text the change left.
void ReplaceEditText(SOUI::SWindow* edit, const std::wstring& text, int charsBeforeEnd);

// The colour a colour button keeps (its user data).
inline std::uint32_t ButtonColor(const SOUI::SWindow* button) {
    return button != nullptr ? static_cast<std::uint32_t>(button->GetUserData()) : 0;
}
// Shows a colour on a swatch ("#RRGGBB" as its colorBkgnd).
void SetSwatchColor(SOUI::SWindow* swatch, const std::wstring& colorText);

// The colour button's click: the picker opens at (left - 5, bottom - 5) of the button on the
// screen, at the page's scale, over the page's host window. Accepted: the button keeps the colour,
// the swatch shows it, *colorText (when given) takes its text, and true. Otherwise nothing changes.
bool RunColorButton(SOUI::SWindow* page, SOUI::SWindow* button, SOUI::SWindow* swatch,
                    std::wstring* colorText);
