// The viewer control's COM face: dispatch by id, the event connection point, and the factory the
// program's control registry calls.
#include <QPointer>
#include <QWidget>
#include <atomic>
#include <map>

#include "components/pdfviewer/pdf_viewer_ids.h"
#include "components/pdfviewer/pdf_viewer_widget.h"
#include "platform/control_registry.h"

namespace {

// Builds a GUID from its text form with GuidFromString. It runs again at each comparison in
// QueryInterface and FindConnectionPoint, so no parsed id is kept.
GUID Iid(const char* text) {
    GUID id{};
    GuidFromString(text, &id);
    return id;
}

// One object serves as the dispatch interface, the connection point container and the single
// connection point. It starts with one reference, which goes to the factory's caller. It owns the
// widget through a QPointer and forwards the widget's change and open callbacks to every advised
// sink.
class PdfViewerControl final : public IDispatch, public IConnectionPointContainer, public IConnectionPoint {
public:
    explicit PdfViewerControl(PdfViewerWidget* widget) : widget_(widget) {
        // These lambdas capture the raw control pointer. The destructor clears both callbacks
        // before the widget can outlive the control.
        widget->onChange = [this](bool zoom) {
            Fire(zoom ? pdfviewer::kEventZoomChanged : pdfviewer::kEventPageChanged);
        };
        widget->onOpened = [this](bool) { Fire(pdfviewer::kEventOpened); };
    }

