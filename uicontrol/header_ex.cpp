// SHeaderCtrlEx: reading the columns, fitting them to the header and drawing one column.
#include "uicontrol/header_ex.h"

#include <algorithm>
#include <cstdint>

#include "toolkit/ui/app.h"

namespace SOUI {
namespace {

// Converts the attribute's value from UTF-8, or def when the node lacks the attribute.
SStringW AttrText(pugi::xml_node n, const char* name, const char* def) {
    pugi::xml_attribute a = n.attribute(name);
    return S_CA2W(a ? a.value() : def, CP_UTF8);
}

}  // namespace

SHeaderCtrlEx::SHeaderCtrlEx() = default;

BOOL SHeaderCtrlEx::CreateChildren(pugi::xml_node node) {
    pugi::xml_node items = node.child("items");
    if (!items) return FALSE;  // a header without columns is refused: its layout is wrong
    // Each call rebuilds the columns from scratch, declared widths included.
    DeleteAllItems();
    declaredWidths_.clear();
    int order = 0;
    for (pugi::xml_node n : items.children("item")) {
        SHDITEM item;
        // A width that does not parse falls back to 50.
        if (!item.cx.Parse(AttrText(n, "width", "50"))) item.cx.Parse(L"50");
        SStringW text = S_CA2W(n.text().get(), CP_UTF8);
        text.Trim();
        item.text = ResolveStringAttr(text);
        int v = 0;
        // userData and sortFlag are read as ints and cast through UINT; values that do not parse
        // give 0 and ST_NULL.
        item.lParam =
            attr::ParseInt(AttrText(n, "userData", "0"), v) ? static_cast<LPARAM>(static_cast<UINT>(v)) : 0;
        item.stFlag = attr::ParseInt(AttrText(n, "sortFlag", "0"), v)
                          ? static_cast<SHDSORTFLAG>(static_cast<UINT>(v))
                          : ST_NULL;
        item.bVisible = attr::ParseBool(AttrText(n, "visible", "1"));
        // Columns start in declaration order.
        item.iOrder = order++;
        declaredWidths_.push_back(item.cx);
        InsertItem(-1, item);
    }
    if (matchParent_) fixWidth_ = true;
    // The other children (a check box, a rule line) are ordinary widgets; `items` is skipped.
    return SWindow::CreateChildren(node);
}

// Goes straight to SWindow and skips SHeaderCtrl's own cursor handling.
BOOL SHeaderCtrlEx::OnSetCursor(const CPoint& pt) { return SWindow::OnSetCursor(pt); }

void SHeaderCtrlEx::OnSize(UINT, CSize) {
    if (matchParent_) FitColumns();
}

void SHeaderCtrlEx::FitColumns() {
    // Only columns that have both a header item and a declared width take part.
    const int count = std::min(GetItemCount(), static_cast<int>(declaredWidths_.size()));
    if (count <= 0) return;
    const int scale = GetScale();
    int64_t total = 0;
    int rest = -1;
    for (int i = 0; i < count; ++i) {
        const SLayoutSize& d = declaredWidths_[static_cast<size_t>(i)];
        total += d.toPixelSize(scale);
        // Only the first zero-declared column fills; any later zero column adds nothing to the
        // total and keeps its width.
        if (rest < 0 && d.IsZero()) rest = i;
    }
    const int64_t width = GetClientRect().Width();
    auto apply = [this](int i, int w) {
        SetItemWidth(i, w);
        EventHeaderItemChanging e(this);
        e.iItem = i;
        e.nWidth = w;
        FireEvent(e);
    };
    if (rest >= 0) {
        // Example: columns declared as 100, 0 and 50 px in a 400 px header give the second column
        // 250 px; in a 140 px header nothing changes.
        if (width > total) apply(rest, static_cast<int>(width - total));
        return;
    }
    if (total <= 0) return;
    int64_t remaining = width;
    for (int i = 0; i < count - 1; ++i) {
        // Example: columns declared as 100 and 200 in a 450 px header give 100*450/300 = 150 to
        // the first and 450 - 150 = 300 to the last. The 64-bit product keeps wide headers from
        // overflowing.
        const int w =
            static_cast<int>(declaredWidths_[static_cast<size_t>(i)].toPixelSize(scale) * width / total);
        apply(i, w);
        remaining -= w;
    }
    apply(count - 1, static_cast<int>(std::max<int64_t>(remaining, 0)));
}

void SHeaderCtrlEx::DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* item) {
    if (!item->bVisible) return;
    if (ISkinObj* skin = ItemSkin()) skin->Draw(rt, rcItem, item->state);
    // Only the horizontal alignment bits are kept; vertical centring, single line and ellipsis are
    // added when drawing.
    const UINT align = style_.GetTextAlign() & (DT_LEFT | DT_CENTER | DT_RIGHT);
    CRect rcText = rcItem;
    if (!item->text.IsEmpty())
        DrawText(rt, item->text, item->text.GetLength(), &rcText,
                 align | DT_SINGLELINE | DT_VCENTER | DT_END_ELLIPSIS);
    ISkinObj* sort = item->stFlag != ST_NULL ? SortSkin() : nullptr;
    if (!sort) return;
    // The mark follows the text; with right-aligned text it stands at the column's left end.
    const SIZE sz = sort->GetSkinSize();
    SIZE text{0, 0};
    if (!item->text.IsEmpty()) rt->MeasureText(item->text, item->text.GetLength(), &text);
    // For any other alignment the mark starts one mark width plus the text width from the column's
    // left edge.
    const int x = (align & DT_RIGHT) ? rcItem.left + 2 : rcItem.left + sz.cx + text.cx;
    const int y = rcItem.top + (rcItem.Height() - sz.cy) / 2;
    const CRect rcSort(x, y, x + sz.cx, y + sz.cy);
    // Skin state 0 for ST_UP, 1 for any other sort flag.
    sort->Draw(rt, rcSort, item->stFlag == ST_UP ? 0 : 1);
}

}  // namespace SOUI
