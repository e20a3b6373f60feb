/*
 * Runs the change-password dialog. On OK it reads the three edits, checks them, and asks the store
 * to change the container's password; it then either closes with 1 or shows an error panel that a
 * timer hides again. The open-dialogs scope made at init ends the dialog with 2, and EndDialog
 * releases it before the base class closes.
 */
#include "safebox/change_password_dlg.h"

#include "app/task_error_text.h"
#include "safebox/store/container_ops.h"
#include "safebox/store/dialog_checks.h"

CChangePasswordDlg::CChangePasswordDlg(const SafeBoxDocInfo& row)
    : SHostDialog(L"LAYOUT:XML_CHANGEPW"), m_row(row) {}

BOOL CChangePasswordDlg::OnInitDialog(HWND, LPARAM) {
    m_pOld = FindChildByName(L"docpassword_old");
    m_pNew = FindChildByName(L"docpassword_new");
    m_pAgain = FindChildByName(L"docpassword_again");
    m_pOldError = FindChildByName(L"old_pw_error");
    m_pNewError = FindChildByName(L"pw_nosame_error");
    m_openScope = std::make_unique<safebox::OpenDialogs::Scope>([this] { EndDialog(2); });
    return TRUE;
}

void CChangePasswordDlg::OnOK() {
    // A missing edit reads as empty, so the checks get an empty string rather than a null pointer.
    auto text = [](SOUI::SWindow* edit) { return edit ? edit->GetWindowText() : SOUI::SStringW(); };
    m_strOld = text(m_pOld);
    m_strNew = text(m_pNew);
    m_strAgain = text(m_pAgain);
    auto error = safebox::CheckPasswordChange(m_strOld.c_str(), m_strNew.c_str(), m_strAgain.c_str());
    // Kind 0 means the entered passwords passed the checks; only then is the container touched.
    if (error.kind == 0) {
        const int code =
            safebox::ChangeContainerPassword(m_row.filePath.c_str(), m_strOld.c_str(), m_strNew.c_str());
        if (code == 0) {
            EndDialog(1);
            return;
        }
        error = safebox::PasswordChangeFailure(code);
        const std::wstring container = m_row.filePath.c_str();
        // A write-error text for the code takes precedence over the generic failure and shows
        // under the new-password fields (kind 2).
        if (auto written = GetContainerWriteErrorText(code, container)) error = {2, std::move(*written)};
    }
    ShowError(error.kind, error.text.c_str());
}

void CChangePasswordDlg::ShowError(int kind, const SOUI::SStringW& text) {
    // A newer error replaces the one on show.
    if (m_pOldError) m_pOldError->SetVisible(FALSE, TRUE);
    if (m_pNewError) m_pNewError->SetVisible(FALSE, TRUE);
    SOUI::SWindow* panel = kind == 1 ? m_pOldError : m_pNewError;
    if (panel) {
        if (SOUI::SWindow* label =
                panel->FindChildByName(kind == 1 ? L"old_warring_text" : L"nosame_warring_text"))
            label->SetWindowText(text);
        panel->SetVisible(TRUE, TRUE);
    }
    m_nErrorKind = kind;
    SetTimer(kErrorTimer, kErrorMs);
}

void CChangePasswordDlg::OnTimer(UINT_PTR id) {
    // Other timers go on to the base class's handlers.
    if (id != kErrorTimer) {
        SetMsgHandled(FALSE);
        return;
    }
    KillTimer(kErrorTimer);
    // Hides whichever panel the last ShowError chose; any kind other than 1 means the new-password
    // panel.
    SOUI::SWindow* panel = m_nErrorKind == 1 ? m_pOldError : m_pNewError;
    if (panel) panel->SetVisible(FALSE, TRUE);
}

void CChangePasswordDlg::EndDialog(INT_PTR code) {
    m_openScope.reset();
    SHostDialog::EndDialog(code);
}
