// SMCListViewEx, part 2: the multi-selection, mouse (rows, modifiers, right button, rubber band,
// wheel), keyboard, focus, scrolling and the header's sort click.
#include <algorithm>

#include "uicontrol/mclistview_ex.h"

namespace SOUI {
namespace {

// Timer id for the rubber band's auto-scroll. OnTimer passes every other id on to SPanel, and both
// EndBand and focus loss kill this one.
constexpr UINT kAutoScrollTimer = 110;
constexpr UINT kAutoScrollMs = 10;
// The band must be at least this many pixels wide and high before it is drawn or grows the
// selection. A smaller drag only records the pointer.
constexpr int kBandMinPx = 5;

// Each coordinate is cast to short, so a point left of or above the view comes out negative rather
// than as a large unsigned value. While the view holds the capture, the pointer can leave the
// view.
CPoint PointOf(LPARAM lp) { return CPoint(static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))); }

// Every index from a to b inclusive, stepping towards b.
void AppendRange(std::vector<int>& out, int a, int b) {
    // Example: a=5, b=2 appends 5,4,3,2, and a==b appends one index. The loop stops on equality,
    // so b is always the last element, and SelectRangeTo later reads it as the most recently added
    // index.
    const int step = a <= b ? 1 : -1;
    for (int k = a;; k += step) {
        out.push_back(k);
        if (k == b) break;
    }
}

}  // namespace

// --- Selection ---------------------------------------------------------------------------------

bool SMCListViewEx::IsItemSelected(int i) const {
    // Linear search, because the list keeps the order of addition rather than sorted order.
    return std::find(selected_.begin(), selected_.end(), i) != selected_.end();
}

// Compares sizes, not contents. With no rows or an empty selection, the result is false.
bool SMCListViewEx::IsAllSelected() const {
    return adapter_ && !selected_.empty() && static_cast<int>(selected_.size()) == RowCount();
}

// Touches neither selItem_ nor the panels' check states, and fires nothing. Callers rebuild the
// rows when needed.
void SMCListViewEx::SelectOnly(int i) {
    selected_.clear();
    if (i != -1) selected_.push_back(i);
}

void SMCListViewEx::SetSelAnchor(int i) { selAnchor_ = i; }

// Removing a row other than the last selected one leaves selItem_ as it is. The value -1 is never
// added.
void SMCListViewEx::ToggleItemSelected(int i) {
    auto it = std::find(selected_.begin(), selected_.end(), i);
    if (it != selected_.end()) {
        selected_.erase(it);
        if (selected_.empty()) selItem_ = -1;
    } else if (i != -1) {
        selected_.push_back(i);
    }
    RebuildLater();
    FireSelChanged();
}

// Example: with {3} selected, SelectRangeTo(6) gives 3,4,5,6. A following SelectRangeTo(1) starts
// from 6, giving 6..1. So repeated Shift-clicks pivot on the previous target. selItem_ is left
// unchanged.
void SMCListViewEx::SelectRangeTo(int i) {
    if (selected_.empty()) return;
    const int start = selected_.back();
    selected_.clear();
    AppendRange(selected_, start, i);
    RebuildLater();
    FireSelChanged();
}

// Fills the list with 0..count-1 in order. Without an adapter it does nothing and fires no event.
void SMCListViewEx::SelectAllItems() {
    if (!adapter_) return;
    selected_.clear();
    for (int i = 0, n = RowCount(); i < n; ++i) selected_.push_back(i);
    RebuildLater();
    FireSelChanged();
}

// A row index of -1 (no row) is ignored.
void SMCListViewEx::ExtendSelectionTo(int i) {
    if (i == -1) return;
    if (selected_.empty()) {
        if (!adapter_) {
            RebuildLater();
            FireSelChanged();
            return;
        }
        selected_.push_back(i);
        // With an empty selection and i at or past the last row, the selection stays {i} alone.
        if (i >= RowCount() - 1) {
            RebuildLater();
            FireSelChanged();
            return;
        }
    }
    // The range starts at the anchor set when the band began, or else at the first selected index.
    // Example: anchor 2 and i=5 give 2..5. Moving back to row 1 gives 2,1.
    const int start = selAnchor_ != -1 ? selAnchor_ : selected_.front();
    selected_.clear();
    AppendRange(selected_, start, i);
    RebuildLater();
    FireSelChanged();
}

