/*
 * Runs the dialog for one safe-box row in one of two modes, set through SetMode before DoModal.
 * Rename checks the title typed into doctitle_edit against the current title and the other rows'
 * names. Password mode proves the typed password by asking the gateway for the container's
 * attachment list. OnOK either ends the dialog with 1 and leaves results in m_strResult (plus the
 * path and the attachments in password mode), or keeps the dialog open with a warning. While the
 * dialog is shown, it holds an OpenDialogs scope whose callback ends it with 2.
 */
#include "safebox/doc_password_dlg.h"

#include "app/component_gateway.h"
#include "safebox/store/dialog_checks.h"
#include "toolkit/ui/app.h"

CDocPasswordDlg::CDocPasswordDlg(const SafeBoxDocInfo& row)
    : SHostDialog(L"LAYOUT:XML_DOCPASSWORD"),
      m_row(row),
      m_strTitle(safebox::ContainerTitle(row.fileName.c_str()).c_str()) {}

BOOL CDocPasswordDlg::OnInitDialog(HWND, LPARAM) {
    if (m_nMode == kRename) {
        auto show = [this](LPCWSTR name, bool visible) {
            if (SOUI::SWindow* w = FindChildByName(name)) w->SetVisible(visible, TRUE);
        };
        show(L"docpassword_edit", false);
        show(L"doctitle_edit", true);
        show(L"doc_sfx", true);
        if (SOUI::SWindow* edit = FindChildByName(L"doctitle_edit")) edit->SetWindowText(m_strTitle);
        if (SOUI::SWindow* title = FindChildByName(L"msgtitle")) title->SetWindowText(L"重命名");
    }
    // The callback sends kEndByLock synchronously, so OnEndByLock ends the dialog with 2 before
    // the scope's caller goes on.
    m_openScope = std::make_unique<safebox::OpenDialogs::Scope>([this] { SendMessage(kEndByLock, 0, 0); });
    return TRUE;
}

void CDocPasswordDlg::EndDialog(INT_PTR code) {
    // Dropping the scope first takes this dialog out of the open set before it closes, so a later
    // lock no longer reaches it.
    m_openScope.reset();
    SHostDialog::EndDialog(code);
}

void CDocPasswordDlg::OnKeyDown(UINT vk, UINT, UINT) {
    if (vk == VK_RETURN)
        OnOK();
    else
        SetMsgHandled(FALSE);
}

void CDocPasswordDlg::Warn(const wchar_t* text) {
    if (SOUI::SWindow* label = FindChildByName(L"rename_warring_text")) label->SetWindowText(text);
    if (SOUI::SWindow* panel = FindChildByName(L"rename_warring")) panel->SetVisible(TRUE, TRUE);
}

void CDocPasswordDlg::OnOK() {
    if (m_nMode == kRename) {
        SOUI::SWindow* edit = FindChildByName(L"doctitle_edit");
        const std::wstring title = edit ? edit->GetWindowText().c_str() : L"";
        const auto check = safebox::CheckNewTitle(title, m_strTitle.c_str(), m_existingNames);
        if (check.result == safebox::TitleCheck::Unchanged) return EndDialog(2);
        if (check.result == safebox::TitleCheck::Refused) {
            const SOUI::SStringW listed =
                check.stringName ? SOUI::GETSTRING(check.stringName) : SOUI::SStringW();
            return Warn(listed.IsEmpty() ? check.warning.c_str() : listed.c_str());
        }
        m_strResult = title.c_str();
        return EndDialog(1);
    }
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (!gateway) return;
    SOUI::SWindow* edit = FindChildByName(L"docpassword_edit");
    const SOUI::SStringW password = edit ? edit->GetWindowText() : SOUI::SStringW();
    // Clearing first means a failed try leaves no list from an earlier call. A nonzero result
    // counts as a wrong password: the error label shows and the dialog stays open for another try.
    m_attachments.clear();
    if (gateway->GetAttachments(m_row.filePath.c_str(), password.c_str(), m_attachments) != 0) {
        if (SOUI::SWindow* error = FindChildByName(L"psd_error")) error->SetVisible(TRUE, TRUE);
        return;
    }
    m_strResult = password;
    m_strResultPath = m_row.filePath;
    EndDialog(1);
}
