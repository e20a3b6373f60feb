// SHeaderCtrl: column items, their geometry, painting and the click event.
#include "toolkit/ui/header.h"

#include <algorithm>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {

// Reads the attribute as UTF-8 and widens it. The default applies only when the attribute is
// absent, so an attribute given as an empty string yields an empty result, not def.
SStringW AttrText(pugi::xml_node n, const char* name, const char* def) {
    pugi::xml_attribute a = n.attribute(name);
    return S_CA2W(a ? a.value() : def, CP_UTF8);
}

}  // namespace

SHeaderCtrl::SHeaderCtrl() = default;

// A negative width is clamped to 0 before it is stored as a pixel layout size. A null text becomes
// an empty string.
int SHeaderCtrl::InsertItem(int iItem, LPCWSTR text, int width, SHDSORTFLAG flag, LPARAM lParam) {
    SHDITEM item;
    item.cx = SLayoutSize(static_cast<float>(std::max(width, 0)), SLayoutSize::px);
    item.text = text ? text : L"";
    item.stFlag = flag;
    item.lParam = lParam;
    return InsertItem(iItem, item);
}

// An out-of-range index appends: with 3 items, iItem -1 or 7 both become 3. Whatever the caller
// passed, the stored copy gets the full mask and state 0. An iOrder of -1 takes the count before
// insertion.
int SHeaderCtrl::InsertItem(int iItem, const SHDITEM& src) {
    if (iItem < 0 || iItem > GetItemCount()) iItem = GetItemCount();
    SHDITEM item = src;
    item.mask = SHDI_ALL;
    item.state = 0;
    if (item.iOrder < 0) item.iOrder = GetItemCount();
    items_.insert(items_.begin() + iItem, item);
    // Insertion shifts the indexes after iItem, so a kept hot or pressed index could name a
    // different column. Both are dropped.
    hotItem_ = pressedItem_ = -1;
    Invalidate();
    return iItem;
}

BOOL SHeaderCtrl::DeleteItem(int iItem) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    items_.erase(items_.begin() + iItem);
    hotItem_ = pressedItem_ = -1;
    Invalidate();
    return TRUE;
}

void SHeaderCtrl::DeleteAllItems() {
    items_.clear();
    hotItem_ = pressedItem_ = -1;
    Invalidate();
}

// The caller must set item->mask first, because only the fields named there are copied. The state
// is copied in every case.
BOOL SHeaderCtrl::GetItem(int iItem, SHDITEM* item) const {
    if (!item || iItem < 0 || iItem >= GetItemCount()) return FALSE;
    const SHDITEM& it = items_[static_cast<size_t>(iItem)];
    if (item->mask & SHDI_WIDTH) item->cx = it.cx;
    if (item->mask & SHDI_TEXT) item->text = it.text;
    if (item->mask & SHDI_SORTFLAG) item->stFlag = it.stFlag;
    if (item->mask & SHDI_LPARAM) item->lParam = it.lParam;
    if (item->mask & SHDI_ORDER) item->iOrder = it.iOrder;
    if (item->mask & SHDI_VISIBLE) item->bVisible = it.bVisible;
    item->state = it.state;
    return TRUE;
}

int SHeaderCtrl::GetItemWidth(int iItem) const {
    if (iItem < 0 || iItem >= GetItemCount()) return 0;
    return items_[static_cast<size_t>(iItem)].cx.toPixelSize(GetScale());
}

BOOL SHeaderCtrl::SetItemWidth(int iItem, int width) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    items_[static_cast<size_t>(iItem)].cx =
        SLayoutSize(static_cast<float>(std::max(width, 0)), SLayoutSize::px);
    Invalidate();
    return TRUE;
}

BOOL SHeaderCtrl::SetItemSort(int iItem, SHDSORTFLAG flag) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    items_[static_cast<size_t>(iItem)].stFlag = flag;
    InvalidateRect(GetItemRect(iItem));
    return TRUE;
}

BOOL SHeaderCtrl::SetItemVisible(int iItem, bool visible) {
    if (iItem < 0 || iItem >= GetItemCount()) return FALSE;
    items_[static_cast<size_t>(iItem)].bVisible = visible;
    Invalidate();
    return TRUE;
}

bool SHeaderCtrl::IsItemVisible(int iItem) const {
    return iItem >= 0 && iItem < GetItemCount() && items_[static_cast<size_t>(iItem)].bVisible;
}

