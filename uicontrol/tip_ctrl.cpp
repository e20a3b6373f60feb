/*
 * Implements a tool-tip pop-up and the factory that makes one per host. The host sets the tip's
 * id, tool rectangle and text and relays its mouse messages. A move inside the rectangle places
 * the hidden window below the pointer and restarts the show timer. When that timer fires, the text
 * is measured, the window is sized and shown, and the hide timer starts. Leaving the rectangle, a
 * button message or the hide timer hides the tip and empties its text and rectangle.
 */
#include "uicontrol/tip_ctrl.h"

#include <algorithm>

#include "toolkit/ui/app.h"
#include "toolkit/ui/desktop.h"

namespace SOUI {

namespace {

constexpr int kFontHeight = -12;  // at scale 100
constexpr wchar_t kFontFace[] = L"微软雅黑";
constexpr int kWrapWidth = 500;
constexpr int kMaxHeight = 1000;
constexpr int kPadding = 6;  // text inset on every side
constexpr int kBelowPointer = 24;
constexpr UINT kTextFormat = DT_EDITCONTROL | DT_WORDBREAK;

COLORREF Opaque(COLORREF c) { return c | 0xFF000000u; }
const COLORREF kFrameColor = Opaque(RGB(221, 221, 221));
const COLORREF kTextColor = Opaque(RGB(102, 102, 102));

}  // namespace

STipCtrlEx::STipCtrlEx() = default;
STipCtrlEx::~STipCtrlEx() = default;

BOOL STipCtrlEx::Create() {
    if (!CreateNative(L"STipCtrlEx", L"soui tooltip", WS_POPUP | 3,
                      WS_EX_NOACTIVATE | WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0, nullptr))
        return FALSE;
    MakeFont(100);
    scale_ = 0;  // the first update makes the font for its own scale
    return TRUE;
}

void STipCtrlEx::MakeFont(int scale) {
    SApplication* app = SApplication::GetInstance();
    if (!app || !app->GetRenderFactory()) return;
    LOGFONT lf = GetDefaultGuiFont();
    // A negative height asks for the character height; scale 150 gives -18.
    lf.lfHeight = scale * kFontHeight / 100;
    wcsncpy(lf.lfFaceName, kFontFace, LF_FACESIZE - 1);
    lf.lfFaceName[LF_FACESIZE - 1] = 0;
    SAutoRefPtr<IFont> font;
    // A failed creation keeps the previous font, and scale_ is recorded either way, so the same
    // scale does not try again.
    if (app->GetRenderFactory()->CreateFont(&font, lf)) font_ = font;
    scale_ = scale;
}

void STipCtrlEx::UpdateTip(const TIPID& id, CRect rc, LPCWSTR tip, int scale) {
    // An update for the current id changes nothing; ClearTip resets the id so that the next update
    // passes.
    if (id.dwHi == id_.dwHi && id.dwLow == id_.dwLow) return;
    id_ = id;
    toolRect_ = rc;
    text_ = tip ? tip : L"";
    if (scale != scale_) MakeFont(scale);
    // The two-character sequence backslash n in the tip text becomes a line break.
    text_.Replace(L"\\n", L"\n");
    if (IsWindowVisible()) Show();
}

void STipCtrlEx::ClearTip() {
    id_ = TIPID{0, 0};
    Hide();
}

void STipCtrlEx::RelayEvent(const MSG* msg) {
    if (!msg) return;
    switch (msg->message) {
        case WM_MOUSEMOVE: {
            // The host gives host-client points.
            const POINT pt{static_cast<short>(LOWORD(msg->lParam)), static_cast<short>(HIWORD(msg->lParam))};
            if (!toolRect_.PtInRect(pt)) {
                Hide();
                return;
            }
            if (IsWindowVisible() || text_.IsEmpty()) return;
            // Setting the same timer id again restarts it, so the tip appears only after the
            // pointer has rested for showDelay_.
            SetTimer(kShowTimer, showDelay_);
            POINT screen = pt;
            if (CSimpleWnd* host = CSimpleWnd::FromHwnd(msg->hwnd)) host->ClientToScreen(&screen);
            // Only the position is set here; Show keeps this corner and sets the size.
            SetWindowPos(nullptr, screen.x, screen.y + kBelowPointer, 0, 0,
                         SWP_NOSIZE | SWP_NOACTIVATE | SWP_NOZORDER);
            return;
        }
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            Hide();
            return;
        default:
            return;
    }
}

void STipCtrlEx::Show() {
    if (text_.IsEmpty()) return;
    SApplication* app = SApplication::GetInstance();
    SAutoRefPtr<IRenderTarget> measure;
    if (!app || !app->GetRenderFactory()->CreateRenderTarget(&measure, 1, 1)) return;
    if (font_) measure->SelectObject(font_);
    CRect box(0, 0, kWrapWidth, kMaxHeight);
    // DT_CALCRECT only measures: box shrinks to the wrapped text's extent, at most 500 pixels
    // wide. Text measuring 120 by 16 gives a 132 by 28 window.
    measure->DrawText(text_, text_.GetLength(), &box, kTextFormat | DT_CALCRECT);
    CRect now;
    GetWindowRect(&now);
    CRect rc(now.left, now.top, now.left + box.Width() + 2 * kPadding, now.top + box.Height() + 2 * kPadding);
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    if (GetMonitorInfoW(MonitorFromRect(&rc, MONITOR_DEFAULTTONEAREST), &info)) {
        const CRect monitor(info.rcMonitor);
        // Only the right and bottom edges are checked, moving the window left or up onto the
        // monitor nearest to it.
        if (rc.right > monitor.right) rc.OffsetRect(monitor.right - rc.right, 0);
        if (rc.bottom > monitor.bottom) rc.OffsetRect(0, monitor.bottom - rc.bottom);
    }
    SetWindowPos(HWND_TOPMOST, rc.left, rc.top, rc.Width(), rc.Height(),
                 SWP_NOACTIVATE | SWP_SHOWWINDOW | SWP_NOOWNERZORDER);
    InvalidateNative();
}

void STipCtrlEx::Hide() {
    // Both timers are killed so that a pending show or hide does not fire after the tip is gone.
    // The emptied text then makes Show return early.
    KillTimer(kShowTimer);
    KillTimer(kHideTimer);
    if (IsWindowVisible()) ShowWindow(SW_HIDE);
    toolRect_.SetRectEmpty();
    text_.Empty();
}

BOOL STipCtrlEx::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD id) {
    if (msg == WM_TIMER && wp == kShowTimer) {
        // The show timer acts once: it is killed before showing, and then the hide timer counts
        // the visible time.
        KillTimer(kShowTimer);
        Show();
        SetTimer(kHideTimer, hideDelay_);
        result = 0;
        return TRUE;
    }
    if (msg == WM_TIMER && wp == kHideTimer) {
        Hide();
        result = 0;
        return TRUE;
    }
    return CSimpleWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
}

