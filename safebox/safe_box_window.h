// SafeBoxWindow ("safeboxwindow"): the safe-box page the main window hosts (found by the name
// safebox_page); its child panel has_password shows while the box is locked and has a password.
// Until the safe box is filled in, the page shows its placeholder: Lock sends the stop of the
// lock countdown as the real page does, and the file actions answer false. UI thread only.
#pragma once

#include "toolkit/ui/controls.h"

class SafeBoxWindow : public SOUI::SWindow {
    SOUI_CLASS_NAME(SafeBoxWindow, L"safeboxwindow")
public:
    void Init() {}
    // Hides the list, shows the lock panel, marks the box locked and tells the main window to
    // stop the lock countdown (WM_USER+30, wParam 0).
    void Lock();
    void VerifyPassword() {}
    void InitLocalStore() {}
    void QueryServerState() {}
    bool AddFiles(WPARAM, LPARAM) { return false; }
    bool DeleteAttachment(WPARAM, LPARAM) { return false; }
    bool DownloadAttachment(WPARAM, LPARAM) { return false; }
    bool IsLocked() const { return locked_; }

private:
    bool locked_ = true;
};
