// Layout parameters of a widget and the layout engine.
//
// "pos" holds two values (top-left; size from width/height or the content) or four (edges, or a
// size after "@"). Each value may start with: nothing (from the parent's left/top inside its
// padding), "-" (from the parent's right/bottom; "-0" is the edge itself), "|" (from the parent's
// centre), "[" (from the previous sibling's right/bottom), "{" (from the previous sibling's
// left/top) or, for the third and fourth value, "@" (a size; "@-1" is the content's size).
// "offset" then moves the widget by a fraction of its own size. A sibling that is hidden and has
// display="0" takes no room and is skipped by "[" and "{"; a hidden one without it still counts.
#pragma once

#include <optional>

#include "toolkit/core/souicore.h"

namespace SOUI {

class SWindow;

enum class PosRef { kParentStart, kParentEnd, kParentCenter, kPrevEnd, kPrevStart, kSize };

struct PosItem {
    PosRef ref = PosRef::kParentStart;
    SLayoutSize value;
};

enum class SizeMode { kUnset, kFixed, kFull, kWrap };
struct SizeSpec {
    SizeMode mode = SizeMode::kUnset;
    SLayoutSize value;
    bool Parse(const SStringW& text);  // a size, "full"/"match_parent", "wrap"/"wrap_content"
};

enum class LayoutKind { kAbsolute, kVBox, kHBox };

struct SwndLayout {
    int posCount = 0;  // 0: not positioned by "pos"
    PosItem pos[4];
    float offsetX = 0.0f, offsetY = 0.0f;
    SizeSpec width, height;
    SLayoutSize padding[4];
    SLayoutSize margin[4];
    LayoutKind kind = LayoutKind::kAbsolute;
    bool fixedByMove = false;  // placed with Move(): the engine leaves it alone

    // Parses a "pos" value; false (unchanged) when it is malformed.
    bool ParsePos(const SStringW& text);
};

// Lays out the children of parent inside its children-layout rectangle at the parent's scale.
void LayoutChildren(SWindow* parent);
// Content extent of the children of parent when laid out from (0,0) without bounds: the room a
// "wrap" parent needs for them.
CSize MeasureChildren(SWindow* parent, int scale);

}  // namespace SOUI
