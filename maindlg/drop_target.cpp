/*
 * Answers the toolkit's drag callbacks for one zone. Each enter and over asks the handler, through
 * Effect, whether a drop is accepted and answers link or none. An accepted enter marks the zone
 * hovered, and a leave or a completed drop clears it. Drop takes the file list as a global handle,
 * passes it to the handler and then releases it.
 */
#include "maindlg/drop_target.h"

DWORD CDropTargetBase::Effect() {
    return handler_ == nullptr || handler_->CanAcceptDrop() ? DROPEFFECT_LINK : DROPEFFECT_NONE;
}

void CDropTargetBase::SetHover(bool on) {
    if (zone_ != nullptr)
        zone_->ModifyState(on ? DWORD{SOUI::WndState_Hover} : 0u, on ? 0u : DWORD{SOUI::WndState_Hover},
                           TRUE);
}

HRESULT CDropTargetBase::DragEnter(SOUI::IDataObject*, DWORD, POINTL, DWORD* effect) {
    const DWORD answer = Effect();
    if (effect != nullptr) *effect = answer;
    if (answer != DROPEFFECT_NONE) SetHover(true);
    return S_OK;
}

HRESULT CDropTargetBase::DragOver(DWORD, POINTL, DWORD* effect) {
    if (effect != nullptr) *effect = Effect();
    return S_OK;
}

HRESULT CDropTargetBase::DragLeave() {
    SetHover(false);
    return S_OK;
}

HRESULT CDropTargetBase::Drop(SOUI::IDataObject* data, DWORD, POINTL, DWORD* effect) {
    // Only a file list held in global memory is requested; a data object that cannot supply it
    // fails GetData and the drop returns S_FALSE.
    FORMATETC format{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    STGMEDIUM medium{};
    if (data == nullptr || data->GetData(&format, &medium) != S_OK || medium.hGlobal == nullptr)
        return S_FALSE;
    if (handler_ != nullptr) handler_->OnDropFiles(medium.hGlobal, zone_);
    SOUI::ReleaseStgMedium(&medium);
    SetHover(false);
    if (effect != nullptr) *effect = DROPEFFECT_LINK;
    return S_OK;
}
