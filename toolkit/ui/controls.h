// The toolkit's standard widgets: the root, "window", "caption", "text", "link", "button",
// "imgbtn" and "img" here; "check" and "radio" (check_radio.h), "tabctrl" with "page"
// (tab_ctrl.h), the message-box base (msgbox.h) and "edit"/"richedit" (edit.h).
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

// The root widget of a host ("root" in a layout).
class SRootWindow : public SWindow {
    SOUI_CLASS_NAME(SRootWindow, L"root")
};

// Dragging it moves the host; a double-click maximises a resizable host.
// The caption moves its window: a press and then a move of the pointer with the button held start
// the window manager's move; a press and release without motion starts nothing (a move started at
// the press could outlive the release and leave the window following the pointer).
class SCaption : public SWindow {
    SOUI_CLASS_NAME(SCaption, L"caption")
protected:
    void OnLButtonDown(UINT flags, CPoint pt) override;
    void OnLButtonUp(UINT flags, CPoint pt) override;
    void OnMouseMove(UINT flags, CPoint pt) override;
    void OnLButtonDbClick(UINT flags, CPoint pt) override;

private:
    bool pressed_ = false;
    CPoint pressedAt_;
};

// Static text: transparent to the mouse unless told otherwise; "&" is a mnemonic prefix ("&&"
// shows one "&"); multiLines or wordWrap wrap it at the widget's width.
class SStatic : public SWindow {
    SOUI_CLASS_NAME(SStatic, L"text")
public:
    SStatic() { msgTransparent_ = true; }
};

// A text link: accent colour, hand cursor, underlined while hovered; a click fires 10000.
class SLink : public SWindow {
    SOUI_CLASS_NAME(SLink, L"link")
public:
    SLink();

protected:
    void OnPaint(IRenderTarget* rt) override;
    void OnScaleChanged(int scale) override;
    SAutoRefPtr<IFont> underlined_;
};

// Push button: its skin by state (3 disabled, 2 pushed or checked, 1 hover, 0 normal), centred
// text (grey when disabled unless colorTextDisable says otherwise), click on release inside.
class SButton : public SWindow {
    SOUI_CLASS_NAME(SButton, L"button")
public:
    SButton();
    BOOL NeedRedrawWhenStateChange() override { return TRUE; }
};

class SImageButton : public SButton {
    SOUI_CLASS_NAME(SImageButton, L"imgbtn")
};

// An image: a bitmap (SetImage) or else a skin ("skin") at a fixed state ("iconIndex"), stretched
// over the widget or, with keepRatio, fitted and centred; radius rounds its corners.
class SImageWnd : public SWindow {
    SOUI_CLASS_NAME(SImageWnd, L"img")
public:
    SIZE GetDesiredSize(int wid, int hei) override;
    // Shows frame `frame` of the skin (null clears). The widget holds a reference either way;
    // autoFree is kept for callers written against a toolkit that needed it.
    BOOL SetSkin(ISkinObj* skin, int frame = 0, BOOL autoFree = FALSE);
    ISkinObj* GetSkin() const { return skin_; }
    // Shows the bitmap instead of the skin (null clears it); filter picks smooth scaling (>0).
    void SetImage(IBitmap* bmp, int filter = 1);
    IBitmap* GetImage() const { return image_; }
    SOUI_ATTRS_BEGIN()
    ATTR_CUSTOM(L"skin", OnAttrImgSkin)
    ATTR_INT(L"iconIndex", iconIndex_, FALSE)
    ATTR_BOOL(L"keepRatio", keepRatio_, FALSE)
    ATTR_LAYOUTSIZE(L"radius", radius_, FALSE)
    SOUI_ATTRS_END()

protected:
    void OnPaint(IRenderTarget* rt) override;
    HRESULT OnAttrImgSkin(const SStringW& v, BOOL loading);
    void OnScaleChanged(int scale) override;
    // Where content of size `content` is drawn: the widget, or fitted inside it with keepRatio.
    CRect ContentRect(SIZE content) const;
    void DrawRounded(IRenderTarget* rt, const CRect& dest);
    SAutoRefPtr<ISkinObj> skin_;
    SAutoRefPtr<IBitmap> image_;
    int iconIndex_ = 0;
    bool keepRatio_ = false;
    SLayoutSize radius_;
};

}  // namespace SOUI

#include "toolkit/ui/calendar.h"
#include "toolkit/ui/check_radio.h"
#include "toolkit/ui/combobox.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/header.h"
#include "toolkit/ui/listbox.h"
#include "toolkit/ui/msgbox.h"
#include "toolkit/ui/panel.h"
#include "toolkit/ui/slider.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/tileview.h"
