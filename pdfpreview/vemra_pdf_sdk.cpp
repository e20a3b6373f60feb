/*
 * Wraps the viewer control. CreateControl makes it through a test factory or the platform
 * registry, inside the parent's host widget, and keeps its window, its IUnknown and its dispatch
 * interface. Every method and property after that is an Invoke on the dispatch interface with a
 * DISPID from pdf_viewer_ids.h. Events travel separately: AdviseEvents connects a CPDFSDKEvent to
 * the control's connection point, and UnadviseEvents, also run by the destructor, disconnects it.
 * Before a successful CreateControl, or without a dispatch interface, calls fail with E_FAIL and
 * the getters give 0.
 */
#include "pdfpreview/vemra_pdf_sdk.h"

#include "components/pdfviewer/pdf_viewer_ids.h"
#include "pdfpreview/pdf_sdk_event.h"
#include "platform/control_registry.h"
#include "toolkit/ui/child_window.h"
#include "toolkit/ui/qt_host_bridge.h"

namespace {

CVemraPDFSDK::ControlFactory& Factory() {
    // The factory is empty unless a test set one; an empty factory sends creation to
    // platform::CreateControlInstance.
    static CVemraPDFSDK::ControlFactory factory;
    return factory;
}

GUID Iid(const char* text) {
    GUID id{};
    GuidFromString(text, &id);
    return id;
}

}  // namespace

void CVemraPDFSDK::SetControlFactoryForTesting(ControlFactory factory) { Factory() = std::move(factory); }

CVemraPDFSDK::~CVemraPDFSDK() {
    // Events are disconnected first so the sink is no longer reached; then the references are
    // released in the reverse of the order they were taken.
    UnadviseEvents();
    if (dispatch_) dispatch_->Release();
    if (control_) control_->Release();  // the control takes its window along when it still has one
}

HWND CVemraPDFSDK::CreateControl(const GUID& clsid, const SOUI::SStringW& windowName, DWORD style,
                                 const SOUI::CRect& rect, HWND parent, UINT id, int scale) {
    // One control per object: a second call returns null and keeps the first control.
    if (control_ != nullptr) return nullptr;
    void* parentWidget = SOUI::HostWidgetOf(parent);
    // The control lives in a host widget, so a parent window without one cannot take it.
    if (parentWidget == nullptr) return nullptr;
    IUnknown* control = nullptr;
    void* widget = nullptr;
    const HRESULT hr = Factory()
                           ? Factory()(clsid, parentWidget, scale, &control, &widget)
                           : platform::CreateControlInstance(clsid, parentWidget, scale, &control, &widget);
    if (hr != S_OK || control == nullptr) return nullptr;
    HWND hwnd = widget ? SOUI::HwndOfChildWidget(static_cast<QWidget*>(widget)) : nullptr;
    // A control without a native window is released, leaving control_ null so creation can be
    // tried again.
    if (hwnd == nullptr) {
        control->Release();
        return nullptr;
    }
    control_ = control;
    // The methods and properties go through the viewer's own dispatch interface.
    if (control_->QueryInterface(Iid(pdfviewer::kDispatchIid), reinterpret_cast<void**>(&dispatch_)) != S_OK)
        dispatch_ = nullptr;
    m_hWnd = hwnd;
    style_ = style;
    id_ = id;
    parent_ = parent;
    windowName_ = windowName;
    SOUI::MoveChildWindow(hwnd, rect.left, rect.top, rect.Width(), rect.Height());
    // The window is shown or hidden according to WS_VISIBLE in the given style.
    SOUI::ShowChildWindow(hwnd, (style & WS_VISIBLE) ? SW_SHOW : SW_HIDE);
    return hwnd;
}

BOOL CVemraPDFSDK::MoveWindow(int x, int y, int cx, int cy) {
    return SOUI::MoveChildWindow(m_hWnd, x, y, cx, cy);
}

BOOL CVemraPDFSDK::DestroyWindow() {
    // m_hWnd is cleared before destroying, so a second call returns FALSE.
    if (m_hWnd == nullptr) return FALSE;
    HWND hwnd = m_hWnd;
    m_hWnd = nullptr;
    return SOUI::DestroyChildWindow(hwnd);
}

