// Where a top-level window without a position of its own goes on the desktop. Headless: the
// caller supplies the rectangles in screen pixels.
#pragma once

#include "toolkit/core/geometry.h"

namespace SOUI {

// Centred over its owner when it has one on screen (owner not null and not empty), else centred
// on the work area; then moved into the work area (its top-left corner first, when it is larger).
CPoint PlaceWindow(const CSize& size, const CRect* owner, const CRect& workArea);

}  // namespace SOUI
