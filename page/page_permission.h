// PagePermission ("page_permission"): the option page "数据权限". Its controls give a
// PermissionSetting and the permission word of the protection; the choices are kept per account
// in the general settings file (<userId>.ini), read at the first document of the page's life and
// written by Save. Every change is reported with the item id 10044. UI thread only.
#pragma once

#include <array>

#include "app/selected_doc_info.h"
#include "page/permission_setting.h"
#include "page/setting_changed_callback.h"
#include "toolkit/ui/controls.h"

class PagePermission : public SOUI::SCaption {
    SOUI_CLASS_NAME(PagePermission, L"page_permission")
public:
    static constexpr int kItemId = 10044;

    // Binds the controls and subscribes the clicks; loads nothing. A missing control is logged
    // and skipped by every operation.
    void Init();
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    // Keeps a copy; the first call loads the logged-in account's choices.
    void SetDocument(SelectedDocInfo doc);
    // Logged in and the file exists: each control's check state from its key (missing keys give
    // the defaults); the print and edit panels are enabled exactly when their boxes are ticked.
    void Load();
    // Logged in: writes the eight keys (creating the file).
    void Save();
    // The controls read now (also kept in the page).
    PermissionSetting GetPermissionSetting();
    int GetPermission() { return PermissionWord(GetPermissionSetting()); }

protected:
    bool OnPrintCheck(SOUI::EventArgs*);
    bool OnEditCheck(SOUI::EventArgs*);
    bool OnOptionClick(SOUI::EventArgs*);
    bool Checked(SOUI::SWindow* w) const { return w != nullptr && w->IsChecked(); }
    void SetPanel(SOUI::SWindow* panel, bool enabled);
    // The controls of the settings file's keys, in the keys' order.
    std::array<SOUI::SWindow*, 8> KeyedControls() const;

    SOUI::SWindow* checkCopy_ = nullptr;
    SOUI::SWindow* checkPrint_ = nullptr;
    SOUI::SWindow* checkChangeEdit_ = nullptr;
    SOUI::SWindow* radioPrint1_ = nullptr;
    SOUI::SWindow* radioPrint2_ = nullptr;
    SOUI::SWindow* capPrint_ = nullptr;
    SOUI::SWindow* capChangeEdit_ = nullptr;
    SOUI::SWindow* radioChangeEdit_[4] = {};
    SelectedDocInfo doc_;
    bool loaded_ = false;
    PermissionSetting setting_;
    SettingChangedNotifier changed_;
};