HRESULT CVemraPDFSDK::Invoke(DISPID id, WORD flags, std::vector<DispValue> args, DispValue* result) {
    if (dispatch_ == nullptr) return E_FAIL;
    return dispatch_->Invoke(id, flags, args, result);
}

int CVemraPDFSDK::GetInt(DISPID id) {
    DispValue result;
    // A failed call and a result that is not an int32 both give 0, so a 0 page count can also mean
    // the call failed.
    if (Invoke(id, DISPATCH_PROPERTYGET, {}, &result) != S_OK) return 0;
    const std::int32_t* value = std::get_if<std::int32_t>(&result);
    return value ? *value : 0;
}

bool CVemraPDFSDK::OpenFile(const std::wstring& path, const std::wstring& password) {
    DispValue result;
    if (Invoke(pdfviewer::kOpenFile, DISPATCH_METHOD, {path, password}, &result) != S_OK) return false;
    const bool* opened = std::get_if<bool>(&result);
    // The result is true only when the call succeeded and answered with a bool that is true.
    return opened && *opened;
}

void CVemraPDFSDK::OpenFileLater(const std::wstring& path, const std::wstring& password) {
    // No result is asked for here; the viewer reports completion later through its opened event.
    Invoke(pdfviewer::kOpenFileLater, DISPATCH_METHOD, {path, password}, nullptr);
}

void CVemraPDFSDK::GoToPage(int index) {
    // The index is wrapped as std::int32_t so the argument holds that exact variant alternative.
    Invoke(pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{index}}, nullptr);
}
void CVemraPDFSDK::NextPage() { Invoke(pdfviewer::kNextPage, DISPATCH_METHOD, {}, nullptr); }
void CVemraPDFSDK::PrevPage() { Invoke(pdfviewer::kPrevPage, DISPATCH_METHOD, {}, nullptr); }
void CVemraPDFSDK::LoadLanguageFile(const std::wstring& path) {
    Invoke(pdfviewer::kLoadLanguageFile, DISPATCH_METHOD, {path}, nullptr);
}
int CVemraPDFSDK::GetPageCount() { return GetInt(pdfviewer::kPageCount); }
int CVemraPDFSDK::GetCurrentPage() { return GetInt(pdfviewer::kCurrentPage); }
int CVemraPDFSDK::GetZoom() { return GetInt(pdfviewer::kZoom); }
void CVemraPDFSDK::SetZoom(int zoom) {
    // The zoom is read and written through the same DISPID, as a property get and a property put.
    Invoke(pdfviewer::kZoom, DISPATCH_PROPERTYPUT, {std::int32_t{zoom}}, nullptr);
}

bool CVemraPDFSDK::CallSwitch(DISPID id, bool value) {
    DispValue result;
    if (Invoke(id, DISPATCH_METHOD, {value}, &result) != S_OK) return false;
    const bool* answer = std::get_if<bool>(&result);
    return answer && *answer;
}

bool CVemraPDFSDK::AdviseEvents(IPDFSDKSink* sink) {
    if (control_ == nullptr) return false;
    // Any earlier event object is disconnected first, so at most one is connected at a time.
    // event_ is created even when connecting then fails, and a later UnadviseEvents releases it.
    UnadviseEvents();
    event_ = new CPDFSDKEvent(sink);
    IDispatch* dispatch = nullptr;
    IConnectionPointContainer* container = nullptr;
    IConnectionPoint* point = nullptr;
    bool advised = false;
    // Each step runs only if the previous one succeeded. Whichever interfaces were obtained are
    // released below, wherever the chain stopped.
    if (control_->QueryInterface(Iid(pdfviewer::kDispatchIid), reinterpret_cast<void**>(&dispatch)) == S_OK &&
        dispatch->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)) ==
            S_OK &&
        container->FindConnectionPoint(Iid(pdfviewer::kEventsIid), &point) == S_OK)
        advised = event_->Advise(point);
    if (point) point->Release();
    if (container) container->Release();
    if (dispatch) dispatch->Release();
    return advised;
}

void CVemraPDFSDK::UnadviseEvents() {
    if (event_ == nullptr) return;
    event_->Unadvise();
    // The sink is cleared because the point may still hold the event object after Unadvise. Later
    // events then return S_OK without reaching the sink.
    event_->SetSink(nullptr);
    // This drops the creator's reference, the one the count started at.
    event_->Release();
    event_ = nullptr;
}
