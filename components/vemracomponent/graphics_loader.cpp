// Loading the drawing modules beside this library, and the conversion and utility components,
// which forward to the graphics module.
#include <dlfcn.h>

#include <mutex>
#include <new>

#include "components/vemracomponent/graphics_module.h"

namespace vemra_component {

namespace {

std::string SiblingPath(const char* file) {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GraphicsModule), &info) == 0 || info.dli_fname == nullptr)
        return file;
    std::string self = info.dli_fname;
    size_t slash = self.rfind('/');
    return (slash == std::string::npos ? std::string() : self.substr(0, slash + 1)) + file;
}

// Loads a module library beside this one and calls its export; never closed (the GLib-based
// libraries it brings register types that must stay). A failure is not remembered: the next
// call tries again.
template <typename Module>
Module* LoadModule(const char* file, const char* symbol, std::string* error) {
    std::string path = SiblingPath(file);
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make = handle == nullptr ? nullptr : reinterpret_cast<Module* (*)()>(dlsym(handle, symbol));
    Module* module = make != nullptr ? make() : nullptr;
    if (module == nullptr && error != nullptr) {
        const char* why = dlerror();
        *error = "cannot load " + path + ": " + (why != nullptr ? why : "no module");
    }
    return module;
}

// The interfaces are handed out before the module is needed: creating them loads nothing.
class ConvertForwarder final : public IConvertComponent {
public:
    std::int32_t ImagesToPdf(IVemraVector<std::wstring>* imagePaths, const wchar_t* outPdf,
                             VemraProgressCallback callback, void* user) override {
        IGraphicsModule* module = GraphicsModule(nullptr);
        return module == nullptr ? kInternal
                                 : module->Convert()->ImagesToPdf(imagePaths, outPdf, callback, user);
    }
    std::int32_t TextToPdf(const wchar_t* text, const wchar_t* outPdf, VemraProgressCallback callback,
                           void* user) override {
        IGraphicsModule* module = GraphicsModule(nullptr);
        return module == nullptr ? kInternal : module->Convert()->TextToPdf(text, outPdf, callback, user);
    }
};

class UtilForwarder final : public IUtilComponent {
public:
    std::int32_t GetFontList(IVemraVector<std::wstring>* fonts) override {
        IGraphicsModule* module = GraphicsModule(nullptr);
        return module == nullptr ? 0 : module->Util()->GetFontList(fonts);
    }
};

}  // namespace

IGraphicsModule* GraphicsModule(std::string* error) {
    static std::mutex lock;
    static IGraphicsModule* module = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (module == nullptr)
        module = LoadModule<IGraphicsModule>("VemraComponentGraphics.so", VEMRA_GRAPHICS_MODULE, error);
    return module;
}

IPreviewModule* PreviewModule(std::string* error) {
    static std::mutex lock;
    static IPreviewModule* module = nullptr;
    std::lock_guard<std::mutex> guard(lock);
    if (module == nullptr)
        module = LoadModule<IPreviewModule>("VemraComponentPreview.so", VEMRA_PREVIEW_MODULE, error);
    return module;
}

TextModuleLoad::TextModuleLoad() {
    std::string path = SiblingPath("VemraComponentText.so");
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make =
        handle_ == nullptr ? nullptr : reinterpret_cast<VemraTextModuleFn>(dlsym(handle_, VEMRA_TEXT_MODULE));
    module_ = make != nullptr ? make() : nullptr;
    if (module_ == nullptr) {
        const char* why = dlerror();
        error_ = "cannot load " + path + ": " + (why != nullptr ? why : "no module");
    }
}

TextModuleLoad::~TextModuleLoad() {
    if (handle_ != nullptr) dlclose(handle_);
}

}  // namespace vemra_component

VEMRA_COMPONENT_EXPORT IConvertComponent* VemraConvertComponentCreate() {
    return new (std::nothrow) vemra_component::ConvertForwarder();
}

VEMRA_COMPONENT_EXPORT IUtilComponent* VemraUtilComponentCreate() {
    return new (std::nothrow) vemra_component::UtilForwarder();
}
