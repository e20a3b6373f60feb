// CClockPickDlg: the small colour picker ("LAYOUT:XML_COLORPICK") that a colour button opens, with
// its top-left corner at a screen point. The hue slider sets the palette's hue; the palette reports
// the colour under its mark, which the dialog keeps as text ("#RRGGBB") and as an opaque RGBA value
// (red in the low byte). DoModal gives 1 on "确定" and 2 when a mouse button is pressed outside the
// dialog (the press still goes on to its window). "确定" before the palette reported a colour
// keeps the colour the caller gave (SetInitialColor). The opener gives the scale with SetScale
// before DoModal (the toolkit's scale message 2024 once the window exists). UI thread only.
#pragma once

#include <cstdint>

#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/msgloop.h"

namespace SOUI {
class SColorPick;
class SSliderBar;
}  // namespace SOUI

class CClockPickDlg : public SOUI::SHostDialog, public SOUI::IMessageFilter {
public:
    static constexpr INT_PTR kAccepted = 1;
    static constexpr INT_PTR kClosedOutside = 2;

    CClockPickDlg(int x, int y);
    ~CClockPickDlg() override;

    // The colour "确定" gives while the palette has reported none.
    void SetInitialColor(std::uint32_t rgba);
    std::uint32_t GetColor() const { return color_; }
    const SOUI::SStringW& GetColorText() const { return colorText_; }
    // Ends the dialog with code while it is shown (releasing the mouse first).
    void Close(INT_PTR code);

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnDestroy();
    void OnOk() { Close(kAccepted); }
    void OnSlider(SOUI::EventArgs* e);
    void OnColorChange(SOUI::EventArgs* e);
    void StopFiltering();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_NAME_HANDLER(L"sliderbar", 17000, OnSlider)
    EVENT_NAME_HANDLER(L"colorpick", 17000, OnColorChange)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CClockPickDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

private:
    SOUI::SSliderBar* slider_ = nullptr;
    SOUI::SColorPick* palette_ = nullptr;
    SOUI::SWindow* text_ = nullptr;
    SOUI::SStringW colorText_;
    std::uint32_t color_ = 0xFF000000u;
    int x_;
    int y_;
    bool filtering_ = false;
};
