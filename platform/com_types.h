// The few COM shapes through which the program drives a hosted control and hears its events:
// reference counting, interface lookup by id, dispatch by id with simple values, and connection
// points. There is no COM runtime here; a control library implements these interfaces itself
// (see control_registry.h). Values keep their Windows numbers. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/win32_types.h"

#define E_NOINTERFACE static_cast<HRESULT>(0x80004002u)
#define E_POINTER static_cast<HRESULT>(0x80004003u)
#define DISP_E_MEMBERNOTFOUND static_cast<HRESULT>(0x80020003u)
#define DISP_E_TYPEMISMATCH static_cast<HRESULT>(0x80020005u)
#define DISP_E_BADPARAMCOUNT static_cast<HRESULT>(0x8002000Eu)
#define CONNECT_E_NOCONNECTION static_cast<HRESULT>(0x80040200u)
#define REGDB_E_CLASSNOTREG static_cast<HRESULT>(0x80040154u)

#define DISPATCH_METHOD 0x1
#define DISPATCH_PROPERTYGET 0x2
#define DISPATCH_PROPERTYPUT 0x4

using DISPID = std::int32_t;

bool operator==(const GUID& a, const GUID& b);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (braces optional); false for anything else.
bool GuidFromString(std::string_view text, GUID* guid);

struct IUnknown {
    virtual HRESULT QueryInterface(const GUID& iid, void** object) = 0;
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~IUnknown() = default;
};

// An argument or result of Invoke: nothing, a text, a bool or a 32-bit integer.
using DispValue = std::variant<std::monostate, std::wstring, bool, std::int32_t>;

struct IDispatch : IUnknown {
    virtual HRESULT GetTypeInfoCount(UINT* count) = 0;
    virtual HRESULT GetTypeInfo(UINT index, void** info) = 0;
    virtual HRESULT GetIDsOfNames(const wchar_t* const* names, UINT count, DISPID* ids) = 0;
    // flags: DISPATCH_METHOD, DISPATCH_PROPERTYGET or DISPATCH_PROPERTYPUT; result may be null.
    virtual HRESULT Invoke(DISPID id, WORD flags, const std::vector<DispValue>& args, DispValue* result) = 0;

protected:
    ~IDispatch() = default;
};

struct IConnectionPoint : IUnknown {
    // The source calls the sink's Invoke for its events; the sink is kept (AddRef) until
    // Unadvise. The cookie is never 0.
    virtual HRESULT Advise(IDispatch* sink, DWORD* cookie) = 0;
    virtual HRESULT Unadvise(DWORD cookie) = 0;

protected:
    ~IConnectionPoint() = default;
};

struct IConnectionPointContainer : IUnknown {
    virtual HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) = 0;

protected:
    ~IConnectionPointContainer() = default;
};

extern const GUID IID_IUnknown;
extern const GUID IID_IDispatch;
extern const GUID IID_IConnectionPointContainer;
