// STileView: grid geometry, building and recycling the visible tiles, and routing input to them.
#include "toolkit/ui/tileview.h"

#include <algorithm>

namespace SOUI {
namespace {

// Casting each half to short keeps the sign, so a point left of or above the view (as seen while a
// tile holds the capture) stays negative instead of becoming a large positive value.
CPoint PointOf(LPARAM lp) { return CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); }

// Forwards the adapter's data-set notifications to the view through a raw pointer; the view
// unregisters it in the destructor and in SetAdapter, before the pointer can outlive the view.
class TileViewObserver : public TObjRefImpl<ILvDataSetObserver> {
public:
    explicit TileViewObserver(STileView* view) : view_(view) {}
    void onChanged() override { view_->onDataSetChanged(); }
    void onInvalidated() override { view_->onDataSetInvalidated(); }
    void OnItemChanged(int index) override { view_->onItemDataChanged(index); }

private:
    STileView* view_;
};

// The wheel is left out because OnMouseWheel routes it separately; hover and leave lie outside the
// WM_MOUSEFIRST..WM_MOUSELAST range, so they are added by name.
bool IsMouseMessage(UINT msg) {
    return (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST && msg != WM_MOUSEWHEEL) || msg == WM_MOUSEHOVER ||
           msg == WM_MOUSELEAVE;
}

}  // namespace

STileView::STileView() : observer_(nullptr) {
    // Focusable so that a click on empty space can take the focus (see ProcessSwndMessage).
    observer_.Attach(new TileViewObserver(this));
    focusable_ = true;
}

STileView::~STileView() {
    // Unregister before the panels go, so no notification reaches a view being torn down.
    if (adapter_) adapter_->unregisterDataSetObserver(observer_);
    DestroyAllPanels();
}

BOOL STileView::CreateChildren(pugi::xml_node node) {
    // Reset first so a second call does not pile up templates; only the first <template> child is
    // copied.
    templateDoc_.reset();
    if (pugi::xml_node t = node.child("template")) templateDoc_.append_copy(t);
    return SPanel::CreateChildren(node);
}

// Panels of the old adapter are destroyed because they were built from its view types. A null
// adapter leaves ContentHeight at 0, so UpdateScrollBar hides the bar. Otherwise the bins are
// sized to the new type count before onDataSetChanged builds the visible tiles.
BOOL STileView::SetAdapter(ILvAdapter* adapter) {
    if (adapter_) {
        adapter_->unregisterDataSetObserver(observer_);
        DestroyAllPanels();
    }
    adapter_ = adapter;
    sel_ = -1;
    if (!adapter_) {
        UpdateScrollBar();
        Invalidate();
        return TRUE;
    }
    adapter_->InitByTemplate(GetTemplate());
    adapter_->registerDataSetObserver(observer_);
    bins_.Reset(adapter_->getViewTypeCount());
    onDataSetChanged();
    return TRUE;
}

void STileView::DestroyAllPanels() {
    // Capture is released first so the window never holds it for a destroyed panel; firstVisible_
    // = -1 makes GetItemPanel return null for every index.
    if (capturePanel_) ReleaseCapture();
    capturePanel_ = nullptr;
    hoverPanel_ = nullptr;
    bins_.DestroyAll(visible_);
    firstVisible_ = -1;
}

void STileView::OnDestroy() {
    DestroyAllPanels();
    SPanel::OnDestroy();
}

// Counts both shown and binned panels.
int STileView::GetPanelCount() const { return static_cast<int>(visible_.size()) + bins_.Count(); }

// A non-positive itemWidth_ makes one tile fill the row less a margin on each side: client 300,
// margin 10 gives 280.
int STileView::TileWidth() const {
    const int w = itemWidth_.toPixelSize(GetScale());
    if (w > 0) return w;
    return std::max(GetClientRect().Width() - 2 * Margin(), 0);  // one column as wide as the view
}

int STileView::GetColumnCount() const {
    const int line = TileWidth() + Margin();
    if (line <= 0) return 1;
    // Each column takes tile+margin after a leading margin: width 340, tile 100, margin 10 gives
    // 330/110 = 3 columns; never fewer than 1.
    return std::max(1, (GetClientRect().Width() - Margin()) / line);
}

