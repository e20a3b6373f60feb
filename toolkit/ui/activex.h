// "activex" (SActiveX): a widget that hosts a native child control, made by a virtual factory
// when the widget is created. The child follows the widget's rectangle and visibility and goes
// with it. On this platform there is no COM: "clsid", "clsCtx" and "delay" are accepted for the
// layouts' sake and ignored; a subclass makes its control in CreateControl (a child QWidget of
// the host, handed over as a handle through qt_host_bridge.h). UI thread only.
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

class SActiveX : public SWindow {
    SOUI_CLASS_NAME(SActiveX, L"activex")
public:
    ~SActiveX() override;

    // The hosted control's handle; null when none was made.
    HWND GetControlHwnd() const { return control_; }

    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"clsid", clsid_, FALSE)
    ATTR_INT(L"clsCtx", clsCtx_, FALSE)
    ATTR_INT(L"delay", delay_, FALSE)
    SOUI_ATTRS_END()

protected:
    // Makes the control for the host window `host`: a child widget of HostWidgetOf(host), returned
    // through HwndOfChildWidget; null makes nothing (the default). Called once, at WM_CREATE.
    virtual HWND CreateControl(HWND host) { return nullptr; }
    // The control exists and is placed.
    virtual void OnControlActivated(HWND control) {}

    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnRelayout(const CRect& rc) override;
    void OnShowWindow(BOOL show, UINT status) override;
    // Shows the control where the widget is, hides it when the widget is hidden or empty.
    void PlaceControl();
    void DestroyControl();

    HWND control_ = nullptr;
    SStringW clsid_;
    int clsCtx_ = 0;
    int delay_ = 0;
};

}  // namespace SOUI