// Indices below -1 become -1, and an index at or past the count is ignored. Only the target row's
// panel is checked at once. The other panels get their states from the rebuild at the next paint.
void SMCListViewEx::SetSel(int index, BOOL notify) {
    if (!adapter_ || index >= RowCount()) return;
    if (index < 0) index = -1;
    selItem_ = index;
    SelectOnly(index);
    if (SItemPanel* p = GetItemPanel(index)) p->ModifyItemState(WndState_Check, 0);
    RebuildLater();
    if (notify) FireSelChanged();
}

// Rows strictly between the first and last visible rows stay put. The edge rows may be cut off, so
// they are scrolled too. A row at or above the first goes to the top. The last row scrolls to the
// bottom. Any other row is placed with its bottom (the start of row index+1) at the bottom of the
// list area.
void SMCListViewEx::EnsureVisible(int index) {
    const int count = RowCount();
    if (!locator_ || index < 0 || index >= count) return;
    const int first = firstVisible_;
    const int last = first < 0 ? -1 : first + GetVisibleCount() - 1;
    if (first >= 0 && index > first && index < last) return;  // inside the page already
    if (first < 0 || index <= first) {
        OnScroll(TRUE, SB_THUMBPOSITION, locator_->Item2Position(index));
        return;
    }
    if (index == count - 1) {
        OnScroll(TRUE, SB_BOTTOM, 0);
        return;
    }
    OnScroll(TRUE, SB_THUMBPOSITION, locator_->Item2Position(index + 1) - GetListRect().Height());
}

bool SMCListViewEx::OnItemClick(EventArgs* e) {
    auto* click = static_cast<EventItemPanelClick*>(e);
    auto* panel = static_cast<SItemPanel*>(e->sender);
    const CPoint pt = PointOf(click->lParam);
    // A check box in the row handles its own click.
    if (SWindow* check = panel->FindChildByName(L"check"))
        if (check->IsVisible(TRUE) && check->GetWindowRect().PtInRect(pt)) return true;
    // A list nested in the row is a child like any other: its clicks are its own.
    for (SWindow* w = panel->SwndFromPoint(pt); w && w != panel; w = w->GetParent())
        if (w->IsClass(SMCListViewEx::GetClassName())) return true;
    // A click on the row that is already current does not fire the selection event again.
    const int row = static_cast<int>(panel->GetItemIndex());
    if (row != selItem_) SetSel(row, TRUE);
    return true;
}

// Reads every column's current sort flag and lets the adapter update the flags for the clicked
// column. If the adapter refuses, the header and rows are left untouched. After a sort, the
// selection is cleared and the rows are refilled.
bool SMCListViewEx::OnHeaderClick(EventArgs* e) {
    if (!adapter_ || !header_) return true;
    const int n = header_->GetItemCount();
    std::vector<SHDSORTFLAG> flags(static_cast<size_t>(n), ST_NULL);
    for (int i = 0; i < n; ++i) {
        SHDITEM item;
        item.mask = SHDI_SORTFLAG;
        header_->GetItem(i, &item);
        flags[static_cast<size_t>(i)] = item.stFlag;
    }
    const int column = static_cast<EventHeaderClick*>(e)->iItem;
    if (!adapter_->OnSort(column, flags.data(), n)) return true;
    for (int i = 0; i < n; ++i) header_->SetItemSort(i, flags[static_cast<size_t>(i)]);
    SetSel(-1, TRUE);
    OnDataSetChanged();
    return true;
}

// --- Rows and the mouse ------------------------------------------------------------------------

LPARAM SMCListViewEx::ToItem(SItemPanel* panel, LPARAM lp) const {
    // Subtracts the top-left of the row's scrolled rectangle, turning a host-client point into the
    // row panel's own coordinates.
    const CRect rc = GetItemRect(static_cast<int>(panel->GetItemIndex()));
    const CPoint pt = PointOf(lp);
    return MAKELPARAM(pt.x - rc.left, pt.y - rc.top);
}

