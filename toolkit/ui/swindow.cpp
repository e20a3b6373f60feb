// SWindow, part 1: tree, state, geometry and layout hooks, painting, messages and events.
#include "toolkit/ui/swindow.h"

#include <algorithm>
#include <mutex>
#include <unordered_map>

#include "toolkit/ui/app.h"
#include "toolkit/ui/layout_lint.h"
#include "toolkit/ui/simple_wnd.h"

namespace SOUI {
namespace {

// Maps every live SWND handle to its widget. Lookups, new handles and removals all take
// g_swndLock.
std::mutex g_swndLock;
std::unordered_map<SWND, SWindow*>& SwndTable() {
    static std::unordered_map<SWND, SWindow*> t;
    return t;
}
// Handle 0 is never issued, so 0 can mean "no widget" for capture and focus.
SWND g_nextSwnd = 1;

// Widgets destroyed while any widget message or event is being handled on this thread are
// deleted when the outermost one returns: a handler may destroy the very widget (or an ancestor
// of the widget) whose message is running.
thread_local int t_busy = 0;

// One target per thread for measuring text (content-sized widgets measure on every layout); it
// belongs to the render factory that made it and goes with the application (ReleaseMeasureTarget).
struct MeasureTarget {
    // The factory that made rt. A different factory (or none yet) makes GetMeasureTarget build a
    // new target.
    IRenderFactory* factory = nullptr;
    SAutoRefPtr<IRenderTarget> rt;
};
thread_local MeasureTarget t_measure;

IRenderTarget* GetMeasureTarget() {
    SApplication* app = SApplication::GetInstance();
    IRenderFactory* factory = app ? app->GetRenderFactory() : nullptr;
    if (!factory) return nullptr;
    if (t_measure.factory != factory || !t_measure.rt) {
        t_measure.rt = nullptr;
        t_measure.factory = factory;
        // A 1x1 target is enough because it is only used for DT_CALCRECT measurement, never for
        // drawing.
        factory->CreateRenderTarget(&t_measure.rt, 1, 1);
    }
    return t_measure.rt;
}
// Widgets whose deletion was put off while t_busy was above zero. They already have no SWND handle
// and no container.
thread_local std::vector<SWindow*> t_doomed;

struct BusyScope {
    BusyScope() { ++t_busy; }
    ~BusyScope() {
        // Only the outermost scope deletes, and only if something was deferred.
        if (--t_busy != 0 || t_doomed.empty()) return;
        ++t_busy;  // deleting may run handlers (WM_DESTROY of children): keep deferring meanwhile
        // The loop repeats because deleting a widget can defer more widgets into t_doomed.
        while (!t_doomed.empty()) {
            std::vector<SWindow*> doomed;
            doomed.swap(t_doomed);
            for (SWindow* w : doomed) delete w;
        }
        --t_busy;
    }
};

}  // namespace

void SWindow::ReleaseMeasureTarget() {
    // Clears only the calling thread's target; targets of other threads stay until their threads
    // end.
    t_measure.rt = nullptr;
    t_measure.factory = nullptr;
}

// A sentinel address no real widget has. InsertChild treats it as "insert at the front".
SWindow* const SWindow::ICWND_FIRST = reinterpret_cast<SWindow*>(static_cast<std::intptr_t>(-1));

SWindow* SWindowMgr::GetWindow(SWND swnd) {
    std::lock_guard<std::mutex> g(g_swndLock);
    auto it = SwndTable().find(swnd);
    return it == SwndTable().end() ? nullptr : it->second;
}

SWND SWindowMgr::NewSwnd(SWindow* wnd) {
    std::lock_guard<std::mutex> g(g_swndLock);
    SWND s = g_nextSwnd++;
    // Skips 0 when the counter wraps, keeping 0 free as the "none" handle.
    if (g_nextSwnd == 0) g_nextSwnd = 1;
    SwndTable()[s] = wnd;
    return s;
}

void SWindowMgr::FreeSwnd(SWND swnd) {
    std::lock_guard<std::mutex> g(g_swndLock);
    SwndTable().erase(swnd);
}

// Every widget gets its handle on construction, so SWindowMgr::GetWindow finds it at once.
SWindow::SWindow() : swnd_(SWindowMgr::NewSwnd(this)) {}

SWindow::~SWindow() {
    // The subtree is deleted first, depth-first. Then the container forgets this handle, and then
    // the handle is freed, so lookups return null afterwards.
    destroying_ = true;
    for (SWindow* c : children_) {
        // Each child's parent link is cleared before it is deleted.
        c->parent_ = nullptr;
        delete c;
    }
    children_.clear();
    if (container_) container_->OnWidgetDestroyed(swnd_);
    SWindowMgr::FreeSwnd(swnd_);
}

SWindow* SWindow::GetRoot() const {
    const SWindow* w = this;
    while (w->parent_) w = w->parent_;
    return const_cast<SWindow*>(w);
}

SWindow* SWindow::GetWindow(int code) const {
    switch (code) {
        case GSW_FIRSTCHILD:
            return children_.empty() ? nullptr : children_.front();
        case GSW_LASTCHILD:
            return children_.empty() ? nullptr : children_.back();
        case GSW_PARENT:
            return parent_;
        case GSW_OWNER:
            return owner_;
        case GSW_PREVSIBLING:
        case GSW_NEXTSIBLING: {
            if (!parent_) return nullptr;
            const auto& sib = parent_->children_;
            // Siblings are found by a linear search of the parent's list. A widget not found there
            // has no siblings.
            auto it = std::find(sib.begin(), sib.end(), this);
            if (it == sib.end()) return nullptr;
            if (code == GSW_PREVSIBLING) return it == sib.begin() ? nullptr : *(it - 1);
            return (it + 1) == sib.end() ? nullptr : *(it + 1);
        }
        default:
            return nullptr;
    }
}

void SWindow::InsertChild(SWindow* child, SWindow* after) {
    // Null or self is ignored. A child that already has a parent is first detached from it
    // (RemoveChild), so it is never listed twice.
    if (!child || child == this) return;
    if (child->parent_) child->parent_->RemoveChild(child);
    child->parent_ = this;
    if (after == ICWND_FIRST) {
        children_.insert(children_.begin(), child);
    } else {
        // A null or unknown after appends at the end; otherwise the child goes right after after.
        auto it = after ? std::find(children_.begin(), children_.end(), after) : children_.end();
        children_.insert(it == children_.end() ? it : it + 1, child);
    }
    // The whole new subtree takes this widget's container, so its timers, capture and painting
    // reach the same host.
    child->SetContainer(container_);
    // A subtree that was given a scale passes it on to new children.
    if (scale_ && child->GetScale() != scale_)
        child->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(scale_));
    RequestRelayout();
}

