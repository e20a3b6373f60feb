// SafeBoxWindow ("safeboxwindow"): the safe-box page the main window hosts (found by the name
// safebox_page); its child panel has_password shows while the box is locked and has a password.
// The local store (per-user folder, index, listing) is in place; the panels, the web calls and
// the list are still the placeholder's: VerifyPassword and QueryServerState do nothing and the
// file actions answer false. UI thread only.
#pragma once

#include <vector>

#include "safebox/safe_store.h"
#include "safebox/safebox_records.h"
#include "toolkit/ui/controls.h"

class SafeBoxWindow : public SOUI::SWindow {
    SOUI_CLASS_NAME(SafeBoxWindow, L"safeboxwindow")
public:
    void Init() {}
    // Drops the rows, ends every open safe-box dialog, writes the index back when it is missing,
    // marks the box locked and tells the main window to stop the lock countdown (WM_USER+30,
    // wParam 0).
    void Lock();
    void VerifyPassword() {}
    // Reads the safe-box root from path.ini, shows it in safe_box_path and prepares the logged-in
    // user's store folder and index. Nothing is made without a valid user id.
    void InitLocalStore();
    void QueryServerState() {}
    // Reads the containers of the store folder into the rows.
    void RefreshList();
    bool AddFiles(WPARAM, LPARAM) { return false; }
    bool DeleteAttachment(WPARAM, LPARAM) { return false; }
    bool DownloadAttachment(WPARAM, LPARAM) { return false; }
    bool IsLocked() const { return locked_; }

    const std::vector<SafeBoxDocInfo>& Rows() const { return rows_; }
    const safebox::SafeStore& Store() const { return store_; }

protected:
    // The unlock's local half: takes the index (which starts the countdown through WM_USER+30,
    // wParam 1, lParam the seconds) and lists the containers.
    void OpenStore();

private:
    bool locked_ = true;
    safebox::SafeStore store_;
    std::vector<SafeBoxDocInfo> rows_;
};
