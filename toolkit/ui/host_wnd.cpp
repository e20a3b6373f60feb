// SHostWnd: layout building, sizing, painting, input routing, timers and events; SHostDialog.
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QInputMethod>
#include <QPixmap>
#include <QRegion>
#include <QWidget>
#include <QWindow>

#include <algorithm>
#include <initializer_list>
#include <mutex>

#include "toolkit/ui/compositor_internal.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/layout_lint.h"
#include "toolkit/ui/msgloop_internal.h"

namespace SOUI {
namespace {

constexpr UINT_PTR kCaretTimerId = 0x7FFF0002;
constexpr UINT kCaretBlinkMs = 530;
constexpr COLORREF kCaretColor = 0xFF333333;
constexpr COLORREF kFrameColor = 0xFFB4B4B4;  // the frame drawn where no shadow can be

std::mutex g_hookLock;
modal_hooks::Answer g_answer;
modal_hooks::Script g_script;

CPoint PointOf(LPARAM lp) { return CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); }

}  // namespace

namespace modal_hooks {
void SetAnswer(Answer a) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_answer = std::move(a);
}
void SetShownScript(Script s) {
    std::lock_guard<std::mutex> g(g_hookLock);
    g_script = std::move(s);
}
std::optional<INT_PTR> AnswerFor(LPCWSTR name) {
    Answer a;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        a = g_answer;
    }
    return a ? a(name) : std::nullopt;
}
}  // namespace modal_hooks

SHostWnd::SHostWnd(LPCWSTR layoutName)
    : layoutName_(layoutName ? layoutName : L""), root_(new SRootWindow()) {
    root_->SetContainer(this);
}

SHostWnd::~SHostWnd() {
    DestroyTip();
    root_->SetContainer(nullptr);
    delete root_;
}

HWND SHostWnd::Create(HWND owner, DWORD style, DWORD exStyle, int x, int y, int cx, int cy) {
    SApplication* app = SApplication::GetInstance();
    if (!app) return nullptr;
    if (scale_ == 0) scale_ = app->GetScreenScale();
    // The layout is read first so that host attributes (translucency, title) shape the window.
    if (!built_ && !layoutName_.IsEmpty() && !layoutDoc_.first_child())
        LOADXML(layoutDoc_, layoutName_, L"LAYOUT");
    if (pugi::xml_node soui = layoutDoc_.child("SOUI")) {
        translucent_ = attr::ParseBool(S_CA2W(soui.attribute("translucent").value(), CP_UTF8));
        title_ = S_CA2W(soui.attribute("title").value(), CP_UTF8);
        // A tool window of the layout stays out of the task bar (a Qt::Tool window, not a popup);
        // showInTaskbar gives a window its own entry (then it has no transient parent either).
        auto flag = [&](const char* name) -> std::optional<bool> {
            pugi::xml_attribute a = soui.attribute(name);
            if (!a) return std::nullopt;
            return attr::ParseBool(S_CA2W(a.value(), CP_UTF8));
        };
        bool tool = flag("toolWindow").value_or(false);
        if (std::optional<bool> taskbar = flag("showInTaskbar")) tool = !*taskbar;
        if (tool && !(exStyle & WS_EX_TOOLWINDOW)) {
            exStyle |= WS_EX_TOOLWINDOW;
            style &= ~static_cast<DWORD>(WS_POPUP);
        }
        if (flag("showInTaskbar").value_or(false)) {
            exStyle &= ~static_cast<DWORD>(WS_EX_TOOLWINDOW);
            exStyle |= WS_EX_APPWINDOW;
        }
    }
    sizeFromLayout_ = cx == 0 && cy == 0;
    // Decided once per window: a compositor that starts later serves the windows made after it.
    composited_ = !translucent_ || HasCompositor();
    return CreateNative(app->GetHostClassName(), title_, style, exStyle, x, y, cx, cy, owner);
}

BOOL SHostWnd::InitFromXml(pugi::xml_node soui) {
    if (!soui) return FALSE;
    layoutDoc_.reset();
    layoutDoc_.append_copy(soui);
    if (m_hWnd) BuildFromLayout();
    return TRUE;
}

// Host sizes are in dp: a number without a unit is taken as dp ("px" must be written).
static bool ParseHostSize(const SStringW& text, SizeSpec& spec) {
    if (!spec.Parse(text)) return false;
    SStringW t = text;
    t.Trim();
    if (spec.mode == SizeMode::kFixed && t.Right(2).CompareNoCase(L"px") != 0)
        spec.value.unit = SLayoutSize::dp;
    return true;
}

static bool ParseHostLength(const SStringW& text, SLayoutSize& out) {
    SizeSpec spec;
    if (!ParseHostSize(text, spec) || spec.mode != SizeMode::kFixed) return false;
    out = spec.value;
    return true;
}

