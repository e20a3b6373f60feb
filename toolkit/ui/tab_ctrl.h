// Tab control ("tabctrl") with its pages ("page"): one page shown at a time in the area below the
// header strip (tabHeight; 0: no headers, the pages alone). SetCurSel fires 11001 at once; with
// animateSteps the pages then slide into place on the timeline (a picture only: the selection
// has changed already).
#pragma once

#include <vector>

#include "toolkit/ui/swindow.h"

namespace SOUI {

class STabPage : public SWindow {
    SOUI_CLASS_NAME(STabPage, L"page")
public:
    SOUI_ATTRS_BEGIN()
    ATTR_I18NSTRW(L"title", title_, FALSE)
    SOUI_ATTRS_END()
    const SStringW& GetTitle() const { return title_; }

protected:
    SStringW title_;
};

class STabCtrl : public SWindow, public ITimelineHandler {
    SOUI_CLASS_NAME(STabCtrl, L"tabctrl")
public:
    STabCtrl();
    ~STabCtrl() override;

    // Shows page i and fires 11001. The current index: TRUE without an event; out of range:
    // FALSE, nothing changes. A new selection ends a running slide.
    BOOL SetCurSel(int index);
    int GetCurSel() const { return cur_; }
    int GetItemCount() const;
    STabPage* GetItem(int index) const;
    STabPage* GetPage(int index) const { return GetItem(index); }
    bool IsSliding() const { return slideStep_ > 0; }

    BOOL CreateChildren(pugi::xml_node node) override;
    void UpdateChildrenPosition() override;
    SIZE GetDesiredSize(int wid, int hei) override;
    void OnNextFrame() override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"curSel", OnAttrCurSel)
    ATTR_LAYOUTSIZE(L"tabHeight", tabHeight_, TRUE)
    ATTR_LAYOUTSIZE(L"tabWidth", tabWidth_, TRUE)
    ATTR_SKIN(L"tabSkin", tabSkin_, FALSE)
    ATTR_INT(L"animateSteps", animateSteps_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnMouseLeave() override;
    void OnDestroy() override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrCurSel(const SStringW& v, BOOL loading);

    std::vector<STabPage*> Pages() const;
    CRect PagesRect() const;
    CRect HeaderRect(int index) const;
    int HeaderAt(const CPoint& pt) const;
    void ShowOnly(int index);
    void EndSlide();
    ISkinObj* TabSkin() const;

    int cur_ = -1;
    int hoverTab_ = -1;
    SLayoutSize tabHeight_{32, SLayoutSize::dp};
    SLayoutSize tabWidth_{80, SLayoutSize::dp};
    SAutoRefPtr<ISkinObj> tabSkin_;
    int animateSteps_ = 0;
    // Slide in progress: frame number (0: none), the page leaving and the side the new one
    // comes from (+1 right, -1 left).
    int slideStep_ = 0;
    int slideFrom_ = -1;
    int slideDir_ = 1;
    bool timelineOn_ = false;
};

}  // namespace SOUI
