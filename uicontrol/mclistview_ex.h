// SMCListViewEx ("mclistviewEx"): the program's multi-column list. A scrolling panel with a header
// child above the rows; the rows are item panels filled by a multi-column adapter from the view's
// `template` element, and each row's column children (named by the adapter) are placed under the
// header's columns. Only the visible rows exist: rows that scroll out wait in a bin of their view
// type and are filled again for other indices.
//
// Selection: selItem is the current row (keyboard, plain clicks); the selected list holds every
// selected index in the order added. Ctrl-click toggles a row, Shift-click selects the range from
// the last added row, a plain click selects one row (not inside the row's child named "check"),
// the right button selects the row under it unless it is already selected and fires EventMCMenu
// on release. With dropSelect a plain drag draws a rubber band that extends the selection and
// scrolls while the pointer is above or below the rows. Every data-set change drops the selected
// indices past the new row count and fires EventMCItemCountChange.
//
// Layout: `<mclistviewEx headerHeight="..." dividerSkin="..." dividerSize="..."><headerEx .../>
// <template itemHeight="42dp"> ... </template></mclistviewEx>`. A template with itemHeight > 0 gives
// fixed row heights, otherwise rows ask the adapter for their height (defHeight until then). A
// view without a header child is not created; without a template SetAdapter refuses. hotTrack,
// canSwapItem and colorSwapLine are accepted and change nothing.
//
// The view holds its adapter (reference counted); adapters call it on the UI thread. UI thread
// only.
#pragma once

#include <vector>

#include "toolkit/ui/header.h"
#include "toolkit/ui/item_locator.h"
#include "toolkit/ui/item_panel.h"
#include "toolkit/ui/item_panel_bins.h"
#include "toolkit/ui/panel.h"

namespace SOUI {

enum : int {
    EVT_MCLV_MENU = 13024,
    EVT_MCLV_ITEM_COUNT_CHANGE = 13025,
    EVT_MCLV_SELLIST_CHANGED = 13026,
    EVT_MCLV_ITEM_DELETE = 13028,
};

// Right button released over the view: the row under the pointer (null on empty space) and the
// pointer in host-client coordinates. The owner decides what menu to show.
struct EventMCMenu : TplEventArgs<EventMCMenu> {
    SEVENT_DECL_(EventMCMenu, EVT_MCLV_MENU, L"on_mclistview_menu")
    SItemPanel* pItem = nullptr;
    int x = 0;
    int y = 0;
};
// After every data-set change (item changes too): the new row count.
struct EventMCItemCountChange : TplEventArgs<EventMCItemCountChange> {
    SEVENT_DECL_(EventMCItemCountChange, EVT_MCLV_ITEM_COUNT_CHANGE, L"on_mclistview_item_CountChange")
    int nCount = 0;
};
// The selection changed (selection operations, clicks, keys, the rubber band).
struct EventLVSelListChanged : TplEventArgs<EventLVSelListChanged> {
    SEVENT_DECL_(EventLVSelListChanged, EVT_MCLV_SELLIST_CHANGED, L"on_mclistview_select_changed")
};
// A row was deleted by a widget inside it; fired from the view by the adapter that removed it.
struct EventMCItemDelete : TplEventArgs<EventMCItemDelete> {
    SEVENT_DECL_(EventMCItemDelete, EVT_MCLV_ITEM_DELETE, L"on_mclistview_item_delete")
};

class SMCListViewEx;

// The view's observer of its adapter (holds a plain pointer: the view outlives its registration).
class SMCListViewDataSetObserverEx : public TObjRefImpl<ILvDataSetObserver> {
public:
    explicit SMCListViewDataSetObserverEx(SMCListViewEx* view) : view_(view) {}
    void onChanged() override;
    void onInvalidated() override;
    void OnItemChanged(int index) override;

private:
    SMCListViewEx* view_;
};

class SMCListViewEx : public SPanel, public IItemContainer {
    SOUI_CLASS_NAME(SMCListViewEx, L"mclistviewEx")
public:
    SMCListViewEx();
    ~SMCListViewEx() override;

    // Multi-selection. Operations marked "fires" fire EventLVSelListChanged; all of them rebuild
    // the rows' states at the next paint.
    virtual const std::vector<int>& GetSelList() const { return selected_; }
    // Removes i when selected (selItem becomes -1 when the list empties), else adds it; fires.
    virtual void ToggleItemSelected(int i);
    // From the most recently added index to i, inclusive; nothing with an empty selection; fires.
    virtual void SelectRangeTo(int i);
    virtual void SelectAllItems();  // fires
    virtual bool IsAllSelected() const;
    virtual bool IsItemSelected(int i) const;
    virtual void SelectOnly(int i);  // -1 clears; no event
    virtual void SetSelAnchor(int i);
    // The rubber band reached row i: the selection becomes the range from the anchor; fires.
    virtual void ExtendSelectionTo(int i);
    virtual void OnSelectBandEnd() {}

    // The adapter (a reference is taken; null clears). False without a template.
    BOOL SetAdapter(IMcAdapter* adapter);
    IMcAdapter* GetAdapter() const { return adapter_; }
    // Makes index the current and only selected row (-1: none); ignored at or past the count.
    void SetSel(int index, BOOL notify = FALSE);
    int GetSel() const { return selItem_; }
    void EnsureVisible(int index);
    // The visible row under pt (host-client coordinates, inside the list area), or null.
    SItemPanel* HitTest(const CPoint& pt) const;
    // Row rectangle in host-client coordinates (scrolled).
    CRect GetItemRect(int index) const;
    SItemPanel* GetItemPanel(int index) const;
    SHeaderCtrl* GetHeaderCtrl() const { return header_; }
    // The client area below the header strip.
    CRect GetListRect() const;
    int GetFirstVisible() const { return firstVisible_; }
    int GetVisibleCount() const { return static_cast<int>(visible_.size()); }
    // Row panels in the bins (hidden, waiting for reuse).
    int GetBinnedCount() const;
    pugi::xml_node GetTemplate() const { return templateDoc_.first_child(); }

