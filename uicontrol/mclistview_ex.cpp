// SMCListViewEx, part 1: creation, the adapter, building and recycling the visible rows, the
// header and scroll bars, painting. Input and selection are in mclistview_ex_input.cpp.
#include "uicontrol/mclistview_ex.h"

#include <algorithm>
#include <cstdint>

namespace SOUI {

// The adapter's notices come back to the view: a change rebuilds at once, while an invalidation
// waits for the next paint.
void SMCListViewDataSetObserverEx::onChanged() { view_->OnDataSetChanged(); }
void SMCListViewDataSetObserverEx::onInvalidated() { view_->OnDataSetInvalidated(); }
// One row's data changed: the whole list is built again (counts and heights may follow).
void SMCListViewDataSetObserverEx::OnItemChanged(int) { view_->OnDataSetChanged(); }

SMCListViewEx::SMCListViewEx() {
    // The observer holds the view; the destructor unregisters it from the adapter before the
    // panels go.
    observer_.Attach(new SMCListViewDataSetObserverEx(this));
    focusable_ = true;
    clipClient_ = true;
    updateInterval_ = 40;
    // Registers the list's own events so that subscribers can receive them.
    for (int id : {EVT_MCLV_MENU, EVT_MCLV_ITEM_COUNT_CHANGE, EVT_MCLV_SELLIST_CHANGED, EVT_MCLV_ITEM_DELETE})
        GetEventSet()->addEvent(id);
}

SMCListViewEx::~SMCListViewEx() {
    if (adapter_) adapter_->unregisterDataSetObserver(observer_);
    DestroyAllPanels();
}

HRESULT SMCListViewEx::OnAttrColorSwapLine(const SStringW& v, BOOL) {
    // An empty value keeps the current colour; a value that does not resolve is refused with
    // E_INVALIDARG.
    if (v.IsEmpty()) return S_FALSE;
    return ResolveColorAttr(v, colorSwapLine_) ? S_FALSE : E_INVALIDARG;
}

HRESULT SMCListViewEx::OnAttrColorDropBk(const SStringW& v, BOOL) {
    if (v.IsEmpty()) return S_FALSE;
    return ResolveColorAttr(v, colorDropBk_) ? S_FALSE : E_INVALIDARG;
}

BOOL SMCListViewEx::CreateChildren(pugi::xml_node node) {
    if (!SPanel::CreateChildren(node)) return FALSE;  // `template` is skipped there
    templateDoc_.reset();
    if (pugi::xml_node t = node.child("template")) {
        // The template is copied into the view's own document.
        templateDoc_.append_copy(t);
        SLayoutSize itemHeight;
        // A positive itemHeight, checked at scale 100, gives every row that height; otherwise rows
        // are measured one by one, starting from defHeight, which is 30 dp unless given. Without a
        // template no locator is made here, and SetAdapter refuses while there is none.
        if (itemHeight.Parse(S_CA2W(t.attribute("itemHeight").value(), CP_UTF8)) &&
            itemHeight.toPixelSize(100) > 0) {
            locator_.Attach(new SListViewItemLocatorFix(itemHeight, dividerSize_));
        } else {
            SLayoutSize defHeight(30, SLayoutSize::dp);
            if (pugi::xml_attribute d = t.attribute("defHeight")) defHeight.Parse(S_CA2W(d.value(), CP_UTF8));
            locator_.Attach(new SListViewItemLocatorFlex(defHeight, dividerSize_));
        }
        locator_->SetScale(GetScale());
        locator_->SetAdapter(adapter_);
    }
    // The first direct child that IsClass accepts as a header becomes the header.
    for (UINT i = 0; i < GetChildrenCount() && !header_; ++i)
        if (GetChild(i)->IsClass(SHeaderCtrl::GetClassName()))
            header_ = static_cast<SHeaderCtrl*>(GetChild(i));
    if (!header_) return FALSE;  // a list without its header is refused
    SStringW pos;
    pos.Format(L"0,0,-0,%d", HeaderHeight());
    // Pins the header to the top at HeaderHeight() tall; OnScaleChanged sets this again.
    header_->SetAttribute(SStringW(L"pos"), pos, TRUE);
    SEventSet* events = header_->GetEventSet();
    // Column resizes and swaps both lead to the same relayout of the bars, the header and the row
    // columns.
    events->subscribeEvent(EventHeaderItemChanging::EventID,
                           Subscriber(&SMCListViewEx::OnHeaderColumnsChanged, this));
    events->subscribeEvent(EventHeaderItemSwap::EventID,
                           Subscriber(&SMCListViewEx::OnHeaderColumnsChanged, this));
    events->subscribeEvent(EventHeaderClick::EventID, Subscriber(&SMCListViewEx::OnHeaderClick, this));
    // A view that already has an adapter builds its rows now.
    if (adapter_) OnDataSetChanged();
    return TRUE;
}

BOOL SMCListViewEx::SetAdapter(IMcAdapter* adapter) {
    if (!locator_) return FALSE;
    if (adapter_) {
        // The old adapter stops notifying the view, and the old adapter's panels are destroyed
        // before the new one takes over.
        adapter_->unregisterDataSetObserver(observer_);
        DestroyAllPanels();
    }
    adapter_ = adapter;
    locator_->SetAdapter(adapter);
    // A null adapter empties the view: the content height becomes 0, so the vertical range shrinks
    // and the list repaints empty.
    if (!adapter_) {
        UpdateScrollBar();
        Invalidate();
        return TRUE;
    }
    adapter_->InitByTemplate(GetTemplate());
    adapter_->registerDataSetObserver(observer_);
    // There is one bin for each view type the adapter reports; BuildVisibleItems maps any other
    // type to 0.
    bins_.Reset(adapter_->getViewTypeCount());
    OnDataSetChanged();
    return TRUE;
}

void SMCListViewEx::DestroyAllPanels() {
    // Capture is released and hover and saved focus are cleared before the panels go, so no
    // pointer to a destroyed panel stays behind.
    if (capturedItem_) ReleaseItemCapture();
    hoverItem_ = nullptr;
    savedRowFocus_ = 0;
    bins_.DestroyAll(visible_);
    firstVisible_ = -1;
}

void SMCListViewEx::OnDestroy() {
    KillTimer(110);
    DestroyAllPanels();
    SPanel::OnDestroy();
}

int SMCListViewEx::GetBinnedCount() const { return bins_.Count(); }

void SMCListViewEx::OnDataSetChanged() {
    if (!adapter_) return;
    locator_->OnDataSetChanged();
    const int count = RowCount();
    // Selection state is cut back to the new row count: with 5 rows, a selected item 7 becomes -1
    // and index 7 leaves the list.
    if (selItem_ >= count) selItem_ = -1;
    // Indices past the end name rows that are gone: a caller acting on the selection must not
    // see them.
    selected_.erase(std::remove_if(selected_.begin(), selected_.end(), [count](int i) { return i >= count; }),
                    selected_.end());
    if (selAnchor_ >= count) selAnchor_ = -1;
    UpdateScrollBar();
    UpdateVisibleItems();
    PlaceHeader();
    Invalidate();
    FireCountChanged();
}

void SMCListViewEx::OnDataSetInvalidated() {
    // An invalidation only remeasures the heights and marks the rows to be rebuilt on the next
    // paint.
    if (locator_) locator_->OnDataSetChanged();  // heights are measured again
    RebuildLater();
}

void SMCListViewEx::RebuildLater() {
    pendingUpdate_ = true;
    Invalidate();
}

void SMCListViewEx::FireCountChanged() {
    EventMCItemCountChange e(this);
    e.nCount = RowCount();
    FireEvent(e);
}

void SMCListViewEx::FireSelChanged() {
    EventLVSelListChanged e(this);
    FireEvent(e);
}

CRect SMCListViewEx::GetListRect() const {
    CRect rc = GetClientRect();
    // The rows start below the header; a client area shorter than the header leaves an empty list
    // rectangle.
    rc.top = std::min(rc.bottom, rc.top + HeaderHeight());
    return rc;
}

CRect SMCListViewEx::GetItemRect(int index) const {
    if (!locator_) return CRect();
    const CRect list = GetListRect();
    const int left = list.left - GetScrollPos(FALSE);
    // The list's top, plus the row's content offset, minus the vertical scroll, is summed in 64
    // bits before narrowing. Every row is as wide as the header's columns and is shifted left by
    // the horizontal scroll.
    const int64_t top = int64_t{list.top} + locator_->Item2Position(index) - GetScrollPos(TRUE);
    return CRect(left, static_cast<int>(top), left + HeaderWidth(),
                 static_cast<int>(top) + locator_->GetItemHeight(index));
}

SItemPanel* SMCListViewEx::GetItemPanel(int index) const {
    const int k = index - firstVisible_;
    // visible_ holds consecutive rows from firstVisible_, so the row index minus firstVisible_ is
    // the slot; rows out of view give null.
    if (firstVisible_ < 0 || k < 0 || k >= static_cast<int>(visible_.size())) return nullptr;
    return visible_[static_cast<size_t>(k)].panel;
}

SItemPanel* SMCListViewEx::HitTest(const CPoint& pt) const {
    // Only rows in view can be hit, and nothing above the list rectangle, where the header is.
    if (!GetListRect().PtInRect(pt)) return nullptr;
    for (const Visible& v : visible_)
        if (GetItemRect(static_cast<int>(v.panel->GetItemIndex())).PtInRect(pt)) return v.panel;
    return nullptr;
}

int SMCListViewEx::GetScrollLineSize(BOOL vertical) {
    if (vertical && locator_) return std::max(locator_->GetScrollLineSize(), 1);
    return SPanel::GetScrollLineSize(vertical);
}

void SMCListViewEx::UpdateScrollBar() {
    CRect base;
    SWindow::GetClientRect(&base);
    const int headerH = HeaderHeight();
    const int contentW = HeaderWidth();
    const int contentH = locator_ && adapter_ ? locator_->GetTotalHeight() : 0;
    const int sb = GetSbWidth();
    const int areaH = std::max(base.Height() - headerH, 0);
    // Example: a 400 x 300 view with a 30 px header, 16 px bars and 410 x 260 content. The rows
    // fit (260 <= 270), so at first only the horizontal bar shows, but that leaves 254 px, so the
    // vertical bar is needed too. That in turn leaves 384 px of width, which keeps the horizontal
    // bar.
    bool vert = contentH > areaH;
    bool horz = contentW > base.Width() - (vert ? sb : 0);
    if (horz && !vert) vert = contentH > areaH - sb;  // the horizontal bar takes room from the rows
    horz = contentW > base.Width() - (vert ? sb : 0);
    if (show_[1] != vert || show_[0] != horz) {
        ShowScrollBar(SB_VERT, vert);
        ShowScrollBar(SB_HORZ, horz);
    }
    const CRect client = GetClientRect();
    const CRect list = GetListRect();
    // The vertical page is the list's height below the header; the horizontal page is the full
    // client width.
    SCROLLINFO v{sizeof(SCROLLINFO),
                 SIF_RANGE | SIF_PAGE,
                 0,
                 std::max(contentH - 1, 0),
                 static_cast<UINT>(std::max(list.Height(), 0)),
                 0,
                 0};
    SetScrollInfo(v, TRUE);
    SCROLLINFO h{sizeof(SCROLLINFO),
                 SIF_RANGE | SIF_PAGE,
                 0,
                 std::max(contentW - 1, 0),
                 static_cast<UINT>(std::max(client.Width(), 0)),
                 0,
                 0};
    SetScrollInfo(h, FALSE);
}

void SMCListViewEx::PlaceHeader(bool refit) {
    // placingHeader_ turns away a call that comes back here while the header is being placed.
    if (!header_ || placingHeader_) return;
    placingHeader_ = true;
    const CRect client = GetClientRect();
    const int left = client.left - GetScrollPos(FALSE);
    CRect rc(left, client.top, left + client.Width(), client.top + HeaderHeight());
    if (!refit) {
        // Without refit the header keeps its own width, but it never gets narrower than the view.
        rc.right = rc.left + std::max(header_->GetWindowRect().Width(), client.Width());
        if (header_->GetWindowRect() != rc) header_->Move(&rc);
    } else {
        // At the view's width first, so a header that fits its columns follows the view; then as
        // wide as its columns when they need more (they scroll with the rows).
        if (header_->GetWindowRect() != rc) header_->Move(&rc);
        const int total = header_->GetTotalWidth();
        if (total > rc.Width()) {
            rc.right = rc.left + total;
            header_->Move(&rc);
        }
    }
    placingHeader_ = false;
    // Column changes the header reported while it was being moved are applied once, now.
    if (columnsChanged_) {
        columnsChanged_ = false;
        RelayoutColumns();
    }
}

bool SMCListViewEx::OnHeaderColumnsChanged(EventArgs*) {
    if (placingHeader_) {
        columnsChanged_ = true;  // once the header stands where it belongs
        return true;
    }
    UpdateScrollBar();
    PlaceHeader();
    RelayoutColumns();
    return true;
}

void SMCListViewEx::RelayoutColumns() {
    UpdateScrollBar();
    // Each row in view keeps its height, takes the header's width and has its columns placed
    // again.
    const int width = HeaderWidth();
    for (const Visible& v : visible_) {
        const int h = v.panel->GetWindowRect().Height();
        const CRect rc(0, 0, width, h);
        if (v.panel->GetWindowRect() != rc) v.panel->Move(&rc);
        PlaceColumns(v.panel, h);
    }
    InvalidateRect(GetListRect());
}

void SMCListViewEx::PlaceColumns(SItemPanel* panel, int height) {
    if (!header_ || !adapter_) return;
    int x = 0;
    // Header items are walked in index order, each placed right after the one before; iOrder picks
    // the adapter's column name. Example: visible widths 80 and 120 give columns at 0-80 and
    // 80-200, and a hidden column takes no width.
    for (int i = 0; i < header_->GetItemCount(); ++i) {
        SHDITEM item;
        item.mask = SHDI_ORDER | SHDI_VISIBLE;
        header_->GetItem(i, &item);
        const int w = item.bVisible ? header_->GetItemWidth(i) : 0;
        const SStringW name = adapter_->GetColumnName(item.iOrder);
        if (!name.IsEmpty())
            if (SWindow* col = panel->FindChildByName(name, 1)) {
                const CRect rc(x, 0, x + w, height);
                if (col->GetWindowRect() != rc) col->Move(&rc);
            }
        x += w;
    }
}

SItemPanel* SMCListViewEx::TakePanel(int type) {
    // A binned panel of the type is reused; a new panel gets the view's scale and reports its
    // clicks to OnItemClick.
    if (SItemPanel* p = bins_.Take(type)) return p;
    SItemPanel* p = SItemPanel::Create(this, pugi::xml_node(), this);
    p->SDispatchMessage(UM_SETSCALE, static_cast<WPARAM>(GetScale()));
    p->GetEventSet()->subscribeEvent(EventItemPanelClick::EventID,
                                     Subscriber(&SMCListViewEx::OnItemClick, this));
    return p;
}

void SMCListViewEx::Recycle(const Visible& v) {
    if (v.panel == hoverItem_) {
        hoverItem_ = nullptr;
        // The row is told that the pointer left before it is hidden.
        v.panel->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
    }
    // A row leaving the view lets go of the pointer; the view keeps it (a rubber band may be
    // scrolling the row away) until the button comes up.
    if (v.panel->OnGetSwndCapture()) v.panel->OnSetSwndCapture(0);
    if (v.panel == capturedItem_) capturedItem_ = nullptr;
    // State changes made while recycling are muted, and the earlier mute state is restored
    // afterwards.
    const bool muted = v.panel->GetEventSet()->isMuted();
    v.panel->GetEventSet()->setMutedState(true);
    // A checked row also gets WM_KILLFOCUS before its check is cleared.
    if (v.panel->GetState() & WndState_Check) v.panel->DoFrameEvent(WM_KILLFOCUS, 0, 0);
    v.panel->ModifyItemState(0, WndState_Hover | WndState_Check | WndState_PushDown);
    v.panel->GetEventSet()->setMutedState(muted);
    v.panel->SetVisible(FALSE);
    bins_.Put(v.type, v.panel);
}

bool SMCListViewEx::BuildVisibleItems() {
    // rebuilding_ turns away a rebuild started while one is running.
    if (!adapter_ || !locator_ || rebuilding_) return false;
    rebuilding_ = true;
    pendingUpdate_ = false;
    const int count = RowCount();
    const CRect list = GetListRect();
    const int pageH = list.Height();
    const int totalBefore = locator_->GetTotalHeight();
    const int pos = GetScrollPos(TRUE);
    // first is the row at the scroll position; lastGuess is the row under the page's last pixel,
    // by the current heights.
    int first = count > 0 ? std::max(locator_->Position2Item(pos), 0) : 0;
    const int hoverIndex = hoverItem_ ? static_cast<int>(hoverItem_->GetItemIndex()) : -1;
    hoverItem_ = nullptr;
    std::vector<Visible> old;
    old.swap(visible_);
    // Rows that will surely be gone go to their bins first, so a jump reuses their panels.
    const int lastGuess = count > 0 ? locator_->Position2Item(pos + std::max(pageH, 1) - 1) : -1;
    for (Visible& v : old) {
        const int idx = static_cast<int>(v.panel->GetItemIndex());
        // idx >= count catches rows removed from the data.
        if (idx < first || idx > lastGuess || idx >= count) {
            Recycle(v);
            v.panel = nullptr;
        }
    }
    auto findOld = [&old](int index) -> Visible* {
        for (Visible& v : old)
            if (v.panel && v.panel->GetItemIndex() == index) return &v;
        return nullptr;
    };
    const int width = HeaderWidth();
    const bool fixed = locator_->IsFixHeight();
    const int64_t bottom = int64_t{pos} + pageH;
    int64_t top = count > 0 ? locator_->Item2Position(first) : 0;
    // Rows are added until their tops pass the page bottom, so the last row may be only partly in
    // view.
    for (int i = first; i < count && top < bottom; ++i) {
        DWORD state = 0;
        if (i == hoverIndex) state |= WndState_Hover;
        if (IsItemSelected(i)) state |= WndState_Check;
        int type = adapter_->getItemViewType(i, state);
        // A type the bins do not have falls back to 0.
        if (type < 0 || type >= bins_.TypeCount()) type = 0;
        SItemPanel* panel = nullptr;
        // A row still shown keeps its panel if its type is unchanged; otherwise its old panel is
        // recycled after the loop.
        if (Visible* o = findOld(i); o && o->type == type) {
            panel = o->panel;
            o->panel = nullptr;
        } else {
            panel = TakePanel(type);
        }
        panel->SetItemIndex(i);
        panel->SetVisible(TRUE);
        int height = locator_->GetItemHeight(i);
        CRect rc(0, 0, width, height);
        if (panel->GetWindowRect() != rc) panel->Move(&rc);
        panel->ModifyItemState(state, (WndState_Hover | WndState_Check | WndState_PushDown) & ~state);
        if (state & WndState_Hover) hoverItem_ = panel;
        visible_.push_back({panel, type});  // before getView: the row knows its rectangle
        adapter_->getView(i, panel, GetTemplate());
        // Flexible rows are measured at the header's width with nearly unbounded height, and the
        // locator keeps the result, which shifts the rows below.
        if (!fixed) {
            const CRect room(0, 0, width, 100000);
            height = adapter_->getViewDesiredSize(i, panel, &room).cy;
            locator_->SetItemHeight(i, height);
            rc = CRect(0, 0, width, height);
            if (panel->GetWindowRect() != rc) panel->Move(&rc);
        }
        panel->UpdateLayout();
        PlaceColumns(panel, height);
        top += height + locator_->GetDividerSize();
    }
    for (const Visible& v : old)
        if (v.panel) Recycle(v);
    firstVisible_ = visible_.empty() ? -1 : first;
    rebuilding_ = false;
    // The result is true when measuring changed the total height, so the bars and the visible
    // range are out of date.
    return !fixed && locator_->GetTotalHeight() != totalBefore;
}

void SMCListViewEx::UpdateVisibleItems() {
    // Measured heights that moved the rows: the bars and the rows in view follow, once.
    if (BuildVisibleItems()) {
        UpdateScrollBar();
        BuildVisibleItems();
    }
}

BOOL SMCListViewEx::OnItemGetRect(const SItemPanel* item, CRect& rc) const {
    for (const Visible& v : visible_)
        if (v.panel == item) {
            // Only panels in view have a rectangle; recycled ones answer FALSE.
            rc = GetItemRect(static_cast<int>(item->GetItemIndex()));
            return TRUE;
        }
    return FALSE;
}

void SMCListViewEx::OnRelayout(const CRect& rcWnd) {
    SPanel::OnRelayout(rcWnd);
    UpdateScrollBar();
    PlaceHeader();
    const int width = HeaderWidth();
    // Rows in view take the new width at the locator's heights before the rebuild.
    for (const Visible& v : visible_) {
        const int h = locator_ ? locator_->GetItemHeight(static_cast<int>(v.panel->GetItemIndex())) : 0;
        const CRect rc(0, 0, width, h);
        if (v.panel->GetWindowRect() != rc) v.panel->Move(&rc);
    }
    UpdateVisibleItems();
}

void SMCListViewEx::OnScaleChanged(int scale) {
    SPanel::OnScaleChanged(scale);
    if (dividerSkin_) dividerSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(dividerSkin_, scale);
    if (locator_) locator_->SetScale(scale);
    // The panels get the new scale through bins_; the header's height is then set again, the
    // layout is redone and the rows are rebuilt at the next paint.
    bins_.Dispatch(visible_, UM_SETSCALE, static_cast<WPARAM>(scale));
    if (header_) {
        SStringW pos;
        pos.Format(L"0,0,-0,%d", HeaderHeight());
        header_->SetAttribute(SStringW(L"pos"), pos, TRUE);
    }
    RequestRelayout();
    RebuildLater();
}

void SMCListViewEx::OnLanguageChanged() {
    SPanel::OnLanguageChanged();
    bins_.Dispatch(visible_, UM_SETLANGUAGE);
}

void SMCListViewEx::OnColorize(COLORREF cr) {
    SPanel::OnColorize(cr);
    // Only rows in view are colourised here.
    for (Visible& v : visible_) v.panel->SDispatchMessage(UM_SETCOLORIZE, static_cast<WPARAM>(cr));
}

void SMCListViewEx::OnPaint(IRenderTarget* rt) {
    // A rebuild deferred by RebuildLater or by an invalidation happens here, before anything is
    // drawn.
    if (pendingUpdate_) UpdateVisibleItems();
    SPanel::OnPaint(rt);
    // With no rows and no band, nothing is drawn over the panel.
    if (visible_.empty() && !bandActive_) return;
    const CRect list = GetListRect();
    rt->PushClipRect(&list, RGN_AND);
    for (const Visible& v : visible_) {
        const CRect rc = GetItemRect(static_cast<int>(v.panel->GetItemIndex()));
        if (rt->IsRectVisible(&rc)) v.panel->Draw(rt, rc);
    }
    if (dividerSkin_) {
        const int div = locator_ ? locator_->GetDividerSize() : 0;
        // Dividers stop 20 dp short of the list's right edge: 30 px at scale 150.
        const int rightInset = SLayoutSize(20, SLayoutSize::dp).toPixelSize(GetScale());
        for (const Visible& v : visible_) {
            const CRect rc = GetItemRect(static_cast<int>(v.panel->GetItemIndex()));
            const CRect below(rc.left, rc.bottom, list.right - rightInset, rc.bottom + div);
            // A checked, pressed or hovered row draws dividers above and below itself in state 1;
            // any other row draws only the one below, in state 0.
            const bool lit =
                (v.panel->GetState() & (WndState_Check | WndState_PushDown | WndState_Hover)) != 0;
            if (lit) {
                const CRect above(rc.left, rc.top - div, list.right - rightInset, rc.top);
                dividerSkin_->Draw(rt, above, 1);
            }
            dividerSkin_->Draw(rt, below, lit ? 1 : 0);
        }
    }
    if (bandActive_) {
        CRect band = BandRect();
        band.IntersectRect(band, list);
        if (!band.IsRectEmpty()) {
            // The band is filled with colorDropBk_'s colour at dropBkAlpha_ opacity and edged with
            // the same colour, fully opaque.
            const COLORREF fill =
                (colorDropBk_ & 0x00FFFFFF) | (static_cast<COLORREF>(dropBkAlpha_ & 0xFF) << 24);
            rt->FillSolidRect(&band, fill);
            const COLORREF edge = colorDropBk_ | 0xFF000000;
            const CRect raw = BandRect();
            auto line = [&](const CRect& r) { rt->FillSolidRect(&r, edge); };
            // An edge is drawn only where the band ends inside the list; a side cut off by the
            // list gets none.
            if (raw.top >= list.top) line(CRect(band.left, band.top, band.right, band.top + 1));
            if (raw.bottom <= list.bottom) line(CRect(band.left, band.bottom - 1, band.right, band.bottom));
            if (raw.left >= list.left) line(CRect(band.left, band.top, band.left + 1, band.bottom));
            if (raw.right <= list.right) line(CRect(band.right - 1, band.top, band.right, band.bottom));
        }
    }
    rt->PopClip();
}

CRect SMCListViewEx::BandRect() const {
    // The rectangle is normalised from the drag's two corners: start (50, 80) and current (20,
    // 100) give (20, 80)-(50, 100).
    CRect rc(std::min(bandStart_.x, bandCurrent_.x), std::min(bandStart_.y, bandCurrent_.y),
             std::max(bandStart_.x, bandCurrent_.x), std::max(bandStart_.y, bandCurrent_.y));
    return rc;
}

}  // namespace SOUI
