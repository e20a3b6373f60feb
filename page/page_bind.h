// Binding a page's named children once, in its Init: a child the layout lacks is logged at error
// level and comes back null, and the page's operations skip it.
#pragma once

#include "app/log.h"
#include "platform/text.h"
#include "toolkit/ui/swindow.h"

template <class T = SOUI::SWindow>
T* BindChild(const SOUI::SWindow* parent, LPCWSTR name) {
    SOUI::SWindow* w = parent != nullptr ? parent->FindChildByName(name) : nullptr;
    if (w != nullptr && !w->IsClass(T::GetClassName())) w = nullptr;
    if (w == nullptr) VLOG_ERROR("layout lacks \"%s\"", platform::WideToUtf8(name).c_str());
    return static_cast<T*>(w);
}
