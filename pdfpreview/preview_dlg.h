// CPreviewDlg: the PDF preview window ("LAYOUT:XML_PREVIEW"), created once as a window the main
// window owns and sent WM_INITDIALOG; it reports its closing with WM_USER+1, code 5. Until the
// viewer is hosted, OpenFile only remembers the document. UI thread only.
#pragma once

#include "toolkit/ui/host_wnd.h"

class CPreviewDlg : public SOUI::SHostWnd {
public:
    CPreviewDlg() : SHostWnd(L"LAYOUT:XML_PREVIEW") {}
    // Opens the PDF with the password and shows its name and page count.
    void OpenFile(const SOUI::SStringW& path, const SOUI::SStringW& password) { path_ = path, password_ = password; }
    const SOUI::SStringW& GetPath() const { return path_; }

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }
private:
    SOUI::SStringW path_;
    SOUI::SStringW password_;
};
