// PageReceipt ("page_receipt"): the read-receipt page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below (no receipt).
#pragma once

#include "maindlg/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "toolkit/ui/controls.h"

class PageReceipt : public SOUI::SCaption {
    SOUI_CLASS_NAME(PageReceipt, L"page_receipt")
public:
    void Init() {}
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    void SetDocument(SelectedDocInfo) {}
    void Save() {}
    // Before the wizard leaves its first step: false (after its own message) stops it.
    bool CheckEmail() { return true; }
    // The need-receipt flag as of the last CheckEmail (0 or 1).
    int IsReceiptWanted() const { return 0; }
    int GetReceiptStyle() const { return 1; }
    bool IsNeedReceiptChecked() const { return false; }
    void OnLogin() {}
    void OnLogout() {}

protected:
    SettingChangedNotifier changed_;
};
