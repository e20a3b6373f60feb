// Points, sizes and rectangles with the Windows meaning (right and bottom are exclusive).
// Each derives from its Win32 record, so it passes wherever a RECT/POINT/SIZE is expected.
#pragma once

#include <algorithm>

#include "platform/win32_types.h"

namespace SOUI {

class CPoint : public POINT {
public:
    CPoint() noexcept : POINT{0, 0} {}
    CPoint(int x0, int y0) noexcept : POINT{x0, y0} {}
    CPoint(const POINT& p) noexcept : POINT(p) {}          // NOLINT
    // Converts a size to a point, taking cx as x and cy as y.
    CPoint(const SIZE& s) noexcept : POINT{s.cx, s.cy} {}  // NOLINT
    void SetPoint(int x0, int y0) noexcept { x = x0, y = y0; }
    void Offset(int dx, int dy) noexcept { x += dx, y += dy; }
    bool operator==(const POINT& p) const noexcept { return x == p.x && y == p.y; }
    bool operator!=(const POINT& p) const noexcept { return !(*this == p); }
    CPoint operator+(const POINT& p) const noexcept { return {x + p.x, y + p.y}; }
    CPoint operator-(const POINT& p) const noexcept { return {x - p.x, y - p.y}; }
    CPoint operator-() const noexcept { return {-x, -y}; }
    // The comma operator applies the offset, then returns *this.
    CPoint& operator+=(const POINT& p) noexcept { return Offset(p.x, p.y), *this; }
    CPoint& operator-=(const POINT& p) noexcept { return Offset(-p.x, -p.y), *this; }
};

class CSize : public SIZE {
public:
    CSize() noexcept : SIZE{0, 0} {}
    CSize(int cx0, int cy0) noexcept : SIZE{cx0, cy0} {}
    CSize(const SIZE& s) noexcept : SIZE(s) {}  // NOLINT
    void SetSize(int cx0, int cy0) noexcept { cx = cx0, cy = cy0; }
    bool operator==(const SIZE& s) const noexcept { return cx == s.cx && cy == s.cy; }
    bool operator!=(const SIZE& s) const noexcept { return !(*this == s); }
    CSize operator+(const SIZE& s) const noexcept { return {cx + s.cx, cy + s.cy}; }
    CSize operator-(const SIZE& s) const noexcept { return {cx - s.cx, cy - s.cy}; }
};

class CRect : public RECT {
public:
    CRect() noexcept : RECT{0, 0, 0, 0} {}
    CRect(int l, int t, int r, int b) noexcept : RECT{l, t, r, b} {}
    CRect(const RECT& r) noexcept : RECT(r) {}  // NOLINT
    CRect(const POINT& pt, const SIZE& sz) noexcept : RECT{pt.x, pt.y, pt.x + sz.cx, pt.y + sz.cy} {}
    CRect(const POINT& tl, const POINT& br) noexcept : RECT{tl.x, tl.y, br.x, br.y} {}

    // Width and height are not normalised and go negative when right < left.
    int Width() const noexcept { return right - left; }
    int Height() const noexcept { return bottom - top; }
    CSize Size() const noexcept { return {Width(), Height()}; }
    CPoint TopLeft() const noexcept { return {left, top}; }
    CPoint BottomRight() const noexcept { return {right, bottom}; }
    // Integer division truncates toward zero: left -3, right 0 gives -1.
    CPoint CenterPoint() const noexcept { return {(left + right) / 2, (top + bottom) / 2}; }
    // A zero width or height already counts as empty.
    bool IsRectEmpty() const noexcept { return right <= left || bottom <= top; }
    // Null differs from empty: (5,5,5,5) is empty but not null.
    bool IsRectNull() const noexcept { return left == 0 && top == 0 && right == 0 && bottom == 0; }
    bool PtInRect(const POINT& p) const noexcept {
        // Right and bottom are exclusive: (0,0,10,10) holds (9,9) but not (10,0).
        return p.x >= left && p.x < right && p.y >= top && p.y < bottom;
    }
    void SetRect(int l, int t, int r, int b) noexcept { left = l, top = t, right = r, bottom = b; }
    void SetRectEmpty() noexcept { SetRect(0, 0, 0, 0); }