// Takes the width as a parameter so UpdateScrollBar can test the width left once the bar is shown.
// Example: 7 items, 3 columns gives 3 rows and m + 3*(h+m); 64-bit rows and the INT32_MAX clamp
// keep huge counts from overflowing the height.
int STileView::ContentHeight(int clientWidth) const {
    const int count = adapter_ ? adapter_->getCount() : 0;
    if (count <= 0) return 0;
    const int tileW = itemWidth_.toPixelSize(GetScale());
    const int cols = tileW > 0 ? std::max(1, (clientWidth - Margin()) / (tileW + Margin())) : 1;
    const int64_t rows = (count + cols - 1) / cols;
    return static_cast<int>(std::min<int64_t>(Margin() + rows * (TileHeight() + Margin()), INT32_MAX));
}

void STileView::UpdateScrollBar() {
    CRect base;
    SWindow::GetClientRect(&base);
    // The bar narrows the view, which may add rows: decide with the narrowed width.
    bool need = ContentHeight(base.Width()) > base.Height();
    if (need) need = ContentHeight(base.Width() - GetSbWidth()) > base.Height();
    // When the bar is hidden its hot part is cleared so no highlight stays on a bar that is gone.
    if (show_[1] != need) {
        show_[1] = need;
        if (!need) hotPart_ = kSbNone;
        Invalidate();
    }
    // Read after show_ may have changed, so the width and height used here reflect the bar. The
    // range is 0..content-1 with one client height per page; empty content gives 0..0.
    const CRect client = GetClientRect();
    SCROLLINFO si{sizeof(SCROLLINFO),
                  SIF_RANGE | SIF_PAGE,
                  0,
                  std::max(ContentHeight(client.Width()) - 1, 0),
                  static_cast<UINT>(std::max(client.Height(), 0)),
                  0,
                  0};
    SetScrollInfo(si, TRUE);
}

// Rectangle in view coordinates, scroll offset taken out. Example: index 4, 3 columns, m 10, w
// 100, h 80, scroll 50: col 1, row 1, x = left+120, y = top+10+90-50 = top+50.
CRect STileView::GetItemRect(int index) const {
    const CRect client = GetClientRect();
    const int cols = GetColumnCount(), m = Margin();
    const int w = TileWidth(), h = TileHeight();
    const int col = index % cols, row = index / cols;
    const int x = client.left + m + col * (w + m);
    const int64_t y = int64_t{client.top} + m + int64_t{row} * (h + m) - GetScrollPos(TRUE);
    return CRect(x, static_cast<int>(y), x + w, static_cast<int>(y) + h);
}

// A binned panel of the type is shown again; only new panels subscribe to the click event, and a
// recycled one keeps its subscription, so each click reaches OnItemClick once.
SItemPanel* STileView::TakePanel(int type) {
    if (SItemPanel* p = bins_.Take(type)) {
        p->SetVisible(TRUE);
        return p;
    }
    SItemPanel* p = SItemPanel::Create(this, pugi::xml_node(), this);
    p->GetEventSet()->subscribeEvent(EventItemPanelClick::EventID, Subscriber(&STileView::OnItemClick, this));
    return p;
}

// Sends leave, drops capture and focus, and clears hover, check and pushed-down states, so the
// panel shows nothing stale when given to another index.
void STileView::Recycle(const Visible& v) {
    if (v.panel == hoverPanel_) {
        v.panel->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
        hoverPanel_ = nullptr;
    }
    if (v.panel == capturePanel_) {
        capturePanel_ = nullptr;
        ReleaseCapture();
    }
    v.panel->DoFrameEvent(WM_KILLFOCUS, 0, 0);
    v.panel->ModifyItemState(0, WndState_Hover | WndState_Check | WndState_PushDown);
    v.panel->SetVisible(FALSE);
    bins_.Put(v.type, v.panel);
}

