// SHeaderCtrlEx ("headerEx"): the column strip of the program's multi-column list. On top of the
// toolkit header it reads its `items` itself (a header without them is not created), can keep its
// columns filling its width ("matchParent"), draws the sort mark after a column's text and shows
// no column-resize cursor.
//
// Fitting (matchParent="1", on every size change): the first column declared "0" (width="0dp")
// takes what the others leave when the header is wider than their sum, else nothing changes;
// without such a column every width is shared out in proportion to its declared width and the
// last column takes the rounding rest. Fitted widths are pixels at the header's scale, so the
// columns fill the header at every scale; each fires EventHeaderItemChanging (18001) with the
// column and its new width. UI thread only.
#pragma once

#include <vector>

#include "toolkit/ui/header.h"

namespace SOUI {

class SHeaderCtrlEx : public SHeaderCtrl {
    SOUI_CLASS_NAME(SHeaderCtrlEx, L"headerEx")
public:
    SHeaderCtrlEx();

    BOOL CreateChildren(pugi::xml_node node) override;
    BOOL OnSetCursor(const CPoint& pt) override;
    bool IsMatchParent() const { return matchParent_ != 0; }

    SOUI_ATTRS_BEGIN()
    ATTR_INT(L"matchParent", matchParent_, FALSE)
    SOUI_ATTRS_END()

protected:
    void DrawItem(IRenderTarget* rt, const CRect& rcItem, const SHDITEM* item) override;
    void OnSize(UINT type, CSize size) override;
    void FitColumns();

    // Each column's width as the layout declared it (kept for fitting).
    std::vector<SLayoutSize> declaredWidths_;
    int matchParent_ = 0;
};

}  // namespace SOUI
