/*
 * Maps Windows library names to shared objects in the program folder, and wraps dlopen, dlsym and
 * dlclose under the Win32 names.
 */
#include "platform/library.h"

#include <dlfcn.h>

#include "platform/paths.h"
#include "platform/text.h"

namespace platform {

std::wstring LibraryFileFor(const std::wstring& name) {
    std::wstring file = name;
    const std::wstring dll = L".dll";
    // "Viewer.DLL" loses ".DLL" (case ignored), gains ".so" and, having no '/', becomes "<program
    // folder>/Viewer.so"; a bare ".dll" is too short to be stripped.
    if (file.size() > dll.size() && EqualsNoCaseAscii(file.substr(file.size() - dll.size()), dll))
        file.resize(file.size() - dll.size());
    if (file.size() < 3 || file.compare(file.size() - 3, 3, L".so") != 0) file += L".so";
    if (file.find(L'/') == std::wstring::npos) file = GetProgramDir() + L"/" + file;
    return file;
}

HMODULE LoadLibraryW(const std::wstring& name, std::string* error) {
    // RTLD_NOW makes a missing symbol fail here rather than at its first call.
    void* handle = dlopen(NativePath(LibraryFileFor(name)).c_str(), RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr && error != nullptr) {
        const char* msg = dlerror();
        *error = msg ? msg : "unknown loader error";
    }
    return static_cast<HMODULE>(handle);
}

void* GetProcAddress(HMODULE module, const char* exportName) {
    if (module == nullptr || exportName == nullptr) return nullptr;
    return dlsym(module, exportName);
}

void FreeLibrary(HMODULE module) {
    if (module != nullptr) dlclose(module);
}

}  // namespace platform
