// CDocPasswordDlg ("XML_DOCPASSWORD"), on one safe-box row, in two modes:
// - password (0): the typed password is proven by reading the container's attachment list; a
//   wrong one shows "密码错误" and the dialog waits for another try. After 1: Password(),
//   OpenedPath() and Attachments().
// - rename (1): asks for a new title (the current one filled in), refused with a warning when
//   empty, holding a file-name character, too long or taken by another row (SetExistingNames).
//   The unchanged title ends with 2. After 1: NewTitle().
// Enter is OK; kMsgEndByLock (a lock of the safe box) ends it with 2. DoModal on the UI thread.
#pragma once

#include <memory>
#include <vector>

#include "app/main_window_messages.h"
#include "safebox/store/open_dialogs.h"
#include "safebox/store/safebox_records.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class CDocPasswordDlg : public SOUI::SHostDialog {
public:
    static constexpr UINT kEndByLock = ::kMsgEndByLock;
    enum Mode { kPassword = 0, kRename = 1 };

    explicit CDocPasswordDlg(const SafeBoxDocInfo& row);
    void SetMode(int mode) { m_nMode = mode; }
    void SetExistingNames(std::vector<std::wstring> names) { m_existingNames = std::move(names); }

    const SOUI::SStringW& Password() const { return m_strResult; }
    const SOUI::SStringW& NewTitle() const { return m_strResult; }
    const SOUI::SStringW& OpenedPath() const { return m_strResultPath; }
    const std::vector<_tag_attach_file>& Attachments() const { return m_attachments; }
    void EndDialog(INT_PTR code) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnOK();
    void OnCancel() { EndDialog(2); }
    void OnKeyDown(UINT vk, UINT repeat, UINT flags);
    LRESULT OnEndByLock(UINT, WPARAM, LPARAM) {
        EndDialog(2);
        return 0;
    }

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOK)
    EVENT_NAME_COMMAND(L"btn_cancel", OnCancel)
    EVENT_NAME_COMMAND(L"docpassword_close", OnCancel)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CDocPasswordDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_KEYDOWN(OnKeyDown)
    MESSAGE_HANDLER_EX(kEndByLock, OnEndByLock)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

private:
    void Warn(const wchar_t* text);

    SafeBoxDocInfo m_row;
    SOUI::SStringW m_strTitle;  // the current title (rename mode)
    int m_nMode = kPassword;
    std::vector<std::wstring> m_existingNames;
    std::vector<_tag_attach_file> m_attachments;
    SOUI::SStringW m_strResult;
    SOUI::SStringW m_strResultPath;
    std::unique_ptr<safebox::OpenDialogs::Scope> m_openScope;
};
