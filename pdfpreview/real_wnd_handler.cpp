/*
 * Links the toolkit's realwnd elements to the PDF viewer. OnRealWndCreate builds a CVemraPDFSDK,
 * turns its switches off and stores it as the element's data. ViewerOf reads it back for the
 * preview window and for positioning. OnRealWndDestroy detaches and deletes it. The element's data
 * is the only link, so ViewerOf returns null both when creation failed and after destruction.
 */
#include "pdfpreview/real_wnd_handler.h"

#include "components/pdfviewer/pdf_viewer_ids.h"
#include "pdfpreview/vemra_pdf_sdk.h"
#include "platform/control_registry.h"
#include "toolkit/ui/simple_wnd.h"

namespace {

constexpr wchar_t kViewerClass[] = L"PdfPreView";
// Child, visible, clipping siblings and children.
constexpr DWORD kViewerStyle = 0x56000000;

// The class check protects the static_cast in ViewerOf, because only viewer elements carry a
// CVemraPDFSDK as their data.
bool IsViewer(SOUI::SRealWnd* wnd) { return wnd != nullptr && wnd->GetWndClass() == kViewerClass; }

}  // namespace

CVemraPDFSDK* CSouiRealWndHandler::ViewerOf(SOUI::SRealWnd* wnd) {
    return IsViewer(wnd) ? static_cast<CVemraPDFSDK*>(wnd->GetData()) : nullptr;
}

HWND CSouiRealWndHandler::OnRealWndCreate(SOUI::SRealWnd* wnd) {
    // The container supplies the host window and scale that the control is created in.
    if (!IsViewer(wnd) || wnd->GetContainer() == nullptr) return nullptr;
    GUID clsid{};
    GuidFromString(platform::kPdfViewerControl.clsid, &clsid);
    auto* viewer = new CVemraPDFSDK();
    SOUI::ISwndContainer* container = wnd->GetContainer();
    HWND hwnd =
        viewer->CreateControl(clsid, wnd->GetWndName(), kViewerStyle, SOUI::CRect(), container->GetHostHwnd(),
                              static_cast<UINT>(wnd->GetID()), container->GetContainerScale());
    if (hwnd == nullptr) {
        // On failure the element's data is never set, so ViewerOf keeps returning null for this
        // element.
        delete viewer;
        return nullptr;
    }
    // The switches turn off what the preview does not offer; their answers are not needed.
    for (DISPID id : pdfviewer::kSwitches) viewer->CallSwitch(id, false);
    wnd->SetData(viewer);
    return hwnd;
}

void CSouiRealWndHandler::OnRealWndDestroy(SOUI::SRealWnd* wnd) {
    CVemraPDFSDK* viewer = ViewerOf(wnd);
    if (viewer == nullptr) return;
    // The data is cleared before the window goes, so ViewerOf returns null during and after
    // teardown.
    wnd->SetData(nullptr);
    viewer->DestroyWindow();
    delete viewer;
}

BOOL CSouiRealWndHandler::OnRealWndInit(SOUI::SRealWnd*) { return FALSE; }

BOOL CSouiRealWndHandler::OnRealWndSize(SOUI::SRealWnd*) { return FALSE; }

BOOL CSouiRealWndHandler::OnRealWndPosition(SOUI::SRealWnd* wnd, const SOUI::CRect& rect) {
    CVemraPDFSDK* viewer = ViewerOf(wnd);
    if (viewer == nullptr) return FALSE;
    SOUI::CPoint origin(rect.left, rect.top);
    // The rect is relative to the container, so the container's origin is added.
    if (SOUI::ISwndContainer* container = wnd->GetContainer()) origin += container->GetContainerOrigin();
    // A viewer with popup style is placed in screen coordinates, so the origin is converted
    // through its parent host's ClientToScreen.
    if (viewer->GetStyle() & WS_POPUP) {
        if (SOUI::CSimpleWnd* host = SOUI::CSimpleWnd::FromHwnd(viewer->GetParent()))
            host->ClientToScreen(&origin);
    }
    viewer->MoveWindow(origin.x, origin.y, rect.Width(), rect.Height());
    return TRUE;
}
