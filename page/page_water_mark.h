// PageWaterMark ("page_watermark"): the watermark page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PageWaterMark : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageWaterMark, L"page_watermark")

};
