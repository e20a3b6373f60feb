// CMenuDlg: the account drop-down ("LAYOUT:XML_DLG_MENU"), run modally. Results: 310 log in,
// 313 my documents, 315 log out, 1 closed by a click outside or by losing the focus.
// It takes the message 2024 (WM_USER+1000) with the scale in percent as wParam.
#pragma once

#include "toolkit/ui/host_wnd.h"

class CMenuDlg : public SOUI::SHostDialog {
public:
    static constexpr UINT kMsgSetScale = WM_USER + 1000;

    CMenuDlg() : SHostDialog(L"LAYOUT:XML_DLG_MENU") {}
    // The popup position in screen pixels (the main window passes -1000, -1000 as x2, y2).
    void SetPos(int x, int y, int x2, int y2) { x_ = x, y_ = y, x2_ = x2, y2_ = y2; }
    void SetOwnerWnd(HWND owner) { owner_ = owner; }

    bool m_bLogin = false;
    int m_nScale = 100;  // the owner's scale in percent
    SOUI::SStringW m_strNickName;
    SOUI::SStringW m_strPhotoUrl;

protected:
    int x_ = 0, y_ = 0, x2_ = 0, y2_ = 0;
    HWND owner_ = nullptr;
};
