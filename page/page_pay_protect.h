// PagePayProtect ("page_pay_protect"): the paid document's page (title, price, trial reading).
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PagePayProtect : public SOUI::SWindow {
    SOUI_CLASS_NAME(PagePayProtect, L"page_pay_protect")
public:
    // The title edit's text; empty while nothing was typed.
    SOUI::SStringW GetTitle() const { return {}; }
    // The price the last successful ProtectAllPage::CheckPayPage parsed; 0 before.
    int GetPrice() const { return 0; }
};
