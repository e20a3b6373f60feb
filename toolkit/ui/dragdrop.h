// Dropping files on a host: the OLE-shaped interfaces the program implements and calls.
// The host window is registered with RegisterDragDrop(hwnd, host->GetDropTarget()); inside it
// widgets register zones with the container (RegisterDragDrop(swnd, target)) and a drag goes to
// the zone under the pointer. Points are in screen coordinates. UI thread only.
#pragma once

#include <vector>

#include "toolkit/core/souicore.h"

#define CF_HDROP 15
#define DVASPECT_CONTENT 1
#define TYMED_HGLOBAL 1
#define MK_ALT 0x20
#define DRAGDROP_S_DROP static_cast<HRESULT>(0x00040100)

struct HDROP__;
using HDROP = HDROP__*;
struct POINTL {
    LONG x;
    LONG y;
};
struct FORMATETC {
    WORD cfFormat;
    void* ptd;
    DWORD dwAspect;
    LONG lindex;
    DWORD tymed;
};
struct STGMEDIUM {
    DWORD tymed;
    HDROP hGlobal;
    void* pUnkForRelease;
};

namespace SOUI {

struct IDataObject : IObjRef {
    // CF_HDROP in fmt gives a file-list handle in medium->hGlobal (free with ReleaseStgMedium).
    virtual HRESULT GetData(FORMATETC* fmt, STGMEDIUM* medium) = 0;
    virtual HRESULT QueryGetData(FORMATETC* fmt) = 0;
};

struct IDropTarget : IObjRef {
    virtual HRESULT DragEnter(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragOver(DWORD keyState, POINTL pt, DWORD* effect) = 0;
    virtual HRESULT DragLeave() = 0;
    virtual HRESULT Drop(IDataObject* data, DWORD keyState, POINTL pt, DWORD* effect) = 0;
};

// index 0xFFFFFFFF: the number of files. Otherwise copies path index into buf (at most len-1
// characters and a NUL; no 260 limit) and returns its length; a null buf asks for the length.
UINT DragQueryFileW(HDROP drop, UINT index, LPWSTR buf, UINT len);
void ReleaseStgMedium(STGMEDIUM* medium);
// A data object holding a file list (what a drop of files from the desktop gives).
IDataObject* CreateFileDataObject(const std::vector<SStringW>& paths);  // new reference

HRESULT RegisterDragDrop(HWND hwnd, IDropTarget* target);
HRESULT RevokeDragDrop(HWND hwnd);

}  // namespace SOUI
