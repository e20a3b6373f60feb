/*
 * Runs the account drop-down as a modal dialog that ends with one result code. OnInitDialog adds
 * the dialog to the thread's message filters, sizes and places it, and shows either the logged-in
 * or the logged-out widgets. The filter's PreTranslateMessage, a loss of focus and a deactivation
 * end it with kClosed, and the command handlers end it with their own codes. End keeps the first
 * code it gets, and StopFiltering removes the filter at most once, from OnDestroy or the
 * destructor.
 */
#include "account/menu_dlg.h"

#include "toolkit/ui/simple_wnd.h"

CMenuDlg::CMenuDlg() : SHostDialog(L"LAYOUT:XML_DLG_MENU") {}

CMenuDlg::~CMenuDlg() { StopFiltering(); }

void CMenuDlg::StopFiltering() {
    // filtering_ turns the second call (OnDestroy first, then the destructor) into a no-op.
    if (!filtering_) return;
    filtering_ = false;
    SOUI::SMessageLoop::ForCurrentThread()->RemoveMessageFilter(this);
}

void CMenuDlg::End(INT_PTR code) {
    if (ending_) return;  // the first reason stands (a click ends the menu before its focus goes)
    ending_ = true;
    EndDialog(code);
}

void CMenuDlg::OnScaleChanged(int scale) {
    // Any other scale is dropped entirely: the base class is not told and the size stays as it is.
    if (scale != 100 && scale != 150 && scale != 200) return;
    SHostDialog::OnScaleChanged(scale);
    ApplyStateSize();
}

void CMenuDlg::ApplyStateSize() {
    // Only the logged-out menu is resized; the logged-in one keeps its layout's size. At 150 % it
    // becomes 164*150/100 = 246 by 86*150/100 = 129.
    if (!m_hWnd || m_bLogin) return;
    const int scale = GetScale() ? GetScale() : 100;
    SetWindowPos(nullptr, 0, 0, kLoggedOutWidth * scale / 100, kLoggedOutHeight * scale / 100,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CMenuDlg::OnInitDialog(HWND, LPARAM) {
    SOUI::SMessageLoop::ForCurrentThread()->AddMessageFilter(this);
    filtering_ = true;
    SOUI::SetCursor(SOUI::LoadCursorW(nullptr, IDC_ARROW));
    OnScaleChanged(m_nScale);
    // Any topmost state is cleared first, and then only the logged-out menu is made topmost.
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    if (!m_bLogin) SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    ApplyStateSize();
    // A left or top of -1000 means no owner rectangle, so the toolkit's placement is kept.
    if (m_rcOwner.left != -1000 && m_rcOwner.top != -1000)
        SetWindowPos(nullptr, x_, y_, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);

    auto show = [this](LPCWSTR name, bool visible) {
        if (SOUI::SWindow* w = FindChildByName(name)) w->SetVisible(visible ? TRUE : FALSE, TRUE);
    };
    show(L"user_window", m_bLogin);
    show(L"login_in", !m_bLogin);
    show(L"login_out", m_bLogin);
    if (SOUI::SWindow* name = FindChildByName(L"user_name1")) {
        // The label takes "&" as a mnemonic mark; the name shows as typed.
        SOUI::SStringW shown = m_strNickName;
        shown.Replace(L"&", L"&&");
        name->SetWindowText(shown);
        name->SetToolTipText(m_strNickName);
    }
    if (SOUI::SWindow* photo = FindChildByName(L"btn_photo1")) {
        photo->SetAttribute(L"defIcon", L"skin_photo_new", FALSE);
        if (!m_strPhotoUrl.IsEmpty()) photo->SetAttribute(SOUI::SStringW(L"url"), m_strPhotoUrl, FALSE);
    }
    return TRUE;
}

// The mouse is the menu's while it shows: presses anywhere reach the loop's filters.
void CMenuDlg::OnShowWindow(BOOL show, int) {
    SetMsgHandled(FALSE);
    if (show) SetCapture();
}

void CMenuDlg::OnKillFocus(HWND) {
    SetMsgHandled(FALSE);
    // Only a running modal loop is ended; at other times the focus change is just passed on.
    if (IsModalRunning()) End(kClosed);
}

LRESULT CMenuDlg::OnActivate(UINT, WPARAM wp, LPARAM) {
    SetMsgHandled(FALSE);
    // Only a menu that was active closes when it is left (not one that never came forward).
    if (wp != 0)
        active_ = true;
    else if (active_ && IsModalRunning())
        End(kClosed);
    return 0;
}

LRESULT CMenuDlg::OnSetScale(UINT, WPARAM wp, LPARAM) {
    OnScaleChanged(static_cast<int>(wp));
    return 0;
}

void CMenuDlg::OnDestroy() {
    SetMsgHandled(FALSE);
    ReleaseCapture();
    StopFiltering();
}

BOOL CMenuDlg::PreTranslateMessage(MSG* msg) {
    if (msg->message != WM_LBUTTONDOWN || !m_hWnd || !IsModalRunning()) return FALSE;
    SOUI::CRect own;
    GetWindowRect(&own);
    SOUI::CRect owner = m_rcOwner;
    SOUI::CSimpleWnd* ownerWnd = GetOwner() ? SOUI::CSimpleWnd::FromHwnd(GetOwner()) : nullptr;
    // The owner rectangle is turned from the owner's client coordinates into screen coordinates so
    // it can be compared with msg->pt. Without an owner window it is left as it is.
    if (m_rcOwner.left == -1000 || m_rcOwner.top == -1000)
        owner.SetRectEmpty();
    else if (ownerWnd != nullptr)
        ownerWnd->ClientToScreen(&owner);
    // FALSE is returned even when the menu ends, so the press still reaches its target.
    if (!own.PtInRect(msg->pt) && !owner.PtInRect(msg->pt)) End(kClosed);
    return FALSE;
}