HRESULT SHostWnd::SetHostAttribute(const SStringW& name, const SStringW& value) {
    if (TagCompare(name, L"name") == 0)
        hostName_ = value;
    else if (TagCompare(name, L"title") == 0)
        SetWindowText(value);
    else if (TagCompare(name, L"width") == 0)
        ParseHostSize(value, width_);
    else if (TagCompare(name, L"height") == 0)
        ParseHostSize(value, height_);
    else if (TagCompare(name, L"size") == 0) {
        const int c = value.Find(L',');
        if (c > 0) {
            ParseHostSize(value.Left(c), width_);
            ParseHostSize(value.Mid(c + 1), height_);
        }
    } else if (TagCompare(name, L"minSize") == 0) {
        const int c = value.Find(L',');
        if (c > 0) {
            ParseHostLength(value.Left(c), minSize_[0]);
            ParseHostLength(value.Mid(c + 1), minSize_[1]);
        }
    } else if (TagCompare(name, L"maxWidth") == 0)
        hasMaxWidth_ = ParseHostLength(value, maxWidth_);
    else if (TagCompare(name, L"margin") == 0)
        attr::ParseRect(value, resizeMargin_);
    else if (TagCompare(name, L"resizable") == 0)
        resizable_ = attr::ParseBool(value);
    else if (TagCompare(name, L"translucent") == 0)
        translucent_ = attr::ParseBool(value);
    else if (TagCompare(name, L"alpha") == 0) {
        int a = 255;
        if (!attr::ParseInt(value, a)) return E_INVALIDARG;
        alpha_ = std::clamp(a, 0, 255);
        SetWindowAlpha(static_cast<BYTE>(alpha_));
    } else if (TagCompare(name, L"wndType") == 0) {
        wndType_ = value;
        if (value.CompareNoCase(L"appMain") == 0 && m_hWnd)
            if (auto loop = wndtable::LoopOf(m_hWnd)) {
                std::lock_guard<std::mutex> g(loop->lock);
                if (!loop->mainWnd) loop->mainWnd = m_hWnd;
            }
    } else if (TagCompare(name, L"sendWheel2Hover") == 0)
        sendWheel2Hover_ = attr::ParseBool(value);
    else if (TagCompare(name, L"trCtx") == 0)
        trCtx_ = value;
    else if (TagCompare(name, L"toolWindow") == 0 || TagCompare(name, L"showInTaskbar") == 0) {
        // Read before the window is made (Create): the window role cannot change afterwards.
    } else if (TagCompare(name, L"bigIcon") == 0 || TagCompare(name, L"smallIcon") == 0)
        SetIconFromRes(value);
    else
        return E_FAIL;
    return S_OK;
}

// "ICON_LOGO:32": the window icon from an ICON resource (PNG or ICO bytes).
void SHostWnd::SetIconFromRes(const SStringW& resName) {
    SApplication* app = SApplication::GetInstance();
    QWidget* w = NativeWidgetOf(*this);
    if (!app || !w) return;
    SStringW type, name;
    SplitResName(resName, type, name, L"ICON");
    IResProvider* p = app->GetResProviderMgr().FindProvider(L"ICON", name);
    std::vector<unsigned char> bytes;
    if (!p || !p->LoadIcon(name, 0, bytes)) return;
    QPixmap pm;
    if (!pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size()))) return;
    QIcon icon = w->windowIcon();
    icon.addPixmap(pm);
    w->setWindowIcon(icon);
}

