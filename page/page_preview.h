// PagePreview ("page_preview"): the trial-reading page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below (no trial reading).
#pragma once

#include <utility>

#include "maindlg/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "toolkit/ui/controls.h"

class PagePreview : public SOUI::SCaption {
    SOUI_CLASS_NAME(PagePreview, L"page_preview")
public:
    // paid: the paid flow's variant.
    void Init(bool /*paid*/) {}
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    // first, last: the trial range (0, 0: trial reading not allowed).
    void SetDocument(SelectedDocInfo, int /*first*/, int /*last*/) {}
    void Save() {}
    bool IsPreviewEnabled() const { return false; }
    // First and last trial page as typed, counted from 1.
    std::pair<int, int> GetPreviewRange() const { return {0, 0}; }

protected:
    SettingChangedNotifier changed_;
};
