// Loading the drawing modules beside this library, and the conversion and utility components,
// which forward to the graphics module.
#include <dlfcn.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>

#include "components/vemracomponent/graphics_module.h"
#include "components/vemracomponent/text_wire.h"
#include "platform/debug.h"

namespace vemra_component {

namespace {

constexpr const char* kFontconfig = "libfontconfig.so.1";

// Held while a module library loads and while the text module runs: a text job finds out whether
// fontconfig is in use only if no module brings it in meanwhile.
std::mutex& ModuleLock() {
    static std::mutex lock;
    return lock;
}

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
    static std::atomic<IGraphicsModule*> module{nullptr};
    if (IGraphicsModule* loaded = module.load(std::memory_order_acquire)) return loaded;
    std::lock_guard<std::mutex> guard(ModuleLock());
    if (module.load() == nullptr)
        module.store(LoadModule<IGraphicsModule>("VemraComponentGraphics.so", VEMRA_GRAPHICS_MODULE, error));
    return module.load();
}

IPreviewModule* PreviewModule(std::string* error) {
    static std::atomic<IPreviewModule*> module{nullptr};
    if (IPreviewModule* loaded = module.load(std::memory_order_acquire)) return loaded;
    std::lock_guard<std::mutex> guard(ModuleLock());
    if (module.load() == nullptr)
        module.store(LoadModule<IPreviewModule>("VemraComponentPreview.so", VEMRA_PREVIEW_MODULE, error));
    return module.load();
}

namespace {

// Shaping an overlay's texts takes milliseconds, and a first run that builds fontconfig's caches
// seconds: a shaper that has not answered by then hangs, and is ended.
constexpr std::chrono::seconds kShaperLimit{30};

// Shapes the texts in the text shaper, a process of its own: what HarfBuzz brings into a
// process (GLib, which stays loaded once loaded) and fontconfig's caches never enter this one.
// Its answer is taken only when it is whole and fits what was asked: a shaper gone wrong would
// otherwise have the document written with wrong or missing glyphs and the job succeed. False
// with the reason in *why when there is no such answer (missing, killed, hung, flooding its
// output, a wrong answer, a text it cannot take as an argument), with the shaper ended; the
// caller then shapes here.
bool ShapeInHelper(const std::vector<TextRequest>& requests, Status* status, ShapedTexts* out, bool* drawable,
                   std::string* why) {
    const char* standIn = std::getenv(kTextShaperVariable);
    std::string path = standIn != nullptr && *standIn != 0 ? standIn : SiblingPath(kTextShaperFile);
    if (::access(path.c_str(), X_OK) != 0) {
        *why = "is not there";
        return false;
    }
    std::vector<std::string> args{path};
    for (const TextRequest& r : requests) {
        // An argument ends at its first zero byte: such a text is shaped here.
        if (r.family.find('\0') != std::string::npos || r.text.find('\0') != std::string::npos) {
            *why = "cannot take a text with a zero character";
            return false;
        }
        args.push_back(r.family);
        args.push_back(r.text);
    }
    std::string bytes;
    if (!RunForOutput(args, kShaperLimit, ShapedAnswerLimit(requests), &bytes, why)) return false;
    Status answer;
    ShapedTexts shaped;
    bool shapedDrawable = false;
    if (!DecodeShaped(bytes, &answer, &shaped, &shapedDrawable)) {
        *why = "gave an answer that cannot be read";
        return false;
    }
    std::string wrong;
    if (!CheckShaped(requests, answer, shaped, shapedDrawable, &wrong)) {
        *why = "gave a wrong answer (" + wrong + ")";
        return false;
    }
    *status = std::move(answer);
    *out = std::move(shaped);
    *drawable = shapedDrawable;
    return true;
}

}  // namespace

Status ShapeWithTextModule(const std::vector<TextRequest>& requests, ShapedTexts* out, bool* drawable) {
    Status answer;
    std::string why;
    if (ShapeInHelper(requests, &answer, out, drawable, &why)) return answer;
    platform::OutputDebugStringA(std::string("VemraComponent: warning: ") + kTextShaperFile + " " + why +
                                 "; shaping in this process\n");
    std::lock_guard<std::mutex> guard(ModuleLock());
    // Whether something else in the process uses fontconfig (the other modules, a toolkit); if
    // not, its state goes with the text module.
    void* resident = dlopen(kFontconfig, RTLD_LAZY | RTLD_NOLOAD);
    if (resident != nullptr) dlclose(resident);
    std::string path = SiblingPath("VemraComponentText.so");
    void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto make =
        handle == nullptr ? nullptr : reinterpret_cast<VemraTextModuleFn>(dlsym(handle, VEMRA_TEXT_MODULE));
    ITextModule* module = make != nullptr ? make() : nullptr;
    if (module == nullptr) {
        const char* why = dlerror();
        if (handle != nullptr) dlclose(handle);
        return Status::Error(kInternal, "cannot load " + path + ": " + (why != nullptr ? why : "no module"));
    }
    Status s = module->ShapeTexts(requests, out, drawable);
    if (resident == nullptr) module->ReleaseFontConfiguration();
    dlclose(handle);
    return s;
}

}  // namespace vemra_component

// The forwarders hold nothing of their own, so every call hands out the library's one instance:
// the interfaces have no release, and nothing is allocated that a caller would have to give back.
VEMRA_COMPONENT_EXPORT IConvertComponent* VemraConvertComponentCreate() {
    static vemra_component::ConvertForwarder instance;
    return &instance;
}

VEMRA_COMPONENT_EXPORT IUtilComponent* VemraUtilComponentCreate() {
    static vemra_component::UtilForwarder instance;
    return &instance;
}