void SHostWnd::BuildFromLayout() {
    pugi::xml_node soui = layoutDoc_.child("SOUI");
    if (!soui) return;
    layout_lint::Scope scope(layoutName_.IsEmpty() ? hostName_.c_str() : layoutName_.c_str());
    for (pugi::xml_attribute a : soui.attributes()) {
        const HRESULT hr = SetHostAttribute(S_CA2W(a.name(), CP_UTF8), S_CA2W(a.value(), CP_UTF8));
        if (FAILED(hr)) layout_lint::ReportAttribute(soui, a.name(), a.value(), hr);
    }
    for (pugi::xml_node c : soui.children())
        if (c.type() == pugi::node_element && strcmp(c.name(), "root") != 0 && !IsConsumedHostChild(c.name()))
            layout_lint::Report(c, L"unknown host element (only \"root\" is read)");
    root_->DestroyAllChildren();
    pugi::xml_node rootNode = soui.child("root");
    if (rootNode) root_->InitFromXml(rootNode);
    built_ = true;
    needLayout_ = true;
    if (sizeFromLayout_) {
        const CSize sz = LayoutSize();
        SetWindowPos(nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    // The tool tip of this host, when the application has a factory.
    if (!tip_)
        if (SApplication* app = SApplication::GetInstance())
            if (app->GetToolTipFactory()) tip_ = app->GetToolTipFactory()->CreateToolTip(m_hWnd);
}

CSize SHostWnd::LayoutSize() const {
    const int s = scale_ ? scale_ : 100;
    int w = width_.mode == SizeMode::kFixed ? width_.value.toPixelSize(s) : -1;
    int h = height_.mode == SizeMode::kFixed ? height_.value.toPixelSize(s) : -1;
    if (w < 0 || h < 0) {
        int room = w;
        if (room < 0 && hasMaxWidth_) room = maxWidth_.toPixelSize(s);
        const SIZE d = root_->GetDesiredSize(room, -1);
        if (w < 0) w = d.cx;
        if (h < 0) h = d.cy;
    }
    w = std::max(w, minSize_[0].toPixelSize(s));
    h = std::max(h, minSize_[1].toPixelSize(s));
    if (hasMaxWidth_) w = std::min(w, maxWidth_.toPixelSize(s));
    return CSize(std::max(w, 1), std::max(h, 1));
}

void SHostWnd::LayoutRoot() {
    if (inLayout_) return;
    inLayout_ = true;
    needLayout_ = false;
    root_->OnPlaced(GetClientRect());  // lays the whole tree out once
    inLayout_ = false;
}

void SHostWnd::UpdateLayout() {
    if (m_hWnd && sizeFromLayout_ && (width_.mode != SizeMode::kFixed || height_.mode != SizeMode::kFixed)) {
        const CSize sz = LayoutSize();
        const CRect rc = GetClientRect();
        if (rc.Size() != sz)
            SetWindowPos(nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    LayoutRoot();
    InvalidateNative();
}

void SHostWnd::SetScale(int scale) {
    if (scale <= 0 || scale > 400) return;
    const bool changed = scale != scale_;
    scale_ = scale;
    if (!changed || !m_hWnd) return;
    root_->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(scale));
    if (sizeFromLayout_) {
        const CSize sz = LayoutSize();
        SetWindowPos(nullptr, 0, 0, sz.cx, sz.cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }
    needLayout_ = true;
    InvalidateNative();
}

IRenderTarget* SHostWnd::RenderClient() {
    SApplication* app = SApplication::GetInstance();
    if (!app || !m_hWnd) return nullptr;
    const CRect rc = GetClientRect();
    IRenderTarget* rt = nullptr;
    if (!app->GetRenderFactory()->CreateRenderTarget(&rt, rc.Width(), rc.Height())) return nullptr;
    OnNativePaint(rt, rc);
    rt->Flush();
    return rt;
}

void SHostWnd::OnNativePaint(IRenderTarget* rt, const CRect& dirty) {
    if (needLayout_) LayoutRoot();
    // Without a compositor a translucent host is drawn over the window colour, so shadow frames
    // do not turn black (and only its opaque body is shown).
    const COLORREF base = IsComposited() ? RGBA(0, 0, 0, 0) : RGBA(0xFF, 0xFF, 0xFF, 0xFF);
    rt->Clear(&dirty, base);
    root_->PaintTree(rt, dirty);
    CRect caret = GetCaretRect();
    if (caret_.on && caret.IntersectRect(caret, dirty)) rt->FillSolidRect(caret, kCaretColor);
    if (framed_ || !opaqueBody_.IsRectEmpty()) {
        const CRect f = GetOpaqueRect();
        const CRect edges[] = {{f.left, f.top, f.right, f.top + 1},
                               {f.left, f.bottom - 1, f.right, f.bottom},
                               {f.left, f.top, f.left + 1, f.bottom},
                               {f.right - 1, f.top, f.right, f.bottom}};
        for (const CRect& e : edges) rt->FillSolidRect(&e, kFrameColor);
    }
}

void SHostWnd::SetFramed(bool framed) {
    if (framed_ == framed) return;
    framed_ = framed;
    InvalidateNative();
}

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

BOOL SHostWnd::ProcessWindowMessage(HWND, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result, DWORD) {
    return HandleHostMessage(msg, wp, lp, result);
}

LRESULT SHostWnd::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    // A map that did not chain to the host still gets the host's own handling, but a message the
    // host already handled (and passed on) is not handled twice.
    MsgFrame* frame = CurrentMsgFrame();
    LRESULT r = 0;
    if ((!frame || !frame->hostPassed) && HandleHostMessage(msg, wp, lp, r)) return r;
    return CSimpleWnd::DefWindowProc(msg, wp, lp);
}

BOOL SHostWnd::HandleHostMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    if (MsgFrame* frame = CurrentMsgFrame()) frame->hostPassed = true;
    switch (msg) {
        case WM_CREATE:
            if (!built_) BuildFromLayout();
            return TRUE;
        case WM_SIZE:
            OnHostSize();
            return FALSE;
        case WM_SHOWWINDOW:
            OnHostShow(wp != 0);
            return FALSE;
        case UM_SETSCALE:
            OnScaleChanged(static_cast<int>(wp));
            return TRUE;
        case WM_PAINT:
            return TRUE;
        case UM_SWNDTIMER:
        case WM_TIMER:
            return OnHostTimer(msg, wp, lp);
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
            RouteMouse(msg, wp, lp);
            return TRUE;
        case WM_MOUSELEAVE:
            OnHostMouseLeave();
            return TRUE;
        case WM_MOUSEWHEEL:
            OnHostWheel(wp, lp, result);
            return TRUE;
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_IME_CHAR:
            return OnHostKey(msg, wp, lp, result);
        case WM_KILLFOCUS:
            OnHostKillFocus();
            return FALSE;
        case WM_SETFOCUS:
            OnHostSetFocus();
            return FALSE;
        case WM_DESTROY:
            OnHostDestroy();
            return FALSE;
        default:
            return FALSE;
    }
}

void SHostWnd::OnHostSize() {
    needLayout_ = true;
    InvalidateNative();
    // A hidden window finds its body when it is shown: one paint fewer before it maps.
    if (translucent_ && !composited_ && IsWindowVisible()) UpdateOpaqueBody();
}

void SHostWnd::OnHostShow(bool shown) {
    if (shown && translucent_ && !composited_) UpdateOpaqueBody();
}

// A widget's timer (UM_SWNDTIMER), the caret's blink and the timeline's frames; other timers are
// the program's.
BOOL SHostWnd::OnHostTimer(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == UM_SWNDTIMER) {
        if (SWindow* w = SWindowMgr::GetWindow(static_cast<SWND>(lp))) w->SSendMessage(WM_TIMER, wp);
        return TRUE;
    }
    if (OnCaretTimer(wp)) return TRUE;
    if (wp != kTimelineTimerId) return FALSE;
    if (IsWindowVisible()) {
        const std::vector<ITimelineHandler*> copy = timeline_;
        for (ITimelineHandler* h : copy)
            if (std::find(timeline_.begin(), timeline_.end(), h) != timeline_.end()) h->OnNextFrame();
    }
    return TRUE;
}

void SHostWnd::DestroyTip() {
    if (!tip_) return;
    if (SApplication* app = SApplication::GetInstance())
        if (app->GetToolTipFactory()) app->GetToolTipFactory()->DestroyToolTip(tip_);
    tip_ = nullptr;
}

void SHostWnd::OnHostDestroy() {
    DestroyTip();
    root_->SDispatchMessage(WM_DESTROY);
}

void SHostWnd::OnHostMouseLeave() {
    if (!capture_) SetHover(nullptr, 0, 0);
    RefreshTip(nullptr, lastMouse_);
}

// The wheel goes to the focused widget (or, by the host's choice, the hovered one) and up its
// parents until one takes it.
void SHostWnd::OnHostWheel(WPARAM wp, LPARAM lp, LRESULT& result) {
    SWindow* target = sendWheel2Hover_ ? SWindowMgr::GetWindow(hover_) : SWindowMgr::GetWindow(focus_);
    if (!target) target = SWindowMgr::GetWindow(hover_);
    CPoint pt = PointOf(lp);
    ScreenToClient(&pt);
    for (; target; target = target->GetParent()) {
        BOOL handled = FALSE;
        result = target->SSendMessage(WM_MOUSEWHEEL, wp, MAKELPARAM(pt.x, pt.y), &handled);
        if (handled) break;
    }
}

BOOL SHostWnd::OnHostKey(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    if (msg == WM_KEYDOWN) swallowTab_ = false;
    if (msg == WM_KEYDOWN && wp == VK_TAB && !focusCues_) {
        focusCues_ = true;  // keyboard navigation: focus frames from now on
        if (SWindow* f = SWindowMgr::GetWindow(focus_)) f->Invalidate();
    }
    if (msg == WM_KEYDOWN && wp == VK_TAB && !(GetKeyState(VK_CONTROL) & 0x8000)) {
        SWindow* f = SWindowMgr::GetWindow(focus_);
        if ((!f || !(f->OnGetDlgCode() & SC_WANTTAB)) && MoveFocus(!(GetKeyState(VK_SHIFT) & 0x8000))) {
            swallowTab_ = true;
            return TRUE;
        }
    }
    if (msg == WM_CHAR && wp == '\t' && swallowTab_) {
        swallowTab_ = false;
        return TRUE;
    }
    // A composition the input method committed as the window lost the focus still belongs to the
    // widget that had it.
    if (SWindow* f =
            SWindowMgr::GetWindow(!focus_ && msg == WM_CHAR && (lp & kCharFromIme) ? savedFocus_ : focus_)) {
        BOOL handled = FALSE;
        result = f->SSendMessage(msg, wp, lp, &handled);
        if (handled) return TRUE;
    }
    if (msg == WM_KEYDOWN && wp == VK_ESCAPE) return PressCancelButton();
    if (msg == WM_KEYDOWN && wp == VK_RETURN) return PressDefaultButton();
    return FALSE;
}

// The focused widget loses the focus with the window and gets it back with it.
void SHostWnd::OnHostKillFocus() {
    if (!focus_) return;
    const SWND keep = focus_;
    OnSetSwndFocus(0);
    savedFocus_ = keep;
}

void SHostWnd::OnHostSetFocus() {
    if (!savedFocus_) return;
    const SWND back = std::exchange(savedFocus_, 0);
    if (SWindow* w = SWindowMgr::GetWindow(back); w && w->IsVisible(TRUE) && w->IsFocusable())
        OnSetSwndFocus(back);
}

void SHostWnd::SetHover(SWindow* w, WPARAM wp, LPARAM lp) {
    const SWND next = w ? w->GetSwnd() : 0;
    if (next == hover_) {
        // Moving inside the hovered widget: its tip may differ from place to place (list rows).
        if (w) RefreshTip(w, PointOf(lp));
        return;
    }
    if (SWindow* old = SWindowMgr::GetWindow(hover_)) old->SSendMessage(WM_MOUSELEAVE);
    hover_ = next;
    if (w) w->SSendMessage(WM_MOUSEHOVER, wp, lp);
    if (SWND(next) == hover_) RefreshTip(SWindowMgr::GetWindow(next), PointOf(lp));
}

void SHostWnd::RefreshTip(SWindow* w, const CPoint& pt) {
    lastMouse_ = pt;
    if (!tip_) return;
    SwndToolTipInfo info;
    if (w && w->OnUpdateToolTip(pt, info)) {
        if (info.swnd == tipSwnd_ && info.dwCookie == tipCookie_ && info.strTip == tipText_) return;
        tipSwnd_ = info.swnd;
        tipCookie_ = info.dwCookie;
        tipText_ = info.strTip;
        tip_->UpdateTip(TIPID{info.swnd, info.dwCookie}, info.rcTarget, info.strTip, scale_);
    } else if (tipSwnd_) {
        tipSwnd_ = 0;
        tipCookie_ = 0;
        tipText_.Empty();
        tip_->ClearTip();
    }
}

void SHostWnd::OnUpdateToolTip() { RefreshTip(SWindowMgr::GetWindow(hover_), lastMouse_); }

BOOL SHostWnd::OnCreateCaret(SWND swnd, int width, int height) {
    const CRect old = GetCaretRect();
    caret_.owner = swnd;
    caret_.size = CSize(std::max(width, 1), std::max(height, 1));
    caret_.shown = false;
    if (!old.IsRectEmpty()) InvalidateNative(&old);
    return TRUE;
}

void SHostWnd::OnDestroyCaret(SWND swnd) {
    if (caret_.owner != swnd) return;
    const CRect old = GetCaretRect();
    caret_ = Caret{};
    if (m_hWnd) KillTimer(kCaretTimerId);
    if (!old.IsRectEmpty()) InvalidateNative(&old);
}

void SHostWnd::OnShowCaret(SWND swnd, BOOL show) {
    if (caret_.owner != swnd || caret_.shown == (show != FALSE)) return;
    caret_.shown = show != FALSE;
    if (caret_.shown)
        RestartCaretBlink();
    else {
        if (m_hWnd) KillTimer(kCaretTimerId);
        const CRect rc(caret_.pos, caret_.size);
        InvalidateNative(&rc);
    }
}

void SHostWnd::OnSetCaretPos(SWND swnd, int x, int y) {
    if (caret_.owner != swnd) return;
    const CRect old = GetCaretRect();
    caret_.pos = CPoint(x, y);
    if (!old.IsRectEmpty()) InvalidateNative(&old);
    if (caret_.shown) RestartCaretBlink();
    if (QWidget* w = NativeWidgetOf(*this); w && w->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImCursorRectangle);
}

BOOL SHostWnd::OnCaretTimer(UINT_PTR id) {
    if (id != kCaretTimerId) return FALSE;
    caret_.on = !caret_.on;
    const CRect rc(caret_.pos, caret_.size);
    InvalidateNative(&rc);
    return TRUE;
}

// A moved or newly shown caret is drawn at once and blinks from there.
void SHostWnd::RestartCaretBlink() {
    caret_.on = true;
    const CRect rc = GetCaretRect();
    InvalidateNative(&rc);
    if (m_hWnd) SetTimer(kCaretTimerId, kCaretBlinkMs);
}

CRect SHostWnd::GetCaretRect() const {
    if (!caret_.owner || !caret_.shown) return CRect();
    return CRect(caret_.pos, caret_.size);
}

void SHostWnd::OnUpdateImeState(SWND swnd) {
    if (swnd != focus_) return;
    QWidget* w = NativeWidgetOf(*this);
    if (!w) return;
    SWindow* f = SWindowMgr::GetWindow(focus_);
    w->setAttribute(Qt::WA_InputMethodEnabled, f && f->IsImeEnabled());
    if (w->hasFocus())
        QGuiApplication::inputMethod()->update(Qt::ImEnabled | Qt::ImHints | Qt::ImCursorRectangle);
}

BOOL SHostWnd::OnQueryInputMethod(ImeQuery& q) {
    SWindow* f = SWindowMgr::GetWindow(focus_);
    // The caret of a widget inside an item panel: the host's focus is the view holding the row.
    SWindow* owner = SWindowMgr::GetWindow(caret_.owner);
    const bool ownerFocused =
        caret_.owner &&
        (caret_.owner == focus_ || (owner && owner->GetContainer() != this && owner->IsFocused()));
    SWindow* input = ownerFocused && owner ? owner : f;
    q.enabled = input && input->IsImeEnabled();
    q.hints = input ? input->GetImeHints() : 0;
    q.cursor = ownerFocused ? CRect(caret_.pos, caret_.size) : CRect();
    return TRUE;
}

void SHostWnd::OnImePreedit(const SStringW& text, int cursor) {
    preedit_ = text;
    if (SWindow* f = SWindowMgr::GetWindow(focus_))
        f->SSendMessage(UM_IMEPREEDIT, reinterpret_cast<WPARAM>(&text), cursor);
}

void SHostWnd::CommitPreedit() {
    if (preedit_.IsEmpty()) return;
    const SStringW text = std::exchange(preedit_, SStringW());
    const SStringW none;
    if (SWindow* f = SWindowMgr::GetWindow(focus_)) {
        const SWND keep = focus_;
        f->SSendMessage(UM_IMEPREEDIT, reinterpret_cast<WPARAM>(&none), 0);
        for (int i = 0; i < text.GetLength() && SWindowMgr::GetWindow(keep); ++i)
            f->SSendMessage(WM_CHAR, text[i], 1 | kCharFromIme);
    }
    // The input method forgets the composition it no longer owns.
    if (QWidget* w = NativeWidgetOf(*this); w && w->hasFocus()) QGuiApplication::inputMethod()->reset();
}

namespace {

// The visible, enabled widgets below root in tab order (tree order, depth first). A hidden or
// disabled widget keeps its whole subtree out.
std::vector<SWindow*> TabOrderBelow(SWindow* root) {
    std::vector<SWindow*> order;
    std::vector<SWindow*> stack{root};
    while (!stack.empty()) {
        SWindow* w = stack.back();
        stack.pop_back();
        if (!w->IsVisible(FALSE) || w->IsDisabled(FALSE)) continue;
        if (w != root) order.push_back(w);
        for (UINT i = w->GetChildrenCount(); i-- > 0;) stack.push_back(w->GetChild(i));
    }
    return order;
}

// The button with this id, else the first with one of these names, that is visible and enabled
// acts. FALSE when there is none.
BOOL PressFirstActive(SWindow* root, int id, std::initializer_list<const wchar_t*> names) {
    auto active = [](SWindow* w) { return w && w->IsVisible(TRUE) && !w->IsDisabled(TRUE); };
    SWindow* found = root->FindChildByID(id);
    for (auto name = names.begin(); !active(found) && name != names.end(); ++name)
        found = root->FindChildByName(*name);
    if (!active(found)) return FALSE;
    found->FireCommand();
    return TRUE;
}

}  // namespace

BOOL SHostWnd::PressCancelButton() {
    // The program's main window has close buttons that hide it to the tray: Escape leaves it be.
    if (wndType_.CompareNoCase(L"appMain") == 0) return FALSE;
    return PressFirstActive(root_, IDCANCEL,
                            {L"btn_close", L"btn_cancel", L"button_close", L"button_cancel",
                             L"docpassword_close", L"btn_safe_box_close"});
}

BOOL SHostWnd::PressDefaultButton() {
    // The main window's Enter is the program's own (its filter acts on it).
    if (wndType_.CompareNoCase(L"appMain") == 0) return FALSE;
    return PressFirstActive(root_, IDOK, {L"btn_ok", L"button_ok"});
}

BOOL SHostWnd::FocusFirstField() {
    for (SWindow* w : TabOrderBelow(root_)) {
        if (auto* edit = dynamic_cast<SRichEdit*>(w); edit && edit->IsFocusable() && !edit->GetReadOnly()) {
            edit->SetFocus();
            edit->SelectAll();  // a given text (a name to change) is replaced by what is typed
            return TRUE;
        }
    }
    return FALSE;
}

BOOL SHostWnd::MoveFocus(bool forward) {
    std::vector<SWindow*> order = TabOrderBelow(root_);
    std::erase_if(order, [](SWindow* w) { return !w->IsFocusable(); });
    if (order.empty()) return FALSE;
    auto it = std::find_if(order.begin(), order.end(), [&](SWindow* w) { return w->GetSwnd() == focus_; });
    size_t next = 0;
    if (it == order.end())
        next = forward ? 0 : order.size() - 1;
    else {
        const size_t at = static_cast<size_t>(it - order.begin());
        next = forward ? (at + 1) % order.size() : (at + order.size() - 1) % order.size();
    }
    order[next]->SetFocus();
    return TRUE;
}

// Edges of a resizable host within its "margin" start a window resize.
int SHostWnd::ResizeEdgesAt(const CPoint& pt) const {
    Qt::Edges edges;
    if (!resizable_ || resizeMargin_.IsRectNull() || IsZoomed()) return 0;
    const CRect rc = GetClientRect();
    if (pt.x < rc.left + resizeMargin_.left) edges |= Qt::LeftEdge;
    if (pt.x >= rc.right - resizeMargin_.right) edges |= Qt::RightEdge;
    if (pt.y < rc.top + resizeMargin_.top) edges |= Qt::TopEdge;
    if (pt.y >= rc.bottom - resizeMargin_.bottom) edges |= Qt::BottomEdge;
    return static_cast<int>(edges.toInt());
}

void SHostWnd::RouteMouse(UINT msg, WPARAM wp, LPARAM lp) {
    if (needLayout_) LayoutRoot();
    const CPoint pt = PointOf(lp);
    if (!capture_) {
        const Qt::Edges edges = Qt::Edges::fromInt(ResizeEdgesAt(pt));
        if (edges && msg == WM_LBUTTONDOWN) {
            QWidget* w = NativeWidgetOf(*this);
            if (w && w->windowHandle()) w->windowHandle()->startSystemResize(edges);
            return;
        }
        if (edges && msg == WM_MOUSEMOVE) {
            NoteCursorWindow(m_hWnd);
            if (QWidget* w = NativeWidgetOf(*this))
                w->setCursor(
                    edges == (Qt::LeftEdge | Qt::TopEdge) || edges == (Qt::RightEdge | Qt::BottomEdge)
                        ? Qt::SizeFDiagCursor
                    : edges == (Qt::RightEdge | Qt::TopEdge) || edges == (Qt::LeftEdge | Qt::BottomEdge)
                        ? Qt::SizeBDiagCursor
                    : (edges & (Qt::LeftEdge | Qt::RightEdge)) ? Qt::SizeHorCursor
                                                               : Qt::SizeVerCursor);
            return;
        }
    }
    SWindow* capture = SWindowMgr::GetWindow(capture_);
    SWindow* hit = root_->SwndFromPoint(pt);
    if (!capture) {
        SetHover(hit, wp, lp);
    } else {
        // While captured the capture widget alone is hovered, and only when the pointer is over it.
        SetHover(capture->GetWindowRect().PtInRect(pt) ? capture : nullptr, wp, lp);
    }
    SWindow* target = capture ? capture : hit;
    if (msg == WM_MOUSEMOVE) {
        // The widget under the pointer (or an ancestor) picks the pointer shape; else the arrow.
        NoteCursorWindow(m_hWnd);
        BOOL shaped = FALSE;
        for (SWindow* w = target; w && !shaped; w = w->GetParent())
            shaped = static_cast<BOOL>(w->SSendMessage(WM_SETCURSOR, 0, lp));
        if (!shaped) SetCursor(LoadCursorW(nullptr, IDC_ARROW));
    }
    if (!target) return;
    if (target->IsDisabled(TRUE) && msg != WM_MOUSEMOVE) return;
    const SWND keep = target->GetSwnd();
    target->SSendMessage(msg, wp, lp);
    if (tip_ && SWindowMgr::GetWindow(keep)) {
        MSG m{m_hWnd, msg, wp, lp, 0, {pt.x, pt.y}};
        tip_->RelayEvent(&m);
    }
}

BOOL SHostWnd::OnFireEvent(EventArgs& e) {
    if (_HandleEvent(&e)) return TRUE;
    return OnDefaultEvent(e);
}

void SHostWnd::OnWidgetInvalidate(const CRect& rc) { InvalidateNative(&rc); }

void SHostWnd::OnWidgetRelayout() {
    if (inLayout_) return;
    needLayout_ = true;
    // Laid out soon without repainting the whole window: the layout pass repaints the old and
    // the new places of what moved.
    // A call on the loop rather than a posted message: message filters see no internal traffic.
    if (!layoutPosted_ && m_hWnd) {
        layoutPosted_ = true;
        const HWND self = m_hWnd;
        SMessageLoop::ForCurrentThread()->RunOnLoopThread([this, self] {
            if (CSimpleWnd::FromHwnd(self) != this) return;  // the window is gone
            layoutPosted_ = false;
            if (needLayout_) LayoutRoot();
        });
    }
}

SWND SHostWnd::OnSetSwndCapture(SWND swnd) {
    const SWND old = capture_;
    capture_ = swnd;
    return old;
}

void SHostWnd::OnSetSwndFocus(SWND swnd) {
    if (swnd) savedFocus_ = 0;
    if (swnd == focus_) return;
    CommitPreedit();  // the composition belongs to the widget that had the focus
    if (swnd == focus_) return;
    const SWND old = focus_;
    focus_ = swnd;
    if (SWindow* o = SWindowMgr::GetWindow(old)) o->SSendMessage(WM_KILLFOCUS, swnd);
    if (SWindow* n = SWindowMgr::GetWindow(swnd)) n->SSendMessage(WM_SETFOCUS, old);
    OnUpdateImeState(focus_);
}

BOOL SHostWnd::RegisterTimelineHandler(ITimelineHandler* h) {
    if (!h || std::find(timeline_.begin(), timeline_.end(), h) != timeline_.end()) return FALSE;
    timeline_.push_back(h);
    if (timeline_.size() == 1 && m_hWnd) SetTimer(kTimelineTimerId, 10);
    return TRUE;
}

BOOL SHostWnd::UnregisterTimelineHandler(ITimelineHandler* h) {
    auto it = std::find(timeline_.begin(), timeline_.end(), h);
    if (it == timeline_.end()) return FALSE;
    timeline_.erase(it);
    if (timeline_.empty() && m_hWnd) KillTimer(kTimelineTimerId);
    return TRUE;
}

BOOL SHostWnd::SetWidgetTimer(SWND swnd, UINT id, UINT elapse) {
    return m_hWnd ? timers::SetTimer(m_hWnd, id, elapse, swnd) : FALSE;
}

void SHostWnd::KillWidgetTimer(SWND swnd, UINT id) {
    if (m_hWnd) timers::KillTimer(m_hWnd, id, swnd);
}

void SHostWnd::OnWidgetDestroyed(SWND swnd) {
    dropZones_.erase(swnd);
    if (capture_ == swnd) capture_ = 0;
    if (hover_ == swnd) hover_ = 0;
    if (focus_ == swnd) {
        focus_ = 0;
        preedit_.Empty();
    }
    if (savedFocus_ == swnd) savedFocus_ = 0;
    if (tipSwnd_ == swnd) {
        tipSwnd_ = 0;
        tipCookie_ = 0;
        tipText_.Empty();
        if (tip_) tip_->ClearTip();
    }
    if (caret_.owner == swnd) OnDestroyCaret(swnd);
}

void SHostWnd::StartCaptionDrag() {
    QWidget* w = NativeWidgetOf(*this);
    if (w && w->windowHandle()) w->windowHandle()->startSystemMove();
}

void SHostWnd::ToggleMaximize() {
    if (!resizable_) return;
    ShowWindow(IsZoomed() ? SW_RESTORE : SW_SHOWMAXIMIZED);
}

namespace {

// Routes a drag over the host to the drop zone under the pointer.
class DropDispatcher : public TObjRefImpl<IDropTarget> {
public:
    explicit DropDispatcher(SHostWnd* host) : host_(host) {}
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        data_ = data;
        current_ = 0;
        return DragOver(keys, pt, effect);
    }
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        const SWND zone = ZoneAt(pt);
        if (zone != current_) {
            if (IDropTarget* old = host_->ZoneTarget(current_)) old->DragLeave();
            current_ = zone;
            if (IDropTarget* t = host_->ZoneTarget(zone)) return t->DragEnter(data_, keys, pt, effect);
        }
        IDropTarget* t = host_->ZoneTarget(current_);
        if (!t) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        return t->DragOver(keys, pt, effect);
    }
    HRESULT DragLeave() override {
        if (IDropTarget* t = host_->ZoneTarget(current_)) t->DragLeave();
        current_ = 0;
        data_ = nullptr;
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        DWORD probe = *effect;
        DragOver(keys, pt, &probe);
        IDropTarget* t = host_->ZoneTarget(current_);
        const HRESULT hr = t ? t->Drop(data, keys, pt, effect) : S_OK;
        if (!t) *effect = DROPEFFECT_NONE;
        current_ = 0;
        data_ = nullptr;
        return hr;
    }

private:
    SWND ZoneAt(POINTL pt) {
        POINT p{pt.x, pt.y};
        host_->ScreenToClient(&p);
        for (SWindow* w = host_->GetRoot()->SwndFromPoint(CPoint(p.x, p.y)); w; w = w->GetParent())
            if (host_->ZoneTarget(w->GetSwnd())) return w->GetSwnd();
        return 0;
    }
    SHostWnd* host_;
    SAutoRefPtr<IDataObject> data_;
    SWND current_ = 0;
};

}  // namespace

