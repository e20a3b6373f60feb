// SPanel ("panel"): a widget with a vertical and a horizontal scroll bar of its own, the base of
// the list views, the tile view, the multi-line edit and the list box. The panel keeps one
// SCROLLINFO per bar and draws the bars inside its margin; its client area (GetClientRect) is
// what the bars leave. What scrolls is up to the subclass: OnScroll moves the position and
// repaints; a subclass overrides it to move its content. UI thread only.
//
// Positions are clamped to nMin ... nMax - nPage + 1 on every set. The bars take the pointer
// before the content does: arrows scroll a line and repeat while held, the rail pages and
// repeats, the thumb drags (SB_THUMBTRACK while dragging, SB_THUMBPOSITION and SB_ENDSCROLL at
// the release). The wheel scrolls the vertical bar (the horizontal one when it is the only bar)
// by scrollSpeed pixels a notch.
//
// Attributes: sbSkin (a "scrollbar" skin; default the system one), sbWid (bar width, 16dp),
// sbArrowSize (default the bar width; 0: no arrows), sbEnable (0 draws the bars disabled and
// ignores them), sbLeft/sbRight (insets of the horizontal bar from the left and right edges),
// sbTop/sbBottom (insets of the vertical bar), scrollSpeed (pixels a wheel notch; default three
// lines), updateInterval (ms between repaints caused by scrolling; thumb tracking repaints at
// once).
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

class SPanel : public SWindow {
    SOUI_CLASS_NAME(SPanel, L"panel")
public:
    SPanel();
    ~SPanel() override;

    // Sets the fields si.fMask names (SIF_RANGE, SIF_PAGE, SIF_POS) of one bar; the position is
    // clamped afterwards. Returns the position.
    int SetScrollInfo(SCROLLINFO si, BOOL vertical);
    BOOL GetScrollInfo(BOOL vertical, SCROLLINFO* si) const;
    const SCROLLINFO& GetScrollInfo(BOOL vertical) const { return si_[vertical ? 1 : 0]; }
    // Moves the thumb (clamped); TRUE when the position changed.
    BOOL SetScrollPos(BOOL vertical, int pos, BOOL redraw);
    int GetScrollPos(BOOL vertical) const { return si_[vertical ? 1 : 0].nPos; }
    BOOL SetScrollRange(BOOL vertical, int minPos, int maxPos, BOOL redraw);
    BOOL GetScrollRange(BOOL vertical, int* minPos, int* maxPos) const;
    // The largest position the bar can take: nMax - nPage + 1 (not below nMin).
    int GetScrollMaxPos(BOOL vertical) const;
    // Shows or hides SB_HORZ, SB_VERT or SB_BOTH; the client area follows.
    BOOL ShowScrollBar(int bar, BOOL show);
    BOOL HasScrollBar(BOOL vertical) const { return show_[vertical ? 1 : 0]; }
    BOOL EnableScrollBar(int bar, BOOL enable);
    BOOL IsScrollBarEnable(BOOL vertical) const { return enabled_[vertical ? 1 : 0] && sbEnable_; }

    // Client area: the window less its margin and the shown bars.
    void GetClientRect(LPRECT rect) const override;
    using SWindow::GetClientRect;
    // Rectangle of a shown bar (empty when hidden).
    CRect GetScrollBarRect(BOOL vertical) const;

    // Parts of a bar, for hit tests and drawing.
    enum SbPart { kSbNone = -1, kSbLineUp = 0, kSbLineDown, kSbPageUp, kSbPageDown, kSbThumb, kSbRail };
    CRect GetPartRect(BOOL vertical, int part) const;
    // The bar and part under pt; kSbNone when pt is on neither bar.
    int HitTestBar(const CPoint& pt, BOOL* vertical) const;

    // A scroll request (SB_LINEUP ... SB_ENDSCROLL; pos for the thumb codes). The default moves
    // the position by a line, a page or to pos and repaints (throttled by updateInterval);
    // returns TRUE when the position changed.
    virtual BOOL OnScroll(BOOL vertical, UINT code, int pos);
    // Pixels of one line (arrow click). Default 10dp.
    virtual int GetScrollLineSize(BOOL vertical);
    // Wheel: TRUE when the panel scrolled or could take it (the host then stops looking).
    virtual BOOL OnMouseWheel(UINT flags, short delta, CPoint pt);

    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnScaleChanged(int scale) override;
    ISkinObj* GetScrollBarSkin() const;
    int GetSbWidth() const { return sbWid_.toPixelSize(GetScale()); }

    SOUI_ATTRS_BEGIN()
    ATTR_SKIN(L"sbSkin", sbSkin_, TRUE)
    ATTR_LAYOUTSIZE(L"sbWid", sbWid_, TRUE)
    ATTR_LAYOUTSIZE(L"sbArrowSize", sbArrow_, TRUE)
    ATTR_BOOL(L"sbEnable", sbEnable_, FALSE)
    ATTR_LAYOUTSIZE(L"sbLeft", sbInset_[0], TRUE)
    ATTR_LAYOUTSIZE(L"sbTop", sbInset_[1], TRUE)
    ATTR_LAYOUTSIZE(L"sbRight", sbInset_[2], TRUE)
    ATTR_LAYOUTSIZE(L"sbBottom", sbInset_[3], TRUE)
    ATTR_INT(L"scrollSpeed", scrollSpeed_, FALSE)
    ATTR_INT(L"updateInterval", updateInterval_, FALSE)
    SOUI_ATTRS_END()

protected:
    // Takes the bars' share of mouse messages: presses on a bar, drags and holds that began on
    // one, hover over the parts. TRUE when the message was the bar's.
    BOOL HandleScrollBarMouse(UINT msg, WPARAM wp, LPARAM lp);
    void DrawScrollBars(IRenderTarget* rt);
    // Repaint after a scroll: at once for thumb tracking or without an interval, else at most
    // once per updateInterval.
    void ScrollRepaint(UINT code);
    void InvalidateBar(BOOL vertical);
    void OnTimer(UINT id) override;
    void OnDestroy() override;

    int ArrowSize(int barLength) const;
    // Thumb length and offset along the rail (pixels); 0 length when the rail has no room.
    void ThumbGeometry(BOOL vertical, const CRect& rail, int* offset, int* length) const;
    CRect RailRect(BOOL vertical) const;
    int ClampPos(BOOL vertical, int pos) const;
    void StepHeldPart();

    SCROLLINFO si_[2];  // [0] horizontal, [1] vertical
    bool show_[2] = {false, false};
    bool enabled_[2] = {true, true};
    bool sbEnable_ = true;
    SAutoRefPtr<ISkinObj> sbSkin_;
    SLayoutSize sbWid_{16, SLayoutSize::dp};
    SLayoutSize sbArrow_{-1, SLayoutSize::px};  // negative: the bar width
    SLayoutSize sbInset_[4];
    int scrollSpeed_ = -1;  // negative: three lines
    int updateInterval_ = 0;

    // Pointer state of the bars.
    int hotPart_ = kSbNone;
    bool hotVertical_ = false;
    int heldPart_ = kSbNone;  // pressed part while the left button is down
    bool heldVertical_ = false;
    CPoint heldPoint_;  // where the pointer is while a part is held
    CPoint dragStart_;
    int dragStartPos_ = 0;
    std::uint64_t lastRepaint_ = 0;
    bool repaintPending_ = false;
};

}  // namespace SOUI
