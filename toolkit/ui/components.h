// The component loader and the toolkit's built-in components.
//
// SComMgr2 loads "render-gdi", the image decoder (default "imgdecoder-gdip") and "log4z" as shared
// libraries "<name>.so" from its DLL folder, through their export "SCreateInstance(IObjRef**)".
// A loader made with builtin=true (the setup library) creates render and image decoder from the
// copies linked into the caller and has no log component. Failure shows as FALSE and an empty
// out-pointer; the loader keeps each library open until it is destroyed.
#pragma once

#include <map>
#include <string>

#include "toolkit/ui/interfaces.h"

namespace SOUI {

class SComMgr2 {
public:
    explicit SComMgr2(LPCWSTR imgDecoderName = L"imgdecoder-gdip", bool builtin = false);
    ~SComMgr2();
    SComMgr2(const SComMgr2&) = delete;
    SComMgr2& operator=(const SComMgr2&) = delete;

    void SetDllPath(const SStringW& folder);  // a trailing '/' is added when missing
    const SStringW& GetDllPath() const { return dllPath_; }

    BOOL CreateRender_GDI(IObjRef** out);
    BOOL CreateImgDecoder(IObjRef** out);
    BOOL CreateLog4z(IObjRef** out);
    // Any component by file name without extension.
    BOOL CreateInstance(LPCWSTR name, IObjRef** out);
    // The loader's message for the last failure (empty when none).
    const std::string& LastError() const { return lastError_; }

private:
    SStringW dllPath_;
    SStringW imgDecoderName_;
    bool builtin_;
    std::map<std::wstring, void*> libs_;
    std::string lastError_;
};

// The components as linked into the caller (no library loading).
BOOL CreateRenderFactory_Qt(IObjRef** out);
BOOL CreateImgDecoderFactory_Qt(IObjRef** out);

}  // namespace SOUI