BOOL SWindow::RemoveChild(SWindow* child) {
    // Returns FALSE for a widget that is not a direct child, changing nothing.
    auto it = std::find(children_.begin(), children_.end(), child);
    if (it == children_.end()) return FALSE;
    // Where it was is repainted: the relayout that follows repaints only what moves.
    if (container_ && child->IsVisible(FALSE) && IsVisible(TRUE))
        container_->OnWidgetInvalidate(child->rect_);
    children_.erase(it);
    child->parent_ = nullptr;
    // Depth-first walk of the detached subtree: the container is told about each handle. The
    // subtree keeps its own container_ pointer.
    if (container_) {
        // Capture, focus and hover must not point into a detached subtree.
        std::vector<SWindow*> stack{child};
        while (!stack.empty()) {
            SWindow* w = stack.back();
            stack.pop_back();
            container_->OnWidgetDestroyed(w->swnd_);
            for (SWindow* c : w->children_) stack.push_back(c);
        }
    }
    RequestRelayout();
    return TRUE;
}

BOOL SWindow::DestroyChild(SWindow* child) {
    if (!RemoveChild(child)) return FALSE;
    // The subtree hears WM_DESTROY after it is detached, so its handlers can no longer reach it
    // through this parent.
    child->SDispatchMessage(WM_DESTROY);
    // While any message or event is running on this thread, only the handle is freed at once and
    // the memory goes to t_doomed. BusyScope deletes it when the outermost handler returns.
    if (t_busy > 0) {
        SWindowMgr::FreeSwnd(child->swnd_);  // gone for lookups at once; memory when handlers return
        child->SetContainer(nullptr);        // the container already forgot the subtree
        t_doomed.push_back(child);
    } else {
        delete child;
    }
    return TRUE;
}

void SWindow::DeleteDetached(SWindow* w) {
    // Only parentless widgets are accepted; a widget still in a tree must go through DestroyChild.
    if (!w || w->parent_) return;
    if (t_busy > 0) {
        SWindowMgr::FreeSwnd(w->swnd_);
        w->SetContainer(nullptr);
        t_doomed.push_back(w);
    } else {
        delete w;
    }
}

// Destroys from the back, so each removal leaves earlier indices intact.
void SWindow::DestroyAllChildren() {
    while (!children_.empty()) DestroyChild(children_.back());
}

void SWindow::SetContainer(ISwndContainer* container) {
    container_ = container;
    for (SWindow* c : children_) c->SetContainer(container);
}

