// CPDFSDKEvent: the event sink advised on the PDF viewer's connection point. It answers only to
// the viewer's event interface id (not even to IUnknown or IDispatch) and forwards event 3 (zoom
// changed), 4 (page changed) and 5 (a document read on the worker shown) to its IPDFSDKSink; other ids are
// DISP_E_MEMBERNOTFOUND, and without a sink every event is S_OK. Reference-counted, starting at 1; the
// creator owns that reference. UI thread only.
#pragma once

#include <atomic>

#include "pdfpreview/pdf_sdk_sink.h"
#include "platform/com_types.h"

class CPDFSDKEvent final : public IDispatch {
public:
    explicit CPDFSDKEvent(IPDFSDKSink* sink) : sink_(sink) {}

    HRESULT QueryInterface(const GUID& iid, void** object) override;
    ULONG AddRef() override;
    ULONG Release() override;
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const wchar_t* const*, UINT, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<DispValue>& args, DispValue* result) override;

    // Connects to the point (keeping a reference to it). False leaves the cookie 0.
    bool Advise(IConnectionPoint* point);
    // Disconnects and lets go of the point when connected.
    void Unadvise();
    DWORD GetCookie() const { return cookie_; }
    void SetSink(IPDFSDKSink* sink) { sink_ = sink; }

private:
    ~CPDFSDKEvent() = default;

    std::atomic<ULONG> refs_{1};
    DWORD cookie_ = 0;
    IConnectionPoint* point_ = nullptr;
    IPDFSDKSink* sink_;
};
