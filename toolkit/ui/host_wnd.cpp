// SHostWnd: creation, host attributes, layout, painting, the message dispatch, timers and
// timelines, and the clean-up after a widget goes. The pointer is in host_wnd_mouse.cpp, the
// keyboard, caret and input method in host_wnd_keyboard.cpp, the opaque body of a translucent host
// in host_wnd_shape.cpp, drop zones in host_wnd_drop.cpp; SHostDialog is in host_dialog.cpp.
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QIcon>
#include <QPixmap>
#include <QWidget>

#include <algorithm>
#include <mutex>

#include "toolkit/ui/compositor_internal.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/layout_lint.h"
#include "toolkit/ui/msgloop_internal.h"

namespace SOUI {
namespace {

constexpr COLORREF kCaretColor = 0xFF333333;
constexpr COLORREF kFrameColor = 0xFFB4B4B4;  // the frame drawn where no shadow can be

}  // namespace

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

bool SHostWnd::WantsTranslucency() const { return IsComposited(); }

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

}  // namespace SOUI