SWindow* SWindow::FindChildByName(LPCWSTR name, int depth) const {
    // A depth of -1 searches without limit, 0 finds nothing and 1 looks only at direct children.
    // Each level's direct children are checked before any deeper level, e.g. depth 2 covers
    // children and then grandchildren.
    if (!name || !*name || depth == 0) return nullptr;
    for (SWindow* c : children_)
        if (c->name_ == name) return c;
    if (depth == 1) return nullptr;
    for (SWindow* c : children_)
        if (SWindow* f = c->FindChildByName(name, depth < 0 ? -1 : depth - 1)) return f;
    return nullptr;
}

SWindow* SWindow::FindChildByID(int id, int depth) const {
    if (depth == 0) return nullptr;
    for (SWindow* c : children_)
        if (c->id_ == id) return c;
    if (depth == 1) return nullptr;
    for (SWindow* c : children_)
        if (SWindow* f = c->FindChildByID(id, depth < 0 ? -1 : depth - 1)) return f;
    return nullptr;
}

BOOL SWindow::InitFromXml(pugi::xml_node node) {
    if (!node) return FALSE;
    // Attributes are applied before the id lookup and before the children, so name_ is already
    // known here.
    SObject::InitFromXml(node);
    // A named element without its own id takes the id of the named-id table.
    if (!node.attribute("id") && !name_.IsEmpty())
        if (SApplication* app = SApplication::GetInstance()) id_ = app->Name2ID(name_);
    const BOOL created = CreateChildren(node);
    RequestRelayout();
    return created;
}

SWindow* SWindow::CreateChildFromXml(pugi::xml_node node) {
    SApplication* app = SApplication::GetInstance();
    if (!app) return nullptr;
    // The element's UTF-8 tag names the widget class.
    SWindow* child = app->CreateWindowByName(S_CA2W(node.name(), CP_UTF8));
    if (!child) {
        layout_lint::Report(node, L"unknown tag (the element and its children are left out)");
        return nullptr;
    }
    // The child is inserted before its attributes load, so it already has parent, container and
    // scale while InitFromXml runs.
    InsertChild(child);
    if (!child->InitFromXml(node)) {
        // The class refused its element (a part it cannot do without is missing).
        layout_lint::Report(node, L"not created: the element lacks a part its class needs");
        // A refused child is destroyed and never receives WM_CREATE.
        DestroyChild(child);
        return nullptr;
    }
    // WM_CREATE goes only to the child itself, once its own children exist.
    child->SSendMessage(WM_CREATE);
    return child;
}

BOOL SWindow::CreateChildren(pugi::xml_node node) {
    for (pugi::xml_node c : node.children()) {
        // Comments, text and other non-element nodes are skipped.
        if (c.type() != pugi::node_element) continue;
        if (strcmp(c.name(), "include") == 0) {
            // Splice the children of another layout in place.
            pugi::xml_document doc;
            SStringW src = S_CA2W(c.attribute("src").value(), CP_UTF8);
            // A src that does not load is reported and skipped; the remaining siblings are still
            // created.
            if (LOADXML(doc, src, L"LAYOUT")) {
                layout_lint::Scope scope(src);
                pugi::xml_node root = doc.first_child();
                // An included file whose root is <include> contributes that root's children;
                // otherwise its top-level elements are created in place.
                if (root && strcmp(root.name(), "include") == 0)
                    CreateChildren(root);
                else
                    CreateChildren(doc);
            } else {
                layout_lint::Report(c, L"included layout not found");
            }
            continue;
        }
        if (IsConsumedChild(c.name())) continue;
        CreateChildFromXml(c);
    }
    // Always TRUE: unknown, refused or missing parts are reported and left out, not treated as
    // failure.
    return TRUE;
}

// Templates are kept as XML for the views that make rows from them.
BOOL SWindow::IsConsumedChild(const char* tag) const { return strcmp(tag, "template") == 0; }

HRESULT SWindow::SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) {
    // After loading, S_OK means the layout changes (relayout plus repaint) and S_FALSE means
    // repaint only. During loading neither happens, because InitFromXml requests one layout at the
    // end.
    const HRESULT hr = ApplyAttribute(name, value, loading);
    if (!loading) {
        if (hr == S_OK) RequestRelayout();
        if (hr == S_OK || hr == S_FALSE) Invalidate();
    }
    return hr;
}

void SWindow::SetVisible(BOOL show, BOOL update) {
    const bool was = !(state_ & WndState_Invisible);
    // Nothing happens, and no WM_SHOWWINDOW is sent, when the flag already matches.
    if (was == (show != FALSE)) return;
    if (show)
        state_ &= ~static_cast<DWORD>(WndState_Invisible);
    else
        state_ |= WndState_Invisible;
    // The widget and its subtree learn their effective visibility.
    const BOOL effective = IsVisible(TRUE);
    // Each descendant receives wp && its own flag, so a hidden child stays hidden inside a shown
    // parent.
    SDispatchMessage(WM_SHOWWINDOW, effective, 0);
    if (parent_) parent_->RequestRelayout();
    // The parent repaints the old area; InvalidateRect drops this when the parent itself is not
    // visible.
    if (parent_) parent_->InvalidateRect(rect_);
    if (update) Invalidate();
}