void SMCListViewEx::InvalidateRowWithDividers(SItemPanel* panel) {
    CRect rc = GetItemRect(static_cast<int>(panel->GetItemIndex()));
    const int div = locator_ ? locator_->GetDividerSize() : 0;
    // Grows the rectangle by the divider size above and below, so the dividers repaint with the
    // row. It also extends to the list's right edge when the row is narrower than the list.
    rc.InflateRect(0, div, GetListRect().right - rc.right > 0 ? GetListRect().right - rc.right : 0, div);
    InvalidateRect(rc);
}

void SMCListViewEx::SetHoverItem(SItemPanel* panel, WPARAM wp, LPARAM lp) {
    // Hover and leave events go out only when the hovered row changes.
    if (panel == hoverItem_) return;
    if (SItemPanel* old = hoverItem_) {
        // hoverItem_ is cleared before the leave event is sent, so nested calls see no hovered
        // row.
        hoverItem_ = nullptr;
        old->ModifyItemState(0, WndState_Hover);
        old->DoFrameEvent(WM_MOUSELEAVE, 0, 0);
        InvalidateRowWithDividers(old);
    }
    hoverItem_ = panel;
    if (panel) {
        panel->ModifyItemState(WndState_Hover, 0);
        panel->DoFrameEvent(WM_MOUSEHOVER, wp, ToItem(panel, lp));
        InvalidateRowWithDividers(panel);
    }
}

// A capture request takes the host capture for the view and routes the mouse to the item. A
// release with a null item drops everything. A release by the holding item only forgets the item:
// the view keeps the pointer until the left button comes up.
void SMCListViewEx::OnItemSetCapture(SItemPanel* item, BOOL capture) {
    if (capture) {
        SetCapture();
        capturedItem_ = item;
    } else if (!item) {
        ReleaseItemCapture();
    } else if (capturedItem_ == item) {
        capturedItem_ = nullptr;  // the view keeps the pointer until the button comes up
    }
}

void SMCListViewEx::ReleaseItemCapture() {
    capturedItem_ = nullptr;
    ReleaseCapture();
}

// Cases are checked in order: a capturing row (outside a band), band move, band end, Shift-press,
// Ctrl-press, then plain handling. A plain left press with dropSelect starts the band and still
// reaches the row.
BOOL SMCListViewEx::OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp) {
    const CPoint pt = PointOf(lp);
    if (capturedItem_ && !bandActive_) {
        // A row holding the capture gets everything, with points relative to it.
        SItemPanel* p = capturedItem_;
        SetHoverItem(GetItemRect(static_cast<int>(p->GetItemIndex())).PtInRect(pt) ? p : nullptr, wp, lp);
        p->DoFrameEvent(msg, wp, ToItem(p, lp));
        if (msg == WM_LBUTTONUP) ReleaseItemCapture();
        return TRUE;
    }
    SItemPanel* hit = HitTest(pt);
    const int row = hit ? static_cast<int>(hit->GetItemIndex()) : -1;
    // The move must carry exactly MK_LBUTTON. A move with a modifier held does not grow the band.
    if (msg == WM_MOUSEMOVE && wp == MK_LBUTTON && bandActive_) {
        OnBandMove(pt, hit);
        return TRUE;
    }
    if (msg == WM_LBUTTONUP && bandActive_) {
        EndBand();
        if (SItemPanel* p = capturedItem_) p->DoFrameEvent(WM_LBUTTONUP, wp, ToItem(p, lp));
        ReleaseItemCapture();
        return TRUE;
    }
    // The left-button bit is masked out, so wp=MK_LBUTTON|MK_SHIFT counts as Shift. Adding
    // MK_CONTROL matches neither this case nor the next.
    if (msg == WM_LBUTTONDOWN && hit && (wp & ~static_cast<WPARAM>(MK_LBUTTON)) == MK_SHIFT) {
        SelectRangeTo(row);
        if (IsFocusable()) SetFocus();
        return TRUE;
    }
    if (msg == WM_LBUTTONDOWN && hit && (wp & ~static_cast<WPARAM>(MK_LBUTTON)) == MK_CONTROL) {
        ToggleItemSelected(row);
        const bool on = IsItemSelected(row);
        hit->ModifyItemState(on ? WndState_Check : 0, on ? 0 : WndState_Check);
        InvalidateRowWithDividers(hit);
        if (IsFocusable()) SetFocus();
        return TRUE;
    }
    // The anchor is -1 when the press lands on empty space. ExtendSelectionTo then falls back to
    // the first selected index.
    if (msg == WM_LBUTTONDOWN && wp == MK_LBUTTON && dropSelect_) {
        bandStart_ = bandCurrent_ = pt;
        bandActive_ = true;
        SetSelAnchor(row);
    }
    SetHoverItem(hit, wp, lp);
    if (hit)
        hit->DoFrameEvent(msg, wp, ToItem(hit, lp));
    else if (msg == WM_LBUTTONDOWN || msg == WM_MBUTTONDOWN)
        SetSel(-1, TRUE);
    // The view's own part: presses take the focus; the left button holds the pointer (a rubber
    // band follows it out of the view) until it comes up.
    if (msg == WM_LBUTTONDOWN || msg == WM_LBUTTONDBLCLK || msg == WM_MBUTTONDOWN) {
        if (IsFocusable() && !IsFocused()) SetFocus();
        if (msg == WM_LBUTTONDOWN) SetCapture();
    }
    // A left release outside a band also drops the view's capture and any row capture.
    if (msg == WM_LBUTTONUP) ReleaseItemCapture();
    return TRUE;
}

