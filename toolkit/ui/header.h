// SHeaderCtrl ("header"): the column strip of a multi-column list. Items are columns with a
// width, a text, a sort flag, user data, a state (0 normal, 1 hover, 2 pushed), a creation index
// and visibility; visible items are drawn left to right, the rest of the strip in the item
// skin's last state. Widths set in code are pixels; GetTotalWidth sums the visible widths in
// pixels at the header's scale (layout widths in dp convert there).
//
// A click on an item fires EventHeaderClick (18000) only with sortHeader. Column drag-resize and
// column swap are not done by this base (fixWidth and itemSwapEnable are accepted and kept).
// Other children of the header are ordinary widgets. Layout: <items><item width="80dp"
// sortFlag="0" userData="0" visible="1">text</item>...</items> (width default "50").
// Attributes: itemSkin (default the system header skin), sortSkin (default the system sort
// marks), sortHeader, fixWidth, itemSwapEnable, itemPadding (text inset, 6dp), plus the common
// align, font, colorText, colorBkgnd, margin. UI thread only.
#pragma once

#include <vector>

#include "toolkit/ui/adapter.h"

namespace SOUI {

enum {
    SHDI_WIDTH = 0x0001,
    SHDI_TEXT = 0x0002,
    SHDI_SORTFLAG = 0x0004,
    SHDI_LPARAM = 0x0008,
    SHDI_ORDER = 0x0010,
    SHDI_VISIBLE = 0x0020,
    SHDI_ALL = 0x003F,
};

struct SHDITEM {
    UINT mask = SHDI_ALL;
    SLayoutSize cx{50, SLayoutSize::px};
    SStringW text;
    SHDSORTFLAG stFlag = ST_NULL;
    LPARAM lParam = 0;
    UINT state = 0;   // 0 normal, 1 hover, 2 pushed
    int iOrder = -1;  // creation index; -1: the position it was inserted at
    bool bVisible = true;
};
using LPSHDITEM = SHDITEM*;

class SHeaderCtrl : public SWindow {
    SOUI_CLASS_NAME(SHeaderCtrl, L"header")
public:
    SHeaderCtrl();

    // Inserts before iItem (-1 or past the end: appends); width in pixels. Returns the index.
    int InsertItem(int iItem, LPCWSTR text, int width, SHDSORTFLAG flag = ST_NULL, LPARAM lParam = 0);
    // Inserts an item record (its width as a layout size, for items read from a layout).
    int InsertItem(int iItem, const SHDITEM& item);
    BOOL DeleteItem(int iItem);
    void DeleteAllItems();
    int GetItemCount() const { return static_cast<int>(items_.size()); }
    // Copies the fields item->mask names; FALSE for a bad index.
    BOOL GetItem(int iItem, SHDITEM* item) const;
    // Pixels at the header's scale (also for a hidden item); 0 for a bad index.
    int GetItemWidth(int iItem) const;
    BOOL SetItemWidth(int iItem, int width);
    BOOL SetItemSort(int iItem, SHDSORTFLAG flag);
    BOOL SetItemVisible(int iItem, bool visible);
    bool IsItemVisible(int iItem) const;
    // Item rectangle in container coordinates (empty width when hidden); empty for a bad index.
    CRect GetItemRect(int iItem) const;
    int GetTotalWidth() const;
    // The visible item under pt, or -1.
    int HitTest(const CPoint& pt) const;
    BOOL IsSortHeader() const { return sortHeader_; }
    BOOL IsFixWidth() const { return fixWidth_; }

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL IsConsumedChild(const char* tag) const override;
    BOOL OnSetCursor(const CPoint& pt) override;
    void OnScaleChanged(int scale) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;

    SOUI_ATTRS_BEGIN()
    ATTR_SKIN(L"itemSkin", itemSkin_, FALSE)
    ATTR_SKIN(L"sortSkin", sortSkin_, FALSE)
    ATTR_BOOL(L"sortHeader", sortHeader_, FALSE)
    ATTR_BOOL(L"fixWidth", fixWidth_, FALSE)
    ATTR_BOOL(L"itemSwapEnable", itemSwapEnable_, FALSE)
    ATTR_LAYOUTSIZE(L"itemPadding", itemPadding_, FALSE)
    SOUI_ATTRS_END()

protected:
    // Draws one visible item: skin in its state, text, sort mark.
    virtual void DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* item);
    // The header's size changed (subclasses fit their columns here).
    virtual void OnSize(UINT type, CSize size) {}
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    ISkinObj* ItemSkin() const;
    ISkinObj* SortSkin() const;
    void SetItemState(int iItem, UINT state);

    std::vector<SHDITEM> items_;
    SAutoRefPtr<ISkinObj> itemSkin_, sortSkin_;
    bool sortHeader_ = true;
    bool fixWidth_ = false;
    bool itemSwapEnable_ = false;
    SLayoutSize itemPadding_{6, SLayoutSize::dp};
    int hotItem_ = -1;
    int pressedItem_ = -1;
};

}  // namespace SOUI
