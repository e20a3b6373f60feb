/*
 * Runs a message box on the host dialog. MessageBox records text, caption and type, then DoModal;
 * OnInitDialog picks the button row for the type, fills the "btnSwitch" page, the title and the
 * text, and sizes and centres the window. A command event from ids IDOK to IDNO ends the modal
 * loop with that id, and Escape and Enter press buttons by id through PressButtonWithId.
 */
#include "toolkit/ui/msgbox.h"

#include "toolkit/ui/controls.h"

namespace SOUI {
namespace {

// Indexed by the MB_ button set: 0 OK, 1 OK/Cancel, 2 Abort/Retry/Ignore, 3 Yes/No/Cancel, 4
// Yes/No, 5 Retry/Cancel. Slots past count hold id 0 and a null key and are never read.
const SMessageBoxImpl::ButtonRow kRows[] = {
    {1, {{IDOK, L"ok"}, {0, nullptr}, {0, nullptr}}},
    {2, {{IDOK, L"ok"}, {IDCANCEL, L"cancel"}, {0, nullptr}}},
    {3, {{IDABORT, L"abort"}, {IDRETRY, L"retry"}, {IDIGNORE, L"ignore"}}},
    {3, {{IDYES, L"yes"}, {IDNO, L"no"}, {IDCANCEL, L"cancel"}}},
    {2, {{IDYES, L"yes"}, {IDNO, L"no"}, {0, nullptr}}},
    {2, {{IDRETRY, L"retry"}, {IDCANCEL, L"cancel"}, {0, nullptr}}},
};
const wchar_t* const kButtonNames[] = {L"button1st", L"button2nd", L"button3rd"};

}  // namespace

const SMessageBoxImpl::ButtonRow& SMessageBoxImpl::ButtonsForType(UINT type) {
    // MB_YESNO | MB_ICONWARNING (0x34) keeps 4, the Yes/No row; 6 to 15 fall back to row 0.
    const UINT set = type & 0xF;
    return kRows[set < std::size(kRows) ? set : 0];
}

// Without an application or template the dialog is never built from XML, and MessageBox then
// returns -1 before showing it.
SMessageBoxImpl::SMessageBoxImpl() : SHostDialog(nullptr) {
    if (SApplication* app = SApplication::GetInstance())
        if (pugi::xml_node tmpl = app->GetMsgTemplate()) InitFromXml(tmpl);
}

INT_PTR SMessageBoxImpl::MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    SApplication* app = SApplication::GetInstance();
    if (!app || !app->GetMsgTemplate()) return -1;
    text_ = text ? text : L"";
    hasCaption_ = caption != nullptr;
    caption_ = caption ? caption : L"";
    type_ = type;
    return DoModal(owner);
}

SStringW SMessageBoxImpl::DefaultButtonText(LPCWSTR key) const {
    SStringW text = key;
    pugi::xml_node texts = layoutDoc_.child("SOUI").child("buttonText");
    // The key is looked up as a UTF-8 child name; the found text is trimmed and resolved, and
    // either it or the bare key is then translated in trCtx_.
    if (pugi::xml_node node = texts.child(S_CW2A(key, CP_UTF8))) {
        text = S_CA2W(node.text().get(), CP_UTF8);
        text.Trim();
        text = ResolveStringAttr(text);
    }
    SApplication* app = SApplication::GetInstance();
    return app ? app->tr(text, trCtx_) : text;
}

void SMessageBoxImpl::SetupButtons(const ButtonRow& row) {
    auto* tabs = FindChildByName2<STabCtrl>(L"btnSwitch");
    if (!tabs) return;
    // Page index is count minus one: a two-button row selects page 1.
    tabs->SetCurSel(row.count - 1);
    SWindow* page = tabs->GetItem(row.count - 1);
    if (!page) return;
    for (int i = 0; i < row.count; ++i) {
        SWindow* btn = page->FindChildByName(kButtonNames[i]);
        if (!btn) continue;
        btn->SetID(row.buttons[i].id);
        SStringW text = GetButtonText(i);
        if (text.IsEmpty()) text = DefaultButtonText(row.buttons[i].key);
        btn->SetWindowText(text);
    }
}

void SMessageBoxImpl::FitAndCenter() {
    UpdateLayout();
    CRect rc;
    GetWindowRect(&rc);
    const int s = GetScale() ? GetScale() : 100;
    // The window only grows to minSize at the current scale (0 is treated as 100), never shrinks.
    const int w = std::max<int>(rc.Width(), minSize_[0].toPixelSize(s));
    const int h = std::max<int>(rc.Height(), minSize_[1].toPixelSize(s));
    if (w != rc.Width() || h != rc.Height())
        SetWindowPos(nullptr, 0, 0, w, h, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    // Laid out again for the new size before centring, so children match the final window.
    UpdateLayout();
    CenterWindow();
}

BOOL SMessageBoxImpl::OnInitDialog(HWND, LPARAM) {
    SetupButtons(ButtonsForType(type_));
    SApplication* app = SApplication::GetInstance();
    SStringW shown = hasCaption_ ? caption_ : SStringW();
    if (SWindow* title = FindChildByName(L"msgtitle")) {
        // A null caption keeps the template's title text, still translated.
        SStringW t = hasCaption_ ? caption_ : title->GetWindowText();
        shown = app ? app->tr(t, trCtx_) : t;
        title->SetWindowText(shown);
    }
    // The window's own title (task bar, window list): the caption, else the owner's title.
    if (shown.IsEmpty())
        if (CSimpleWnd* owner = GetOwner() ? CSimpleWnd::FromHwnd(GetOwner()) : nullptr)
            shown = owner->GetWindowText();
    SetWindowText(shown);
    if (SWindow* msg = FindChildByName(L"msgtext")) {
        // A message is shown as it is: an '&' in it (an address's query) is no mnemonic mark.
        msg->GetStyle().textAlign |= DT_NOPREFIX;
        msg->SetWindowText(app ? app->tr(text_, trCtx_) : text_);
    }
    FitAndCenter();
    return TRUE;
}

namespace {

BOOL PressButtonWithId(SWindow* root, int id) {
    SWindow* button = root->FindChildByID(id);
    // Buttons hidden or disabled (checked with their parents) are not pressed.
    if (!button || !button->IsVisible(TRUE) || button->IsDisabled(TRUE)) return FALSE;
    button->FireCommand();
    return TRUE;
}

}  // namespace

BOOL SMessageBoxImpl::PressCancelButton() {
    if (SHostDialog::PressCancelButton()) return TRUE;
    const ButtonRow& row = ButtonsForType(type_);
    // When the base finds no cancel button, only a one-button box presses its button; Yes/No or
    // Abort/Retry/Ignore ignore Escape.
    return row.count == 1 && PressButtonWithId(GetRoot(), row.buttons[0].id);
}

BOOL SMessageBoxImpl::PressDefaultButton() {
    // Enter presses the row's first button: OK, Abort, Yes or Retry.
    return PressButtonWithId(GetRoot(), ButtonsForType(type_).buttons[0].id);
}

BOOL SMessageBoxImpl::_HandleEvent(EventArgs* e) {
    // IDOK to IDNO are the Win32 ids 1 to 7; any other event is left unhandled.
    if (e->GetID() == EVT_CMD && e->idFrom >= IDOK && e->idFrom <= IDNO) {
        EndDialog(e->idFrom);
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI
