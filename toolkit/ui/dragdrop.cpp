/*
 * Carries file drops from Qt to the OLE-shaped drop targets. RegisterDragDrop keeps one
 * IDropTarget per HWND in a process-wide map and makes the host widget accept drops. HandleQtDrag
 * receives that widget's Qt drag events and turns each one into a DragEnter, DragOver, DragLeave
 * or Drop call, with a screen point and a data object built from the local files in the drag. It
 * then maps the effect the target returns onto Qt's accept or ignore. The file list travels as an
 * HDROP__ that GetData allocates, DragQueryFileW reads and ReleaseStgMedium frees.
 */
#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QDragEnterEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

#include <map>
#include <string>

#include "toolkit/ui/dragdrop_internal.h"
#include "toolkit/ui/simple_wnd.h"

// The object behind an HDROP: its own copy of the paths, made by GetData.
struct HDROP__ {
    std::vector<std::wstring> files;
};

namespace SOUI {
namespace {

class FileDataObject : public TObjRefImpl<IDataObject> {
public:
    explicit FileDataObject(std::vector<SStringW> files) : files_(std::move(files)) {}
    // Each call allocates a new handle holding a copy of the paths, and the caller frees it with
    // ReleaseStgMedium. Any format other than CF_HDROP gives E_INVALIDARG. An empty list still
    // yields S_OK here, whereas QueryGetData answers S_FALSE for it.
    HRESULT GetData(FORMATETC* fmt, STGMEDIUM* medium) override {
        if (!fmt || !medium || fmt->cfFormat != CF_HDROP) return E_INVALIDARG;
        auto* h = new HDROP__();
        for (const SStringW& f : files_) h->files.emplace_back(f.c_str(), static_cast<size_t>(f.GetLength()));
        medium->tymed = TYMED_HGLOBAL;
        medium->hGlobal = h;
        medium->pUnkForRelease = nullptr;
        return S_OK;
    }
    HRESULT QueryGetData(FORMATETC* fmt) override {
        return fmt && fmt->cfFormat == CF_HDROP && !files_.empty() ? S_OK : S_FALSE;
    }

private:
    std::vector<SStringW> files_;
};

// The map holds a reference to each target until RevokeDragDrop removes it. Registering the same
// hwnd again replaces the earlier target.
std::map<HWND, SAutoRefPtr<IDropTarget>>& Targets() {
    static std::map<HWND, SAutoRefPtr<IDropTarget>> t;
    return t;
}

// Each allowed Qt action adds its DROPEFFECT bit; for example, Copy and Move together give
// DROPEFFECT_COPY | DROPEFFECT_MOVE.
DWORD EffectOf(Qt::DropActions actions) {
    DWORD e = 0;
    if (actions & Qt::CopyAction) e |= DROPEFFECT_COPY;
    if (actions & Qt::MoveAction) e |= DROPEFFECT_MOVE;
    if (actions & Qt::LinkAction) e |= DROPEFFECT_LINK;
    return e;
}

// Only one Qt action can be chosen, so copy wins over link and link wins over move; for example,
// COPY|MOVE gives CopyAction. No known bit gives IgnoreAction.
Qt::DropAction ActionOf(DWORD effect) {
    if (effect & DROPEFFECT_COPY) return Qt::CopyAction;
    if (effect & DROPEFFECT_LINK) return Qt::LinkAction;
    if (effect & DROPEFFECT_MOVE) return Qt::MoveAction;
    return Qt::IgnoreAction;
}

}  // namespace

// The returned count leaves out the NUL, and a path that is too long is cut short. For example, an
// 8-character path with len 5 copies 4 characters and a NUL and returns 4. An index past the end
// returns 0.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buf, UINT len) {
    if (!drop) return 0;
    if (index == 0xFFFFFFFFu) return static_cast<UINT>(drop->files.size());
    if (index >= drop->files.size()) return 0;
    const std::wstring& f = drop->files[index];
    if (!buf) return static_cast<UINT>(f.size());
    if (len == 0) return 0;
    // len - 1 keeps one slot free for the terminating NUL.
    const size_t n = std::min<size_t>(f.size(), len - 1);
    std::copy(f.begin(), f.begin() + static_cast<std::ptrdiff_t>(n), buf);
    buf[n] = 0;
    return static_cast<UINT>(n);
}