BOOL SWindow::IsVisible(BOOL checkParent) const {
    // Only this widget's flag counts unless checkParent asks to also walk every ancestor.
    if (state_ & WndState_Invisible) return FALSE;
    if (checkParent && parent_) return parent_->IsVisible(TRUE);
    return TRUE;
}

void SWindow::EnableWindow(BOOL enable, BOOL update) {
    // Each descendant gets its own flag set or cleared, so re-enabling a parent also re-enables
    // children disabled on their own.
    const DWORD add = enable ? 0 : WndState_Disable, remove = enable ? WndState_Disable : 0;
    ModifyState(add, remove, update);
    for (SWindow* c : children_) c->EnableWindow(enable, update);
}

BOOL SWindow::IsDisabled(BOOL checkParent) const {
    if (state_ & WndState_Disable) return TRUE;
    if (checkParent && parent_) return parent_->IsDisabled(TRUE);
    return FALSE;
}

void SWindow::SetWindowText(LPCWSTR text) {
    text_ = text ? text : L"";
    const SwndLayout& lp = layout_;
    // Only a widget sized by its content changes size with its text: not placed by four pos
    // values, and not fixed in both directions. Only then does the parent lay out again.
    const bool contentSized =
        lp.posCount != 4 && (lp.width.mode != SizeMode::kFixed || lp.height.mode != SizeMode::kFixed);
    if (contentSized && parent_) parent_->RequestRelayout();
    Invalidate();
}

DWORD SWindow::ModifyState(DWORD add, DWORD remove, BOOL redraw) {
    const DWORD old = state_;
    const DWORD next = (state_ & ~remove) | add;
    // Returns the old state without calling any hook when the bits do not change.
    if (next == old) return old;
    // Order is: OnStateChanging with both states, assign, OnStateChanged, optional repaint, and
    // then the state-changed event last, so listeners see the new state_.
    OnStateChanging(old, next);
    state_ = next;
    OnStateChanged(old, next);
    if (redraw && NeedRedrawWhenStateChange()) Invalidate();
    NotifyStateChanged(old);
    return old;
}

void SWindow::OnStateChanged(DWORD, DWORD) {}

BOOL SWindow::NeedRedrawWhenStateChange() {
    // A repaint is needed only if something drawn depends on state: a state-aware skin, hover or
    // pushed text colour, hover background, or any text.
    return (bkgndSkin_ && !bkgndSkin_->IgnoreState()) || (ncSkin_ && !ncSkin_->IgnoreState()) ||
           style_.colorText[1] != CR_INVALID || style_.colorText[2] != CR_INVALID ||
           style_.colorBkgndHover != CR_INVALID || !GetWindowText(FALSE).IsEmpty();
}

void SWindow::NotifyStateChanged(DWORD oldState) {
    EventSwndStateChanged e(this);
    e.dwOldState = oldState;
    e.dwNewState = state_;
    FireEvent(e);
}

void SWindow::GetClientRect(LPRECT rect) const {
    CRect rc = rect_;
    const int scale = GetScale();
    // Margins deflate in left, top, right, bottom order. Example: rect 0,0,100,40 with margins
    // 2,3,2,3 gives a client rect of 2,3,98,37.
    rc.DeflateRect(layout_.margin[0].toPixelSize(scale), layout_.margin[1].toPixelSize(scale),
                   layout_.margin[2].toPixelSize(scale), layout_.margin[3].toPixelSize(scale));
    *rect = rc;
}

CRect SWindow::GetClientRect() const {
    CRect rc;
    GetClientRect(&rc);
    return rc;
}

CRect SWindow::GetChildrenLayoutRect() const {
    CRect rc = GetClientRect();
    const int scale = GetScale();
    rc.DeflateRect(layout_.padding[0].toPixelSize(scale), layout_.padding[1].toPixelSize(scale),
                   layout_.padding[2].toPixelSize(scale), layout_.padding[3].toPixelSize(scale));
    return rc;
}

// Text is drawn inside the padding as well as the margins.
void SWindow::GetTextRect(LPRECT rect) const { *rect = GetChildrenLayoutRect(); }

void SWindow::Move(LPCRECT rect) {
    if (!rect) return;
    // Marks the layout as set by an explicit Move. Layout code reads fixedByMove.
    layout_.fixedByMove = true;
    OnPlaced(*rect);
}

