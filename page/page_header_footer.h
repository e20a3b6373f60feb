// PageHeaderFooter ("page_headerfooter"): the header and footer page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PageHeaderFooter : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageHeaderFooter, L"page_headerfooter")

};
