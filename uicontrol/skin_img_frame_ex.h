// SSkinImgFrameEx ("imgframeex"): an image-frame skin whose cells are shared between widget
// states through its "stateMap" ("0-1-2-0-2-2-2-2": the cell of each of the eight states).
#pragma once

#include "toolkit/ui/skin.h"

namespace SOUI {

class SSkinImgFrameEx : public SSkinImgFrame {
    SOUI_CLASS_NAME(SSkinImgFrameEx, L"imgframeex")
public:
    // The eight-state index of a widget state as the toolkit passes it: 3 disabled, 2 pushed,
    // 1 hover, 0 normal, plus 4 when checked (the order of the check and radio images).
    static int StateIndex(DWORD state);
    // The cell drawn for a widget state: the map's entry for the state's index when the map has
    // one, else the index itself; never beyond the skin's last cell.
    int CellFor(DWORD state) const;

protected:
    void _Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) override;
};

}  // namespace SOUI