void SWindow::Move(int x, int y, int cx, int cy) {
    // A negative width or height keeps the current one, so Move(x, y, -1, -1) only moves.
    if (cx < 0) cx = rect_.Width();
    if (cy < 0) cy = rect_.Height();
    CRect rc(x, y, x + cx, y + cy);
    Move(&rc);
}

void SWindow::OnPlaced(const CRect& rc) {
    const bool sizeChanged = rc.Size() != rect_.Size();
    const bool moved = rc != rect_;
    // The old area is invalidated before rect_ changes and the new one afterwards, so both places
    // repaint.
    if (moved && container_) container_->OnWidgetInvalidate(rect_);
    rect_ = rc;
    // Children are laid out on every placement, even when the size is unchanged.
    OnRelayout(rc);
    // WM_SIZE carries the full new width and height and is sent only when the size changed.
    if (sizeChanged) SSendMessage(WM_SIZE, 0, MAKELPARAM(rc.Width(), rc.Height()));
    if (moved) Invalidate();
}

void SWindow::OnRelayout(const CRect&) {
    layoutDirty_ = false;
    UpdateChildrenPosition();
}

void SWindow::UpdateChildrenPosition() {
    LayoutChildren(this);
    childrenDirty_ = false;
}

void SWindow::RequestRelayout() {
    // Marks this widget and its parent's children as dirty. The container is only notified; it
    // decides when the layout runs.
    layoutDirty_ = true;
    childrenDirty_ = true;
    if (parent_) parent_->childrenDirty_ = true;
    if (container_) container_->OnWidgetRelayout();
}

void SWindow::UpdateLayout() {
    UpdateChildrenPosition();
    layoutDirty_ = false;
}