    // IUnknown, IDispatch and the viewer's own dispatch iid all answer with the same IDispatch
    // face. Each success adds a reference that the caller must release. The connection point
    // itself is handed out only by FindConnectionPoint.
    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (object == nullptr) return E_POINTER;
        *object = nullptr;
        if (iid == IID_IUnknown || iid == IID_IDispatch || iid == Iid(pdfviewer::kDispatchIid)) {
            *object = static_cast<IDispatch*>(this);
        } else if (iid == IID_IConnectionPointContainer) {
            *object = static_cast<IConnectionPointContainer*>(this);
        } else {
            return E_NOINTERFACE;
        }
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return ++refs_; }
    ULONG Release() override {
        // The count is read into a local first, because after delete this no member may be
        // touched.
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

    // No type information is offered. Callers invoke by the numeric ids in pdf_viewer_ids.h, since
    // GetIDsOfNames answers E_NOTIMPL too.
    HRESULT GetTypeInfoCount(UINT* count) override {
        if (count) *count = 0;
        return E_NOTIMPL;
    }
    HRESULT GetTypeInfo(UINT, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const wchar_t* const*, UINT, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, WORD flags, const std::vector<DispValue>& args, DispValue* result) override;

    HRESULT FindConnectionPoint(const GUID& iid, IConnectionPoint** point) override {
        if (point == nullptr) return E_POINTER;
        *point = nullptr;
        // Only the events iid has a connection point, and that point is this same object, returned
        // with one more reference.
        if (!(iid == Iid(pdfviewer::kEventsIid))) return CONNECT_E_NOCONNECTION;
        *point = this;
        AddRef();
        return S_OK;
    }
    // The sink is held with a reference until Unadvise or destruction. Cookies count up from 1
    // (the first Advise gets 1, the next 2) and are not reused.
    HRESULT Advise(IDispatch* sink, DWORD* cookie) override {
        if (sink == nullptr || cookie == nullptr) return E_POINTER;
        sink->AddRef();
        *cookie = nextCookie_++;
        sinks_[*cookie] = sink;
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override {
        auto it = sinks_.find(cookie);
        if (it == sinks_.end()) return CONNECT_E_NOCONNECTION;
        IDispatch* sink = it->second;
        // The entry is erased before the Release, so if the sink's release re-enters the control,
        // the sink is already gone from the map.
        sinks_.erase(it);
        sink->Release();
        return S_OK;
    }

private:
    // The destructor is private: only the last Release deletes. The widget is deleted only if the
    // QPointer still sees it; if a parent widget destroyed it first, the pointer is null.
    ~PdfViewerControl() {
        for (auto& [cookie, sink] : sinks_) sink->Release();
        if (widget_) {
            widget_->onChange = nullptr;
            widget_->onOpened = nullptr;
            delete widget_.data();
        }
    }

    void Fire(DISPID event) {
        // A sink may unadvise (or advise another) while it handles the event.
        std::vector<IDispatch*> sinks;
        for (auto& [cookie, sink] : sinks_) {
            sink->AddRef();
            sinks.push_back(sink);
        }
        // The extra self-reference keeps the control alive if a sink releases the last outside
        // reference while it handles the event.
        AddRef();
        for (IDispatch* sink : sinks) {
            sink->Invoke(event, DISPATCH_METHOD, {}, nullptr);
            sink->Release();
        }
        Release();
    }

    std::atomic<ULONG> refs_{1};
    QPointer<PdfViewerWidget> widget_;
    std::map<DWORD, IDispatch*> sinks_;
    DWORD nextCookie_ = 1;
};

// Returns the argument only if it exists at position i and holds that type; otherwise null. The
// caller checks the count on its own.
const std::wstring* TextArg(const std::vector<DispValue>& args, std::size_t i) {
    return i < args.size() ? std::get_if<std::wstring>(&args[i]) : nullptr;
}
const std::int32_t* IntArg(const std::vector<DispValue>& args, std::size_t i) {
    return i < args.size() ? std::get_if<std::int32_t>(&args[i]) : nullptr;
}

HRESULT PdfViewerControl::Invoke(DISPID id, WORD flags, const std::vector<DispValue>& args,
                                 DispValue* result) {
    // The result is emptied first, so every error path leaves no stale value. Once the widget is
    // gone, every call answers E_FAIL.
    if (result) *result = std::monostate{};
    if (!widget_) return E_FAIL;
    PdfViewerWidget& view = *widget_;
    // Flags must equal exactly one of get, put or method; any combination ends with
    // DISP_E_MEMBERNOTFOUND.
    if (flags == DISPATCH_PROPERTYGET) {
        std::int32_t value;
        switch (id) {
            case pdfviewer::kPageCount:
                value = view.PageCount();
                break;
            case pdfviewer::kCurrentPage:
                value = view.CurrentPage();
                break;
            case pdfviewer::kZoom:
                value = view.Zoom();
                break;
            default:
                return DISP_E_MEMBERNOTFOUND;
        }
        if (result) *result = value;
        return S_OK;
    }
    if (flags == DISPATCH_PROPERTYPUT) {
        if (id != pdfviewer::kZoom) return DISP_E_MEMBERNOTFOUND;
        const std::int32_t* zoom = IntArg(args, 0);
        // The count is checked before the type. A put with two integers answers
        // DISP_E_BADPARAMCOUNT, and a single string answers DISP_E_TYPEMISMATCH. The widget clamps
        // the value to 5..800.
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        if (zoom == nullptr) return DISP_E_TYPEMISMATCH;
        view.SetZoom(*zoom);
        return S_OK;
    }
    if (flags != DISPATCH_METHOD) return DISP_E_MEMBERNOTFOUND;
    switch (id) {
        case pdfviewer::kOpenFile: {
            const std::wstring* path = TextArg(args, 0);
            const std::wstring* password = TextArg(args, 1);
            if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
            if (!path || !password) return DISP_E_TYPEMISMATCH;
            const bool opened =
                view.OpenFile(QString::fromStdWString(*path), QString::fromStdWString(*password));
            if (result) *result = opened;
            return S_OK;
        }
        case pdfviewer::kOpenFileLater: {
            const std::wstring* path = TextArg(args, 0);
            const std::wstring* password = TextArg(args, 1);
            if (args.size() != 2) return DISP_E_BADPARAMCOUNT;
            if (!path || !password) return DISP_E_TYPEMISMATCH;
            // Returns at once; the outcome arrives later as kEventOpened.
            view.OpenFileLater(QString::fromStdWString(*path), QString::fromStdWString(*password));
            return S_OK;
        }
        case pdfviewer::kGoToPage: {
            const std::int32_t* index = IntArg(args, 0);
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            if (!index) return DISP_E_TYPEMISMATCH;
            view.GoToPage(*index);
            return S_OK;
        }
        // The index is not checked here, because GoToPage clamps it. Prev on page 0 asks for -1
        // and stays at 0. With no document, nothing moves.
        case pdfviewer::kNextPage:
            view.GoToPage(view.CurrentPage() + 1);
            return S_OK;
        case pdfviewer::kPrevPage:
            view.GoToPage(view.CurrentPage() - 1);
            return S_OK;
        case pdfviewer::kLoadLanguageFile: {
            const std::wstring* path = TextArg(args, 0);
            if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
            if (!path) return DISP_E_TYPEMISMATCH;
            view.LoadLanguageFile(QString::fromStdWString(*path));
            return S_OK;
        }
        default:
            break;
    }
    // A switch id takes exactly one bool and changes nothing. Only kSwitchWithResult also answers
    // true.
    for (DISPID s : pdfviewer::kSwitches) {
        if (s != id) continue;
        // The switches turn off features of a richer viewer (toolbars, printing, ...) that this
        // one does not have: recorded as accepted.
        if (args.size() != 1) return DISP_E_BADPARAMCOUNT;
        if (!std::holds_alternative<bool>(args[0])) return DISP_E_TYPEMISMATCH;
        if (id == pdfviewer::kSwitchWithResult && result) *result = true;
        return S_OK;
    }
    return DISP_E_MEMBERNOTFOUND;
}

}  // namespace

// Both out pointers are required. The caller receives the control's single reference and the raw
// widget for embedding. The widget is owned by the control, which deletes it on its last Release.
extern "C" __attribute__((visibility("default"))) HRESULT VemraPdfViewerCreate(void* parentWidget, int scale,
                                                                               IUnknown** control,
                                                                               void** widget) {
    if (control == nullptr || widget == nullptr) return E_POINTER;
    *control = nullptr;
    *widget = nullptr;
    auto* view = new PdfViewerWidget(static_cast<QWidget*>(parentWidget), scale);
    *control = static_cast<IDispatch*>(new PdfViewerControl(view));
    *widget = view;
    return S_OK;
}
