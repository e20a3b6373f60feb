// PageReceipt ("page_receipt"): the read-receipt page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PageReceipt : public SOUI::SCaption {
    SOUI_CLASS_NAME(PageReceipt, L"page_receipt")

};