// x is the sum of the visible widths before iItem. With widths 80, 50 (hidden) and 60, item 2
// starts at client.left + 80. A hidden item gets a zero-width rectangle at the position it would
// occupy.
CRect SHeaderCtrl::GetItemRect(int iItem) const {
    if (iItem < 0 || iItem >= GetItemCount()) return CRect();
    const CRect client = GetClientRect();
    int x = client.left;
    for (int i = 0; i < iItem; ++i)
        if (items_[static_cast<size_t>(i)].bVisible) x += GetItemWidth(i);
    const int w = items_[static_cast<size_t>(iItem)].bVisible ? GetItemWidth(iItem) : 0;
    return CRect(x, client.top, x + w, client.bottom);
}

int SHeaderCtrl::GetTotalWidth() const {
    int total = 0;
    for (int i = 0; i < GetItemCount(); ++i)
        if (items_[static_cast<size_t>(i)].bVisible) total += GetItemWidth(i);
    return total;
}

// Hidden items are skipped explicitly. The first visible item whose rectangle holds pt wins.
int SHeaderCtrl::HitTest(const CPoint& pt) const {
    for (int i = 0; i < GetItemCount(); ++i)
        if (items_[static_cast<size_t>(i)].bVisible && GetItemRect(i).PtInRect(pt)) return i;
    return -1;
}

BOOL SHeaderCtrl::IsConsumedChild(const char* tag) const {
    return strcmp(tag, "items") == 0 || SWindow::IsConsumedChild(tag);
}

// The base class skips the "items" child because IsConsumedChild claims it, so only this loop
// reads it. Every other child still goes to SWindow::CreateChildren afterwards.
BOOL SHeaderCtrl::CreateChildren(pugi::xml_node node) {
    if (pugi::xml_node items = node.child("items")) {
        for (pugi::xml_node n : items.children("item")) {
            SHDITEM item;
            item.cx.Parse(AttrText(n, "width", "50"));
            SStringW text = S_CA2W(n.text().get(), CP_UTF8);
            text.Trim();
            item.text = ResolveStringAttr(text);
            int v = 0;
            if (attr::ParseInt(AttrText(n, "sortFlag", "0"), v)) item.stFlag = static_cast<SHDSORTFLAG>(v);
            // userData goes through UINT before widening, so "-1" becomes 0xFFFFFFFF rather than a
            // negative LPARAM.
            if (attr::ParseInt(AttrText(n, "userData", "0"), v))
                item.lParam = static_cast<LPARAM>(static_cast<UINT>(v));
            item.bVisible = attr::ParseBool(AttrText(n, "visible", "1"));
            // iOrder records the creation index, which here is the count before this item is
            // appended.
            item.iOrder = GetItemCount();
            InsertItem(-1, item);
        }
    }
    return SWindow::CreateChildren(node);
}

// Without an itemSkin attribute, the built-in header skin is looked up at the current scale on
// each call.
ISkinObj* SHeaderCtrl::ItemSkin() const {
    return itemSkin_ ? itemSkin_.get() : GETBUILTINSKIN(SKIN_SYS_HEADER, GetScale());
}

ISkinObj* SHeaderCtrl::SortSkin() const {
    return sortSkin_ ? sortSkin_.get() : GETBUILTINSKIN(SKIN_SYS_SORTMARK, GetScale());
}

// Only skins set by attribute are replaced by their rescaled versions. Built-in skins are already
// fetched per scale in ItemSkin and SortSkin.
void SHeaderCtrl::OnScaleChanged(int scale) {
    SWindow::OnScaleChanged(scale);
    if (itemSkin_) itemSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(itemSkin_, scale);
    if (sortSkin_) sortSkin_ = SSkinPoolMgr::Instance().GetScaleSkin(sortSkin_, scale);
}

