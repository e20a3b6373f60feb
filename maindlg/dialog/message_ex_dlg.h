// MessageExDlg: the program's modal message dialog for notices and confirmations that need more
// than SMessageBoxEx: a longer text in a scrolling field, an optional "不再提醒" check box whose
// state comes back in the result, replaceable button texts, a size chosen by the caller, an
// OK-only arrangement and a choice of what closing means. Built from "XML_MESSAGEEX"; made on the
// caller's stack and run with DoModal on the UI thread.
//
// DoModal results: 1 OK (also a close when close means OK), 23 OK with the check box ticked,
// 2 Cancel (also a close otherwise).
#pragma once

#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class MessageExDlg : public SOUI::SHostDialog, public SOUI::SDpiHandler<MessageExDlg> {
public:
    static constexpr INT_PTR kOk = 1;
    static constexpr INT_PTR kCancel = 2;
    static constexpr INT_PTR kOkDontRemind = 23;

    // Empty button texts keep the layout's "我知道了" and "取消".
    MessageExDlg(SOUI::SStringW title, SOUI::SStringW text, bool showCheckBox, SOUI::SStringW okText,
                 SOUI::SStringW cancelText, bool closeMeansOk);
    // The wanted size in unscaled pixels, multiplied by the dialog's scale; 0 in either keeps the
    // layout's size.
    void SetSize(int width, int height);
    // Only the OK button, centred at the bottom.
    void SetOkOnly();
    void OnScaleChanged(int scale) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnOK();
    void OnCancel();
    void OnClose();
    // The caller's size at the present scale, when one was given.
    void ApplySize();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"button_ok", OnOK)
    EVENT_NAME_COMMAND(L"button_cancel", OnCancel)
    EVENT_NAME_COMMAND(L"button_close", OnClose)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(MessageExDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<MessageExDlg>)
    END_MSG_MAP()

private:
    bool m_bShowCheck;
    SOUI::SStringW m_strTitle;
    SOUI::SStringW m_strText;
    SOUI::SStringW m_strOkText;
    SOUI::SStringW m_strCancelText;
    bool m_bCloseMeansOk;
    bool m_bOkOnly = false;
    int width_ = 0;
    int height_ = 0;

    SOUI::SRichEdit* content_ = nullptr;
    SOUI::SWindow* title_ = nullptr;
    SOUI::SWindow* ok_ = nullptr;
    SOUI::SWindow* cancel_ = nullptr;
    SOUI::SCheckBox* check_ = nullptr;
};
