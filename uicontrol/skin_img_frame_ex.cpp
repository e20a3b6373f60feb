/*
 * Draws one cell of a strip of equal-sized state images as a nine-patch. StateIndex ranks disabled
 * over pushed over hover over normal and adds 4 when checked; CellFor remaps that through the
 * state-map string and clamps it to the cell count.
 */
#include "uicontrol/skin_img_frame_ex.h"

#include <algorithm>
#include <vector>

#include "toolkit/ui/swindow.h"

namespace SOUI {
namespace {

// "0-1-2-0": the entries in order; a part that is not a number ends the map there.
std::vector<int> ParseStateMap(const SStringW& text) {
    std::vector<int> map;
    int value = 0;
    bool inNumber = false;
    // The extra pass reads a '-' so the last number is kept: "0-1-2" gives [0,1,2], "0-x-2" gives
    // [0], and "" or "0-" stop at a '-' with no pending digits.
    for (int i = 0; i <= text.GetLength(); ++i) {
        const wchar_t c = i < text.GetLength() ? text[i] : L'-';
        if (c >= L'0' && c <= L'9') {
            value = value * 10 + (c - L'0');
            inNumber = true;
        } else if (c == L'-' && inNumber) {
            map.push_back(value);
            value = 0;
            inNumber = false;
        } else {
            break;
        }
    }
    return map;
}

}  // namespace

int SSkinImgFrameEx::StateIndex(DWORD state) {
    int i = 0;
    if (state & WndState_Disable)
        i = 3;
    else if (state & WndState_PushDown)
        i = 2;
    else if (state & WndState_Hover)
        i = 1;
    return (state & WndState_Check) ? i + 4 : i;
}

int SSkinImgFrameEx::CellFor(DWORD state) const {
    int cell = StateIndex(state);
    // Reparsed on every draw. Example: checked and hovered gives 5; with a four-entry map 5 is
    // kept, then clamps to 3 when states_ is 4.
    const std::vector<int> map = ParseStateMap(stateMap_);
    if (cell < static_cast<int>(map.size())) cell = map[static_cast<size_t>(cell)];
    return std::clamp(cell, 0, std::max(states_, 1) - 1);
}

void SSkinImgFrameEx::_Draw(IRenderTarget* rt, LPCRECT rect, DWORD state, BYTE alpha) {
    if (!Image()) return;
    const SIZE sz = GetSkinSize();
    const int cell = CellFor(state);
    // Vertical stacks cells downward: cell 2 of a 16x16 skin reads (0,32,16,48).
    const CRect src = vertical_ ? CRect(0, cell * sz.cy, sz.cx, (cell + 1) * sz.cy)
                                : CRect(cell * sz.cx, 0, (cell + 1) * sz.cx, sz.cy);
    rt->DrawBitmap9Patch(rect, Image(), &src, &margin_, tile_ ? EM_TILE : EM_STRETCH, alpha);
}

}  // namespace SOUI
