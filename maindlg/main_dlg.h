// CMainDlg: the program's main window, built from "LAYOUT:XML_MAINWND". Besides its own widgets
// it is the program's switchboard: other threads and windows reach the UI through it (function
// objects by WM_USER+6, toast and message-box requests, the second instance's command line).
#pragma once

#include "app/app_context.h"
#include "platform/win32_types.h"
#include "toolkit/ui/host_wnd.h"

class CMainDlg : public SOUI::SHostWnd, public SOUI::SDpiHandler<CMainDlg> {
public:
    CMainDlg();
    ~CMainDlg() override;

    // The block a second instance sends: the command line as UTF-16 with its NUL, in a block of
    // character count x 4 + 1 bytes (exactly 1 for an empty command line).
    static std::vector<char> MakeCopyDataBlock(const std::wstring& commandLine);
    // The command line the block carries; nullopt for the bring-to-front request (1 byte) and for
    // blocks of 10241 bytes or more, which are ignored.
    static std::optional<std::wstring> ReadCopyDataBlock(const void* data, DWORD size);

    void OnScaleChanged(int scale) override { SHostWnd::OnScaleChanged(scale); }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    BOOL OnCopyData(HWND from, PCOPYDATASTRUCT data);
    LRESULT OnRunOnUiThread(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnRunPostedCalls(UINT msg, WPARAM wp, LPARAM lp);
    void OnDestroy();
    LRESULT OnShowToast(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnShowMessage(UINT msg, WPARAM wp, LPARAM lp);
    // WM_CLOSE: code in wParam (0 an ordinary close).
    LRESULT OnCloseRequest(UINT msg, WPARAM wp, LPARAM lp);
    void OnBtnClose();
    void OnBtnMin();
    void ShowMainWindow();
    void HandleCommandLine(const std::wstring& commandLine);

    EVENT_MAP_BEGIN()
        EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
        EVENT_NAME_COMMAND(L"btn_min", OnBtnMin)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CMainDlg)
        MSG_WM_INITDIALOG(OnInitDialog)
        MSG_WM_COPYDATA(OnCopyData)
        MESSAGE_HANDLER_EX(WM_USER + 6, OnRunOnUiThread)
        MESSAGE_HANDLER_EX(kMsgRunPostedCalls, OnRunPostedCalls)
        MSG_WM_DESTROY(OnDestroy)
        MESSAGE_HANDLER_EX(WM_USER + 12, OnShowToast)
        MESSAGE_HANDLER_EX(WM_USER + 13, OnShowMessage)
        MESSAGE_HANDLER_EX(WM_CLOSE, OnCloseRequest)
        CHAIN_MSG_MAP(SOUI::SDpiHandler<CMainDlg>)
        CHAIN_MSG_MAP(SOUI::SHostWnd)
    END_MSG_MAP()

private:
    bool inited_ = false;
};
