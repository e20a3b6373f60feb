// CMenuDlg: the account drop-down ("LAYOUT:XML_DLG_MENU"), run modally under the account button.
// Logged out it offers "登录账号" and "我的文档"; logged in it shows the picture and name, then
// "我的文档" and "退出登录". Results: 310 log in, 313 my documents, 315 log out, 1 closed by a
// click outside the menu and the account button, or by losing the focus or the activation.
// It takes the message 2024 (UM_SETSCALE) with the scale in percent as wParam; the owner's
// m_nScale is applied the same way when the menu starts.
#pragma once

#include "app/main_window_messages.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/msgloop.h"

class CMenuDlg : public SOUI::SHostDialog, public SOUI::IMessageFilter, public SOUI::SDpiHandler<CMenuDlg> {
public:
    static constexpr UINT kMsgSetScale = UM_SETSCALE;
    static constexpr INT_PTR kLogin = 310;
    static constexpr INT_PTR kMyDocuments = 313;
    static constexpr INT_PTR kLogout = 315;
    static constexpr INT_PTR kClosed = 1;
    // Logged out the menu is two rows plus its shadow: 164 x 86 at 100 %.
    static constexpr int kLoggedOutWidth = 164;
    static constexpr int kLoggedOutHeight = 86;

    CMenuDlg();
    ~CMenuDlg() override;

    // Where the menu's top-left goes, in screen pixels.
    void SetPos(int x, int y) { x_ = x, y_ = y; }

    // Filled by the owner before DoModal. m_rcOwner: the account button in the owner's client
    // coordinates (a click on it does not close the menu); a left or top of -1000 means none, and
    // the menu then stays where the toolkit places it.
    SOUI::CRect m_rcOwner{-1000, -1000, -1000, -1000};
    bool m_bLogin = false;
    int m_nScale = 100;  // the owner's scale in percent
    SOUI::SStringW m_strNickName;
    SOUI::SStringW m_strPhotoUrl;

    // Rescales at 100, 150 and 200 %; other values are ignored.
    void OnScaleChanged(int scale) override;
    // Ends the menu (1) on a press outside it and the owner rectangle; consumes nothing.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnShowWindow(BOOL show, int status);
    void OnKillFocus(HWND next);
    LRESULT OnActivate(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnSetScale(UINT msg, WPARAM wp, LPARAM lp);
    void OnDestroy();
    void OnLoginIn() { End(kLogin); }
    void OnMyDoc() { End(kMyDocuments); }
    void OnLoginOut() { End(kLogout); }

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"login_in", OnLoginIn)
    EVENT_NAME_COMMAND(L"my_doc", OnMyDoc)
    EVENT_NAME_COMMAND(L"login_out", OnLoginOut)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CMenuDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_SHOWWINDOW(OnShowWindow)
    MSG_WM_KILLFOCUS(OnKillFocus)
    MESSAGE_HANDLER_EX(WM_ACTIVATE, OnActivate)
    MESSAGE_HANDLER_EX(kMsgSetScale, OnSetScale)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CMenuDlg>)
    END_MSG_MAP()

private:
    void End(INT_PTR code);
    // The size for the login state at the present scale.
    void ApplyStateSize();
    void StopFiltering();

    int x_ = 0, y_ = 0;
    bool filtering_ = false;
    bool active_ = false;
    bool ending_ = false;
};
