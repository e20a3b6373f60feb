// Win32-shaped calls on the child windows that real windows and hosted controls hand out (the
// handles of qt_host_bridge.h), for program code that places them without touching Qt, and the
// question whether translucent helper windows (drop shadows) can be shown at all. UI thread only.
#pragma once

#include "toolkit/core/souicore.h"

namespace SOUI {

// Places the child in its parent's client coordinates. FALSE for a handle that is no child window.
BOOL MoveChildWindow(HWND child, int x, int y, int cx, int cy);
// SW_SHOW / SW_HIDE (other commands show). FALSE for a handle that is no child window.
BOOL ShowChildWindow(HWND child, int cmd);
BOOL IsChildWindowVisible(HWND child);
// Destroys the child window and forgets its handle. FALSE for a handle that is no child window.
BOOL DestroyChildWindow(HWND child);
// True when top-level windows get per-pixel alpha (a compositor runs, or VEMRA_COMPOSITOR=1);
// without it a translucent host is drawn opaque.
bool HasTranslucentWindows();

}  // namespace SOUI