void STileView::UpdateVisibleItems() {
    // rebuilding_ stops reentry if getView or a panel's layout leads back here.
    if (!adapter_ || rebuilding_) return;
    rebuilding_ = true;
    const int count = adapter_->getCount();
    const CRect client = GetClientRect();
    const int cols = GetColumnCount(), lineH = TileHeight() + Margin(), m = Margin();
    const int pos = GetScrollPos(TRUE);
    int first = 0, last = -1;
    if (count > 0 && lineH > 0 && client.Height() > 0) {
        // Example: pos 100, m 10, lineH 90, height 200: firstRow 1, lastRow 289/90 = 3; with 3
        // columns and 10 items, first 3 and last min(11, 9) = 9.
        const int firstRow = std::max(0, (pos - m) / lineH);
        const int lastRow = std::max(firstRow, (pos + client.Height() - 1 - m) / lineH);
        first = std::min(firstRow * cols, count);
        last = static_cast<int>(std::min<int64_t>(int64_t{lastRow + 1} * cols - 1, count - 1));
    }
    std::vector<Visible> old;
    old.swap(visible_);
    const int oldFirst = firstVisible_;
    const int typeCount = bins_.TypeCount();
    // Read before recycling, which clears hoverPanel_.
    const int hoverIndex = hoverPanel_ ? static_cast<int>(hoverPanel_->GetItemIndex()) : -1;
    // First the states and view types, so that rows leaving the view go to their bins before
    // the new rows take panels: a jump reuses the panels of the rows it leaves.
    struct Want {
        DWORD state;
        int type;
        SItemPanel* reuse;
    };
    std::vector<Want> wants;
    wants.reserve(static_cast<size_t>(std::max(last - first + 1, 0)));
    for (int i = first; i <= last; ++i) {
        DWORD state = 0;
        if (i == hoverIndex) state |= WndState_Hover;
        if (i == sel_) state |= WndState_Check;
        int type = adapter_->getItemViewType(i, state);
        // An out-of-range type falls back to 0 so the bins are always indexed in range.
        if (type < 0 || type >= typeCount) type = 0;
        SItemPanel* reuse = nullptr;
        // A panel is kept only when the same index was shown before with the same type; its old
        // slot is cleared so the loop below does not recycle it.
        const int k = i - oldFirst;
        if (oldFirst >= 0 && k >= 0 && k < static_cast<int>(old.size()) &&
            old[static_cast<size_t>(k)].type == type) {
            reuse = old[static_cast<size_t>(k)].panel;
            old[static_cast<size_t>(k)].panel = nullptr;
        }
        wants.push_back({state, type, reuse});
    }
    for (const Visible& v : old)
        if (v.panel) Recycle(v);
    const CSize size(TileWidth(), TileHeight());
    for (int i = first; i <= last; ++i) {
        const Want& w = wants[static_cast<size_t>(i - first)];
        SItemPanel* panel = w.reuse ? w.reuse : TakePanel(w.type);
        panel->SetItemIndex(i);
        // Sets the wanted hover and check flags and clears whichever of the two is not wanted.
        panel->ModifyItemState(w.state, (WndState_Hover | WndState_Check) & ~w.state);
        const CRect rc(0, 0, size.cx, size.cy);
        // Panels sit at the origin at tile size; their place comes from GetItemRect when drawn or
        // hit-tested, so Move is only needed when the size changes.
        if (panel->GetWindowRect() != rc) panel->Move(&rc);
        visible_.push_back({panel, w.type});  // before getView: the panel's rectangle is known
        adapter_->getView(i, panel, GetTemplate());
        panel->UpdateLayout();
    }
    // Index of visible_[0]; -1 when nothing is shown.
    firstVisible_ = visible_.empty() ? -1 : first;
    rebuilding_ = false;
}

void STileView::onDataSetChanged() {
    if (!adapter_) return;
    // A selection past the new count is dropped; the scroll bar is updated first because its
    // position decides which rows get panels.
    if (sel_ >= adapter_->getCount()) sel_ = -1;
    UpdateScrollBar();
    UpdateVisibleItems();
    Invalidate();
}

void STileView::onDataSetInvalidated() { onDataSetChanged(); }

// Only a tile on screen is refreshed; others get their view when they scroll in.
void STileView::onItemDataChanged(int index) {
    SItemPanel* p = GetItemPanel(index);
    if (!p || !adapter_) return;
    adapter_->getView(index, p, GetTemplate());
    p->UpdateLayout();
    InvalidateRect(GetItemRect(index));
}

SItemPanel* STileView::GetItemPanel(int index) const {
    // visible_ is one run of consecutive indexes from firstVisible_, so the offset picks the
    // panel; off-screen gives null.
    const int k = index - firstVisible_;
    if (firstVisible_ < 0 || k < 0 || k >= static_cast<int>(visible_.size())) return nullptr;
    return visible_[static_cast<size_t>(k)].panel;
}

