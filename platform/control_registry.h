// Hosted controls by class id: a fixed table maps a class id to a library of the program folder
// and its factory export. The library is opened with the platform loader on first use and stays
// loaded (its widgets and types outlive any one control). UI thread only.
#pragma once

#include <string>

#include "platform/com_types.h"

namespace platform {

// The factory every control library exports:
//   extern "C" HRESULT <export>(void* parentWidget, int scale, IUnknown** control, void** widget);
// parentWidget is the host's QWidget, scale the host's scale in percent; on success *control
// holds one reference and *widget is the control's QWidget, a child of parentWidget.
using ControlFactory = HRESULT (*)(void* parentWidget, int scale, IUnknown** control, void** widget);

struct ControlClass {
    const char* clsid;
    const wchar_t* library;  // in the program folder, as LoadLibraryW takes it
    const char* factoryExport;
};

// The PDF viewer control.
inline constexpr ControlClass kPdfViewerControl = {"{7A3D51E2-94C0-4B8F-A6E1-3C29D08F5B47}",
                                                   L"VemraPdfViewer.dll", "VemraPdfViewerCreate"};

// Makes a control. REGDB_E_CLASSNOTREG for an unknown class id, a library that cannot be opened
// or one without the export (with the reason in *error when given); otherwise the factory's result.
HRESULT CreateControlInstance(const GUID& clsid, void* parentWidget, int scale, IUnknown** control,
                              void** widget, std::string* error = nullptr);

}  // namespace platform
