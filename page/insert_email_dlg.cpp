/*
 * Keeps and checks the designated-reader e-mail list. OnBtnSave normalizes the edit's text and
 * requires every comma-separated piece to pass IsEmailAddress. It then calls
 * ConfirmDesignatedReaders, which reads the per-user settings file and shows the reminder through
 * the overridable RunReminder. Only after both pass does emails_ take the new list and the dialog
 * end with kSaved. Cancel and close end through OnClose, which puts back initial_ without line
 * breaks and ends with kCancelled.
 */
#include "page/insert_email_dlg.h"

#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_requests.h"
#include "app/text_utils.h"
#include "maindlg/dialog/message_ex_dlg.h"
#include "page/user_settings_file.h"
#include "platform/window_messages.h"
#include "toolkit/ui/edit.h"

namespace {

constexpr const wchar_t* kReminderKey = L"EmailSetting";

SOUI::SStringW WithoutLineBreaks(SOUI::SStringW text) {
    text.Replace(L"\r\n", L"");
    text.Replace(L"\r", L"");
    text.Replace(L"\n", L"");
    return text;
}

}  // namespace

std::vector<SOUI::SStringW> CInsertEmailDlg::GetEmails() const {
    std::vector<SOUI::SStringW> list;
    // A piece left empty, as between the two commas of ",,", is skipped.
    for (const std::wstring& piece : SplitString(emails_.ToStd(), L","))
        if (!piece.empty()) list.emplace_back(piece.c_str());
    return list;
}

SOUI::SStringW CInsertEmailDlg::NormalizeList(const SOUI::SStringW& typed) {
    SOUI::SStringW list = WithoutLineBreaks(typed);
    list.Replace(L"，", L",");
    return list;
}

bool CInsertEmailDlg::IsValidList(const SOUI::SStringW& list) {
    const std::vector<std::wstring> entries = SplitString(list.ToStd(), L",");
    if (entries.empty()) return false;
    for (const std::wstring& entry : entries)
        if (!IsEmailAddress(entry)) return false;
    return true;
}

BOOL CInsertEmailDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the dialog too
    edit_ = FindChildByName2<SOUI::SRichEdit>(L"edit_email");
    if (edit_ != nullptr)
        edit_->SetWindowText(emails_);
    else
        VLOG_ERROR("layout lacks \"edit_email\"");
    return TRUE;
}

void CInsertEmailDlg::OnClose() {
    // A cancel leaves GetEmailText as it was when the dialog opened, except that line breaks are
    // removed.
    emails_ = WithoutLineBreaks(initial_);
    EndDialog(kCancelled);
}

void CInsertEmailDlg::OnBtnCancel() {
    // The notice is posted before the dialog ends, on both the cancel and the close button.
    platform::PostMessageW(CAppContext::Instance().GetMainWnd(), kMsgNotice, 0, 0);
    OnClose();
}

INT_PTR CInsertEmailDlg::RunReminder() {
    MessageExDlg box(L"提示", L"   除了指定邮箱的人员以外，其他人无法查阅文档", true, L"", L"", false);
    box.SetSize(394, 210);
    return box.DoModal(nullptr);
}

bool CInsertEmailDlg::ConfirmDesignatedReaders() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kGeneralFileSuffix);
    // A stored nonzero EmailSetting skips the reminder, and a missing key reads as 0.
    if (file.ReadInt(kReminderKey, 0) != 0) return true;
    switch (RunReminder()) {
        case MessageExDlg::kOkDontRemind:
            file.WriteText(kReminderKey, L"1");
            return true;
        case MessageExDlg::kOk:
            // Writing 0 keeps the reminder coming on the next save.
            file.WriteText(kReminderKey, L"0");
            return true;
        default:
            return false;
    }
}

void CInsertEmailDlg::OnBtnSave() {
    const SOUI::SStringW list = NormalizeList(edit_ != nullptr ? edit_->GetWindowText() : SOUI::SStringW());
    if (!IsValidList(list)) {
        ShowToast(L"请输入正确的邮箱地址", m_hWnd);
        return;
    }
    if (!ConfirmDesignatedReaders()) return;  // back to the typed list
    emails_ = list;
    EndDialog(kSaved);
}
