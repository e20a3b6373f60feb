// PageExpire ("page_expire"): the expiry page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PageExpire : public SOUI::SCaption {
    SOUI_CLASS_NAME(PageExpire, L"page_expire")

};