SIZE SWindow::GetDesiredSize(int wid, int hei) {
    const int scale = GetScale();
    // Horizontal room taken by padding and margins, added to the measured content at the end.
    const int padW = layout_.padding[0].toPixelSize(scale) + layout_.padding[2].toPixelSize(scale) +
                     layout_.margin[0].toPixelSize(scale) + layout_.margin[2].toPixelSize(scale);
    const int padH = layout_.padding[1].toPixelSize(scale) + layout_.padding[3].toPixelSize(scale) +
                     layout_.margin[1].toPixelSize(scale) + layout_.margin[3].toPixelSize(scale);
    CSize sz;
    const SStringW text = GetWindowText(FALSE);
    if (!text.IsEmpty()) {
        // Text is measured on the shared per-thread target with the widget's own font at the
        // current scale.
        if (IRenderTarget* rt = GetMeasureTarget()) {
            rt->SelectObject(style_.GetTextFont(state_, scale));
            UINT fmt = style_.GetTextAlign() | DT_CALCRECT;
            // Without a width hint the text is measured on one line within effectively unlimited
            // room; otherwise it wraps within the width minus padding and margins (at least 1).
            const int room = wid > 0 ? std::max(wid - padW, 1) : 100000;
            if (wid <= 0) fmt = (fmt & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE;
            CRect rc(0, 0, room, 100000);
            // The end ellipsis is removed so the measured width is the whole text, not the cut
            // one.
            rt->DrawText(text, text.GetLength(), &rc, fmt & ~static_cast<UINT>(DT_END_ELLIPSIS));
            sz = rc.Size();
            if (wid > 0 && (fmt & DT_WORDBREAK)) sz.cx = std::min<LONG>(sz.cx, room);
        }
    }
    if (!children_.empty()) {
        // With both text and children the larger extent wins in each direction.
        const CSize c = MeasureChildren(this, scale);
        sz.cx = std::max(sz.cx, c.cx);
        sz.cy = std::max(sz.cy, c.cy);
    }
    // The background skin's size is used only for a widget with no text and no children, and then
    // no padding or margin is added.
    if (bkgndSkin_ && text.IsEmpty() && children_.empty()) {
        const SIZE s = bkgndSkin_->GetSkinSize();
        sz.cx = std::max<LONG>(sz.cx, s.cx);
        sz.cy = std::max<LONG>(sz.cy, s.cy);
        return sz;
    }
    // Example: text 40x16 with margins of 2 and padding of 3 on every side gives 50x26.
    sz.cx += padW;
    sz.cy += padH;
    return sz;
}

SIZE SWindow::GetDesiredSize(LPCRECT container) {
    // A container rect gives width and height hints; none means unbounded (-1, -1).
    return container ? GetDesiredSize(container->right - container->left, container->bottom - container->top)
                     : GetDesiredSize(-1, -1);
}

void SWindow::Invalidate() { InvalidateRect(rect_); }

void SWindow::InvalidateRect(LPCRECT rect) {
    // Invalidation is dropped when the widget or any ancestor is hidden, or there is no container.
    if (!rect || !container_ || !IsVisible(TRUE)) return;
    container_->OnWidgetInvalidate(*rect);
}

IRenderTarget* SWindow::GetRenderTarget(LPCRECT rect) {
    SApplication* app = SApplication::GetInstance();
    IRenderTarget* rt = nullptr;
    if (!app || !app->GetRenderFactory()) return nullptr;
    // The target's size reaches from the origin to the widget's right and bottom edges, at least
    // 1x1.
    app->GetRenderFactory()->CreateRenderTarget(&rt, std::max(1, rect_.right), std::max(1, rect_.bottom));
    return rt;
}

void SWindow::ReleaseRenderTarget(IRenderTarget* rt) {
    if (rt) rt->Release();
    Invalidate();
}

void SWindow::BeforePaint(IRenderTarget* rt, SPainter& painter) {
    IFont* font = style_.GetTextFont(state_, GetScale());
    if (font) rt->SelectObject(font, &painter.oldFont);
    // A widget disabled only through an ancestor still gets its disabled text colour, because the
    // disable bit is added before the colour lookup.
    painter.oldTextColor =
        rt->SetTextColor(style_.GetTextColor(IsDisabled(TRUE) ? (state_ | WndState_Disable) : state_));
}

void SWindow::AfterPaint(IRenderTarget* rt, SPainter& painter) {
    // The previous font and text colour are restored so siblings painted after this widget are
    // unaffected.
    if (painter.oldFont) rt->SelectObject(painter.oldFont);
    rt->SetTextColor(painter.oldTextColor);
}

void SWindow::DrawText(IRenderTarget* rt, LPCWSTR text, int len, LPRECT rect, UINT format) {
    rt->DrawText(text, len, rect, format);
}

BOOL SWindow::OnEraseBkgnd(IRenderTarget* rt) {
    // The draw state also drives the hover background and both skins.
    const DWORD st = GetDrawState();
    // The frame skin covers the whole widget; background colour and skin its client area.
    if (ncSkin_) ncSkin_->Draw(rt, rect_, st, static_cast<BYTE>(alpha_));
    const CRect client = GetClientRect();
    const COLORREF bk = style_.GetBkgndColor(st);
    // Order: frame skin over the full rect, then background colour, then background skin over the
    // client area.
    if (bk != CR_INVALID) rt->FillSolidRect(client, bk);
    if (bkgndSkin_) bkgndSkin_->Draw(rt, client, st, static_cast<BYTE>(alpha_));
    return TRUE;
}

void SWindow::OnPaint(IRenderTarget* rt) {
    const SStringW text = GetWindowText(FALSE);
    if (text.IsEmpty()) return;
    SPainter painter;
    BeforePaint(rt, painter);
    CRect rc;
    GetTextRect(&rc);
    DrawText(rt, text, text.GetLength(), &rc, style_.GetTextAlign());
    AfterPaint(rt, painter);
}

void SWindow::PaintTree(IRenderTarget* rt, const CRect& rcDirty) {
    if (!IsVisible(FALSE)) return;
    CRect rcDraw;
    // Skips a hidden widget (and so its whole subtree) and any widget outside the dirty area.
    if (!rcDraw.IntersectRect(rect_, rcDirty)) return;
    // The clip pushed here must be popped at the end, after the children, so children inherit the
    // narrowed clip.
    rt->PushClipRect(&rcDraw, RGN_AND);
    SSendMessage(WM_ERASEBKGND, reinterpret_cast<WPARAM>(rt));
    SSendMessage(WM_PAINT, reinterpret_cast<WPARAM>(rt));
    CRect rcChildren = rcDraw;
    // clipClient keeps the children inside the client area (off the frame).
    if (clipClient_ && !rcChildren.IntersectRect(rcDraw, GetClientRect())) rcChildren.SetRectEmpty();
    if (!rcChildren.IsRectEmpty())
        for (SWindow* c : children_) c->PaintTree(rt, rcChildren);
    rt->PopClip();
}

LRESULT SWindow::SSendMessage(UINT msg, WPARAM wp, LPARAM lp, BOOL* handled) {
    // Keeps widgets destroyed inside this message alive until the outermost message or event
    // returns.
    BusyScope busy;
    LRESULT result = 0;
    // msgHandled_ is saved and restored so a nested send does not overwrite the outer message's
    // flag.
    const BOOL saved = msgHandled_;
    msgHandled_ = TRUE;
    const BOOL h = ProcessSwndMessage(msg, wp, lp, result);
    msgHandled_ = saved;
    if (handled) *handled = h;
    return result;
}

void SWindow::SDispatchMessage(UINT msg, WPARAM wp, LPARAM lp) {
    // Pre-order: the widget handles the message before its children.
    SSendMessage(msg, wp, lp);
    // Children may be destroyed or added by a handler: walk a snapshot of live handles.
    std::vector<SWND> kids;
    for (SWindow* c : children_) kids.push_back(c->swnd_);
    for (SWND s : kids)
        if (SWindow* c = SWindowMgr::GetWindow(s)) {
            if (msg == WM_SHOWWINDOW)
                c->SDispatchMessage(msg, wp && c->IsVisible(FALSE), lp);
            else
                c->SDispatchMessage(msg, wp, lp);
        }
}

BOOL SWindow::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    // Coordinates are read as signed 16-bit values so points left of or above the host keep their
    // sign.
    const CPoint pt(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp)));
    switch (msg) {
        case WM_PAINT:
            OnPaint(reinterpret_cast<IRenderTarget*>(wp));
            return TRUE;
        case WM_ERASEBKGND:
            result = OnEraseBkgnd(reinterpret_cast<IRenderTarget*>(wp));
            return TRUE;
        case WM_LBUTTONDOWN:
            OnLButtonDown(static_cast<UINT>(wp), pt);
            return TRUE;
        case WM_LBUTTONDBLCLK:
            OnLButtonDbClick(static_cast<UINT>(wp), pt);
            return TRUE;
        case WM_LBUTTONUP:
            OnLButtonUp(static_cast<UINT>(wp), pt);
            return TRUE;
        case WM_MOUSEMOVE:
            OnMouseMove(static_cast<UINT>(wp), pt);
            return TRUE;
        case WM_MOUSEHOVER:
            OnMouseHover(static_cast<UINT>(wp), pt);
            return TRUE;
        case WM_MOUSELEAVE:
            OnMouseLeave();
            return TRUE;
        case WM_TIMER:
            // OnTimer can clear msgHandled_ to report the timer as not handled.
            msgHandled_ = TRUE;
            OnTimer(static_cast<UINT>(wp));
            return msgHandled_;
        case WM_SHOWWINDOW:
            OnShowWindow(static_cast<BOOL>(wp), static_cast<UINT>(lp));
            return TRUE;
        case WM_DESTROY:
            OnDestroy();
            return TRUE;
        case UM_SETSCALE:
            OnScaleChanged(static_cast<int>(wp));
            return TRUE;
        case WM_SETCURSOR:
            result = OnSetCursor(pt);
            return TRUE;
        default:
            // Unlisted messages report FALSE so callers can pass them on.
            return FALSE;
    }
}

