// SItemPanel: one row (or tile) of a virtual view. It is a container of its own: its widgets have
// row-relative rectangles, and it keeps its own capture, hover and focus. The view delivers
// mouse, key and cursor messages with row points (DoFrameEvent) and draws it into its target at
// the row's offset (Draw). What the row's widgets ask of a container goes through the view:
// capture (IItemContainer::OnItemSetCapture), repaints at the row's place, timers and the
// timeline to the host, carets and tips moved by the row's origin, the view's scale. Events of
// the row's widgets are handed to the view (its FireEvent), so they reach the host.
//
// The view owns its panels: Create makes one, Destroy ends it (deferred while a handler runs).
// UI thread only.
#pragma once

#include "toolkit/ui/adapter.h"

namespace SOUI {

class SItemPanel : public SWindow, public ISwndContainer {
    SOUI_CLASS_NAME(SItemPanel, L"itemPanel")
public:
    // frameHost: the view; xmlNode: the template applied at once when given (may be empty).
    static SItemPanel* Create(SWindow* frameHost, pugi::xml_node xmlNode, IItemContainer* itemContainer);
    SItemPanel(SWindow* frameHost, pugi::xml_node xmlNode, IItemContainer* itemContainer);
    ~SItemPanel() override;
    void Destroy();

    void SetItemIndex(LPARAM index) { itemIndex_ = index; }
    LPARAM GetItemIndex() const { return itemIndex_; }
    // Item state set by the view: hover, checked. Events muted: the view's bookkeeping is silent.
    void ModifyItemState(DWORD add, DWORD remove);
    // Mouse (row point in lParam), key, wheel and cursor messages from the view; TRUE when a
    // widget of the row handled it. WM_LBUTTONDOWN also fires 10007 (EventItemPanelClick).
    BOOL DoFrameEvent(UINT msg, WPARAM wp, LPARAM lp);
    // Paints the row into rt with its top-left at rc's (rt's current clip limits it).
    void Draw(IRenderTarget* rt, const CRect& rc);
    SWindow* GetFrameHost() const { return frameHost_; }
    SWindow* GetHoverWidget() const { return SWindowMgr::GetWindow(hover_); }
    // The row's rectangle in the view's container, or empty when it is not shown.
    CRect GetItemRect() const;

    // A template's attributes the panel does not know belong to the adapter: taken silently.
    HRESULT SetAttribute(const SStringW& name, const SStringW& value, BOOL loading) override;
    using SWindow::SetAttribute;
    BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) override;

    // ISwndContainer.
    HWND GetHostHwnd() override;
    int GetContainerScale() const override;
    BOOL OnFireEvent(EventArgs& e) override;
    void OnWidgetInvalidate(const CRect& rc) override;
    void OnWidgetRelayout() override;
    SWND OnGetSwndCapture() override { return capture_; }
    SWND OnSetSwndCapture(SWND swnd) override;
    SWND GetFocus() override { return focus_; }
    void OnSetSwndFocus(SWND swnd) override;
    BOOL RegisterTimelineHandler(ITimelineHandler* h) override;
    BOOL UnregisterTimelineHandler(ITimelineHandler* h) override;
    BOOL SetWidgetTimer(SWND swnd, UINT id, UINT elapse) override;
    void KillWidgetTimer(SWND swnd, UINT id) override;
    void OnWidgetDestroyed(SWND swnd) override;
    BOOL OnCreateCaret(SWND swnd, int width, int height) override;
    void OnDestroyCaret(SWND swnd) override;
    void OnShowCaret(SWND swnd, BOOL show) override;
    void OnSetCaretPos(SWND swnd, int x, int y) override;
    CPoint GetContainerOrigin() const override;
    void OnUpdateImeState(SWND swnd) override;
    void OnUpdateToolTip() override;
    BOOL IsFocusCueShown() const override;

    SOUI_ATTRS_BEGIN()
    ATTR_COLOR(L"colorNormal", colorNormal_, FALSE)
    ATTR_COLOR(L"colorHover", colorHover_, FALSE)
    ATTR_COLOR(L"colorSelected", colorSelected_, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    // The row's hover bit is the view's (ModifyItemState): the pointer moving between the row's
    // own background and its widgets must not clear it.
    void OnMouseHover(UINT, CPoint) override {}
    void OnMouseLeave() override {}
    ISwndContainer* HostContainer() const { return frameHost_ ? frameHost_->GetContainer() : nullptr; }
    void SetHover(SWindow* w, WPARAM wp, LPARAM lp);
    BOOL RouteMouse(UINT msg, WPARAM wp, LPARAM lp);

    SWindow* frameHost_;
    IItemContainer* itemContainer_;
    LPARAM itemIndex_ = -1;
    SWND capture_ = 0, hover_ = 0, focus_ = 0;
    COLORREF colorNormal_ = CR_INVALID, colorHover_ = CR_INVALID, colorSelected_ = CR_INVALID;
};

}  // namespace SOUI
