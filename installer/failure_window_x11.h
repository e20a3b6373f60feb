// The failure window's place on an X display: after the program started again, and above it.
#pragma once

#include <sys/types.h>

#include <chrono>
#include <string>

namespace installer {

// Waits until process `pid` has a viewable top-level window (its _NET_WM_PID, map state viewable)
// on the X display `display`, at most `bound` and not past the process's end. False when the
// display cannot be reached (the caller then judges otherwise), true otherwise.
bool WaitForViewableWindowX11(const std::string& display, pid_t pid, std::chrono::milliseconds bound);

// Asks the window manager of `display` to keep a window above the others (_NET_WM_STATE_ABOVE):
// the top-level window of process `pid`, or the one whose WM_CLASS instance is `instance` (for a
// tool that does not name its process), once it shows, waiting at most `bound` and not past the
// process's end. The state is read back and asked for again whenever it is not listed (a request
// the window manager missed or dropped, or the state cleared after it took) until it has stayed
// listed for a while, within the same bound; where no window manager runs, the window is given
// the state itself, as often. Then, while process `over` shows new windows (its main window and the
// dialogs of its first seconds) and until none came for `quiet`, within `bound` again, the
// window is raised above each of them. Where no window manager runs, nothing would keep it above
// a window the program shows later: a process of its own, started here and holding none of the
// caller's descriptors, raises it above every window of `over` that comes over it for as long as
// the window is open (the call returns once that process runs). Nothing happens where the display
// cannot be reached.
void KeepAboveX11(const std::string& display, pid_t pid, const std::string& instance,
                  std::chrono::milliseconds bound, pid_t over = 0,
                  std::chrono::milliseconds quiet = std::chrono::seconds(6));

}  // namespace installer
