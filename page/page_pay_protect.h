// PagePayProtect ("page_pay_protect"): the paid document's page (title, price, trial reading).
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include <utility>

#include "maindlg/selected_doc_info.h"
#include "page/expire_setting.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class ProtectAllPage;

class PagePayProtect : public SOUI::SWindow {
    SOUI_CLASS_NAME(PagePayProtect, L"page_pay_protect")
public:
    void Init(ProtectAllPage* /*owner*/) {}
    void SetDocument(SelectedDocInfo) {}
    // The title edit's text; empty while nothing was typed.
    SOUI::SStringW GetTitle() const { return {}; }
    // The price the last successful ProtectAllPage::CheckPayPage parsed; 0 before.
    int GetPrice() const { return 0; }
    // Agreement ticked, a price above 0 and a title: true; else its own message and false.
    bool CheckInput() { return false; }
    bool IsPreviewEnabled() const { return false; }
    std::pair<int, int> GetPreviewRange() const { return {0, 0}; }
    ExpireSetting GetExpireSetting() const { return {}; }
    void GetWaterMarkSetting(WaterMarkSetting& out) const { out = WaterMarkSetting(); }
    // Enables the owner's protect button when the page's input allows a protection.
    void UpdateProtectButton() {}
};