void SWindow::OnLButtonDown(UINT, CPoint) {
    if (IsFocusable()) SetFocus();
    // Capture keeps later mouse messages coming to this widget even after the pointer leaves it.
    SetCapture();
    ModifyState(WndState_PushDown, 0, TRUE);
}

void SWindow::OnLButtonUp(UINT, CPoint pt) {
    ReleaseCapture();
    // The release is always done, but a press that never set the pushed state does nothing more.
    if (!(state_ & WndState_PushDown)) return;
    ModifyState(0, WndState_PushDown, TRUE);
    // The command fires only when the button is released inside the widget while the widget and
    // every ancestor are enabled.
    if (rect_.PtInRect(pt) && !IsDisabled(TRUE)) FireCommand();
}

void SWindow::OnMouseMove(UINT, CPoint) {}

void SWindow::OnMouseHover(UINT, CPoint) {
    ModifyState(WndState_Hover, 0, TRUE);
    EventSwndMouseHover e(this);
    FireEvent(e);
}

void SWindow::OnMouseLeave() {
    ModifyState(0, WndState_Hover, TRUE);
    EventSwndMouseLeave e(this);
    FireEvent(e);
}

void SWindow::OnShowWindow(BOOL, UINT) {}

void SWindow::OnDestroy() {}

BOOL SWindow::SetTimer(UINT id, UINT elapse) {
    // Timers, caret, capture and focus go through the container keyed by this widget's handle.
    // Without a container they fail or do nothing.
    return container_ ? container_->SetWidgetTimer(swnd_, id, elapse) : FALSE;
}

void SWindow::KillTimer(UINT id) {
    if (container_) container_->KillWidgetTimer(swnd_, id);
}

BOOL SWindow::CreateCaret(int width, int height) {
    return container_ ? container_->OnCreateCaret(swnd_, width, height) : FALSE;
}

void SWindow::DestroyCaret() {
    if (container_) container_->OnDestroyCaret(swnd_);
}

void SWindow::ShowCaret(BOOL show) {
    if (container_) container_->OnShowCaret(swnd_, show);
}

