// CChangePasswordDlg: changes the open password of one safe-box container ("XML_CHANGEPW").
// The old password, the new one and its confirmation are checked, then the container is
// re-encrypted into a store temporary that replaces it only on success. An error shows in the
// panel under the old password (kind 1) or under the new ones (kind 2) for three seconds
// (timer 1030). A lock of the safe box ends the dialog with 2. Made on the caller's stack and
// run with DoModal on the UI thread; after 1 the caller stores NewPassword() in the row.
#pragma once

#include <memory>

#include "safebox/store/open_dialogs.h"
#include "safebox/store/safebox_records.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class CChangePasswordDlg : public SOUI::SHostDialog {
public:
    static constexpr UINT_PTR kErrorTimer = 1030;
    static constexpr UINT kErrorMs = 3000;

    explicit CChangePasswordDlg(const SafeBoxDocInfo& row);

    const SOUI::SStringW& NewPassword() const { return m_strNew; }
    // Shows the panel of the kind (1 old, 2 new) with the text and hides it after 3 seconds.
    void ShowError(int kind, const SOUI::SStringW& text);
    void EndDialog(INT_PTR code) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnOK();
    void OnClose() { EndDialog(2); }
    void OnTimer(UINT_PTR id);

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOK)
    EVENT_NAME_COMMAND(L"docpassword_close", OnClose)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CChangePasswordDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

private:
    SOUI::SWindow* m_pOld = nullptr;
    SOUI::SWindow* m_pNew = nullptr;
    SOUI::SWindow* m_pAgain = nullptr;
    SOUI::SWindow* m_pOldError = nullptr;
    SOUI::SWindow* m_pNewError = nullptr;
    SOUI::SStringW m_strOld;
    SOUI::SStringW m_strNew;
    SOUI::SStringW m_strAgain;
    SafeBoxDocInfo m_row;
    int m_nErrorKind = 0;
    std::unique_ptr<safebox::OpenDialogs::Scope> m_openScope;  // a lock ends the dialog
};
