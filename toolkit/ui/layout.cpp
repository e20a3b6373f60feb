// The layout engine: "pos", "offset", width/height, padding, vbox/hbox.
#include "toolkit/ui/layout.h"

#include <cmath>
#include <cstdlib>

#include "toolkit/ui/swindow.h"

namespace SOUI {
namespace {

SStringW Trimmed(const SStringW& s) {
    SStringW t = s;
    t.Trim();
    return t;
}

// Parses one pos value; index is its place (0-3): "@" is only allowed at 2 and 3.
bool ParsePosItem(const SStringW& raw, int index, PosItem& out) {
    // The first character picks the reference and is stripped, except "-", which stays so the
    // value parses as negative and Coord measures its absolute distance from the far edge. "@" is
    // refused for the first two values.
    SStringW s = Trimmed(raw);
    if (s.IsEmpty()) return false;
    PosItem item;
    SStringW rest = s;
    switch (s[0]) {
        case L'|':
            item.ref = PosRef::kParentCenter;
            rest = s.Mid(1);
            break;
        case L'[':
            item.ref = PosRef::kPrevEnd;
            rest = s.Mid(1);
            break;
        case L'{':
            item.ref = PosRef::kPrevStart;
            rest = s.Mid(1);
            break;
        case L'@':
            if (index < 2) return false;
            item.ref = PosRef::kSize;
            rest = s.Mid(1);
            break;
        case L'-':
            item.ref = PosRef::kParentEnd;
            break;
        default:
            item.ref = PosRef::kParentStart;
            break;
    }
    rest.Trim();
    // Only a lone "@" is refused here: "|", "[" and "{" on their own give a zero distance from
    // their reference.
    if (rest.IsEmpty()) {
        // A bare prefix ("|", "[", "{") means no distance from the reference.
        if (item.ref == PosRef::kSize || item.ref == PosRef::kParentStart || item.ref == PosRef::kParentEnd)
            return false;
        item.value = SLayoutSize();
    } else if (!item.value.Parse(rest)) {
        return false;
    }
    // out is written only on success, so a refused item leaves the caller's value as it was.
    out = item;
    return true;
}

// Always returns at least one part: empty text gives one empty part, and "a,,b" or a trailing
// comma gives empty parts, which ParsePosItem then refuses.
std::vector<SStringW> SplitCommas(const SStringW& text) {
    std::vector<SStringW> parts;
    int start = 0;
    for (;;) {
        const int comma = text.Find(L',', start);
        if (comma < 0) {
            parts.push_back(text.Mid(start));
            break;
        }
        parts.push_back(text.Mid(start, comma - start));
        start = comma + 1;
    }
    return parts;
}

// Holds a reference to the area and a pointer to the previous rect, so it must not outlive either;
// LayoutChildren and MeasureChildren build it fresh for each child.
struct Placement {
    const CRect& area;
    const CRect* prev;  // previous sibling that takes room, or null
    int scale;
};

// Turns one pos value into an absolute coordinate on one axis. For example, with area left 10 and
// right 210, "|-20" gives (10+210)/2 - 20 = 90. "[" and "{" without a previous sibling fall back
// to the start edge.
int Coord(const PosItem& it, bool horz, const Placement& p) {
    const int px = it.value.toPixelSize(p.scale);
    const int start = horz ? p.area.left : p.area.top;
    const int end = horz ? p.area.right : p.area.bottom;
    switch (it.ref) {
        case PosRef::kParentStart:
            return start + px;
        case PosRef::kParentEnd:
            // With right 210, "-10" parses as -10 and gives 210 - 10 = 200; "-0" is the edge
            // itself.
            return end - std::abs(px);
        case PosRef::kParentCenter:
            return (start + end) / 2 + px;
        case PosRef::kPrevEnd:
            return (p.prev ? (horz ? p.prev->right : p.prev->bottom) : start) + px;
        case PosRef::kPrevStart:
            return (p.prev ? (horz ? p.prev->left : p.prev->top) : start) + px;
        case PosRef::kSize:
            return start + px;
    }
    return start;
}

// Size from a width/height spec; -1 when it comes from the content.
int SpecSize(const SizeSpec& spec, int full, int scale) {
    switch (spec.mode) {
        case SizeMode::kFixed:
            return std::max(0, spec.value.toPixelSize(scale));
        case SizeMode::kFull:
            // full is whatever the caller passes: the remaining room in a box, the area size in
            // PlaceChild, or 0 when measuring.
            return std::max(0, full);
        default:
            return -1;
    }
}

// An "@" value below zero ("@-1") asks for the content's size instead of a fixed one.
bool IsContentSize(const PosItem& it) { return it.ref == PosRef::kSize && it.value.IsMinus(); }

// Four values give edges or "@" sizes; two give the top-left, with the size taken from width and
// height; none start at the area's top-left.
CRect PlaceChild(SWindow* child, const Placement& p) {
    const SwndLayout& lp = child->GetLayoutParam();
    CRect rc;
    if (lp.posCount == 4) {
        rc.left = Coord(lp.pos[0], true, p);
        rc.top = Coord(lp.pos[1], false, p);
        // A size stays -1 only for "@-1", and GetDesiredSize then gets the known dimension. For
        // example, "10,10,@100,@-1" gives w 100 and h from GetDesiredSize(100, -1).
        int w = -1, h = -1;
        if (lp.pos[2].ref == PosRef::kSize && !IsContentSize(lp.pos[2]))
            w = lp.pos[2].value.toPixelSize(p.scale);
        if (lp.pos[3].ref == PosRef::kSize && !IsContentSize(lp.pos[3]))
            h = lp.pos[3].value.toPixelSize(p.scale);
        // An edge value gives the size as a difference. For example, "10,10,-10,-10" in a 0..200
        // area gives w = 190 - 10 = 180. A difference below zero goes through the desired-size
        // branch like "@-1".
        if (lp.pos[2].ref != PosRef::kSize) w = Coord(lp.pos[2], true, p) - rc.left;
        if (lp.pos[3].ref != PosRef::kSize) h = Coord(lp.pos[3], false, p) - rc.top;
        if (w < 0 || h < 0) {
            const SIZE d = child->GetDesiredSize(w >= 0 ? w : -1, h >= 0 ? h : -1);
            if (w < 0) w = d.cx;
            if (h < 0) h = d.cy;
        }
        // The clamp keeps a negative desired size from producing an inverted rect.
        rc.right = rc.left + std::max(w, 0);
        rc.bottom = rc.top + std::max(h, 0);
    } else {
        if (lp.posCount == 2) {
            rc.left = Coord(lp.pos[0], true, p);
            rc.top = Coord(lp.pos[1], false, p);
        } else {
            rc.left = p.area.left;
            rc.top = p.area.top;
        }
        // Without "pos" an unset size fills the parent; with "pos" it wraps the content.
        const bool noPos = lp.posCount == 0;
        int w = SpecSize(lp.width, p.area.Width(), p.scale);
        int h = SpecSize(lp.height, p.area.Height(), p.scale);
        // SpecSize returns -1 for an unset mode, so these lines turn that into "fill" when there
        // is no pos. With a pos it stays -1 and wraps the content.
        if (noPos && lp.width.mode == SizeMode::kUnset) w = p.area.Width();
        if (noPos && lp.height.mode == SizeMode::kUnset) h = p.area.Height();
        if (w < 0 || h < 0) {
            const SIZE d = child->GetDesiredSize(w, h);
            if (w < 0) w = d.cx;
            if (h < 0) h = d.cy;
        }
        rc.right = rc.left + w;
        rc.bottom = rc.top + h;
    }
    // The offset is a fraction of the widget's own size. For example, "-0.5,-0.5" on a 100x40 rect
    // moves it by (-50,-20), centring it on its pos point. lround rounds halves away from zero.
    if (lp.offsetX != 0.0f || lp.offsetY != 0.0f)
        rc.OffsetRect(static_cast<int>(std::lround(lp.offsetX * rc.Width())),
                      static_cast<int>(std::lround(lp.offsetY * rc.Height())));
    return rc;
}

bool TakesRoom(SWindow* w) { return w->IsVisible(FALSE) || w->IsDisplay(); }

// Stacks the children along one axis from a running cursor, each filling the area across the other
// axis. For example, in a vbox from 0 to 100, a child 30 pixels high gets 0..30, and a "full" one
// after it gets the remaining 70 (30..100). The cursor is not clamped, so children beyond the far
// edge overflow.
void LayoutBox(SWindow* parent, const CRect& area, int scale, bool vertical) {
    int cursor = vertical ? area.top : area.left;
    for (UINT i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* c = parent->GetChild(i);
        if (!TakesRoom(c)) {
            // A child that takes no room gets a zero-size rect at the cursor and does not advance
            // it.
            c->OnPlaced(CRect(area.left, cursor, area.left, cursor));
            continue;
        }
        const SwndLayout& lp = c->GetLayoutParam();
        const SizeSpec& along = vertical ? lp.height : lp.width;
        const int remaining = (vertical ? area.bottom : area.right) - cursor;
        // A child without a fixed or full length is asked for its desired size, with the
        // cross-axis size given.
        int len = SpecSize(along, remaining, c->GetScale());
        if (len < 0) {
            const SIZE d =
                vertical ? c->GetDesiredSize(area.Width(), -1) : c->GetDesiredSize(-1, area.Height());
            len = vertical ? d.cy : d.cx;
        }
        const CRect rc = vertical ? CRect(area.left, cursor, area.right, cursor + len)
                                  : CRect(cursor, area.top, cursor + len, area.bottom);
        c->OnPlaced(rc);
        cursor += len;
    }
}

}  // namespace

// The keywords compare without regard to case, and the literal "-1" also means wrap. Any other
// negative size, or unparsable text, returns false with mode and value untouched.
bool SizeSpec::Parse(const SStringW& text) {
    SStringW t = Trimmed(text);
    if (t.CompareNoCase(L"full") == 0 || t.CompareNoCase(L"match_parent") == 0) {
        mode = SizeMode::kFull;
        return true;
    }
    if (t.CompareNoCase(L"wrap") == 0 || t.CompareNoCase(L"wrap_content") == 0 || t == L"-1") {
        mode = SizeMode::kWrap;
        return true;
    }
    SLayoutSize v;
    if (!v.Parse(t) || v.IsMinus()) return false;
    mode = SizeMode::kFixed;
    value = v;
    return true;
}

// The parts parse into a local array, so a malformed value leaves pos unchanged. With two values,
// slots 2 and 3 are reset to defaults. A successful parse clears fixedByMove, so the engine
// positions the widget again.
bool SwndLayout::ParsePos(const SStringW& text) {
    const std::vector<SStringW> parts = SplitCommas(text);
    if (parts.size() != 2 && parts.size() != 4) return false;
    PosItem items[4];
    for (size_t i = 0; i < parts.size(); ++i)
        if (!ParsePosItem(parts[i], static_cast<int>(i), items[i])) return false;
    posCount = static_cast<int>(parts.size());
    for (int i = 0; i < 4; ++i) pos[i] = items[i];
    fixedByMove = false;
    return true;
}

// Box kinds are delegated to LayoutBox. In absolute layout the children are placed in order, each
// one's rect becoming the "previous sibling" for the next. A child placed by Move() keeps its rect
// but still lays out its own children and serves as the previous sibling. A child that takes no
// room is skipped for "[" and "{".
void LayoutChildren(SWindow* parent) {
    const CRect area = parent->GetChildrenLayoutRect();
    const int scale = parent->GetScale();
    const SwndLayout& plp = parent->GetLayoutParam();
    if (plp.kind != LayoutKind::kAbsolute) {
        LayoutBox(parent, area, scale, plp.kind == LayoutKind::kVBox);
        return;
    }
    CRect prevRect;
    bool hasPrev = false;
    for (UINT i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* c = parent->GetChild(i);
        if (c->GetLayoutParam().fixedByMove) {
            c->UpdateChildrenPosition();
            prevRect = c->GetWindowRect();
            hasPrev = true;
            continue;
        }
        if (!TakesRoom(c)) {
            c->OnPlaced(CRect(area.left, area.top, area.left, area.top));
            continue;
        }
        // A child's own values convert at its own scale (normally its parent's).
        const Placement p{area, hasPrev ? &prevRect : nullptr, c->GetScale()};
        const CRect rc = PlaceChild(c, p);
        c->OnPlaced(rc);
        prevRect = rc;
        hasPrev = true;
    }
}

// In a box, lengths add up along the axis and the widest across it sets the other size; fixed
// sizes replace the desired size. A "full" size measured against 0 gives 0, so the desired size is
// kept for it.
CSize MeasureChildren(SWindow* parent, int scale) {
    const SwndLayout& plp = parent->GetLayoutParam();
    CSize total;
    if (plp.kind != LayoutKind::kAbsolute) {
        const bool vertical = plp.kind == LayoutKind::kVBox;
        for (UINT i = 0; i < parent->GetChildrenCount(); ++i) {
            SWindow* c = parent->GetChild(i);
            if (!TakesRoom(c)) continue;
            const SwndLayout& lp = c->GetLayoutParam();
            SIZE d = c->GetDesiredSize(-1, -1);
            const int w = SpecSize(lp.width, 0, scale), h = SpecSize(lp.height, 0, scale);
            if (w >= 0 && lp.width.mode == SizeMode::kFixed) d.cx = w;
            if (h >= 0 && lp.height.mode == SizeMode::kFixed) d.cy = h;
            if (vertical) {
                total.cx = std::max<LONG>(total.cx, d.cx);
                total.cy += d.cy;
            } else {
                total.cx += d.cx;
                total.cy = std::max<LONG>(total.cy, d.cy);
            }
        }
        return total;
    }
    // Children anchored at the start edges are placed in an empty area; the others add their
    // own size (they follow whatever size the parent gets).
    const CRect area(0, 0, 0, 0);
    CRect prevRect;
    bool hasPrev = false;
    for (UINT i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* c = parent->GetChild(i);
        if (!TakesRoom(c)) continue;
        const SwndLayout& lp = c->GetLayoutParam();
        // Only a child with a pos that has no "-" or "|" value is placed at (0,0); a child with no
        // pos adds its own size.
        bool fromStart = lp.posCount >= 2;
        for (int k = 0; k < lp.posCount; ++k)
            if (lp.pos[k].ref == PosRef::kParentEnd || lp.pos[k].ref == PosRef::kParentCenter)
                fromStart = false;
        CRect rc;
        if (fromStart) {
            const Placement p{area, hasPrev ? &prevRect : nullptr, scale};
            rc = PlaceChild(c, p);
        } else {
            int w = SpecSize(lp.width, 0, scale), h = SpecSize(lp.height, 0, scale);
            if (lp.posCount == 4 && lp.pos[2].ref == PosRef::kSize && !IsContentSize(lp.pos[2]))
                w = lp.pos[2].value.toPixelSize(scale);
            if (lp.posCount == 4 && lp.pos[3].ref == PosRef::kSize && !IsContentSize(lp.pos[3]))
                h = lp.pos[3].value.toPixelSize(scale);
            // A "full" size measured against 0 gives 0, so it falls back to the desired size here
            // too.
            if (w < 0 || h < 0 || lp.width.mode == SizeMode::kFull || lp.height.mode == SizeMode::kFull) {
                const SIZE d = c->GetDesiredSize(-1, -1);
                if (w <= 0) w = d.cx;
                if (h <= 0) h = d.cy;
            }
            // Distances from the far edges count as room too ("-10dp" keeps 10dp free).
            int mx = 0, my = 0;
            for (int k = 0; k < lp.posCount; ++k) {
                const int px = std::abs(lp.pos[k].value.toPixelSize(scale));
                if (lp.pos[k].ref == PosRef::kParentStart || lp.pos[k].ref == PosRef::kParentEnd)
                    ((k % 2) == 0 ? mx : my) += px;
            }
            // For example, pos "-10,-10" with width 50 and height 20 gives the rect (0,0,60,30).
            rc = CRect(0, 0, w + mx, h + my);
        }
        total.cx = std::max<LONG>(total.cx, rc.right);
        total.cy = std::max<LONG>(total.cy, rc.bottom);
        prevRect = rc;
        hasPrev = true;
    }
    return total;
}

}  // namespace SOUI