    void InflateRect(int dx, int dy) noexcept { left -= dx, top -= dy, right += dx, bottom += dy; }
    // The RECT overload reads its four fields as per-side amounts, not as coordinates.
    void InflateRect(int l, int t, int r, int b) noexcept { left -= l, top -= t, right += r, bottom += b; }
    void InflateRect(const RECT& r) noexcept { InflateRect(r.left, r.top, r.right, r.bottom); }
    void DeflateRect(int dx, int dy) noexcept { InflateRect(-dx, -dy); }
    void DeflateRect(int l, int t, int r, int b) noexcept { InflateRect(-l, -t, -r, -b); }
    void DeflateRect(const RECT& r) noexcept { DeflateRect(r.left, r.top, r.right, r.bottom); }
    void OffsetRect(int dx, int dy) noexcept { left += dx, right += dx, top += dy, bottom += dy; }
    void OffsetRect(const POINT& p) noexcept { OffsetRect(p.x, p.y); }
    // Width is read before left moves; the other order would compute it from the new left.
    void MoveToX(int x) noexcept { right = x + Width(), left = x; }
    void MoveToY(int y) noexcept { bottom = y + Height(), top = y; }
    void MoveToXY(int x, int y) noexcept { MoveToX(x), MoveToY(y); }
    void MoveToXY(const POINT& p) noexcept { MoveToXY(p.x, p.y); }
    void NormalizeRect() noexcept {
        if (left > right) std::swap(left, right);
        if (top > bottom) std::swap(top, bottom);
    }
    // Sets this to the overlap of a and b; an empty overlap gives the null rectangle and FALSE.
    BOOL IntersectRect(const RECT& a, const RECT& b) noexcept {
        // (0,0,10,10) with (5,5,20,20) gives (5,5,10,10); rectangles that only touch, such as
        // (0,0,5,5) and (5,0,10,5), give zero width and so FALSE.
        CRect r(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                std::min(a.bottom, b.bottom));
        if (r.IsRectEmpty()) {
            SetRectEmpty();
            return FALSE;
        }
        *this = r;
        return TRUE;
    }
    // Sets this to the smallest rectangle holding a and b; an empty input is ignored.
    BOOL UnionRect(const RECT& a, const RECT& b) noexcept {
        const CRect ra(a), rb(b);
        // An empty input is skipped rather than stretched to: (0,0,0,0) with (2,2,4,4) gives
        // (2,2,4,4), not (0,0,4,4).
        if (ra.IsRectEmpty())
            *this = rb;
        else if (rb.IsRectEmpty())
            *this = ra;
        else
            SetRect(std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                    std::max(a.bottom, b.bottom));
        // Only reached as empty when both inputs are empty; the result is then null.
        if (IsRectEmpty()) {
            SetRectEmpty();
            return FALSE;
        }
        return TRUE;
    }
    CRect operator&(const RECT& r) const noexcept {
        CRect o;
        // The BOOL is dropped; an empty result shows as the null rectangle.
        o.IntersectRect(*this, r);
        return o;
    }
    CRect operator|(const RECT& r) const noexcept {
        CRect o;
        o.UnionRect(*this, r);
        return o;
    }
    // Compares fields exactly, so two different empty rectangles are unequal.
    bool operator==(const RECT& r) const noexcept {
        return left == r.left && top == r.top && right == r.right && bottom == r.bottom;
    }
    bool operator!=(const RECT& r) const noexcept { return !(*this == r); }
    // Lets a CRect be passed straight to calls that take a rectangle pointer.
    operator LPRECT() noexcept { return this; }         // NOLINT
    operator LPCRECT() const noexcept { return this; }  // NOLINT
};

}  // namespace SOUI