SItemPanel* STileView::HitTest(const CPoint& pt) const {
    if (!GetClientRect().PtInRect(pt)) return nullptr;
    for (const Visible& v : visible_)
        if (GetItemRect(static_cast<int>(v.panel->GetItemIndex())).PtInRect(pt)) return v.panel;
    return nullptr;
}

// Scrolls by the overhang: a tile 30 px above the client top lowers pos by 30. The top is tested
// first, so a tile taller than the view aligns its top. Going through OnScroll rebuilds the tiles.
void STileView::EnsureVisible(int index) {
    if (!adapter_ || index < 0 || index >= adapter_->getCount()) return;
    const CRect client = GetClientRect();
    const CRect rc = GetItemRect(index);
    int pos = GetScrollPos(TRUE);
    if (rc.top < client.top)
        pos -= client.top - rc.top;
    else if (rc.bottom > client.bottom)
        pos += rc.bottom - client.bottom;
    else
        return;
    OnScroll(TRUE, SB_THUMBPOSITION, pos);
}

// An index at or past the count is ignored and anything below -1 clears the selection; with no
// adapter any index is taken. Only shown panels change here; others get the check state from sel_
// in UpdateVisibleItems.
void STileView::SetSel(int index) {
    if (adapter_ && index >= adapter_->getCount()) return;
    if (index < -1) index = -1;
    if (index == sel_) return;
    if (SItemPanel* old = GetItemPanel(sel_)) old->ModifyItemState(0, WndState_Check);
    sel_ = index;
    if (SItemPanel* p = GetItemPanel(sel_)) p->ModifyItemState(WndState_Check, 0);
}

bool STileView::OnItemClick(EventArgs* e) {
    auto* panel = static_cast<SItemPanel*>(e->sender);
    SetSel(static_cast<int>(panel->GetItemIndex()));
    return true;
}

BOOL STileView::OnScroll(BOOL vertical, UINT code, int pos) {
    // Tiles are rebuilt only after a vertical scroll the base class accepted.
    if (!SPanel::OnScroll(vertical, code, pos)) return FALSE;
    if (vertical) UpdateVisibleItems();
    return TRUE;
}

// One line is one row; at least 1 so zero-height tiles still scroll.
int STileView::GetScrollLineSize(BOOL) { return std::max(TileHeight() + Margin(), 1); }

void STileView::OnRelayout(const CRect& rcWnd) {
    // Base first, then the bar (which may change the width and so the columns), then the tiles.
    SPanel::OnRelayout(rcWnd);
    UpdateScrollBar();
    UpdateVisibleItems();
}

void STileView::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    // The new scale goes as UM_SETSCALE to bins_.Dispatch, which is also handed the visible list.
    bins_.Dispatch(visible_, UM_SETSCALE, static_cast<WPARAM>(scale));
}

void STileView::OnPaint(IRenderTarget* rt) {
    SPanel::OnPaint(rt);
    if (visible_.empty()) return;
    const CRect client = GetClientRect();
    // The clip keeps partly scrolled tiles inside the client area; tiles outside it are skipped.
    rt->PushClipRect(&client, RGN_AND);
    for (const Visible& v : visible_) {
        const CRect rc = GetItemRect(static_cast<int>(v.panel->GetItemIndex()));
        if (rt->IsRectVisible(&rc)) v.panel->Draw(rt, rc);
    }
    rt->PopClip();
}

void STileView::OnItemSetCapture(SItemPanel* item, BOOL capture) {
    // The view takes the window capture for the item; a release is honoured only from the item
    // that holds it.
    if (capture) {
        capturePanel_ = item;
        SetCapture();
    } else if (capturePanel_ == item) {
        capturePanel_ = nullptr;
        ReleaseCapture();
    }
}

// FALSE for a panel that is not shown, such as one in a bin.
BOOL STileView::OnItemGetRect(const SItemPanel* item, CRect& rc) const {
    for (const Visible& v : visible_)
        if (v.panel == item) {
            rc = GetItemRect(static_cast<int>(item->GetItemIndex()));
            return TRUE;
        }
    return FALSE;
}

// A tile's relayout request only repaints its rectangle.
void STileView::OnItemRequestRelayout(SItemPanel* item) {
    CRect rc;
    if (OnItemGetRect(item, rc)) InvalidateRect(rc);
}

// View point to tile point: a tile at left 120 and pt.x 150 gives x 30.
LPARAM STileView::ToItem(SItemPanel* panel, LPARAM lp) const {
    const CRect rc = GetItemRect(static_cast<int>(panel->GetItemIndex()));
    const CPoint pt = PointOf(lp);
    return MAKELPARAM(pt.x - rc.left, pt.y - rc.top);
}

