// The toolkit's basic widgets needed by every host: the root, "window", "caption", "text",
// "button", "imgbtn" and "img".
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

// The root widget of a host ("root" in a layout).
class SRootWindow : public SWindow {
    SOUI_CLASS_NAME(SRootWindow, L"root")
};

// Dragging it moves the host; a double-click maximises a resizable host.
class SCaption : public SWindow {
    SOUI_CLASS_NAME(SCaption, L"caption")
protected:
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;
};

// Static text: transparent to the mouse unless told otherwise; "&" is a mnemonic prefix.
class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, L"text")
public:
    SStatic() { msgTransparent_ = true; }
};

class SButton : public SWindow {
    SOUI_CLASS_NAME(SButton, L"button")
public:
    SButton();
    BOOL NeedRedrawWhenStateChange() override { return TRUE; }
};

class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, L"imgbtn")
};

// An image from a skin ("skin") at a fixed state ("iconIndex").
class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, L"img")
public:
    SIZE GetDesiredSize(int wid, int hei) override;
    BOOL SetSkin(ISkinObj* skin, int subId = 0);
    ISkinObj* GetSkin() const { return skin_; }
    SOUI_ATTRS_BEGIN()
        ATTR_CUSTOM(L"skin", OnAttrImgSkin)
        ATTR_INT(L"iconIndex", iconIndex_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    HRESULT OnAttrImgSkin(const SStringW& v, BOOL loading);
    void OnScaleChanged(int scale) override;
    SAutoRefPtr<ISkinObj> skin_;
    int iconIndex_ = 0;
};

}  // namespace SOUI
