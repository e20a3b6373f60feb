/*
 * Implements the viewer's event sink. The object's life is set by its reference count, and it
 * deletes itself when the count reaches zero. Advise stores the connection point and its cookie,
 * and Unadvise gives both back. Invoke passes each event to whichever sink SetSink last set.
 */
#include "pdfpreview/pdf_sdk_event.h"

#include "components/pdfviewer/pdf_viewer_ids.h"

namespace {

const GUID& EventsIid() {
    // The id text is parsed once, on first use, and the result is shared by every later
    // QueryInterface.
    static const GUID id = [] {
        GUID g{};
        GuidFromString(pdfviewer::kEventsIid, &g);
        return g;
    }();
    return id;
}

}  // namespace

HRESULT CPDFSDKEvent::QueryInterface(const GUID& iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (!(iid == EventsIid())) return E_NOINTERFACE;
    *object = static_cast<IDispatch*>(this);
    AddRef();
    return S_OK;
}

ULONG CPDFSDKEvent::AddRef() { return ++refs_; }

ULONG CPDFSDKEvent::Release() {
    // The decremented value is kept in a local because refs_ must not be read after delete this.
    const ULONG left = --refs_;
    if (left == 0) delete this;
    return left;
}

HRESULT CPDFSDKEvent::Invoke(DISPID id, WORD, const std::vector<DispValue>&, DispValue*) {
    if (sink_ == nullptr) return S_OK;
    switch (id) {
        case pdfviewer::kEventZoomChanged:
            sink_->OnZoomChanged();
            return S_OK;
        case pdfviewer::kEventPageChanged:
            sink_->OnPageChanged();
            return S_OK;
        case pdfviewer::kEventOpened:
            sink_->OnOpened();
            return S_OK;
        default:
            return DISP_E_MEMBERNOTFOUND;
    }
}

bool CPDFSDKEvent::Advise(IConnectionPoint* point) {
    // A cookie of 0 means not connected, so a second Advise is refused and a point that hands back
    // cookie 0 counts as a failure.
    if (point == nullptr || cookie_ != 0) return false;
    DWORD cookie = 0;
    if (point->Advise(this, &cookie) != S_OK || cookie == 0) return false;
    point->AddRef();
    point_ = point;
    cookie_ = cookie;
    return true;
}

void CPDFSDKEvent::Unadvise() {
    if (point_ == nullptr) return;
    IConnectionPoint* point = point_;
    // point_ is cleared before calling out, so an Unadvise reached from inside point->Unadvise
    // returns at the null check.
    point_ = nullptr;
    if (cookie_ != 0) point->Unadvise(cookie_);
    cookie_ = 0;
    point->Release();
}
