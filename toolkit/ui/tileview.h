// STileView ("tileview"): a virtual grid of equal tiles filled by an adapter (SAdapterBase) from
// the view's `template` element. Only the tiles in view exist as item panels; tiles that scroll
// out go to a bin of their view type and are filled again for other positions. The view scrolls
// vertically; with itemWidth 0 each tile is as wide as the view (one column: a list).
//
// Attributes: itemWidth, itemHeight (144dp each), marginSize (gap around and between tiles, 0),
// and those of SPanel. A data-set change of the adapter rebuilds the tiles. A left press on a
// tile selects it (checked state); tile events reach the host through the view. UI thread only.
#pragma once

#include <vector>

#include "toolkit/ui/item_panel.h"
#include "toolkit/ui/item_panel_bins.h"
#include "toolkit/ui/panel.h"

namespace SOUI {

class STileView : public SPanel, public IItemContainer {
    SOUI_CLASS_NAME(STileView, L"tileview")
public:
    STileView();
    ~STileView() override;

    // Takes a reference; null clears. The old adapter's tiles are destroyed.
    BOOL SetAdapter(ILvAdapter* adapter);
    ILvAdapter* GetAdapter() const { return adapter_; }
    pugi::xml_node GetTemplate() const { return templateDoc_.first_child(); }

    // Rebuilds from the adapter (count, sizes, visible tiles).
    void onDataSetChanged();
    void onDataSetInvalidated();
    void onItemDataChanged(int index);

    int GetColumnCount() const;
    // Tile rectangle in the view's container coordinates (scrolled).
    CRect GetItemRect(int index) const;
    // The visible tile panel at the point (container coordinates), or null.
    SItemPanel* HitTest(const CPoint& pt) const;
    SItemPanel* GetItemPanel(int index) const;
    int GetFirstVisible() const { return firstVisible_; }
    int GetVisibleCount() const { return static_cast<int>(visible_.size()); }
    // Panels made so far, shown and recycled.
    int GetPanelCount() const;
    void EnsureVisible(int index);
    void SetSel(int index);
    int GetSel() const { return sel_; }

    BOOL OnScroll(BOOL vertical, UINT code, int pos) override;
    int GetScrollLineSize(BOOL vertical) override;
    BOOL OnMouseWheel(UINT flags, short delta, CPoint pt) override;
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    BOOL CreateChildren(pugi::xml_node node) override;
    void OnRelayout(const CRect& rcWnd) override;
    void OnScaleChanged(int scale) override;
    BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) override;

    // IItemContainer.
    void OnItemSetCapture(SItemPanel* item, BOOL capture) override;
    BOOL OnItemGetRect(const SItemPanel* item, CRect& rc) const override;
    BOOL IsItemRedrawDelay() const override { return TRUE; }
    void OnItemRequestRelayout(SItemPanel* item) override;

    SOUI_ATTRS_BEGIN()
    ATTR_LAYOUTSIZE(L"itemWidth", itemWidth_, TRUE)
    ATTR_LAYOUTSIZE(L"itemHeight", itemHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"marginSize", margin_, TRUE)
    SOUI_ATTRS_END()

protected:
    using Visible = ShownItemPanel;
    void OnPaint(IRenderTarget* rt) override;
    void OnDestroy() override;
    void UpdateScrollBar();
    void UpdateVisibleItems();
    void DestroyAllPanels();
    SItemPanel* TakePanel(int type);
    void Recycle(const Visible& v);
    bool OnItemClick(EventArgs* e);
    int TileWidth() const;
    int TileHeight() const { return itemHeight_.toPixelSize(GetScale()); }
    int Margin() const { return margin_.toPixelSize(GetScale()); }
    int ContentHeight(int clientWidth) const;
    // Mouse for the tiles: hover bookkeeping, the captured tile, row points.
    BOOL RouteItemMouse(UINT msg, WPARAM wp, LPARAM lp);
    void SetHoverPanel(SItemPanel* panel, WPARAM wp, LPARAM lp);
    LPARAM ToItem(SItemPanel* panel, LPARAM lp) const;

    SAutoRefPtr<ILvAdapter> adapter_;
    SAutoRefPtr<ILvDataSetObserver> observer_;
    pugi::xml_document templateDoc_;
    SLayoutSize itemWidth_{144, SLayoutSize::dp};
    SLayoutSize itemHeight_{144, SLayoutSize::dp};
    SLayoutSize margin_;
    std::vector<Visible> visible_;
    ItemPanelBins bins_;
    int firstVisible_ = -1;
    int sel_ = -1;
    SItemPanel* hoverPanel_ = nullptr;
    SItemPanel* capturePanel_ = nullptr;
    bool rebuilding_ = false;
};

}  // namespace SOUI
