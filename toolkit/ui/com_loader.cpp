/*
 * Creates components from shared libraries, or from the Qt factories when built in. A name becomes
 * a file under dllPath_ with ".dll" turned into ".so". It is opened once, cached in libs_ and
 * closed in the destructor. Its SCreateInstance export builds the object. A failure leaves *out
 * null and a message in lastError_.
 */
#include <dlfcn.h>

#include "toolkit/ui/components.h"

namespace SOUI {

SComMgr2::SComMgr2(LPCWSTR imgDecoderName, bool builtin)
    : imgDecoderName_(imgDecoderName ? imgDecoderName : L"imgdecoder-gdip"), builtin_(builtin) {}

SComMgr2::~SComMgr2() {
    for (auto& [name, handle] : libs_) dlclose(handle);
}

void SComMgr2::SetDllPath(const SStringW& folder) {
    dllPath_ = folder;
    dllPath_.Replace(L'\\', L'/');
    // Backslashes become slashes and a trailing slash is added so dllPath_ + name is a path; an
    // empty folder stays empty, so dlopen does its own search.
    if (!dllPath_.IsEmpty() && dllPath_[dllPath_.GetLength() - 1] != L'/') dllPath_ += L'/';
}

BOOL SComMgr2::CreateRender_GDI(IObjRef** out) {
    if (builtin_) return CreateRenderFactory_Qt(out);
    return CreateInstance(L"render-gdi", out);
}

BOOL SComMgr2::CreateImgDecoder(IObjRef** out) {
    if (builtin_) return CreateImgDecoderFactory_Qt(out);
    return CreateInstance(imgDecoderName_, out);
}

BOOL SComMgr2::CreateLog4z(IObjRef** out) {
    if (builtin_) {
        if (out) *out = nullptr;
        lastError_ = "no log component in a built-in set";
        return FALSE;
    }
    return CreateInstance(L"log4z", out);
}

BOOL SComMgr2::CreateInstance(LPCWSTR name, IObjRef** out) {
    if (!out || !name) return FALSE;
    *out = nullptr;
    SStringW file = dllPath_ + name;
    // "render-gdi" and "render-gdi.dll" (any case) both become "render-gdi.so".
    if (file.Right(4).CompareNoCase(L".dll") == 0) file = file.Left(file.GetLength() - 4);
    file += L".so";
    const std::wstring key(file.c_str());
    void* handle = nullptr;
    if (auto it = libs_.find(key); it != libs_.end()) {
        handle = it->second;
    } else {
        const SStringA path = S_CW2A(file, CP_UTF8);
        // RTLD_NOW resolves every symbol at open, so a library with unresolved symbols fails here
        // rather than at a later call.
        handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle) {
            const char* err = dlerror();
            lastError_ = err ? err : "cannot open library";
            return FALSE;
        }
        libs_[key] = handle;
    }
    using CreateFn = BOOL (*)(IObjRef**);
    auto fn = reinterpret_cast<CreateFn>(dlsym(handle, "SCreateInstance"));
    if (!fn) {
        lastError_ = "no SCreateInstance in " + std::string(S_CW2A(file, CP_UTF8).c_str());
        return FALSE;
    }
    // A factory that returns TRUE but no object is a failure too.
    if (!fn(out) || !*out) {
        lastError_ = "SCreateInstance failed";
        *out = nullptr;
        return FALSE;
    }
    lastError_.clear();
    return TRUE;
}

}  // namespace SOUI