void STipCtrlEx::OnNativePaint(IRenderTarget* rt, const CRect&) {
    const CRect client = GetClientRect();
    rt->FillSolidRect(&client, Opaque(GetSysColor(COLOR_WINDOW)));
    SApplication* app = SApplication::GetInstance();
    SAutoRefPtr<IPen> pen;
    if (app && app->GetRenderFactory()->CreatePen(PS_SOLID, kFrameColor, 1, &pen)) {
        SAutoRefPtr<IRenderObj> old;
        rt->SelectObject(pen, &old);
        CRect frame = client;
        // The rectangle is pulled in by one pixel so that the frame's right and bottom lines lie
        // inside the client area.
        frame.right -= 1;
        frame.bottom -= 1;
        rt->DrawRectangle(&frame);
        rt->SelectObject(old);
    }
    if (text_.IsEmpty()) return;
    SAutoRefPtr<IRenderObj> oldFont;
    if (font_) rt->SelectObject(font_, &oldFont);
    const COLORREF oldColor = rt->SetTextColor(kTextColor);
    CRect text = client;
    text.DeflateRect(kPadding, kPadding);
    rt->DrawText(text_, text_.GetLength(), &text, kTextFormat);
    rt->SetTextColor(oldColor);
    if (oldFont) rt->SelectObject(oldFont);
}

void STipCtrlEx::OnFinalMessage(HWND) { delete this; }

IToolTip* SToolTipFactory::CreateToolTip(HWND) {
    auto* tip = new STipCtrlEx();
    // No window was made, so no final message will come to delete it.
    if (!tip->Create()) {
        delete tip;
        return nullptr;
    }
    return tip;
}

void SToolTipFactory::DestroyToolTip(IToolTip* tip) {
    // Only this factory's tips reach here; the tip deletes itself with its last message.
    if (auto* t = dynamic_cast<STipCtrlEx*>(tip)) t->DestroyWindow();
}

}  // namespace SOUI