// Text and mark share the rectangle inset by the padding. Example: rcItem 0..100, pad 6, mark 10
// wide gives rcSort 84..94 and a text right edge of 84 - 3 = 81. ST_UP draws mark state 0; any
// other flag draws state 1.
void SHeaderCtrl::DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* item) {
    if (!item->bVisible) return;
    if (ISkinObj* skin = ItemSkin()) skin->Draw(rt, rcItem, item->state);
    const int pad = itemPadding_.toPixelSize(GetScale());
    CRect rcText = rcItem;
    rcText.DeflateRect(pad, 0, pad, 0);
    ISkinObj* sort = item->stFlag != ST_NULL ? SortSkin() : nullptr;
    if (sort) {
        // The mark sits at the item's right end; the text keeps clear of it.
        const SIZE sz = sort->GetSkinSize();
        const CRect rcSort(rcText.right - sz.cx, rcItem.top + (rcItem.Height() - sz.cy) / 2, rcText.right,
                           rcItem.top + (rcItem.Height() - sz.cy) / 2 + sz.cy);
        sort->Draw(rt, rcSort, item->stFlag == ST_UP ? 0 : 1);
        rcText.right = rcSort.left - pad / 2;
    }
    // If the mark leaves no room, or there is no text, only the skin and the mark are drawn.
    if (item->text.IsEmpty() || rcText.IsRectEmpty()) return;
    // Only the horizontal alignment bits of the style are used. Vertical placement is always a
    // centred single line.
    const UINT align = style_.GetTextAlign() & (DT_LEFT | DT_CENTER | DT_RIGHT);
    DrawText(rt, item->text, item->text.GetLength(), &rcText,
             align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
}

// right ends at the last visible item's right edge. Items outside the clip are skipped. The
// leftover strip uses the skin's last state: a skin with 4 states draws state 3, and std::max
// keeps a stateless skin at 0.
void SHeaderCtrl::OnPaint(IRenderTarget* rt) {
    SPainter painter;
    BeforePaint(rt, painter);
    const CRect client = GetClientRect();
    int right = client.left;
    for (int i = 0; i < GetItemCount(); ++i) {
        const SHDITEM& item = items_[static_cast<size_t>(i)];
        if (!item.bVisible) continue;
        const CRect rc = GetItemRect(i);
        right = rc.right;
        if (rt->IsRectVisible(&rc)) DrawItem(rt, rc, &item);
    }
    // The strip after the last item in the skin's last state.
    ISkinObj* skin = ItemSkin();
    if (skin && right < client.right) {
        const CRect rest(right, client.top, client.right, client.bottom);
        skin->Draw(rt, rest, static_cast<DWORD>(std::max(skin->GetStates() - 1, 0)));
    }
    AfterPaint(rt, painter);
}

// Any bad index, -1 included, is ignored, so callers may pass hotItem_ unchecked. An unchanged
// state causes no repaint.
void SHeaderCtrl::SetItemState(int iItem, UINT state) {
    if (iItem < 0 || iItem >= GetItemCount()) return;
    SHDITEM& item = items_[static_cast<size_t>(iItem)];
    if (item.state == state) return;
    item.state = state;
    InvalidateRect(GetItemRect(iItem));
}

// While a press is held, only the pressed item changes: it looks pushed while the pointer is over
// it and normal otherwise. Hover is not tracked until release.
void SHeaderCtrl::OnMouseMove(UINT, CPoint pt) {
    const int hit = HitTest(pt);
    if (pressedItem_ >= 0) {
        SetItemState(pressedItem_, hit == pressedItem_ ? 2 : 0);
        return;
    }
    if (hit == hotItem_) return;
    SetItemState(hotItem_, 0);
    hotItem_ = hit;
    SetItemState(hotItem_, 1);
}

// During a press the pointer is captured, so the pressed item's look is left alone.
void SHeaderCtrl::OnMouseLeave() {
    if (pressedItem_ < 0) {
        SetItemState(hotItem_, 0);
        hotItem_ = -1;
    }
    SWindow::OnMouseLeave();
}

void SHeaderCtrl::OnLButtonDown(UINT, CPoint pt) {
    // Without sortHeader nothing is pressed, so there is no capture and OnLButtonUp fires no
    // click.
    if (!sortHeader_) return;  // items are not buttons then
    pressedItem_ = HitTest(pt);
    if (pressedItem_ < 0) return;
    SetCapture();
    SetItemState(pressedItem_, 2);
}

// The click fires only when the button is released over the same visible item that was pressed.
// The hot item becomes whatever lies under the pointer.
void SHeaderCtrl::OnLButtonUp(UINT, CPoint pt) {
    if (pressedItem_ < 0) return;
    const int item = pressedItem_;
    pressedItem_ = -1;
    ReleaseCapture();
    const int hit = HitTest(pt);
    hotItem_ = hit;
    SetItemState(item, hit == item ? 1 : 0);
    // sortHeader is tested again because it may have changed between press and release.
    if (hit != item || !sortHeader_) return;
    EventHeaderClick e(this);
    e.iItem = item;
    FireEvent(e);
}

BOOL SHeaderCtrl::OnSetCursor(const CPoint& pt) { return SWindow::OnSetCursor(pt); }

// The base class processes the message first. WM_SIZE is then passed to the virtual OnSize with
// the width from LOWORD and the height from HIWORD, and it counts as handled whatever the base
// returned.
BOOL SHeaderCtrl::ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) {
    const BOOL r = SWindow::ProcessSwndMessage(msg, wp, lp, result);
    if (msg == WM_SIZE) {
        OnSize(static_cast<UINT>(wp), CSize(LOWORD(lp), HIWORD(lp)));
        return TRUE;
    }
    return r;
}

}  // namespace SOUI
