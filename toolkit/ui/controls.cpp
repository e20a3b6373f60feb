/*
 * Implements the caption, button, link and image widgets. The caption tracks a left-button press
 * itself under mouse capture. It hands a drag past a small threshold, or a double-click, to the
 * SHostWnd that contains it. The link caches an underlined copy of its state's font, made on the
 * first hovered paint and dropped when the scale changes. The image widget draws a bitmap in
 * preference to a skin, fitting either into a proportional rectangle when keepRatio is set, and
 * rounds the bitmap's corners by scaling it and fading the corner pixels.
 */
#include "toolkit/ui/controls.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "toolkit/ui/app.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {
namespace {

constexpr COLORREF kLinkColor = 0xFFFC7F40;       // accent #407ffc
constexpr COLORREF kLinkHoverColor = 0xFFD9620F;  // #0f62d9
// How far (px) the pointer moves with the button held before the caption starts a window move.
constexpr int kCaptionMoveSlop = 3;

// Null when the widget has no container or the container is not an SHostWnd; the caption then
// starts no move or maximise.
SHostWnd* HostOf(SWindow* w) {
    ISwndContainer* c = w->GetContainer();
    return c ? dynamic_cast<SHostWnd*>(c) : nullptr;
}

}  // namespace

// The press only records the point; capture makes the moves and the release arrive even outside
// the caption.
void SCaption::OnLButtonDown(UINT, CPoint pt) {
    pressed_ = true;
    pressedAt_ = pt;
    SetCapture();
}

void SCaption::OnLButtonUp(UINT, CPoint) {
    pressed_ = false;
    ReleaseCapture();
}

void SCaption::OnMouseMove(UINT flags, CPoint pt) {
    if (!pressed_) return;
    if (!(flags & MK_LBUTTON)) {  // the release went elsewhere
        pressed_ = false;
        ReleaseCapture();
        return;
    }
    // The threshold is 3 px on either axis: from a press at (10,10), (12,11) waits, while (13,10)
    // starts the move.
    if (std::abs(pt.x - pressedAt_.x) < kCaptionMoveSlop && std::abs(pt.y - pressedAt_.y) < kCaptionMoveSlop)
        return;
    // Tracking and capture end before the host takes over, so the caption does not keep following
    // the pointer.
    pressed_ = false;
    ReleaseCapture();
    if (SHostWnd* host = HostOf(this)) host->StartCaptionDrag();
}

void SCaption::OnLButtonDbClick(UINT, CPoint) {
    pressed_ = false;
    ReleaseCapture();
    if (SHostWnd* host = HostOf(this)) host->ToggleMaximize();
}

SButton::SButton() {
    focusable_ = true;
    style_.textAlign = DT_CENTER | DT_VCENTER;
    bkgndSkin_ = GETBUILTINSKIN(SKIN_SYS_BTN_NORMAL);
}

// Only colour entry 0 keeps kLinkColor; entries 1 and 2 share kLinkHoverColor.
SLink::SLink() {
    cursor_ = L"hand";
    style_.colorText[0] = kLinkColor;
    style_.colorText[1] = kLinkHoverColor;
    style_.colorText[2] = kLinkHoverColor;
}

void SLink::OnPaint(IRenderTarget* rt) {
    const SStringW text = GetWindowText(FALSE);
    // With empty text nothing is painted at all.
    if (text.IsEmpty()) return;
    SPainter painter;
    BeforePaint(rt, painter);
    if ((state_ & WndState_Hover) && !IsDisabled(TRUE)) {
        // The underlined font is built once from the current state's font with lfUnderline set. It
        // is kept until the scale changes. Without a font or a render factory, the normal font is
        // used.
        if (!underlined_) {
            IFont* font = style_.GetTextFont(state_, GetScale());
            SApplication* app = SApplication::GetInstance();
            if (font && app && app->GetRenderFactory()) {
                LOGFONT lf = *font->LogFont();
                lf.lfUnderline = 1;
                app->GetRenderFactory()->CreateFont(&underlined_, lf);
            }
        }
        // Selected after BeforePaint, so it replaces the font chosen there.
        if (underlined_) rt->SelectObject(underlined_);
    }
    CRect rc;
    GetTextRect(&rc);
    DrawText(rt, text, text.GetLength(), &rc, style_.GetTextAlign());
    AfterPaint(rt, painter);
}

void SLink::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    underlined_ = nullptr;
}

// The natural size is the bitmap's, else the skin's, else the base size.
SIZE SImageWnd::GetDesiredSize(int wid, int hei) {
    if (image_) return image_->Size();
    if (skin_) return skin_->GetSkinSize();
    return SWindow::GetDesiredSize(wid, hei);
}

BOOL SImageWnd::SetSkin(ISkinObj* skin, int frame, BOOL) {
    skin_ = skin ? SSkinPoolMgr::Instance().GetScaleSkin(skin, GetScale()) : nullptr;
    iconIndex_ = frame;
    // The desired size depends on the skin, so the parent lays out again.
    if (parent_) parent_->RequestRelayout();
    Invalidate();
    return TRUE;
}

