/*
 * Each function reads the widget text, applies the matching rule from style_rules to plain strings
 * and writes back through ReplaceEditText. That function sets text only when it differs, and
 * setting it raises the edit's change event; handlers that re-run these rules then find the text
 * already normal. The colour button opens CClockPickDlg modally and keeps the accepted colour as
 * the button's user data.
 */
#include "page/style_controls.h"

#include <optional>
#include <vector>

#include "app/component_gateway.h"
#include "app/text_utils.h"
#include "page/clock_pick_dlg.h"
#include "page/style_rules.h"
#include "toolkit/ui/combobox.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/simple_wnd.h"

void FillFontCombo(SOUI::SComboBox* combo) {
    if (combo == nullptr) return;
    // Without a gateway fonts stays nullopt and only the 14 standard fonts are listed; an empty
    // list from the gateway gives the same entries.
    std::optional<std::vector<std::wstring>> fonts;
    if (CComponentGateway* gateway = CComponentGateway::Instance()) {
        fonts.emplace();
        gateway->GetFontList(*fonts);
    }
    const FontComboEntries entries = MakeFontComboEntries(fonts);
    combo->ResetContent();
    for (const std::wstring& name : entries.names) combo->AddString(name.c_str());
    combo->SetCurSel(entries.selected);
}

void ReplaceEditText(SOUI::SWindow* edit, const std::wstring& text, int charsBeforeEnd) {
    // Comparing first means that equal text raises no change event.
    if (edit == nullptr || edit->GetWindowText().ToStd() == text) return;
    edit->SetWindowText(text.c_str());  // its change runs the rules again, which find nothing more
    if (auto* rich = dynamic_cast<SOUI::SRichEdit*>(edit)) {
        // The caret is measured on the text that remains after the change and clamped at 0.
        // Example: a length of 3 with charsBeforeEnd 5 gives 0. Only rich edits get a caret.
        const long caret = std::max<long>(0, rich->GetWindowText().GetLength() - charsBeforeEnd);
        rich->SetSel(caret, caret);
    }
}

void NormalizeNumberEdit(SOUI::SWindow* edit, const wchar_t* defaultText) {
    if (edit == nullptr) return;
    ReplaceEditText(edit, NormalizeNumberText(edit->GetWindowText().ToStd(), defaultText), 0);
}

void NormalizePageRange(SOUI::SWindow* startEdit, SOUI::SWindow* endEdit, SOUI::SWindow* changed,
                        int pageCount) {
    // A changed widget that is neither edit of the pair does nothing.
    if (startEdit == nullptr || endEdit == nullptr || (changed != startEdit && changed != endEdit)) return;
    const PageRangeTexts before{startEdit->GetWindowText().ToStd(), endEdit->GetWindowText().ToStd()};
    const PageRangeTexts after = NormalizePageRangeTexts(before, changed == startEdit, pageCount);
    // The changed edit first: each replacement raises its change, which re-runs these rules.
    SOUI::SWindow* other = changed == startEdit ? endEdit : startEdit;
    ReplaceEditText(changed, changed == startEdit ? after.start : after.end, 0);
    // Replacing the changed edit may already have re-run the rules and altered both edits. So the
    // other edit is recomputed from what is shown now, not taken from `after`.
    const PageRangeTexts now{startEdit->GetWindowText().ToStd(), endEdit->GetWindowText().ToStd()};
    const PageRangeTexts rest = NormalizePageRangeTexts(now, changed == startEdit, pageCount);
    ReplaceEditText(other, other == startEdit ? rest.start : rest.end, 0);
}

void SetSwatchColor(SOUI::SWindow* swatch, const std::wstring& colorText) {
    if (swatch != nullptr && !colorText.empty())
        swatch->SetAttribute(L"colorBkgnd", colorText.c_str(), FALSE);
}

bool RunColorButton(SOUI::SWindow* page, SOUI::SWindow* button, SOUI::SWindow* swatch,
                    std::wstring* colorText) {
    if (page == nullptr || button == nullptr || page->GetContainer() == nullptr) return false;
    const HWND host = page->GetContainer()->GetHostHwnd();
    const SOUI::CRect rc = button->GetWindowRect();
    // The point lies 5 pixels inside the button's lower-left corner and is converted from host
    // client to screen coordinates. If the host has no CSimpleWnd, the point stays in client
    // coordinates.
    POINT at{rc.left - 5, rc.bottom - 5};
    if (SOUI::CSimpleWnd* hostWnd = SOUI::CSimpleWnd::FromHwnd(host)) hostWnd->ClientToScreen(&at);
    CClockPickDlg dlg(at.x, at.y);
    dlg.SetInitialColor(ButtonColor(button));
    dlg.SetScale(page->GetScale());
    // A cancelled picker leaves the button, the swatch and *colorText unchanged.
    if (dlg.DoModal(host) != CClockPickDlg::kAccepted) return false;
    button->SetUserData(dlg.GetColor());
    SetSwatchColor(swatch, dlg.GetColorText().ToStd());
    if (colorText != nullptr) *colorText = dlg.GetColorText().ToStd();
    return true;
}
