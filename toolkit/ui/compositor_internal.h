// What the toolkit asks of the X server beside Qt: whether a compositor runs, and stacking one
// top-level window directly below another. Internal to the toolkit; UI thread.
#pragma once

#include <optional>

class QWidget;

namespace SOUI {
// True when per-pixel alpha of top-level windows is composited (VEMRA_COMPOSITOR=0/1 forces it).
// Asked of the X server at each call (a compositor may start or stop while the program runs):
// callers decide once per window, when they make it.
bool HasCompositor();
// Whether a notification area (a tray manager) runs on the screen, asked of the X server at each
// call (a panel may go away while the program runs); nullopt where it cannot be asked.
std::optional<bool> HasNotificationArea();
// Puts `lower` directly below `upper` (below the window manager's frame of `upper`, when it has
// one). Nothing without an X server or before both windows exist natively.
void StackBelow(QWidget* lower, QWidget* upper);
}  // namespace SOUI
