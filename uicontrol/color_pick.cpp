/*
 * Draws a palette for one hue and reports the colour under its marker. OnPaint lays 94 columns
 * fading down to black, clamps the marker into them, reads the drawn pixel there and fires
 * EventColorChange when that colour is new and not white. The marker moves on a press, and while
 * the button is held it also moves on every mouse move the host window gets, through a message
 * filter added on WM_CREATE and removed on WM_DESTROY or destruction. ShowColor works back from a
 * colour to a hue and a marker place, which the next paint settles without reporting it.
 */
#include "uicontrol/color_pick.h"

#include <algorithm>
#include <cmath>

#include "toolkit/ui/app.h"
#include "toolkit/ui/msgloop.h"

namespace SOUI {
namespace {

constexpr int kColumns = 94;  // saturation steps across the palette
// The inset and marker scale with the control by integer division: at scale 150 the inset is
// 3*150/100 = 4 px and the marker is 9 px.
constexpr int kInset = 3;     // palette inside the client area, pixels at 100 %
constexpr int kMarker = 6;    // marker square, pixels at 100 %

int ToByte(double component) { return static_cast<int>(component * 255 + 0.5); }

}  // namespace

SColorPick::SColorPick() { GetEventSet()->addEvent(EventColorChange::EventID); }

SColorPick::~SColorPick() { StopFiltering(); }

// h is split into a sector 0-5 and a fraction f. Example: h = 120, s = 1, v = 1 gives sector 2 and
// f = 0, so r = p = 0, g = v = 1, b = t = 0, which makes 255 * 256; red lands in the low byte.
COLORREF SColorPick::HsvToColorRef(double h, double s, double v) {
    h /= 60;
    const int sector = static_cast<int>(std::fabs(h));
    const double f = h - sector;
    const double p = v * (1 - s), q = v * (1 - f * s), t = v * (1 - (1 - f) * s);
    double r = 0, g = 0, b = 0;
    switch (sector) {
        case 0:
            r = v, g = t, b = p;
            break;
        case 1:
            r = q, g = v, b = p;
            break;
        case 2:
            r = p, g = v, b = t;
            break;
        case 3:
            r = p, g = q, b = v;
            break;
        case 4:
            r = t, g = p, b = v;
            break;
        case 5:
            r = v, g = p, b = q;
            break;
        default:
            break;
    }
    return static_cast<COLORREF>(ToByte(r) + ToByte(g) * 256 + ToByte(b) * 65536);
}

bool SColorPick::GetCurrentColor(COLORREF& color) const {
    if (hasCurrent_) color = current_;
    return hasCurrent_;
}

BOOL SColorPick::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    // WM_CREATE is answered here with 0 and is not passed to SWindow; filtering_ keeps the filter
    // from being added twice.
    if (msg == WM_CREATE) {
        // Drags go on outside the control: the loop's filter follows the pointer.
        if (!filtering_) {
            SMessageLoop::ForCurrentThread()->AddMessageFilter(this);
            filtering_ = true;
        }
        result = 0;
        return TRUE;
    }
    if (msg == WM_DESTROY) StopFiltering();
    return SWindow::ProcessSwndMessage(msg, wp, lp, result);
}

void SColorPick::StopFiltering() {
    if (!filtering_) return;
    SMessageLoop::ForCurrentThread()->RemoveMessageFilter(this);
    filtering_ = false;
}

void SColorPick::OnLButtonDown(UINT, CPoint pt) {
    buttonDown_ = true;
    marker_ = pt;
    Invalidate();
}

void SColorPick::OnLButtonUp(UINT, CPoint) { buttonDown_ = false; }

BOOL SColorPick::PreTranslateMessage(MSG* msg) {
    // Only a drag in progress moves the marker, and only by messages for the host window this
    // control lives in.
    if (!buttonDown_ || !container_ || msg->hwnd != container_->GetHostHwnd()) return FALSE;
    if (msg->message == WM_MOUSEMOVE) {
        // lParam's halves are read as signed shorts, so a pointer left of or above the host's
        // client area gives negative coordinates; OnPaint clamps them into the palette.
        marker_ = CPoint(static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam)));
        Invalidate();
    } else if (msg->message == WM_LBUTTONUP) {
        // The drag ends wherever the button comes up over the host window, even outside this
        // control.
        buttonDown_ = false;
    }
    return FALSE;  // the message still goes where it was going
}

