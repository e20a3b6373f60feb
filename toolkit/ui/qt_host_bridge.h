// The one place Qt types meet the toolkit's window handles: for the stand-ins that host a
// QWidget inside a toolkit window (PDF viewer, web view). UI thread only.
#pragma once

#include "toolkit/core/souicore.h"

class QWidget;

namespace SOUI {

class CSimpleWnd;

// The native widget of a host window (parent for child widgets), or null.
QWidget* HostWidgetOf(HWND host);
// The native widget of a window object (null before creation and after destruction).
QWidget* NativeWidgetOf(const CSimpleWnd& wnd);
// A handle for a child QWidget, valid until the widget is destroyed (it is then forgotten).
HWND HwndOfChildWidget(QWidget* child);
// The child widget behind such a handle, or null.
QWidget* ChildWidgetOf(HWND child);
// A handle for a foreign top-level QWidget (a window another library made), valid until the
// widget is destroyed. The handle functions ShowWindow, SetWindowPos, SetForegroundWindow and
// SetActiveWindow (simple_wnd.h) accept it as they accept a host window's.
HWND HwndOfTopLevelWidget(QWidget* widget);
// The top-level widget behind such a handle, or null.
QWidget* TopLevelWidgetOf(HWND handle);

}  // namespace SOUI
