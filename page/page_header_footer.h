// PageHeaderFooter ("page_headerfooter"): the header and footer page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below (no header or footer).
#pragma once

#include "maindlg/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class PageHeaderFooter : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageHeaderFooter, L"page_headerfooter")
public:
    void Init() {}
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    void SetDocument(SelectedDocInfo) {}
    void Save() {}
    void GetHeaderFooterSetting(HeaderFooterSetting& out, bool /*forPreview*/) const { out = HeaderFooterSetting(); }
    void GetHeaderFooterText(HeaderFooterText& out) const { out = HeaderFooterText(); }
    bool IsHeaderFooterSet() const { return false; }

protected:
    SettingChangedNotifier changed_;
};
