// Check boxes ("check") and radio buttons ("radio"): a box skin of 8 states (unchecked normal,
// hover, pushed, disabled, then the same checked) left of the text, vertically centred; the text
// after it. The "skin" attribute names the box skin (default: the built-in one).
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

class SCheckBox : public SWindow {
    SOUI_CLASS_NAME(SCheckBox, L"check")
public:
    SCheckBox();
    SIZE GetDesiredSize(int wid, int hei) override;
    void GetTextRect(LPRECT rect) const override;
    BOOL NeedRedrawWhenStateChange() override { return TRUE; }
    // A focus frame around the text, drawn while the host shows focus cues.
    void DrawFocus(IRenderTarget* rt) override;
    ISkinObj* GetBoxSkin() const { return box_; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"skin", OnAttrBoxSkin)
    ATTR_CUSTOM(L"checked", OnAttrChecked)
    ATTR_LAYOUTSIZE(L"textOffset", textGap_, TRUE)
    SOUI_ATTRS_END()

protected:
    virtual int DefaultSkinIndex() const;
    // What a click does before 10000 is fired: a check box toggles.
    virtual void OnClicked();
    void OnPaint(IRenderTarget* rt) override;
    BOOL OnEraseBkgnd(IRenderTarget* rt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrBoxSkin(const SStringW& v, BOOL loading);
    HRESULT OnAttrChecked(const SStringW& v, BOOL loading);
    CRect BoxRect() const;
    ISkinObj* Box() const;

    SAutoRefPtr<ISkinObj> box_;  // null: the built-in skin at the widget's scale
    SLayoutSize textGap_{4, SLayoutSize::dp};
};

// Radio buttons group with the radios among their siblings: checking one unchecks the checked
// sibling with that sibling's events muted (it fires nothing), so listeners only hear the radio
// that became checked. Clicking the checked radio fires 10000 only.
class SRadioBox : public SCheckBox {
    SOUI_CLASS_NAME(SRadioBox, L"radio")
public:
    SRadioBox() = default;
    void OnStateChanged(DWORD oldState, DWORD newState) override;

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"checked", OnAttrRadioChecked)
    SOUI_ATTRS_END()

protected:
    int DefaultSkinIndex() const override;
    void OnClicked() override;
    HRESULT OnAttrRadioChecked(const SStringW& v, BOOL loading);
    void UncheckSiblings();
};

}  // namespace SOUI