void STileView::SetHoverPanel(SItemPanel* panel, WPARAM wp, LPARAM lp) {
    if (panel == hoverPanel_) return;
    if (SItemPanel* old = hoverPanel_) {
        // Cleared before leave is sent, so a reentrant call sees no hover and does not send it
        // twice.
        hoverPanel_ = nullptr;
        old->ModifyItemState(0, WndState_Hover);
        old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    }
    hoverPanel_ = panel;
    if (panel) {
        panel->ModifyItemState(WndState_Hover, 0);
        panel->DoFrameEvent(WM_MOUSEHOVER, wp, ToItem(panel, lp));
    }
}

// TRUE means a tile consumed the message.
BOOL STileView::RouteItemMouse(UINT msg, WPARAM wp, LPARAM lp) {
    if (msg == WM_MOUSELEAVE) {
        // While a tile holds the capture it keeps its hover state.
        if (!capturePanel_) SetHoverPanel(nullptr, 0, 0);
        return FALSE;  // the view's own hover state goes too
    }
    if (capturePanel_) {
        // A row holding the capture gets everything, with points relative to it.
        SItemPanel* p = capturePanel_;
        // The captured tile counts as hovered only while the pointer is inside its rectangle.
        SetHoverPanel(GetItemRect(static_cast<int>(p->GetItemIndex())).PtInRect(PointOf(lp)) ? p : nullptr,
                      wp, lp);
        p->DoFrameEvent(msg, wp, ToItem(p, lp));
        return TRUE;
    }
    SItemPanel* hit = HitTest(PointOf(lp));
    SetHoverPanel(hit, wp, lp);
    if (msg == WM_MOUSEHOVER) return FALSE;
    if (!hit) return FALSE;
    const BOOL handled = hit->DoFrameEvent(msg, wp, ToItem(hit, lp));
    // WM_SETCURSOR returns the tile's answer so the view can still set a cursor; any other message
    // that hit a tile is consumed.
    return msg == WM_SETCURSOR ? handled : TRUE;
}

BOOL STileView::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    // A tile that scrolls (a nested view) keeps the wheel; else the view scrolls.
    if (SItemPanel* p = HitTest(pt))
        if (p->DoFrameEvent(WM_MOUSEWHEEL, MAKEWPARAM(flags, delta), ToItem(p, MAKELPARAM(pt.x, pt.y))))
            return TRUE;
    return SPanel::OnMouseWheel(flags, delta, pt);
}

BOOL STileView::OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) {
    if (SItemPanel* p = HitTest(pt)) {
        const CRect rc = GetItemRect(static_cast<int>(p->GetItemIndex()));
        // The point is made tile-relative; a tile without a tip falls back to the view's.
        if (p->OnUpdateToolTip(CPoint(pt.x - rc.left, pt.y - rc.top), info)) return TRUE;
    }
    return SPanel::OnUpdateToolTip(pt, info);
}

BOOL STileView::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    if (IsMouseMessage(msg) || msg == WM_SETCURSOR) {
        // The scroll bar comes first unless a tile holds the capture; a hit on it clears tile
        // hover.
        if (msg != WM_SETCURSOR && !capturePanel_ && HandleScrollBarMouse(msg, wp, lp)) {
            SetHoverPanel(nullptr, 0, 0);
            return TRUE;
        }
        if (RouteItemMouse(msg, wp, lp)) return TRUE;
        // Clicks on empty space are swallowed: down and double-click only take the focus.
        if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONUP || msg == WM_LBUTTONDBLCLK) {
            if (msg != WM_LBUTTONUP && IsFocusable()) SetFocus();  // empty space: no press state, no click
            return TRUE;
        }
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
    switch (msg) {
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_IME_CHAR:
            // Key messages go only to the visible tile that holds the focus; FALSE when none does.
            for (const Visible& v : visible_)
                if (v.panel->GetFocus()) return v.panel->DoFrameEvent(msg, wp, lp);
            return FALSE;
        case WM_KILLFOCUS:
            // Every visible tile loses focus with the view.
            for (const Visible& v : visible_) v.panel->DoFrameEvent(WM_KILLFOCUS, 0, 0);
            return TRUE;
        default:
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
    }
}

}  // namespace SOUI
