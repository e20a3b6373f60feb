// Real windows inside a host: the "realwnd" element owns a native child window (made by the
// application's IRealWndHandler) that follows the element's rectangle and visibility. Child
// windows always lie above the host's own drawing. UI thread only.
#pragma once

#include "toolkit/ui/swindow.h"

namespace SOUI {

class SRealWnd;

struct IRealWndHandler : IObjRef {
    // The child window for the element (see qt_host_bridge.h), or null.
    virtual HWND OnRealWndCreate(SRealWnd* wnd) = 0;
    virtual void OnRealWndDestroy(SRealWnd* wnd) = 0;
    virtual BOOL OnRealWndInit(SRealWnd* wnd) = 0;
    // FALSE: the toolkit sizes the child itself.
    virtual BOOL OnRealWndSize(SRealWnd* wnd) = 0;
    // TRUE when the handler placed the child at rect (host-client coordinates).
    virtual BOOL OnRealWndPosition(SRealWnd* wnd, const CRect& rect) = 0;
};

class SRealWnd : public SWindow {
    SOUI_CLASS_NAME(SRealWnd, L"realwnd")
public:
    ~SRealWnd() override;
    const SStringW& GetWndClass() const { return wndClass_; }
    const SStringW& GetWndName() const { return wndName_; }
    HWND GetRealHwnd() const { return realHwnd_; }
    void SetData(void* data) { data_ = data; }
    void* GetData() const { return data_; }

    SOUI_ATTRS_BEGIN()
    ATTR_STRINGW(L"wndclass", wndClass_, FALSE)
    ATTR_STRINGW(L"wndname", wndName_, FALSE)
    SOUI_ATTRS_END()

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override;
    void OnRelayout(const CRect& rc) override;
    void OnShowWindow(BOOL show, UINT status) override;
    void ShowReal();
    void DestroyReal();

    SStringW wndClass_, wndName_;
    HWND realHwnd_ = nullptr;
    void* data_ = nullptr;
};

}  // namespace SOUI
