// Files dropped on a zone of a window: the receiver (IFileDropHandler) and the toolkit drop target
// of one zone (CDropTargetBase), which shows the zone hovered while an accepted drag is over it.
// UI thread only.
#pragma once

#include "toolkit/ui/dragdrop.h"
#include "toolkit/ui/swindow.h"

class IFileDropHandler {
public:
    // Whether a drag over a zone may drop now.
    virtual bool CanAcceptDrop() = 0;
    // The files of a completed drop and the zone they fell on.
    virtual void OnDropFiles(HDROP drop, SOUI::SWindow* zone) = 0;

protected:
    ~IFileDropHandler() = default;
};

class CDropTargetBase : public SOUI::TObjRefImpl<SOUI::IDropTarget> {
public:
    // Neither is owned; a null handler accepts every drag and receives nothing.
    CDropTargetBase(IFileDropHandler* handler, SOUI::SWindow* zone) : zone_(zone), handler_(handler) {}

    HRESULT DragEnter(SOUI::IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) override;
    HRESULT DragLeave() override;
    // Hands the drop to the handler without asking CanAcceptDrop again; S_FALSE without a file list.
    HRESULT Drop(SOUI::IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) override;

private:
    DWORD Effect();
    void SetHover(bool on);

    SOUI::SWindow* zone_;
    IFileDropHandler* handler_;
};
