// CSouiRealWndHandler: the application's real-window handler. Every "realwnd" element of window
// class "PdfPreView" becomes a PDF viewer: a CVemraPDFSDK made with the viewer's class id, stored
// as the element's data, destroyed with the element. Other window classes get no window. Made
// once at start-up and installed with SApplication::SetRealWndHandler. UI thread only.
#pragma once

#include "toolkit/ui/realwnd.h"

class CVemraPDFSDK;

class CSouiRealWndHandler : public SOUI::TObjRefImpl<SOUI::IRealWndHandler> {
public:
    HWND OnRealWndCreate(SOUI::SRealWnd* wnd) override;
    void OnRealWndDestroy(SOUI::SRealWnd* wnd) override;
    BOOL OnRealWndInit(SOUI::SRealWnd* wnd) override;
    BOOL OnRealWndSize(SOUI::SRealWnd* wnd) override;
    BOOL OnRealWndPosition(SOUI::SRealWnd* wnd, const SOUI::CRect& rect) override;

    // The viewer of a "PdfPreView" element, or null (another class, or no control was made).
    static CVemraPDFSDK* ViewerOf(SOUI::SRealWnd* wnd);
};
