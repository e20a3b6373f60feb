// PageWaterMark ("page_watermark"): the watermark page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below (no watermark).
#pragma once

#include "maindlg/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class PageWaterMark : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageWaterMark, L"page_watermark")
public:
    void Init() {}
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    void SetDocument(SelectedDocInfo) {}
    void Save() {}
    void GetWaterMarkSetting(WaterMarkSetting& out, bool /*forPreview*/) const { out = WaterMarkSetting(); }

protected:
    SettingChangedNotifier changed_;
};
