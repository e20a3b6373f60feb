#include "safebox/safe_box_window.h"

#include "account/user_system_dll.h"
#include "app/app_context.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "safebox/open_dialogs.h"
#include "settings/path_ini.h"

void SafeBoxWindow::Lock() {
    rows_.clear();
    safebox::OpenDialogs::EndAll();
    store_.WriteIndex();
    locked_ = true;
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), WM_USER + 30, 0, 0);
}

void SafeBoxWindow::InitLocalStore() {
    const CAppContext& context = CAppContext::Instance();
    const std::wstring root = path_ini::ReadSafeFolder(context.GetSettingDir(), context.GetDataDir());
    if (SOUI::SWindow* path = FindChildByName(L"safe_box_path")) path->SetWindowText(root.c_str());
    LoginInfo info;
    CUserSystemDLL::Instance().GetLoginInfo(&info);
    store_.Init(root, platform::Utf8ToWide(info.userId));
}

void SafeBoxWindow::RefreshList() {
    rows_ = store_.ReadRows();
    safebox::SortRowsDescending(rows_);
}

void SafeBoxWindow::OpenStore() {
    locked_ = false;
    if (auto unlocked = store_.ReadIndex()) {
        platform::SendMessageW(CAppContext::Instance().GetMainWnd(), WM_USER + 30, 1, unlocked->lockSeconds);
    }
    RefreshList();
}