void ReleaseStgMedium(STGMEDIUM* medium) {
    if (!medium) return;
    delete medium->hGlobal;
    medium->hGlobal = nullptr;
}

IDataObject* CreateFileDataObject(const std::vector<SStringW>& paths) { return new FileDataObject(paths); }

// Fails when the handle is not a known window or the target is null; nothing is stored in either
// case.
HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target) {
    CSimpleWnd* w = CSimpleWnd::FromHwnd(hwnd);
    if (!w || !target) return E_INVALIDARG;
    Targets()[hwnd] = target;
    if (QWidget* q = NativeWidgetOf(*w)) q->setAcceptDrops(true);
    return S_OK;
}

// E_FAIL when nothing was registered for hwnd. The widget stops accepting drops only if the window
// still exists.
HRESULT RevokeDragDrop(HWND hwnd) {
    if (!Targets().erase(hwnd)) return E_FAIL;
    if (CSimpleWnd* w = CSimpleWnd::FromHwnd(hwnd))
        if (QWidget* q = NativeWidgetOf(*w)) q->setAcceptDrops(false);
    return S_OK;
}

namespace dragdrop {

IDropTarget* TargetOf(HWND hwnd) {
    auto it = Targets().find(hwnd);
    return it == Targets().end() ? nullptr : it->second.get();
}

// A new data object is built for every event, but only DragEnter and Drop pass it on. DragLeave
// carries no position, so it returns before the event is read as a drop event.
void HandleQtDrag(HWND hwnd, QEvent* e) {
    IDropTarget* t = TargetOf(hwnd);
    if (!t) return;
    if (e->type() == QEvent::DragLeave) {
        t->DragLeave();
        return;
    }
    auto* d = static_cast<QDropEvent*>(e);
    // The position is in the widget's coordinates and is mapped to screen coordinates when the
    // native widget can be found.
    const QPoint g = d->position().toPoint();
    QWidget* w = CSimpleWnd::FromHwnd(hwnd) ? NativeWidgetOf(*CSimpleWnd::FromHwnd(hwnd)) : nullptr;
    const QPoint s = w ? w->mapToGlobal(g) : g;
    const POINTL pt{s.x(), s.y()};
    DWORD effect = EffectOf(d->possibleActions());
    std::vector<SStringW> files;
    for (const QUrl& u : d->mimeData()->urls())
        if (u.isLocalFile()) files.push_back(SStringW(u.toLocalFile().toStdWString()));
    SAutoRefPtr<IDataObject> data;
    data.Attach(CreateFileDataObject(files));
    if (e->type() == QEvent::DragEnter) {
        t->DragEnter(data, MK_LBUTTON, pt, &effect);
        // A drag of files is taken on enter wherever it comes in (a drag from another program
        // crosses the window's edge first): a window that refuses the enter gets neither the moves
        // nor the drop. Whether it may drop is answered per zone, on each move and on the drop.
        if (files.empty()) {
            d->ignore();
            return;
        }
        // When the target answers DROPEFFECT_NONE, the enter is still accepted with Qt's proposed
        // action, so that later moves and the drop keep arriving.
        d->setDropAction(effect == DROPEFFECT_NONE ? d->proposedAction() : ActionOf(effect));
        d->accept();
        return;
    }
    if (e->type() == QEvent::DragMove)
        t->DragOver(MK_LBUTTON, pt, &effect);
    else if (e->type() == QEvent::Drop)
        t->Drop(data, MK_LBUTTON, pt, &effect);
    // After a move or a drop, DROPEFFECT_NONE refuses the event here; any other effect becomes
    // Qt's drop action.
    if (effect == DROPEFFECT_NONE) {
        d->ignore();
    } else {
        d->setDropAction(ActionOf(effect));
        d->accept();
    }
}

}  // namespace dragdrop
}  // namespace SOUI