BOOL SHostWnd::RegisterDragDrop(SWND swnd, IDropTarget* target) {
    if (!swnd || !target) return FALSE;
    dropZones_[swnd] = target;
    return TRUE;
}

BOOL SHostWnd::UnregisterDragDrop(SWND swnd) { return dropZones_.erase(swnd) != 0; }

IDropTarget* SHostWnd::ZoneTarget(SWND swnd) const {
    auto it = dropZones_.find(swnd);
    return it == dropZones_.end() ? nullptr : it->second.get();
}

IDropTarget* SHostWnd::GetDropTarget() {
    if (!dropDispatcher_) dropDispatcher_.Attach(new DropDispatcher(this));
    return dropDispatcher_;
}

INT_PTR SHostDialog::DoModal(HWND owner) {
    LPCWSTR name = layoutName_.IsEmpty() ? hostName_.c_str() : layoutName_.c_str();
    if (std::optional<INT_PTR> scripted = modal_hooks::AnswerFor(name)) return *scripted;
    ended_ = false;
    code_ = IDCANCEL;
    // A dialog asked for without an owner belongs to the window the user works in: it is shown
    // over it, stays above it, and that window takes no input until the dialog ends.
    // The keyboard goes back to the window the user worked in, which may be a dialog above the
    // owner rather than the owner itself.
    const HWND before = GetActiveWindow();
    if (!owner && !m_hWnd) owner = before;
    if (!m_hWnd && !Create(owner, WS_POPUP | WS_CLIPCHILDREN, 0, 0, 0, 0, 0)) return -1;
    const HWND self = m_hWnd;
    SendMessage(WM_INITDIALOG, reinterpret_cast<WPARAM>(self), 0);
    // Text typed as soon as the dialog shows goes to its first field, where none took the focus.
    if (!ended_ && SOUI::IsWindow(self) && !focus_) FocusFirstField();
    CSimpleWnd* ownerWnd = owner ? CSimpleWnd::FromHwnd(owner) : nullptr;
    const bool disabledOwner = ownerWnd && ownerWnd->IsWindowEnabled();
    if (disabledOwner) ownerWnd->EnableWindow(FALSE);
    modal_ = true;
    if (!ended_ && IsWindow() && !IsWindowVisible()) ShowWindow(SW_SHOW);
    // A modal dialog takes the keyboard and lies above its owner from the start.
    if (!ended_ && IsWindow()) SetForegroundWindow();
    modal_hooks::Script script;
    {
        std::lock_guard<std::mutex> g(g_hookLock);
        script = g_script;
    }
    SMessageLoop* loop = SMessageLoop::ForCurrentThread();
    if (script)
        loop->RunOnLoopThread([this, self, script] {
            if (SOUI::IsWindow(self)) script(this);
        });
    bool quit = false;
    int quitCode = 0;
    // The end flag may be set by a handler run from anywhere inside the wait (a send, a
    // script): test it before each wait rather than after a message that may never come.
    while (!ended_ && SOUI::IsWindow(self)) {
        if (!loop->RunNestedTurn([this] { return ended_; }, &quitCode)) {
            quit = true;
            break;
        }
    }
    modal_ = false;
    const INT_PTR code = code_;
    if (disabledOwner && SOUI::IsWindow(owner)) ownerWnd->EnableWindow(TRUE);
    // Back to the owner; while a dialog of its own keeps the owner disabled, to the window that
    // was active before (that dialog).
    auto hostOf = [self](HWND w) {
        return w && w != self && SOUI::IsWindow(w) ? CSimpleWnd::FromHwnd(w) : nullptr;
    };
    CSimpleWnd* back = hostOf(owner);
    if (back && !back->IsWindowEnabled()) {
        back = hostOf(before);
        if (back && !back->IsWindowEnabled()) back = nullptr;
    }
    const HWND backHwnd = back ? back->m_hWnd : nullptr;
    if (SOUI::IsWindow(self)) DestroyWindow();
    // After the dialog is gone: its going would take the activation away again.
    if (backHwnd && SOUI::IsWindow(backHwnd)) back->SetActiveWindow();
    if (quit) loop->PostQuitMessage(quitCode);
    return code;
}

void SHostDialog::EndDialog(INT_PTR code) {
    code_ = code;
    ended_ = true;
    if (m_hWnd) PostMessage(WM_NULL);  // wakes the modal loop
}

LRESULT SHostDialog::DefWindowProc(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_CLOSE && modal_) {
        EndDialog(IDCANCEL);
        return 0;
    }
    return SHostWnd::DefWindowProc(msg, wp, lp);
}

BOOL SHostDialog::OnDefaultEvent(EventArgs& e) {
    if (e.GetID() == EVT_CMD && (e.idFrom == IDOK || e.idFrom == IDCANCEL)) {
        EndDialog(e.idFrom);
        return TRUE;
    }
    return FALSE;
}

}  // namespace SOUI

namespace SOUI {
bool SHostWnd::WantsTranslucency() const { return IsComposited(); }
}  // namespace SOUI
