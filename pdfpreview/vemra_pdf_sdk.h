// CVemraPDFSDK: the program's thin wrapper of the hosted PDF viewer control. It makes the control
// by class id as a child window of a host (through the control registry), drives it only by
// dispatch ids (methods, and 32-bit integer properties), and connects a CPDFSDKEvent to the
// control's event connection point. It adds no behaviour of its own: a call on a wrapper without
// a control does nothing and reads 0 / false.
//
// Ownership: the wrapper holds one reference to the control and, once advised, its event sink;
// destroying the wrapper unadvises the sink and lets go of the control. The child window goes
// with DestroyWindow (or with the control, when the control is released first). UI thread only.
#pragma once

#include <functional>
#include <string>

#include "pdfpreview/pdf_sdk_sink.h"
#include "platform/com_types.h"
#include "platform/win32_types.h"
#include "toolkit/core/geometry.h"
#include "toolkit/core/sstring.h"

class CPDFSDKEvent;

class CVemraPDFSDK {
public:
    // How controls are made: platform::CreateControlInstance unless a test put a fake in its place.
    using ControlFactory = std::function<HRESULT(const GUID& clsid, void* parentWidget, int scale,
                                                 IUnknown** control, void** widget)>;
    // A test seam: an empty factory restores the control registry.
    static void SetControlFactoryForTesting(ControlFactory factory);

    CVemraPDFSDK() = default;
    ~CVemraPDFSDK();
    CVemraPDFSDK(const CVemraPDFSDK&) = delete;
    CVemraPDFSDK& operator=(const CVemraPDFSDK&) = delete;

    // Makes the control as a child of the host window `parent` (a toolkit host), placed at rect
    // in the host's client coordinates; `scale` is the host's scale in percent. Returns the
    // control's window, or null when the class is not registered or the control cannot be made
    // (the wrapper then stays without control).
    HWND CreateControl(const GUID& clsid, const SOUI::SStringW& windowName, DWORD style,
                       const SOUI::CRect& rect, HWND parent, UINT id, int scale);
    HWND GetSafeHwnd() const { return m_hWnd; }
    DWORD GetStyle() const { return style_; }
    UINT GetDlgCtrlID() const { return id_; }
    const SOUI::SStringW& GetWindowName() const { return windowName_; }
    HWND GetParent() const { return parent_; }
    BOOL MoveWindow(int x, int y, int cx, int cy);
    // Destroys the child window (the control keeps no window afterwards).
    BOOL DestroyWindow();

    bool OpenFile(const std::wstring& path, const std::wstring& password);
    // Has the viewer read the document on its worker; the sink's OnOpened follows.
    void OpenFileLater(const std::wstring& path, const std::wstring& password);
    void GoToPage(int index);  // zero-based
    void NextPage();
    void PrevPage();
    void LoadLanguageFile(const std::wstring& path);
    int GetPageCount();
    int GetCurrentPage();  // zero-based
    int GetZoom();         // percent
    void SetZoom(int zoom);
    // A creation switch (a method with one bool); the control's bool answer when it gives one.
    bool CallSwitch(DISPID id, bool value);

    // Connects a new event sink that forwards to `sink`. False (cookie 0, nothing connected) when
    // the control has no dispatch interface, connection-point container or event point, or
    // refuses the sink.
    bool AdviseEvents(IPDFSDKSink* sink);
    CPDFSDKEvent* GetEventSink() const { return event_; }

    HWND m_hWnd = nullptr;

private:
    HRESULT Invoke(DISPID id, WORD flags, std::vector<DispValue> args, DispValue* result);
    int GetInt(DISPID id);
    void UnadviseEvents();

    IUnknown* control_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    CPDFSDKEvent* event_ = nullptr;
    DWORD style_ = 0;
    UINT id_ = 0;
    HWND parent_ = nullptr;
    SOUI::SStringW windowName_;
};
