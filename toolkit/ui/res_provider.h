// Resource providers: resources compiled into a deliverable (Qt resource system), named
// "TYPE:NAME". Types compare without case; a bare name means LAYOUT in layout contexts.
//
// A module's resources live under one Qt resource prefix (RegisterModuleResources) with a
// generated index "<prefix>/resindex.xml": <resindex><res type="LAYOUT" name="XML_MAINWND"
// file="layout/xml_mainwnd.xml"/>...</resindex>. Without an index entry the provider tries
// "<prefix>/<type lower-case>/<NAME>". Lookups fail with FALSE / null / 0, never throw.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "toolkit/ui/interfaces.h"
#include "toolkit/ui/object.h"

namespace SOUI {

enum BUILTIN_RESTYPE { RES_PE = 0, RES_FILE = 1 };

struct IResProvider : IObjRef {
    virtual BOOL Init(WPARAM wParam, LPARAM lParam) = 0;  // RES_PE: wParam = module handle
    virtual BOOL HasResource(LPCWSTR type, LPCWSTR name) = 0;
    virtual size_t GetRawBufferSize(LPCWSTR type, LPCWSTR name) = 0;
    // Copies the resource into buf (at most size bytes); FALSE when missing or buf too small.
    virtual BOOL GetRawBuffer(LPCWSTR type, LPCWSTR name, void* buf, size_t size) = 0;
    virtual IBitmap* LoadImage(LPCWSTR type, LPCWSTR name) = 0;  // new reference or null
    virtual BOOL LoadIcon(LPCWSTR name, int size, std::vector<unsigned char>& pngBytes) = 0;
};

// A provider of the given kind (RES_PE: compiled-in resources of a module; RES_FILE: a folder,
// Init(wParam = const wchar_t* folder)).
BOOL CreateResProvider(BUILTIN_RESTYPE type, IObjRef** out);

// Binds a module handle to its Qt resource prefix (such as ":/vemra"). A null module is the
// executable's own bundle.
void RegisterModuleResources(HINSTANCE module, const SStringW& qtPrefix);

// Splits "TYPE:NAME" (a bare name gets defaultType; "ICON_LOGO:32" with type ICON keeps its size
// in sizeOut when given).
void SplitResName(const SStringW& full, SStringW& type, SStringW& name, LPCWSTR defaultType = L"LAYOUT");

class SResProviderMgr {
public:
    void Add(IResProvider* provider);
    void Remove(IResProvider* provider);
    void RemoveAll();
    // Newest provider first.
    IResProvider* FindProvider(LPCWSTR type, LPCWSTR name) const;
    bool GetRawBuffer(LPCWSTR type, LPCWSTR name, std::vector<char>& out) const;
    bool LoadXml(pugi::xml_document& doc, const SStringW& resName, LPCWSTR defaultType = L"LAYOUT") const;
    // Type "SYSIMG" (the system skins' images) falls back to the toolkit's own compiled-in copy
    // when no provider has the image; raw buffers likewise.
    IBitmap* LoadImage(LPCWSTR type, LPCWSTR name) const;
    IBitmap* LoadImage(const SStringW& resName) const;  // "IMG:NAME"
    // Whether LoadImage(resName) finds an image to decode (without decoding it).
    bool HasImage(const SStringW& resName) const;
    // The size of that image, read from its header without decoding it; false when unknown.
    bool ImageSize(const SStringW& resName, SIZE& out) const;
    // "@string/NAME" resolves through the string table; other text is returned as it is.
    SStringW GetString(const SStringW& text) const;

private:
    std::vector<SAutoRefPtr<IResProvider>> providers_;
};

// Images from files through the image decoder.
class SResLoadFromFile {
public:
    static IBitmap* LoadImage(LPCWSTR path);  // new reference or null
    static IBitmap* LoadImageFromMemory(const void* data, size_t size);
};

// Loads "TYPE:NAME" XML from the application's providers.
BOOL LOADXML(pugi::xml_document& doc, const SStringW& name, LPCWSTR type = L"LAYOUT");
IBitmap* LOADIMAGE(LPCWSTR type, LPCWSTR name);
IBitmap* LOADIMAGE2(const SStringW& resName);

}  // namespace SOUI