// A right press on a checked row keeps the multi-selection. On another row it selects that row,
// and on empty space it clears the selection. The menu event carries the row under the pointer at
// release, which may be null.
BOOL SMCListViewEx::OnRightButton(UINT msg, WPARAM wp, LPARAM lp) {
    const CPoint pt = PointOf(lp);
    SItemPanel* hit = HitTest(pt);
    SetHoverItem(hit, wp, lp);
    if (msg == WM_RBUTTONDOWN) {
        // A right click inside a multi-selection keeps it.
        if (!hit)
            SetSel(-1, TRUE);
        else if (!(hit->GetState() & WndState_Check))
            SetSel(static_cast<int>(hit->GetItemIndex()), TRUE);
    } else if (msg == WM_RBUTTONUP) {
        EventMCMenu e(this);
        e.pItem = hit;
        e.x = pt.x;
        e.y = pt.y;
        FireEvent(e);
    }
    return TRUE;
}

void SMCListViewEx::OnBandMove(const CPoint& pt, SItemPanel* hit) {
    // The edge flags are reset on every move, so the timer scrolls only while the pointer stays
    // outside.
    edgeLeft_ = edgeRight_ = edgeTop_ = edgeBottom_ = false;
    // Measured from the start to the previous pointer position. Until it reaches kBandMinPx in
    // both directions, nothing is drawn or selected.
    const CRect soFar = BandRect();
    if (soFar.Width() < kBandMinPx || soFar.Height() < kBandMinPx) {
        bandCurrent_ = pt;
        return;
    }
    CRect old = BandRect();
    old.InflateRect(1, 1);
    InvalidateRect(old);
    bandCurrent_ = pt;
    CRect now = BandRect();
    now.InflateRect(1, 1);
    InvalidateRect(now);
    // With no row under the pointer, for example when it is beside the rows, the row at the band's
    // start x and the pointer's y is used.
    if (hit)
        ExtendSelectionTo(static_cast<int>(hit->GetItemIndex()));
    else if (SItemPanel* p = HitTest(CPoint(bandStart_.x, pt.y)))
        ExtendSelectionTo(static_cast<int>(p->GetItemIndex()));
    // The edges are tested against the window rectangle below the header strip.
    CRect area = GetWindowRect();
    area.top = std::min(area.bottom, area.top + HeaderHeight());
    edgeLeft_ = pt.x < area.left;
    edgeRight_ = pt.x >= area.right;
    edgeTop_ = pt.y < area.top;
    edgeBottom_ = pt.y >= area.bottom;
    if (!autoScrollRunning_) {
        SetTimer(kAutoScrollTimer, kAutoScrollMs);
        autoScrollRunning_ = true;
    }
}

