// CSettingDlg: the settings window ("XML_SETTING"), created once as a window owned by the main
// window and sent WM_INITDIALOG. It sends WM_USER+1 with code 1 when it closes. UI thread only.
#pragma once

#include "toolkit/ui/host_wnd.h"

class CSettingDlg : public SOUI::SHostWnd {
public:
    CSettingDlg() : SHostWnd(L"LAYOUT:XML_SETTING") {}
    // Tab 0 "使用说明", 1 "通知设置", 2 "联系客服", 3 "意见反馈", 4 "版本升级", 5 "保护相关";
    // for tabs 0 and 2 the sub-page.
    void ShowPage(int tab, int subPage) { tab_ = tab, subPage_ = subPage; }
    int GetTab() const { return tab_; }
    int GetSubPage() const { return subPage_; }
    // Reloads the notice list from the notice caches.
    void LoadMessages() { ++loads_; }
    int GetLoadCount() const { return loads_; }

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }
private:
    int tab_ = -1;
    int subPage_ = 0;
    int loads_ = 0;
};
