/*
 * Finds a control class by parsing each table entry's id and comparing it, then loads that entry's
 * library once and calls its factory export to make the control and its widget.
 */
#include "platform/control_registry.h"

#include <map>
#include <mutex>

#include "platform/library.h"

namespace platform {
namespace {

const ControlClass* const kClasses[] = {&kPdfViewerControl};

}  // namespace

HRESULT CreateControlInstance(const GUID& clsid, void* parentWidget, int scale, IUnknown** control,
                              void** widget, std::string* error) {
    if (control == nullptr || widget == nullptr) return E_POINTER;
    *control = nullptr;
    *widget = nullptr;
    const ControlClass* found = nullptr;
    for (const ControlClass* c : kClasses) {
        GUID id{};
        // The loop does not stop at a match, so if several entries had equal ids the last one
        // would win.
        if (GuidFromString(c->clsid, &id) && id == clsid) found = c;
    }
    if (found == nullptr) {
        if (error) *error = "no control is registered for this class id";
        return REGDB_E_CLASSNOTREG;
    }
    // Libraries stay loaded for the process's life; a library that failed is tried again next time.
    static std::mutex lock;
    static std::map<const ControlClass*, HMODULE> loaded;
    std::lock_guard<std::mutex> guard(lock);
    // operator[] adds a null entry on the first lookup; a failed load leaves it null, so the next
    // call tries to load again.
    HMODULE& module = loaded[found];
    if (module == nullptr) module = LoadLibraryW(found->library, error);
    if (module == nullptr) return REGDB_E_CLASSNOTREG;
    auto factory = reinterpret_cast<ControlFactory>(GetProcAddress(module, found->factoryExport));
    if (factory == nullptr) {
        if (error) *error = std::string("the control library has no ") + found->factoryExport;
        return REGDB_E_CLASSNOTREG;
    }
    // The factory runs with the lock still held, so no two controls are made at once through this
    // function.
    return factory(parentWidget, scale, control, widget);
}

}  // namespace platform
