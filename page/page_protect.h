// PageProtect ("page_protect"): the free document's protection options page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PageProtect : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageProtect, L"page_protect")

};
