// PagePreview ("page_preview"): the trial-reading page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PagePreview : public SOUI::SCaption {
    SOUI_CLASS_NAME(PagePreview, L"page_preview")

};
