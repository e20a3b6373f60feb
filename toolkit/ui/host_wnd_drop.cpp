// SHostWnd's drop zones: widgets register a drop target for their area, and the host's own
// target routes a drag to the zone under the pointer.
#include "toolkit/ui/host_wnd.h"

namespace SOUI {
namespace {

// Routes a drag over the host to the drop zone under the pointer.
class DropDispatcher : public TObjRefImpl<IDropTarget> {
public:
    explicit DropDispatcher(SHostWnd* host) : host_(host) {}
    // The data object is kept so that zones entered later in the same drag get it too. Clearing
    // current_ makes DragOver treat the first zone as newly entered.
    HRESULT DragEnter(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        data_ = data;
        current_ = 0;
        return DragOver(keys, pt, effect);
    }
    HRESULT DragOver(DWORD keys, POINTL pt, DWORD* effect) override {
        const SWND zone = ZoneAt(pt);
        // On a zone change the old zone gets DragLeave and the new one gets DragEnter, whose
        // effect is returned instead of a DragOver. Outside every zone the effect is
        // DROPEFFECT_NONE.
        if (zone != current_) {
            if (IDropTarget* old = host_->ZoneTarget(current_)) old->DragLeave();
            current_ = zone;
            if (IDropTarget* t = host_->ZoneTarget(zone)) return t->DragEnter(data_, keys, pt, effect);
        }
        IDropTarget* t = host_->ZoneTarget(current_);
        if (!t) {
            *effect = DROPEFFECT_NONE;
            return S_OK;
        }
        return t->DragOver(keys, pt, effect);
    }
    HRESULT DragLeave() override {
        if (IDropTarget* t = host_->ZoneTarget(current_)) t->DragLeave();
        current_ = 0;
        data_ = nullptr;
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD keys, POINTL pt, DWORD* effect) override {
        // DragOver runs on a copy, so the zone under the drop point is settled without overwriting
        // the caller's effect. The zone's own Drop sets that effect.
        DWORD probe = *effect;
        DragOver(keys, pt, &probe);
        IDropTarget* t = host_->ZoneTarget(current_);
        const HRESULT hr = t ? t->Drop(data, keys, pt, effect) : S_OK;
        if (!t) *effect = DROPEFFECT_NONE;
        // The drag ends here as in DragLeave, but the zone gets no DragLeave after its Drop.
        current_ = 0;
        data_ = nullptr;
        return hr;
    }

private:
    // Walks from the widget under the pointer up its parents, so the innermost registered zone
    // wins. Returns 0 when no zone is found.
    SWND ZoneAt(POINTL pt) {
        POINT p{pt.x, pt.y};
        host_->ScreenToClient(&p);
        for (SWindow* w = host_->GetRoot()->SwndFromPoint(CPoint(p.x, p.y)); w; w = w->GetParent())
            if (host_->ZoneTarget(w->GetSwnd())) return w->GetSwnd();
        return 0;
    }
    SHostWnd* host_;
    SAutoRefPtr<IDataObject> data_;
    SWND current_ = 0;
};

}  // namespace

BOOL SHostWnd::RegisterDragDrop(SWND swnd, IDropTarget* target) {
    if (!swnd || !target) return FALSE;
    // Registering the same widget again replaces its earlier target.
    dropZones_[swnd] = target;
    return TRUE;
}

BOOL SHostWnd::UnregisterDragDrop(SWND swnd) { return dropZones_.erase(swnd) != 0; }

IDropTarget* SHostWnd::ZoneTarget(SWND swnd) const {
    auto it = dropZones_.find(swnd);
    return it == dropZones_.end() ? nullptr : it->second.get();
}

IDropTarget* SHostWnd::GetDropTarget() {
    // Created once on first use, then the same dispatcher is returned.
    if (!dropDispatcher_) dropDispatcher_.Attach(new DropDispatcher(this));
    return dropDispatcher_;
}

}  // namespace SOUI
