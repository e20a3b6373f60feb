#include "toolkit/core/placement.h"

#include <algorithm>

namespace SOUI {

namespace {

// Keeps [start, start + length) inside [low, high), the start winning when it does not fit.
int Clamp(int start, int length, int low, int high) {
    if (start + length > high) start = high - length;
    return std::max(start, low);
}

}  // namespace

CPoint PlaceWindow(const CSize& size, const CRect* owner, const CRect& workArea) {
    const CRect& around = (owner != nullptr && !owner->IsRectEmpty()) ? *owner : workArea;
    const int x = around.left + (around.Width() - size.cx) / 2;
    const int y = around.top + (around.Height() - size.cy) / 2;
    if (workArea.IsRectEmpty()) return {x, y};
    return {Clamp(x, size.cx, workArea.left, workArea.right),
            Clamp(y, size.cy, workArea.top, workArea.bottom)};
}

}  // namespace SOUI
