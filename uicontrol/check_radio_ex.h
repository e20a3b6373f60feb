// The program's check and radio boxes:
// - SCheckBoxEx ("checkex"): a click fires 10000 but leaves the check to the program.
// - SRadioBox2 ("radio2", a base only, not registered): a background skin ("skin") over the whole
//   control, an icon skin ("iconSkin") at an offset ("iconPos"), the text moved by "textOffset",
//   and no focus frame.
// - SRadioEx ("radioex"): its direct children take its hover, pushed and checked states (checked
//   children count as pushed as well), so the texts inside a tab radio show their hover colour and
//   their checked colour (colorTextPush) with it.
// Toolkit only: the setup library builds these too.
#pragma once

#include "toolkit/ui/check_radio.h"

namespace SOUI {

class SCheckBoxEx : public SCheckBox {
    SOUI_CLASS_NAME(SCheckBoxEx, L"checkex")
protected:
    void OnLButtonUp(UINT flags, CPoint pt) override;
};

class SRadioBox2 : public SRadioBox {
    SOUI_CLASS_NAME(SRadioBox2, L"radio2")
public:
    SIZE GetDesiredSize(int wid, int hei) override;
    void GetTextRect(LPRECT rect) const override;
    void DrawFocus(IRenderTarget*) override {}
    ISkinObj* GetIconSkin() const { return icon_; }

    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"iconSkin", OnAttrIconSkin)
    ATTR_LAYOUTSIZE2(L"iconPos", iconPos_, FALSE)
    ATTR_LAYOUTSIZE2(L"textOffset", textOffset_, TRUE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;
    HRESULT OnAttrIconSkin(const SStringW& v, BOOL loading);

    SAutoRefPtr<ISkinObj> icon_;
    SLayoutSize iconPos_[2];
    SLayoutSize textOffset_[2];
};

class SRadioEx : public SRadioBox2 {
    SOUI_CLASS_NAME(SRadioEx, L"radioex")
public:
    void OnStateChanged(DWORD oldState, DWORD newState) override;
    // The children of a radio checked by its layout show it from the start.
    BOOL CreateChildren(pugi::xml_node node) override;

protected:
    void MirrorToChildren(DWORD state);
};

}  // namespace SOUI
