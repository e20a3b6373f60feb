// A drop shadow for a top-level host: a borderless window drawn by a layout, a margin wider than
// the shaded window on each side, that lies directly below the shaded window in the stacking
// order, takes no input and no focus, and moves, sizes, shows, hides and goes with it.
// Where top-level windows get no per-pixel alpha (no compositor) there is no shadow window: the
// shaded host draws a 1-px frame instead, so nothing paints an opaque slab over other windows.
// UI thread.
#pragma once

#include <memory>

#include "toolkit/ui/host_wnd.h"

namespace SOUI {

class SWindowShadow {
public:
    // `margin` is in pixels at 100 % (scaled with the shaded host). The shaded host must exist.
    SWindowShadow(SHostWnd& shaded, LPCWSTR layoutName, int margin);
    ~SWindowShadow();
    SWindowShadow(const SWindowShadow&) = delete;
    SWindowShadow& operator=(const SWindowShadow&) = delete;

    // The shadow window, or null where there is none (no compositor, or the shaded host is gone).
    SHostWnd* GetWindow() const;
    // Places, shows or hides and restacks the shadow after the shaded window.
    void Follow();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace SOUI