    // From the adapter's observer.
    void OnDataSetChanged();
    void OnDataSetInvalidated();

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL OnScroll(BOOL vertical, UINT code, int pos) override;
    int GetScrollLineSize(BOOL vertical) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnRelayout(const CRect& rcWnd) override;
    void OnScaleChanged(int scale) override;
    void OnLanguageChanged() override;
    void OnColorize(COLORREF cr) override;
    BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) override;
    UINT OnGetDlgCode() const override;

    // IItemContainer.
    void OnItemSetCapture(SItemPanel* item, BOOL capture) override;
    BOOL OnItemGetRect(const SItemPanel* item, CRect& rc) const override;
    BOOL IsItemRedrawDelay() const override { return TRUE; }
    void OnItemRequestRelayout(SItemPanel*) override {}

    SOUI_ATTRS_BEGIN()
    ATTR_LAYOUTSIZE(L"headerHeight", headerHeight_, TRUE)
    ATTR_INT(L"hotTrack", hotTrack_, FALSE)
    ATTR_SKIN(L"dividerSkin", dividerSkin_, TRUE)
    ATTR_LAYOUTSIZE(L"dividerSize", dividerSize_, TRUE)
    ATTR_INT(L"wantTab", wantTab_, FALSE)
    ATTR_INT(L"canSwapItem", canSwapItem_, FALSE)
    ATTR_CUSTOM(L"colorSwapLine", OnAttrColorSwapLine)
    ATTR_CUSTOM(L"colorDropBk", OnAttrColorDropBk)
    ATTR_INT(L"dropBkAlpha", dropBkAlpha_, FALSE)
    ATTR_INT(L"dropSelect", dropSelect_, FALSE)
    SOUI_ATTRS_END()

protected:
    using Visible = ShownItemPanel;
    HRESULT OnAttrColorSwapLine(const SStringW& v, BOOL loading);
    HRESULT OnAttrColorDropBk(const SStringW& v, BOOL loading);

    void OnPaint(IRenderTarget* rt) override;
    void OnDestroy() override;
    void OnTimer(UINT id) override;

    // Rows.
    void UpdateVisibleItems();
    bool BuildVisibleItems();  // true when measured heights changed the total height
    void DestroyAllPanels();
    SItemPanel* TakePanel(int type);
    void Recycle(const Visible& v);
    void PlaceColumns(SItemPanel* panel, int height);
    void RebuildLater();  // rebuild at the next paint
    int RowCount() const { return adapter_ ? adapter_->getCount() : 0; }
    int HeaderHeight() const { return headerHeight_.toPixelSize(GetScale()); }
    int HeaderWidth() const { return header_ ? header_->GetTotalWidth() : 0; }
    void UpdateScrollBar();
    // Puts the header over the list (refit: at the client width first, so fitted columns follow
    // the view's width; else it only follows the horizontal position).
    void PlaceHeader(bool refit = true);
    void RelayoutColumns();
    bool OnHeaderColumnsChanged(EventArgs* e);
    bool OnHeaderClick(EventArgs* e);
    bool OnItemClick(EventArgs* e);
    void FireSelChanged();
    void FireCountChanged();

    // Input.
    BOOL OnMouseEvent(UINT msg, WPARAM wp, LPARAM lp);
    BOOL OnRightButton(UINT msg, WPARAM wp, LPARAM lp);
    BOOL OnKeyEvent(UINT msg, WPARAM wp, LPARAM lp);
    void OnBandMove(const CPoint& pt, SItemPanel* hit);
    void EndBand();
    void ExtendBandAtPointer();
    void SetHoverItem(SItemPanel* panel, WPARAM wp, LPARAM lp);
    void InvalidateRowWithDividers(SItemPanel* panel);
    void ReleaseItemCapture();
    LPARAM ToItem(SItemPanel* panel, LPARAM lp) const;
    CRect BandRect() const;

    SAutoRefPtr<IMcAdapter> adapter_;
    SAutoRefPtr<ILvDataSetObserver> observer_;
    SAutoRefPtr<IListViewItemLocator> locator_;
    int firstVisible_ = -1;
    std::vector<Visible> visible_;
    SItemPanel* capturedItem_ = nullptr;
    CPoint bandStart_, bandCurrent_;
    bool bandActive_ = false;
    int selItem_ = -1;
    SItemPanel* hoverItem_ = nullptr;
    COLORREF colorSwapLine_ = 0xff000000;
    COLORREF colorDropBk_ = 0xffd77800;
    bool edgeLeft_ = false, edgeRight_ = false, edgeTop_ = false, edgeBottom_ = false;
    ItemPanelBins bins_;
    pugi::xml_document templateDoc_;
    SAutoRefPtr<ISkinObj> dividerSkin_;
    SLayoutSize dividerSize_;
    int wantTab_ = 0;
    bool pendingUpdate_ = true;
    int canSwapItem_ = 0;
    int dropBkAlpha_ = 88;
    int dropSelect_ = 0;
    std::vector<int> selected_;
    int selAnchor_ = -1;
    SHeaderCtrl* header_ = nullptr;
    SLayoutSize headerHeight_;
    int hotTrack_ = 0;
    bool autoScrollRunning_ = false;

    // Bookkeeping of this implementation.
    bool rebuilding_ = false;
    bool placingHeader_ = false;
    bool columnsChanged_ = false;
    SWND savedRowFocus_ = 0;
};

}  // namespace SOUI
