// PagePermission ("page_permission"): the permission page.
// Created from the wizard's layouts; default-constructible. Until its page is filled in it shows
// the placeholder its layout gives and answers the defaults below.
#pragma once

#include "toolkit/ui/controls.h"

class PagePermission : public SOUI::SCaption {
    SOUI_CLASS_NAME(PagePermission, L"page_permission")

};
