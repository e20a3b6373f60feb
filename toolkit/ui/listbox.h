// List box ("listbox", SListBox): a vertical list of text items, each with a data value, from
// the layout (<items><item text="..." data="..."/></items>) or from code.
//
// Items are itemHeight high; the item skin (states 0 normal, 1 hover, 2 selected) or the item
// colours paint them. A press on an item selects it, the keys move the selection while the list
// has the focus (Up, Down, Home, End, Page Up, Page Down); each change made so by the user fires
// 12001 (EventLBSelChanged) with the old and new index, and a release over an item fires 10000.
// SetCurSel fires nothing: code that selects the list itself is not told about it.
// A list longer than its client area shows a vertical scroll bar (SPanel); the wheel scrolls it
// by three items a notch unless scrollSpeed says otherwise.
#pragma once

#include <vector>

#include "toolkit/ui/panel.h"

namespace SOUI {

class SListBox : public SPanel {
    SOUI_CLASS_NAME(SListBox, L"listbox")
public:
    SListBox();

    int GetCount() const { return static_cast<int>(items_.size()); }
    int GetCurSel() const { return cur_; }
    // Selects item i (-1: none) without an event; FALSE (no change) outside the range.
    BOOL SetCurSel(int i);
    int AddString(LPCWSTR text, LPARAM data = 0);
    // Inserts before index (-1 or past the end: appends); returns the new item's index.
    int InsertString(int index, LPCWSTR text, LPARAM data = 0);
    BOOL DeleteString(int i);
    void ResetContent();
    SStringW GetText(int i) const;
    BOOL GetText(int i, SStringW& text) const;
    BOOL SetItemText(int i, LPCWSTR text);
    LPARAM GetItemData(int i) const;
    BOOL SetItemData(int i, LPARAM data);
    // The item under a host-client point, -1 for none.
    int HitTest(CPoint pt) const;
    CRect GetItemRect(int i) const;
    int GetItemHeight() const;
    // The width the widest item's text needs, its indent included (pixels at the list's scale).
    int GetWidestItemWidth() const;
    // Scrolls so that item i is wholly shown.
    void EnsureVisible(int i);
    int GetScrollOffset() const { return GetScrollPos(TRUE); }
    // Height of all items together (pixels).
    int GetTotalHeight() const { return GetItemHeight() * GetCount(); }

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL IsConsumedChild(const char* tag) const override;
    UINT OnGetDlgCode() const override { return SC_WANTARROWS; }
    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    int GetScrollLineSize(BOOL vertical) override;
    void OnRelayout(const CRect& rc) override;
    // Reads <item text data/> children of an <items> element; returns how many were added.
    int LoadItems(pugi::xml_node items);

    SOUI_ATTRS_BEGIN()
    ATTR_LAYOUTSIZE(L"itemHeight", itemHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"itemIndent", itemIndent_, FALSE)
    ATTR_SKIN(L"itemSkin", itemSkin_, FALSE)
    ATTR_COLOR(L"colorItemBkgnd", colorItemBkgnd_, FALSE)
    ATTR_COLOR(L"colorItemHoverBkgnd", colorItemHoverBkgnd_, FALSE)
    ATTR_COLOR(L"colorItemSelBkgnd", colorItemSelBkgnd_, FALSE)
    ATTR_COLOR(L"colorItemHoverText", colorItemHoverText_, FALSE)
    ATTR_COLOR(L"colorItemSelText", colorItemSelText_, FALSE)
    ATTR_CUSTOM(L"curSel", OnAttrCurSel)
    SOUI_ATTRS_END()

protected:
    struct Item {
        SStringW text;
        LPARAM data = 0;
    };
    void OnPaint(IRenderTarget* rt) override;
    virtual void DrawItem(IRenderTarget* rt, const CRect& rc, int i);
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrCurSel(const SStringW& v, BOOL loading);
    void OnKeyDown(UINT vk);
    // Selects on behalf of the user: 12001 when the selection changed.
    void SelectByUser(int i);
    void SetScrollOffset(int y);
    // The vertical bar's range and page from the items and the client height; shown when the
    // items do not fit.
    void UpdateScrollBar();

    std::vector<Item> items_;
    int cur_ = -1;
    int hover_ = -1;
    SLayoutSize itemHeight_{24, SLayoutSize::dp};
    SLayoutSize itemIndent_{8, SLayoutSize::dp};
    SAutoRefPtr<ISkinObj> itemSkin_;
    COLORREF colorItemBkgnd_ = CR_INVALID;
    COLORREF colorItemHoverBkgnd_ = RGBA(0xEC, 0xF5, 0xFF, 0xFF);
    COLORREF colorItemSelBkgnd_ = RGBA(0x40, 0x7F, 0xFC, 0xFF);
    COLORREF colorItemHoverText_ = CR_INVALID;
    COLORREF colorItemSelText_ = RGBA(0xFF, 0xFF, 0xFF, 0xFF);
};

}  // namespace SOUI
