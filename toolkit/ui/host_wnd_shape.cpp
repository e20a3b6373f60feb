// SHostWnd's opaque body: a translucent host drawn without a compositor shows only the part of
// it that is drawn opaque (its shadow margins are masked off).
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QImage>
#include <QRegion>
#include <QWidget>

#include <initializer_list>

namespace SOUI {
namespace {

// A pixel of the body: drawn more opaque than not. A soft shadow is faint (a third opaque at
// most), while a body may be see-through in part itself (a toast's dark plate), and its text and
// icons are no more its body than the plate under them.
constexpr int kBodyAlpha = 128;

// The bounds of the body's pixels, found from each edge inwards: a shadow is a few pixels wide,
// so only they are read, not the whole window.
CRect OpaqueBounds(const QImage& img) {
    const int w = img.width(), h = img.height();
    auto opaque = [&](int x, int y) {
        return qAlpha(reinterpret_cast<const QRgb*>(img.constScanLine(y))[x]) >= kBodyAlpha;
    };
    auto rowHas = [&](int y) {
        for (int x = 0; x < w; ++x)
            if (opaque(x, y)) return true;
        return false;
    };
    int top = 0;
    while (top < h && !rowHas(top)) ++top;
    if (top == h) return CRect();
    int bottom = h - 1;
    while (!rowHas(bottom)) --bottom;
    auto columnHas = [&](int x) {
        for (int y = top; y <= bottom; ++y)
            if (opaque(x, y)) return true;
        return false;
    };
    int left = 0;
    while (!columnHas(left)) ++left;
    int right = w - 1;
    while (!columnHas(right)) --right;
    return CRect(left, top, right + 1, bottom + 1);
}

}  // namespace

CRect SHostWnd::GetOpaqueRect() const { return opaqueBody_.IsRectEmpty() ? GetClientRect() : opaqueBody_; }

void SHostWnd::UpdateOpaqueBody() {
    QWidget* w = NativeWidgetOf(*this);
    if (!translucent_ || composited_ || !w || !root_ || inLayout_) return;
    SApplication* app = SApplication::GetInstance();
    const CRect rc = GetClientRect();
    IRenderTarget* rt = nullptr;
    if (!app || rc.IsRectEmpty() ||
        !app->GetRenderFactory()->CreateRenderTarget(&rt, rc.Width(), rc.Height()))
        return;
    if (needLayout_) LayoutRoot();
    // The body is what is drawn more opaque than not; a shadow is drawn in faint pixels. A shadow
    // is narrow: the strips along the edges are drawn first, and the whole window only when the
    // body's edges are not inside them.
    constexpr int kStrip = 32;
    auto boundsAfterPainting = [&](std::initializer_list<CRect> areas) {
        rt->Clear(&rc, RGBA(0, 0, 0, 0));
        for (const CRect& area : areas) root_->PaintTree(rt, area);
        rt->Flush();
        const auto* img = static_cast<const QImage*>(rt->GetNativeSurface());
        return img ? OpaqueBounds(*img) : CRect();
    };
    CRect body;
    bool found = false;
    if (rc.Width() > 2 * kStrip && rc.Height() > 2 * kStrip) {
        // The strips do not overlap: a corner drawn twice would add up see-through pixels.
        body = boundsAfterPainting({{rc.left, rc.top, rc.right, rc.top + kStrip},
                                    {rc.left, rc.bottom - kStrip, rc.right, rc.bottom},
                                    {rc.left, rc.top + kStrip, rc.left + kStrip, rc.bottom - kStrip},
                                    {rc.right - kStrip, rc.top + kStrip, rc.right, rc.bottom - kStrip}});
        found = !body.IsRectEmpty() && body.left - rc.left < kStrip && body.top - rc.top < kStrip &&
                rc.right - body.right < kStrip && rc.bottom - body.bottom < kStrip;
    }
    if (!found) body = boundsAfterPainting({rc});
    rt->Release();
    if (body.IsRectEmpty() || body == rc) body = CRect();
    if (body == opaqueBody_) return;
    opaqueBody_ = body;
    if (body.IsRectEmpty())
        w->clearMask();
    else
        w->setMask(QRegion(body.left, body.top, body.Width(), body.Height()));
    InvalidateNative();
}

}  // namespace SOUI
