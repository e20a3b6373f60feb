// Bridge between the native window's Qt drag events and the registered drop target.
#pragma once

#include "toolkit/ui/dragdrop.h"

class QEvent;

namespace SOUI::dragdrop {
IDropTarget* TargetOf(HWND hwnd);
void HandleQtDrag(HWND hwnd, QEvent* e);
}  // namespace SOUI::dragdrop