// Invalidates the last band rectangle so it is erased, then calls the OnSelectBandEnd hook.
void SMCListViewEx::EndBand() {
    bandActive_ = false;
    autoScrollRunning_ = false;
    KillTimer(kAutoScrollTimer);
    CRect rc = BandRect();
    rc.InflateRect(1, 1);
    InvalidateRect(rc);
    OnSelectBandEnd();
}

// Runs after each scroll during a band. Above the list it extends to the first visible row.
// Otherwise, when no row is hit, it extends to the last visible row, but only if something is
// selected and rows are shown.
void SMCListViewEx::ExtendBandAtPointer() {
    const CPoint p(bandStart_.x, bandCurrent_.y);
    if (SItemPanel* r = HitTest(p))
        ExtendSelectionTo(static_cast<int>(r->GetItemIndex()));
    else if (p.y < GetListRect().top)
        ExtendSelectionTo(firstVisible_);
    else if (!selected_.empty() && !visible_.empty())
        ExtendSelectionTo(firstVisible_ + GetVisibleCount() - 1);
}

void SMCListViewEx::OnTimer(UINT id) {
    if (id != kAutoScrollTimer) {
        SPanel::OnTimer(id);
        return;
    }
    // Each tick scrolls one line, down or up, depending on the pointer's edge flags.
    if (edgeBottom_) OnScroll(TRUE, SB_LINEDOWN, 0);
    if (edgeTop_) OnScroll(TRUE, SB_LINEUP, 0);
}

BOOL SMCListViewEx::OnScroll(BOOL vertical, UINT code, int pos) {
    // The old position is read first so the band start can move by the scrolled amount. Example: a
    // scroll from 100 to 140 moves bandStart_.y up 40 pixels. Even when SPanel refuses the scroll,
    // an active band still extends to the edge row.
    const int old = GetScrollPos(vertical);
    if (!SPanel::OnScroll(vertical, code, pos)) {
        if (bandActive_) ExtendBandAtPointer();
        return FALSE;
    }
    if (vertical) {
        UpdateVisibleItems();
        if (bandActive_) {
            ExtendBandAtPointer();
            bandStart_.y += old - GetScrollPos(TRUE);  // the band stays on its rows
        }
    } else {
        // A horizontal scroll moves the header with the rows without refitting its columns.
        PlaceHeader(false);
    }
    return TRUE;
}

// The current row gets the wheel first and consumes it when handled.
BOOL SMCListViewEx::OnMouseWheel(UINT flags, short delta, CPoint pt) {
    // The current row first (a nested list scrolls there), then the view.
    if (SItemPanel* p = GetItemPanel(selItem_))
        if (p->DoFrameEvent(WM_MOUSEWHEEL, MAKEWPARAM(flags, delta), ToItem(p, MAKELPARAM(pt.x, pt.y))))
            return TRUE;
    return SPanel::OnMouseWheel(flags, delta, pt);
}

// The hovered row answers first, with the point in its own coordinates.
BOOL SMCListViewEx::OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) {
    if (SItemPanel* p = hoverItem_) {
        const CRect rc = GetItemRect(static_cast<int>(p->GetItemIndex()));
        if (p->OnUpdateToolTip(CPoint(pt.x - rc.left, pt.y - rc.top), info)) return TRUE;
    }
    return SPanel::OnUpdateToolTip(pt, info);
}

// --- Keys and focus ----------------------------------------------------------------------------

UINT SMCListViewEx::OnGetDlgCode() const { return wantTab_ ? SC_WANTALLKEYS : SC_WANTARROWS; }