void SImageWnd::SetImage(IBitmap* bmp, int) {
    image_ = bmp;
    if (parent_) parent_->RequestRelayout();
    Invalidate();
}

CRect SImageWnd::ContentRect(SIZE content) const {
    const CRect rc = GetClientRect();
    // Example: a 200x100 widget with 50x50 content gives k = min(4, 2) = 2 and a 100x100 square at
    // x = left+50, y = top. Each side is rounded and kept at least 1 px.
    if (!keepRatio_ || content.cx <= 0 || content.cy <= 0 || rc.IsRectEmpty()) return rc;
    // The largest rectangle of the content's proportions inside the widget, centred.
    const double k =
        std::min(static_cast<double>(rc.Width()) / content.cx, static_cast<double>(rc.Height()) / content.cy);
    const int w = std::max(1, static_cast<int>(content.cx * k + 0.5)),
              h = std::max(1, static_cast<int>(content.cy * k + 0.5));
    const int x = rc.left + (rc.Width() - w) / 2, y = rc.top + (rc.Height() - h) / 2;
    return CRect(x, y, x + w, y + h);
}

void SImageWnd::OnPaint(IRenderTarget* rt) {
    if (image_) {
        const CRect dest = ContentRect(image_->Size());
        // The rounded path runs only for a positive radius; otherwise the whole bitmap is
        // stretched onto dest.
        if (radius_.toPixelSize(GetScale()) > 0)
            DrawRounded(rt, dest);
        else
            rt->DrawBitmapEx(dest, image_, CRect(CPoint(), image_->Size()), EM_STRETCH,
                             static_cast<BYTE>(alpha_));
        return;
    }
    if (skin_)
        skin_->Draw(rt, ContentRect(skin_->GetSkinSize()), static_cast<DWORD>(iconIndex_),
                    static_cast<BYTE>(alpha_));
}

// The picture scaled to the destination, its corners cut round with soft edges (coverage of
// each corner pixel by the circle), then drawn.
void SImageWnd::DrawRounded(IRenderTarget* rt, const CRect& dest) {
    if (dest.IsRectEmpty()) return;
    SAutoRefPtr<IBitmap> scaled;
    // Scaling first means the corner work is in destination pixels.
    if (FAILED(image_->Scale(&scaled, dest.Width(), dest.Height())) || !scaled) return;
    const int w = dest.Width(), h = dest.Height();
    // The radius is capped at half of each side, so the corner arcs never overlap.
    const double r = std::min({static_cast<double>(radius_.toPixelSize(GetScale())), w / 2.0, h / 2.0});
    auto* px = static_cast<std::uint32_t*>(scaled->LockPixelBits());
    if (!px) return;
    const int span = static_cast<int>(std::ceil(r));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            const bool cornerX = x < span || x >= w - span, cornerY = y < span || y >= h - span;
            if (!cornerX || !cornerY) continue;
            const bool left = x < w / 2, top = y < h / 2;
            const double dx = x + 0.5 - (left ? r : w - r), dy = y + 0.5 - (top ? r : h - r);
            // Pixels on the inner side of the arc's centre are left untouched.
            if ((left ? dx > 0 : dx < 0) || (top ? dy > 0 : dy < 0)) continue;  // beside the arc
            // Coverage example with r = 4: a pixel centre 4 from the arc centre gets 0.5. At 3.5
            // or less a pixel gets 1 and is left unchanged; at 4.5 or more it gets 0 and is
            // cleared.
            const double cover = std::clamp(r - std::sqrt(dx * dx + dy * dy) + 0.5, 0.0, 1.0);
            if (cover >= 1.0) continue;
            std::uint32_t& p = px[static_cast<size_t>(y) * w + x];
            std::uint32_t out = 0;
            // All four 8-bit channels are scaled alike by the coverage.
            for (int shift = 0; shift < 32; shift += 8)
                out |= static_cast<std::uint32_t>(((p >> shift) & 0xFF) * cover + 0.5) << shift;
            p = out;
        }
    }
    scaled->UnlockPixelBits(px);
    rt->DrawBitmap(dest, scaled, 0, 0, static_cast<BYTE>(alpha_));
}

HRESULT SImageWnd::OnAttrImgSkin(const SStringW& v, BOOL) {
    skin_ = FindSkinForAttr(v, GetScale());
    // An empty value clears the skin; a name that finds no skin gives E_INVALIDARG.
    if (!skin_ && !v.IsEmpty()) return E_INVALIDARG;
    if (parent_) parent_->RequestRelayout();
    return S_OK;
}

void SImageWnd::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (skin_) skin_ = SSkinPoolMgr::Instance().GetScaleSkin(skin_, scale);
}

}  // namespace SOUI
