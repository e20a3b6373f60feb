// PagePassWord ("page_password"): the document type and password page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PagePassWord : public SOUI::SWindow {
    SOUI_CLASS_NAME(PagePassWord, L"page_password")
public:
    // Enables the wizard's protect button only when a document type and a password mode are
    // checked; with none of them present (the placeholder) it leaves the button alone.
    void UpdateProtectButton() {}
};