// With wantTab, the current row sees key presses first. Escape and Return go to the owner. next=-2
// marks keys the view does not handle, which fall through to the row. next=-1 means a handled key
// with no move, such as Up with no current row.
BOOL SMCListViewEx::OnKeyEvent(UINT msg, WPARAM wp, LPARAM lp) {
    if (!adapter_) return FALSE;
    SItemPanel* cur = GetItemPanel(selItem_);
    if (msg == WM_KEYDOWN) {
        if (wantTab_ && cur && cur->DoFrameEvent(msg, wp, lp)) return TRUE;
        if ((wp == VK_ESCAPE || wp == VK_RETURN) && GetOwner()) {
            GetOwner()->SSendMessage(msg, wp, lp);
            return TRUE;
        }
        const int count = RowCount();
        int next = -1;
        switch (wp) {
            case VK_DOWN:
                if (selItem_ < count - 1) next = selItem_ + 1;
                break;
            case VK_UP:
                if (selItem_ > 0) next = selItem_ - 1;
                break;
            case VK_PRIOR:
            case VK_HOME:
                // Home and PageUp scroll first, then select the new first visible row. End and
                // PageDown select the new last visible row.
                OnScroll(TRUE, wp == VK_HOME ? SB_TOP : SB_PAGEUP, 0);
                next = firstVisible_;
                break;
            case VK_NEXT:
            case VK_END:
                OnScroll(TRUE, wp == VK_END ? SB_BOTTOM : SB_PAGEDOWN, 0);
                next = firstVisible_ < 0 ? -1 : firstVisible_ + GetVisibleCount() - 1;
                break;
            default:
                next = -2;
                break;
        }
        if (next >= 0) {
            EnsureVisible(next);
            SetSel(next, TRUE);
        }
        if (next != -2) return TRUE;
    }
    const BOOL handled = cur ? cur->DoFrameEvent(msg, wp, lp) : FALSE;
    // IME characters are always reported handled, whatever the row returns.
    return msg == WM_IME_CHAR ? TRUE : handled;
}

BOOL SMCListViewEx::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    result = 0;
    switch (msg) {
        case WM_MOUSEMOVE:
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK:
            // The scroll bar takes the mouse first unless a row capture or a band owns the
            // pointer. When it does, hover is cleared.
            if (!capturedItem_ && !bandActive_ && HandleScrollBarMouse(msg, wp, lp)) {
                SetHoverItem(nullptr, 0, 0);
                return TRUE;
            }
            // Without an adapter, left and middle button messages go to SPanel, while right button
            // messages are swallowed.
            if (!adapter_) return SPanel::ProcessSwndMessage(msg, wp, lp, result);
            return OnMouseEvent(msg, wp, lp);
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
            if (HandleScrollBarMouse(msg, wp, lp) || !adapter_) return TRUE;
            return OnRightButton(msg, wp, lp);
        case WM_MOUSEHOVER:
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
        case WM_MOUSELEAVE: {
            SPanel::ProcessSwndMessage(msg, wp, lp, result);
            if (!capturedItem_) SetHoverItem(nullptr, 0, 0);
            return TRUE;
        }
        case WM_SETCURSOR: {
            SItemPanel* p = capturedItem_ ? capturedItem_ : hoverItem_;
            if (p && p->DoFrameEvent(WM_SETCURSOR, wp, ToItem(p, lp))) {
                result = TRUE;
                return TRUE;
            }
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
        }
        case WM_KEYDOWN:
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_CHAR:
        case WM_IME_CHAR:
            return OnKeyEvent(msg, wp, lp);
        case WM_SETFOCUS:
            // Restores the focus to the current row's child saved at focus loss, but only if that
            // window still belongs to this row panel. The panel may have been refilled for another
            // row since then.
            if (SItemPanel* cur = GetItemPanel(selItem_); cur && savedRowFocus_)
                if (SWindow* w = SWindowMgr::GetWindow(savedRowFocus_); w && w->GetContainer() == cur)
                    cur->OnSetSwndFocus(savedRowFocus_);
            savedRowFocus_ = 0;
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
        case WM_KILLFOCUS:
            // Losing focus ends any band and auto-scroll, releases the capture, and saves the
            // current row's focused child before telling the row.
            if (bandActive_) EndBand();
            KillTimer(kAutoScrollTimer);
            autoScrollRunning_ = false;
            ReleaseItemCapture();
            if (SItemPanel* cur = GetItemPanel(selItem_)) {
                savedRowFocus_ = cur->GetFocus();
                cur->DoFrameEvent(WM_KILLFOCUS, 0, 0);
            }
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
        default:
            return SPanel::ProcessSwndMessage(msg, wp, lp, result);
    }
}

}  // namespace SOUI
