// SButtonEx ("buttonex"): a push button with an icon skin beside or above its text, in one of five
// arrangements, and a push offset that moves the content while the button is pushed or checked.
#pragma once

#include "toolkit/ui/controls.h"

namespace SOUI {

class SButtonEx : public SButton {
    SOUI_CLASS_NAME(SButtonEx, L"buttonex")
public:
    enum DrawMode {
        kFreeDraw = 0,
        kVertIconText = 1,
        kVertTextIcon = 2,
        kHorzIconText = 3,
        kHorzTextIcon = 4
    };

    // Where icon and text go, all in pixels: a pure function of the button's geometry.
    struct PlaceInput {
        int mode = kHorzIconText;
        CRect content;   // client rectangle, moved by the push offset, less the padding
        CRect window;    // the widget's window rectangle (free mode centres the text in it)
        CSize icon;      // icon skin size (0 by 0 without one)
        CSize text;      // measured text size
        int sep = 0;     // separator
        CPoint iconPos;  // free mode offsets
        CPoint textPos;
    };
    struct Placement {
        CRect icon;
        CRect text;
    };
    static Placement Place(const PlaceInput& in);
    // Icon and text size together, without padding.
    static CSize ContentSize(int mode, CSize icon, CSize text, int sep, CPoint iconPos, CPoint textPos);

    SButtonEx();
    // The placement for the button's present state, text and font.
    Placement GetPlacement();
    int GetDrawMode() const { return mode_; }
    CPoint GetIconPos() const;
    SIZE GetDesiredSize(int wid, int hei) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"icon", OnAttrIcon)
    ATTR_INT(L"iconIndex", iconIndex_, FALSE)
    ATTR_LAYOUTSIZE2(L"iconPos", iconPos_, TRUE)
    ATTR_LAYOUTSIZE2(L"textPos", textPos_, TRUE)
    ATTR_CUSTOM(L"pushOffset", OnAttrPushOffset)
    ATTR_LAYOUTSIZE(L"sepSize", sep_, TRUE)
    ATTR_CUSTOM(L"drawMode", OnAttrDrawMode)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrIcon(const SStringW& v, BOOL loading);
    HRESULT OnAttrPushOffset(const SStringW& v, BOOL loading);
    HRESULT OnAttrDrawMode(const SStringW& v, BOOL loading);
    PlaceInput MakeInput(IRenderTarget* rt);
    // 3 disabled, 2 pushed or checked, 1 hovered, 0 normal.
    int StateIndex() const;

    SAutoRefPtr<ISkinObj> icon_;
    int iconIndex_ = 0;
    SLayoutSize iconPos_[2];
    SLayoutSize textPos_[2];
    CPoint pushOffset_;
    SLayoutSize sep_{5, SLayoutSize::dp};
    int mode_ = kHorzIconText;
};

}  // namespace SOUI
