// The gallery section of the buttons, check and radio boxes, edits, image frames and transparent
// text: the states a layout cannot give.
#include "uicontrol_fixture.h"

namespace uicontrol_test {

GALLERY_STATES(basic) {
    auto set = [&host](LPCWSTR name, DWORD state) {
        if (SOUI::SWindow* w = host.FindChildByName(name)) w->ModifyState(state, 0, TRUE);
    };
    set(L"bx_hover", SOUI::WndState_Hover);
    set(L"bx_pushed", SOUI::WndState_Hover | SOUI::WndState_PushDown);
    set(L"rx_b", SOUI::WndState_Hover);
    set(L"fx_combo_hover", SOUI::WndState_Hover);
    set(L"fx_combo_open", SOUI::WndState_PushDown);
    set(L"fx_card_checked", SOUI::WndState_Check);
}

}  // namespace uicontrol_test
