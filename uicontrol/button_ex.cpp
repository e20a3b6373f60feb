/*
 * Lays out and paints a button's icon and text. Place is a pure function: from the content
 * rectangle, the icon size, the measured text size, the separator and the free-mode offsets, it
 * returns two rectangles for the chosen draw mode. ContentSize gives the combined size that Place
 * centres. MakeInput gathers those inputs from the button's scale, padding, push state, icon skin
 * and selected font. OnPaint, GetPlacement and GetDesiredSize all go through MakeInput, so
 * painting and sizing agree.
 */
#include "uicontrol/button_ex.h"

#include <algorithm>

namespace SOUI {
namespace {

// A state index (0 normal, 1 hover, 2 pushed, 3 disabled; 4-7 the same checked) as the widget
// state bits the toolkit's skins read.
DWORD IndexToState(int index) {
    // Index 6 gives 6 % 4 = 2, which is PushDown plus Check. Index 9 gives Hover plus Check, and
    // negative indexes give Normal.
    static const DWORD kBase[] = {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable};
    if (index < 0) return WndState_Normal;
    return kBase[index % 4] | (index >= 4 ? WndState_Check : 0);
}

}  // namespace

SButtonEx::SButtonEx() = default;

CSize SButtonEx::ContentSize(int mode, CSize icon, CSize text, int sep, CPoint iconPos, CPoint textPos) {
    switch (mode) {
        // Free mode spans the farther edge of the two offset rectangles. For example, iconPos 0,0
        // with icon 16x16 and textPos 20,2 with text 40x12 gives 60 by 16.
        case kFreeDraw:
            return CSize(std::max(iconPos.x + icon.cx, textPos.x + text.cx),
                         std::max(iconPos.y + icon.cy, textPos.y + text.cy));
        case kVertIconText:
        case kVertTextIcon:
            // Stacked: icon 16x16, text 40x12 and sep 5 give 40 by 33. Without an icon there is no
            // separator, so the result is 40 by 12.
            return CSize(std::max(icon.cx, text.cx), icon.cy + text.cy + (icon.cy != 0 ? sep : 0));
        default:
            // Side by side, the same sizes give 61 by 16.
            return CSize(icon.cx + text.cx + (icon.cx != 0 ? sep : 0), std::max(icon.cy, text.cy));
    }
}

SButtonEx::Placement SButtonEx::Place(const PlaceInput& in) {
    const int L = in.content.left, T = in.content.top, W = in.content.Width(), H = in.content.Height();
    const CSize I = in.icon, S = in.text;
    const CSize C = ContentSize(in.mode, I, S, in.sep, in.iconPos, in.textPos);
    // The separator only stands between an icon and the text: alone, the text is centred.
    const int gapX = I.cx != 0 ? in.sep : 0, gapY = I.cy != 0 ? in.sep : 0;
    CPoint icon, text;
    switch (in.mode) {
        case kFreeDraw:
            icon = CPoint(L + in.iconPos.x, T + in.iconPos.y);
            // The text is centred in the window's size and then moved by textPos; the icon sits at
            // iconPos without centring.
            text = CPoint(L + in.textPos.x + (in.window.Width() - S.cx) / 2,
                          T + in.textPos.y + (in.window.Height() - S.cy) / 2);
            break;
        case kVertIconText:
            // The stacked block is centred vertically and each piece horizontally. With H 40 and
            // C.cy 33, the block starts 3 pixels down because integer division rounds 3.5 down.
            icon = CPoint(L + (W - I.cx) / 2, T + (H - C.cy) / 2);
            text = CPoint(L + (W - S.cx) / 2, icon.y + I.cy + gapY);
            break;
        case kVertTextIcon:
            text = CPoint(L + (W - S.cx) / 2, T + (H - C.cy) / 2);
            icon = CPoint(L + (W - I.cx) / 2, text.y + S.cy + gapY);
            break;
        case kHorzTextIcon:
            // The row is centred horizontally and each piece vertically on its own height.
            text = CPoint(L + (W - C.cx) / 2, T + (H - S.cy) / 2);
            icon = CPoint(text.x + S.cx + gapX, T + (H - I.cy) / 2);
            break;
        default:
            icon = CPoint(L + (W - C.cx) / 2, T + (H - I.cy) / 2);
            text = CPoint(icon.x + I.cx + gapX, T + (H - S.cy) / 2);
            break;
    }
    return {CRect(icon, I), CRect(text, S)};
}

CPoint SButtonEx::GetIconPos() const {
    const int s = GetScale();
    return CPoint(iconPos_[0].toPixelSize(s), iconPos_[1].toPixelSize(s));
}

// Order matters: a disabled checked button gives 3, and a pushed hovered one gives 2.
int SButtonEx::StateIndex() const {
    const DWORD st = GetDrawState();
    if (st & WndState_Disable) return 3;
    if (st & (WndState_PushDown | WndState_Check)) return 2;
    if (st & WndState_Hover) return 1;
    return 0;
}

SButtonEx::PlaceInput SButtonEx::MakeInput(IRenderTarget* rt) {
    const int s = GetScale();
    PlaceInput in;
    in.mode = mode_;
    in.window = GetWindowRect();
    in.content = GetClientRect();
    // The push offset is applied before padding and moves all content. It reads state_ directly,
    // not GetDrawState as StateIndex does.
    if (state_ & (WndState_PushDown | WndState_Check)) in.content.OffsetRect(pushOffset_);
    in.content.DeflateRect(layout_.padding[0].toPixelSize(s), layout_.padding[1].toPixelSize(s),
                           layout_.padding[2].toPixelSize(s), layout_.padding[3].toPixelSize(s));
    if (icon_) in.icon = icon_->GetSkinSize();
    const SStringW text = GetWindowText(FALSE);
    if (!text.IsEmpty()) {
        SIZE sz{0, 0};
        // Measured with the font the caller has selected into rt.
        rt->MeasureText(text, text.GetLength(), &sz);
        in.text = sz;
    }
    in.sep = sep_.toPixelSize(s);
    in.iconPos = GetIconPos();
    in.textPos = CPoint(textPos_[0].toPixelSize(s), textPos_[1].toPixelSize(s));
    return in;
}

SButtonEx::Placement SButtonEx::GetPlacement() {
    SApplication* app = SApplication::GetInstance();
    SAutoRefPtr<IRenderTarget> rt;
    // A 1 by 1 target exists only to measure text with the state's font. If it cannot be made, the
    // rectangles are empty.
    if (!app || !app->GetRenderFactory() || !app->GetRenderFactory()->CreateRenderTarget(&rt, 1, 1))
        return {};
    rt->SelectObject(style_.GetTextFont(state_, GetScale()));
    return Place(MakeInput(rt));
}

SIZE SButtonEx::GetDesiredSize(int wid, int hei) {
    // With a background skin the base sizing is kept; only skinless buttons size to their content
    // plus padding.
    if (bkgndSkin_) return SButton::GetDesiredSize(wid, hei);
    SApplication* app = SApplication::GetInstance();
    SAutoRefPtr<IRenderTarget> rt;
    if (!app || !app->GetRenderFactory() || !app->GetRenderFactory()->CreateRenderTarget(&rt, 1, 1))
        return {0, 0};
    rt->SelectObject(style_.GetTextFont(state_, GetScale()));
    const PlaceInput in = MakeInput(rt);
    const int s = GetScale();
    CSize sz = ContentSize(in.mode, in.icon, in.text, in.sep, in.iconPos, in.textPos);
    sz.cx += layout_.padding[0].toPixelSize(s) + layout_.padding[2].toPixelSize(s);
    sz.cy += layout_.padding[1].toPixelSize(s) + layout_.padding[3].toPixelSize(s);
    return sz;
}

void SButtonEx::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    const Placement p = Place(MakeInput(rt));
    if (icon_)
        icon_->Draw(rt, p.icon, IndexToState(iconIndex_ == -1 ? StateIndex() : iconIndex_),
                    static_cast<BYTE>(alpha_));
    const SStringW text = GetWindowText(FALSE);
    if (!text.IsEmpty()) {
        if (mode_ == kVertTextIcon) {
            // vertTextIcon draws from the text rectangle's top-left corner; the other modes draw
            // into the rectangle with the style's alignment.
            rt->TextOut(p.text.left, p.text.top, text, text.GetLength());
        } else {
            CRect rc = p.text;
            DrawText(rt, text, text.GetLength(), &rc, style_.GetTextAlign());
        }
    }
    AfterPaint(rt, painter);
}

