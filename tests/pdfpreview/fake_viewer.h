// A stand-in for the PDF viewer control that records every dispatch call. It keeps a page count,
// a current page and a zoom, and, as the real control, fires event 3 or 4 to its advised sinks
// after a change (never without one). Its window is a plain child QWidget of the host.
#pragma once

#include <QPointer>
#include <QWidget>

#include <algorithm>
#include <map>
#include <vector>

#include "components/pdfviewer/pdf_viewer_ids.h"
#include "pdfpreview/vemra_pdf_sdk.h"

namespace pdfpreview_test {

// Turns an interface id in text form into a GUID so ids can be compared with ==; the status
// GuidFromString returns is not checked.
inline GUID Iid(const char* text) {
    GUID id{};
    GuidFromString(text, &id);
    return id;
}

// Answers IDispatch, IConnectionPointContainer and IConnectionPoint as one object, so
// FindConnectionPoint hands back itself. Public fields let a test seed the control before a window
// uses it and read it afterwards. It lives by reference count, starting at 1, and only Release can
// delete it.
class FakeViewer final : public IDispatch, public IConnectionPointContainer, public IConnectionPoint {
public:
    struct Call {
        DISPID id;
        WORD flags;
        std::vector<DispValue> args;
        bool operator==(const Call&) const = default;
    };

    int pages = 3;     // after OpenFile
    int fitZoom = 77;  // the zoom OpenFile leaves
    int current = 0;
    int zoom = 100;
    // Every Invoke in order; ChangeZoomByUser and ChangePageByUser bypass Invoke and are not
    // listed.
    std::vector<Call> calls;
    // Each sink holds the reference Advise took; the map orders by cookie, so Fire reaches sinks
    // in the order they were advised.
    std::map<DWORD, IDispatch*> sinks;
    std::vector<DWORD> unadvised;
    bool withConnectionPoint = true;
    QPointer<QWidget> widget;
    ULONG refs = 1;

    // Calls of one dispatch id (in order), e.g. the zooms put.
    std::vector<Call> CallsOf(DISPID id, WORD flags) const {
        std::vector<Call> out;
        for (const Call& c : calls)
            if (c.id == id && c.flags == flags) out.push_back(c);
        return out;
    }
    // The int32 of every zoom put, in order: the value asked for, not the clamped one the fake
    // keeps.
    std::vector<int> ZoomsPut() const {
        std::vector<int> out;
        for (const Call& c : CallsOf(pdfviewer::kZoom, DISPATCH_PROPERTYPUT))
            out.push_back(std::get<std::int32_t>(c.args[0]));
        return out;
    }
    // A change the viewer makes by itself (Ctrl+wheel, scrolling).
    void ChangeZoomByUser(int value) { SetZoom(value); }
    void ChangePageByUser(int index) { SetPage(index); }

