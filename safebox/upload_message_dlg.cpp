/*
 * Shows the prompt for a file whose name is already taken and records how the user answered. The
 * constructor stores the clashing and proposed names. OnInitDialog turns them into four texts
 * through MakeClashPromptTexts, puts each text and its tooltip into the child of the same name,
 * caps the width of the two main texts, and keeps the "select_all" checkbox. EndByButton reads
 * that checkbox only at the moment a button ends the dialog.
 */
#include "safebox/upload_message_dlg.h"

#include "safebox/store/upload_rules.h"
#include "toolkit/ui/layout.h"

namespace {

// A text sized by its content ("@-1") is held to at most maxDp wide (it then ends in "...").
void CapWidth(SOUI::SWindow* text, float maxDp) {
    SOUI::SwndLayout& layout = text->GetLayoutParam();
    // Only a four-value position whose width (pos[2]) follows the content is changed; any other
    // layout is left as written.
    if (layout.posCount != 4 || layout.pos[2].ref != SOUI::PosRef::kSize) return;
    const SOUI::SLayoutSize cap(maxDp, SOUI::SLayoutSize::dp);
    // The width goes back to content size first, so the measurement below sees the natural width
    // and not a cap set earlier.
    layout.pos[2].value = SOUI::SLayoutSize(-1, SOUI::SLayoutSize::px);
    // For example, if the cap comes to 150 px at this scale, a text that wants 220 px gets the
    // cap, and one that wants 120 px keeps its own width.
    if (text->GetDesiredSize(-1, -1).cx > cap.toPixelSize(text->GetScale())) layout.pos[2].value = cap;
    text->RequestRelayout();
}

}  // namespace

UploadMessageDlg::UploadMessageDlg(const SOUI::SStringW& clashingName, const SOUI::SStringW& proposedName)
    : SHostDialog(L"LAYOUT:XML_UPLOADMESSAGE"), m_strName(clashingName), m_strProposal(proposedName) {}

BOOL UploadMessageDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the dialog too
    const safebox::ClashPromptTexts texts =
        safebox::MakeClashPromptTexts(m_strName.ToStd(), m_strProposal.ToStd());
    const std::pair<LPCWSTR, const std::wstring*> fields[] = {
        {L"msgtext", &texts.name},
        {L"msgtext_suffix", &texts.nameSuffix},
        {L"msgcontent", &texts.proposal},
        {L"msgcontent_suffix", &texts.proposalSuffix},
    };
    for (const auto& [name, text] : fields) {
        if (SOUI::SWindow* w = FindChildByName(name)) {
            w->SetWindowText(text->c_str());
            w->SetToolTipText(text->c_str());
        }
    }
    // Capped after the texts are set, because the measurement uses the current text.
    if (SOUI::SWindow* w = FindChildByName(L"msgtext")) CapWidth(w, 100);
    if (SOUI::SWindow* w = FindChildByName(L"msgcontent")) CapWidth(w, 180);
    m_pSelectAll = FindChildByName(L"select_all");
    return TRUE;
}

void UploadMessageDlg::EndByButton(INT_PTR code) {
    // The flag is only ever set here and never cleared.
    if (m_pSelectAll && m_pSelectAll->IsChecked()) m_bApplyToAll = true;
    EndDialog(code);
}
