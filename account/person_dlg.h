// CPersonDlg: the personal centre ("XML_PERSON"), created without owner and initialised by
// WM_INITDIALOG. It reports its closing with WM_USER+1, code 7. UI thread only.
#pragma once

#include "toolkit/ui/host_wnd.h"

class CPersonDlg : public SOUI::SHostWnd {
public:
    CPersonDlg() : SHostWnd(L"LAYOUT:XML_PERSON") {}
    // Tab 0 is the author's documents.
    void SelectTab(int tab) { tab_ = tab; }
    int GetTab() const { return tab_; }
    void RefreshUserInfo() { ++refreshes_; }
    int GetRefreshCount() const { return refreshes_; }

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }
private:
    int tab_ = 0;
    int refreshes_ = 0;
};