    // IUnknown and the viewer's dispatch id give the IDispatch base; the container is given only
    // while withConnectionPoint holds. Each success adds a reference for the caller to release.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        *object = nullptr;
        if (iid == IID_IUnknown || iid == Iid(pdfviewer::kDispatchIid))
            *object = static_cast<IDispatch*>(this);
        else if (iid == IID_IConnectionPointContainer && withConnectionPoint)
            *object = static_cast<IConnectionPointContainer*>(this);
        else
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override {
        const ULONG left = --refs;
        if (left == 0) delete this;
        return left;
    }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const wchar_t* const*, UINT, DISPID*) override { return E_NOTIMPL; }
    // Any property get answers by id, any property put is taken as a zoom put whatever its id, and
    // methods go by id; every path returns S_OK.
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<DispValue>& args, DispValue* result) override {
        calls.push_back({id, flags, args});
        if (result) *result = std::monostate{};
        if (flags == DISPATCH_PROPERTYGET) {
            // The page count is 0 until a file is opened; any get id other than the two page ids
            // answers the zoom.
            const int value = id == pdfviewer::kPageCount     ? open_ ? pages : 0
                              : id == pdfviewer::kCurrentPage ? current
                                                              : zoom;
            if (result) *result = std::int32_t{value};
            return S_OK;
        }
        if (flags == DISPATCH_PROPERTYPUT) {
            SetZoom(std::get<std::int32_t>(args.at(0)));
            return S_OK;
        }
        switch (id) {
            // Both opens apply fitZoom then page 0, each firing only on a change; only kOpenFile
            // returns true and only kOpenFileLater fires the opened event. On a fresh fake the
            // zoom goes from 100 to 77 and fires, while the page stays 0 and stays silent.
            case pdfviewer::kOpenFile:
            case pdfviewer::kOpenFileLater:
                open_ = true;
                if (result && id == pdfviewer::kOpenFile) *result = true;
                SetZoom(fitZoom);
                SetPage(0);
                if (id == pdfviewer::kOpenFileLater) Fire(pdfviewer::kEventOpened);
                break;
            case pdfviewer::kGoToPage:
                SetPage(std::get<std::int32_t>(args.at(0)));
                break;
            case pdfviewer::kNextPage:
                SetPage(current + 1);
                break;
            case pdfviewer::kPrevPage:
                SetPage(current - 1);
                break;
            case pdfviewer::kSwitchWithResult:
                if (result) *result = true;
                break;
            default:
                break;
        }
        return S_OK;
    }
    HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
        *point = nullptr;
        if (!(iid == Iid(pdfviewer::kEventsIid))) return CONNECT_E_NOCONNECTION;
        *point = this;
        AddRef();
        return S_OK;
    }
    // Cookies run 1, 2, 3 and so on, never 0.
    HRESULT Advise(IDispatch* sink, DWORD* cookie) override {
        sink->AddRef();
        *cookie = next_++;
        sinks[*cookie] = sink;
        return S_OK;
    }
    // An unknown cookie fails without being logged; otherwise the cookie is logged and the
    // reference taken in Advise is released.
    HRESULT Unadvise(DWORD cookie) override {
        auto it = sinks.find(cookie);
        if (it == sinks.end()) return CONNECT_E_NOCONNECTION;
        unadvised.push_back(cookie);
        it->second->Release();
        sinks.erase(it);
        return S_OK;
    }

private:
    ~FakeViewer() {
        for (auto& [cookie, sink] : sinks) sink->Release();
        delete widget.data();
    }
    void SetZoom(int value) {
        // Clamping before the comparison means a value that clamps to the current zoom fires
        // nothing.
        value = std::clamp(value, pdfviewer::kMinZoom, pdfviewer::kMaxZoom);
        if (value == zoom) return;
        zoom = value;
        Fire(pdfviewer::kEventZoomChanged);
    }
    void SetPage(int index) {
        // The bound is the last page of an opened file, else 0; std::max stops it going negative.
        // With 3 pages open, 5 becomes 2; with nothing open, any index becomes 0.
        index = std::clamp(index, 0, std::max(0, (open_ ? pages : 0) - 1));
        if (index == current) return;
        current = index;
        Fire(pdfviewer::kEventPageChanged);
    }
    void Fire(DISPID event) {
        // Copied first so a sink that unadvises while handling the event does not change the map
        // under the loop.
        std::vector<IDispatch*> now;
        for (auto& [cookie, sink] : sinks) now.push_back(sink);
        for (IDispatch* sink : now) sink->Invoke(event, DISPATCH_METHOD, {}, nullptr);
    }
    bool open_ = false;
    DWORD next_ = 1;
};

// Puts fakes in place of the control registry while alive; the last one made is `last` (the test
// holds a reference so that it can look at it after the window is gone).
class FakeViewerFactory {
public:
    // Each control creation records clsid and scale, builds a fake with a child QWidget of parent,
    // runs configure and keeps the fake as last; the creator's reference goes out as *control.
    FakeViewerFactory() {
        CVemraPDFSDK::SetControlFactoryForTesting(
            [this](const GUID& clsid, void* parent, int scale, IUnknown** control, void** widget) -> HRESULT {
                clsids.push_back(clsid);
                scales.push_back(scale);
                auto* fake = new FakeViewer();
                fake->widget = new QWidget(static_cast<QWidget*>(parent));
                if (configure) configure(*fake);
                Keep(fake);
                *control = static_cast<IDispatch*>(fake);
                *widget = fake->widget.data();
                return S_OK;
            });
    }
    ~FakeViewerFactory() {
        CVemraPDFSDK::SetControlFactoryForTesting(nullptr);
        Keep(nullptr);
    }
    // AddRef comes before Release, so keeping the same fake again never lets its count reach zero.
    void Keep(FakeViewer* fake) {
        if (fake) fake->AddRef();
        if (last) last->Release();
        last = fake;
    }
    FakeViewer* last = nullptr;
    std::vector<GUID> clsids;
    std::vector<int> scales;
    std::function<void(FakeViewer&)> configure;
};

}  // namespace pdfpreview_test
