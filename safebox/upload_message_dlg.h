// UploadMessageDlg ("XML_UPLOADMESSAGE"): the prompt for a file whose name the container already
// holds. Constructed with the clashing name and the proposed new name; run modally without owner.
// Results: 20 replace the attachment, 21 add under the proposed name, 22 skip the file (also the
// close button and WM_CLOSE). ApplyToAll() is true when "应用到所有文件" was ticked as one of the
// four buttons ended it (WM_CLOSE never sets it). UI thread only.
#pragma once

#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class UploadMessageDlg : public SOUI::SHostDialog, public SOUI::SDpiHandler<UploadMessageDlg> {
public:
    static constexpr INT_PTR kReplace = 20;
    static constexpr INT_PTR kRename = 21;
    static constexpr INT_PTR kSkip = 22;

    UploadMessageDlg(const SOUI::SStringW& clashingName, const SOUI::SStringW& proposedName);

    bool ApplyToAll() const { return m_bApplyToAll; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose() { EndDialog(kSkip); }
    void EndByButton(INT_PTR code);
    void OnReplace() { EndByButton(kReplace); }
    void OnRename() { EndByButton(kRename); }
    void OnSkip() { EndByButton(kSkip); }

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"button_replace", OnReplace)
    EVENT_NAME_COMMAND(L"button_rename", OnRename)
    EVENT_NAME_COMMAND(L"button_cancel", OnSkip)
    EVENT_NAME_COMMAND(L"button_close", OnSkip)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(UploadMessageDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<UploadMessageDlg>)
    END_MSG_MAP()

private:
    SOUI::SStringW m_strName;
    SOUI::SStringW m_strProposal;
    SOUI::SWindow* m_pSelectAll = nullptr;
    bool m_bApplyToAll = false;
};