void SColorPick::ShowColor(COLORREF rgb) {
    // Example: 0xFF8000 gives r = 1, g = 128/255, b = 0. Red is highest, so h = 60 * (g - b) ≈ 30,
    // and saturation and value are both 1. fmod keeps a red-sector hue positive when b exceeds g.
    const double r = ((rgb >> 16) & 0xFF) / 255.0, g = ((rgb >> 8) & 0xFF) / 255.0, b = (rgb & 0xFF) / 255.0;
    const double hi = std::max({r, g, b}), lo = std::min({r, g, b}), span = hi - lo;
    double h = 0;
    if (span > 0) {
        if (hi == r)
            h = 60 * std::fmod((g - b) / span + 6, 6.0);
        else if (hi == g)
            h = 60 * ((b - r) / span + 2);
        else
            h = 60 * ((r - g) / span + 4);
    }
    hue_ = static_cast<int>(std::lround(h)) % 360;
    pendingSat_ = hi > 0 ? span / hi : 0;
    pendingVal_ = hi;
    // The marker's pixel place needs the palette's column width, which only OnPaint works out, so
    // placement waits for it.
    placePending_ = true;
    quietNext_ = true;
    Invalidate();
}

void SColorPick::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    const CRect client = GetClientRect();
    // A paint that draws nothing samples nothing: no report is made and a pending placement waits.
    if (!rt->IsRectVisible(&client)) {
        AfterPaint(rt, painter);
        return;
    }
    rt->PushClipRect(&client, RGN_AND);
    const int scale = GetScale();
    const int inset = kInset * scale / 100, marker = kMarker * scale / 100;
    CRect inner = client;
    inner.DeflateRect(inset, inset);
    // Example: an inner width of 300 gives columns 3 px wide and a 282 px palette, leaving an 18
    // px strip at the right.
    const int column = inner.Width() / kColumns;
    if (column <= 0) {  // too narrow for a palette: nothing to show or report
        rt->PopClip();
        AfterPaint(rt, painter);
        return;
    }
    for (int i = 0; i < kColumns; ++i) {
        const CRect rc(inner.left + i * column, inner.top, inner.left + (i + 1) * column, inner.bottom);
        // Column i starts at saturation i/94 and full value and fades to opaque black, so column 0
        // is white at the top.
        const COLORREF top = HsvToColorRef(hue_, static_cast<double>(i) / kColumns, 1) | 0xFF000000;
        rt->GradientFill(&rc, TRUE, top, RGBA(0, 0, 0, 0xFF), 0xFF);
    }
    // The columns may leave a strip at the right: the colour is read from the palette only.
    CRect palette = inner;
    palette.right = inner.left + kColumns * column;
    if (placePending_) {
        placePending_ = false;
        // Saturation picks the column, clamped so 1.0 (94) lands in the last one, 93; value picks
        // the row, 1.0 at the top and 0 at the bottom row.
        const int col = std::clamp(static_cast<int>(std::lround(pendingSat_ * kColumns)), 0, kColumns - 1);
        marker_.x = palette.left + col * column + column / 2;
        marker_.y = palette.top + static_cast<int>(std::lround((1 - pendingVal_) * (palette.Height() - 1)));
    }
    // The marker's point is where the colour is read: inside the palette, so a repaint without a
    // change reads the same pixel. Its square is centred there, kept inside the control.
    marker_.x = std::clamp<int>(marker_.x, palette.left, palette.right - 1);
    marker_.y = std::clamp<int>(marker_.y, palette.top, palette.bottom - 1);
    // The colour is read from the pixel just drawn, so it is what the user sees under the marker.
    const COLORREF sampled = rt->GetPixel(marker_.x, marker_.y) | 0xFF000000;
    CRect mark(marker_.x - marker / 2, marker_.y - marker / 2, marker_.x - marker / 2 + marker,
               marker_.y - marker / 2 + marker);
    // Shifts the square back inside the client area: a marker at client.left with a 6 px square
    // starts 3 px outside and moves 3 px right.
    mark.OffsetRect(std::max<int>(0, client.left - mark.left) - std::max<int>(0, mark.right - client.right),
                    std::max<int>(0, client.top - mark.top) - std::max<int>(0, mark.bottom - client.bottom));
    if (selectSkin_) {
        selectSkin_->Draw(rt, &mark, 0, static_cast<BYTE>(alpha_));
    } else {
        const int corner = kInset * scale / 100;
        rt->DrawRoundRect(&mark, CPoint(corner, corner));
    }
    rt->PopClip();
    AfterPaint(rt, painter);
    // White (the palette's top-left) is never reported; only red, green and blue count.
    const COLORREF rgb = sampled & 0x00FFFFFF;
    if (quietNext_) {  // the colour the caller showed stays the caller's
        quietNext_ = false;
        current_ = sampled;
        hasCurrent_ = true;
        return;
    }
    if (rgb == 0x00FFFFFF || (hasCurrent_ && (current_ & 0x00FFFFFF) == rgb)) return;
    current_ = sampled;
    hasCurrent_ = true;
    EventColorChange e(this);
    e.color = sampled;
    FireEvent(e);
}

void SColorPick::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (selectSkin_) selectSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(selectSkin_, scale);
}

}  // namespace SOUI
