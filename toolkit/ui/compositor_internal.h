// The runtime compositor check used by translucent hosts. Internal to the toolkit.
#pragma once

namespace SOUI {
// True when per-pixel alpha of top-level windows is composited (VEMRA_COMPOSITOR=0/1 forces it).
bool HasCompositor();
}  // namespace SOUI
