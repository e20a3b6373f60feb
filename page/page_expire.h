// PageExpire ("page_expire"): the expiry page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below (permanent).
#pragma once

#include "maindlg/selected_doc_info.h"
#include "page/expire_setting.h"
#include "page/setting_changed_callback.h"
#include "toolkit/ui/controls.h"

class PageExpire : public SOUI::SCaption {
    SOUI_CLASS_NAME(PageExpire, L"page_expire")
public:
    void Init(ExpireSetting /*setting*/, int /*choice*/) {}
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    void SetDocument(SelectedDocInfo) {}
    void Save() {}
    ExpireSetting GetExpireSetting() const { return {}; }
    // Moves a picked date before today forward to today.
    void ClampPickedDate() {}

protected:
    SettingChangedNotifier changed_;
};
