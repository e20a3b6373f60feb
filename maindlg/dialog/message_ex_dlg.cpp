#include "maindlg/dialog/message_ex_dlg.h"

#include <utility>

MessageExDlg::MessageExDlg(SOUI::SStringW title, SOUI::SStringW text, bool showCheckBox,
                           SOUI::SStringW okText, SOUI::SStringW cancelText, bool closeMeansOk)
    : SHostDialog(L"XML_MESSAGEEX"),
      m_bShowCheck(showCheckBox),
      m_strTitle(std::move(title)),
      m_strText(std::move(text)),
      m_strOkText(std::move(okText)),
      m_strCancelText(std::move(cancelText)),
      m_bCloseMeansOk(closeMeansOk) {}

void MessageExDlg::SetSize(int width, int height) {
    width_ = width;
    height_ = height;
}

void MessageExDlg::SetOkOnly() { m_bOkOnly = true; }

void MessageExDlg::ApplySize() {
    if (width_ == 0 || height_ == 0 || !m_hWnd) return;
    const int scale = GetScale() ? GetScale() : 100;
    SetWindowPos(nullptr, 0, 0, width_ * scale / 100, height_ * scale / 100, SWP_NOMOVE | SWP_NOZORDER);
}

// A new scale sizes the window from its layout again; the caller's size follows the scale.
void MessageExDlg::OnScaleChanged(int scale) {
    SHostDialog::OnScaleChanged(scale);
    ApplySize();
}

BOOL MessageExDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the dialog too
    content_ = FindChildByName2<SOUI::SRichEdit>(L"message_content");
    title_ = FindChildByName(L"msgtitle");
    ok_ = FindChildByName(L"button_ok");
    cancel_ = FindChildByName(L"button_cancel");
    check_ = FindChildByName2<SOUI::SCheckBox>(L"messageEx_check");
    if (title_) title_->SetWindowText(m_strTitle);
    // The window's own title (task bar, window list) is the one it shows, not the layout's name.
    if (!m_strTitle.IsEmpty()) SetWindowText(m_strTitle);
    if (content_) content_->SetWindowText(m_strText);
    if (check_) check_->SetVisible(m_bShowCheck, TRUE);
    // Without the check box its strip goes to the text, which a small dialog needs.
    if (content_ && !m_bShowCheck) content_->SetAttribute(L"pos", L"20dp,16dp,-20dp,-8dp");
    if (ok_ && !m_strOkText.IsEmpty()) ok_->SetWindowText(m_strOkText);
    if (cancel_ && !m_strCancelText.IsEmpty()) cancel_->SetWindowText(m_strCancelText);
    ApplySize();
    if (m_bOkOnly) {
        if (cancel_) cancel_->SetVisible(FALSE, TRUE);
        if (ok_) {
            ok_->SetAttribute(L"pos", L"|,-50dp,@79dp,@34dp");
            ok_->SetAttribute(L"offset", L"-0.5,0");
        }
        if (content_) {
            content_->SetAttribute(L"pos", L"10dp,20dp,-10dp,-10dp");
            content_->SetAttribute(L"offset", L"0,0");
        }
    }
    return TRUE;
}

void MessageExDlg::OnOK() { EndDialog(check_ && check_->IsChecked() ? kOkDontRemind : kOk); }

void MessageExDlg::OnCancel() { EndDialog(kCancel); }

void MessageExDlg::OnClose() { EndDialog(m_bCloseMeansOk ? kOk : kCancel); }