void SWindow::SetCaretPos(int x, int y) {
    if (container_) container_->OnSetCaretPos(swnd_, x, y);
}

SWND SWindow::SetCapture() { return container_ ? container_->OnSetSwndCapture(swnd_) : 0; }

BOOL SWindow::ReleaseCapture() {
    // Capture is released only if this widget holds it, so it never takes capture away from
    // another widget.
    if (!container_ || container_->OnGetSwndCapture() != swnd_) return FALSE;
    container_->OnSetSwndCapture(0);
    return TRUE;
}

void SWindow::SetFocus() {
    if (container_) container_->OnSetSwndFocus(swnd_);
}

void SWindow::KillFocus() {
    // Focus is cleared only when this widget has it.
    if (container_ && container_->GetFocus() == swnd_) container_->OnSetSwndFocus(0);
}

BOOL SWindow::IsFocused() const { return container_ && container_->GetFocus() == swnd_; }

BOOL SWindow::OnSetCursor(const CPoint&) {
    // No cursor attribute leaves the choice to the caller (FALSE). "hand" in any case gives the
    // hand cursor; any other value gives the arrow.
    if (cursor_.IsEmpty()) return FALSE;
    SetCursor(LoadCursorW(nullptr, cursor_.CompareNoCase(L"hand") == 0 ? IDC_HAND : IDC_ARROW));
    return TRUE;
}

SWindow* SWindow::SwndFromPoint(const CPoint& pt, bool includeSelf) {
    // Hidden widgets and their subtrees are never hit.
    if (!IsVisible(FALSE) || !rect_.PtInRect(pt)) return nullptr;
    for (auto it = children_.rbegin(); it != children_.rend(); ++it)
        if (SWindow* hit = (*it)->SwndFromPoint(pt, true)) return hit;
    // A message-transparent widget lets the point fall to whatever lies beneath, though its
    // children can still be hit.
    if (!includeSelf || msgTransparent_) return nullptr;
    return this;
}

bool SWindow::IsTextElided() const {
    // Only single-line text with the dotted style can be cut.
    if (!style_.dotted || style_.multiLines) return false;
    const SStringW text = GetWindowText(FALSE);
    IRenderTarget* rt = text.IsEmpty() ? nullptr : GetMeasureTarget();
    if (rt == nullptr) return false;
    rt->SelectObject(const_cast<SwndStyle&>(style_).GetTextFont(state_, GetScale()));
    CRect room;
    GetTextRect(&room);
    CRect need(0, 0, 100000, 100000);
    // Measures the whole text on one line and compares its width with the text rect.
    rt->DrawText(text, text.GetLength(), &need, DT_CALCRECT | DT_SINGLELINE | DT_NOPREFIX);
    return need.Width() > room.Width();
}

BOOL SWindow::OnUpdateToolTip(CPoint, SwndToolTipInfo& info) {
    // A text cut by its ellipsis shows whole in the tip, unless the widget has a tip of its own.
    SStringW tip = tip_;
    // Example: a dotted label whose text measures 120 px in an 80 px text rect and has no tip of
    // its own shows its full text as the tip.
    if (tip.IsEmpty() && IsTextElided()) tip = GetWindowText(FALSE);
    if (tip.IsEmpty()) return FALSE;
    info.swnd = swnd_;
    info.dwCookie = 0;
    info.rcTarget = rect_;
    info.strTip = tip;
    return TRUE;
}

BOOL SWindow::FireEvent(EventArgs& e) {
    BusyScope busy;
    // A muted widget neither runs its handlers nor passes the event up.
    if (events_.isMuted()) return FALSE;
    events_.FireEvent(e);
    // Local handlers run first; bubbling goes to the owner if there is one, otherwise to the
    // container, and their answer is returned.
    if (!e.bubbleUp) return e.handled != 0;
    if (owner_) return owner_->FireEvent(e);
    if (container_) return container_->OnFireEvent(e);
    return e.handled != 0;
}

BOOL SWindow::FireCommand() {
    EventCmd e(this);
    return FireEvent(e);
}

int SWindow::GetScale() const {
    // The widget's own scale wins, then the container's, and 100 when neither exists.
    if (scale_) return scale_;
    return container_ ? container_->GetContainerScale() : 100;
}

void SWindow::OnScaleChanged(int scale) {
    // Only scales from 1 to 400 are accepted; anything else leaves the widget unchanged.
    if (scale <= 0 || scale > 400) return;
    scale_ = scale;
    // Drops the cached font so the next paint or measurement builds it at the new scale.
    style_.ResetFont();
    if (bkgndSkin_) bkgndSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(bkgndSkin_, scale);
    if (ncSkin_) ncSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(ncSkin_, scale);
    RequestRelayout();
}

}  // namespace SOUI