void SButtonEx::OnScaleChanged(int scale) {
    SButton::OnScaleChanged(scale);
    if (icon_) icon_ = SSkinPoolMgr::Instance().GetScaleSkin(icon_, scale);
}

HRESULT SButtonEx::OnAttrIcon(const SStringW& v, BOOL) {
    icon_ = FindSkinForAttr(v, GetScale());
    // An empty value clears the icon and succeeds, while a name the pool lacks is refused.
    if (!icon_ && !v.IsEmpty()) return E_INVALIDARG;
    return S_OK;
}

HRESULT SButtonEx::OnAttrPushOffset(const SStringW& v, BOOL) {
    const int comma = v.Find(L',');
    int x = 0, y = 0;
    // Needs "x,y": "1,2" moves the content 1 pixel right and 2 down while pushed or checked.
    if (comma < 0 || !attr::ParseInt(v.Left(comma), x) || !attr::ParseInt(v.Mid(comma + 1), y))
        return E_INVALIDARG;
    pushOffset_ = CPoint(x, y);
    return S_FALSE;
}

HRESULT SButtonEx::OnAttrDrawMode(const SStringW& v, BOOL) {
    static const struct {
        LPCWSTR name;
        DrawMode mode;
    } kModes[] = {{L"freeDraw", kFreeDraw},
                  {L"vertIconText", kVertIconText},
                  {L"vertTextIcon", kVertTextIcon},
                  {L"horzIconText", kHorzIconText},
                  {L"horzTextIcon", kHorzTextIcon}};
    // An unknown name gives E_FAIL and keeps the previous mode.
    for (const auto& m : kModes)
        if (TagCompare(v, m.name) == 0) {
            mode_ = m.mode;
            return S_OK;
        }
    return E_FAIL;
}

}  // namespace SOUI
