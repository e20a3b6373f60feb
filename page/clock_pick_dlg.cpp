/*
 * Runs the colour picker dialog. OnInitDialog binds the slider, palette and text by name,
 * registers the dialog as a filter on the current thread's message loop, captures the mouse and
 * moves it to (x_, y_). While the filter is in place, PreTranslateMessage closes the dialog with
 * kClosedOutside on any mouse-button press whose point lies outside its window rect. Slider moves
 * set the palette's hue, and each palette change replaces both colorText_ and color_.
 * StopFiltering removes the filter at most once, from OnDestroy or the destructor, because
 * filtering_ records whether it is installed.
 */
#include "page/clock_pick_dlg.h"

#include "page/page_bind.h"
#include "page/style_rules.h"
#include "toolkit/ui/slider.h"
#include "uicontrol/color_pick.h"

CClockPickDlg::CClockPickDlg(int x, int y) : SHostDialog(L"LAYOUT:XML_COLORPICK"), x_(x), y_(y) {}

CClockPickDlg::~CClockPickDlg() { StopFiltering(); }

void CClockPickDlg::SetInitialColor(std::uint32_t rgba) {
    color_ = rgba;
    // OnInitDialog shows this colour only when colorText_ is not empty, so the default color_ on
    // its own shows nothing.
    colorText_ = ColorTextOfRgba(rgba).c_str();
}

void CClockPickDlg::StopFiltering() {
    if (!filtering_) return;
    filtering_ = false;
    SOUI::SMessageLoop::ForCurrentThread()->RemoveMessageFilter(this);
}

BOOL CClockPickDlg::OnInitDialog(HWND, LPARAM) {
    slider_ = BindChild<SOUI::SSliderBar>(GetRoot(), L"sliderbar");
    palette_ = BindChild<SOUI::SColorPick>(GetRoot(), L"colorpick");
    text_ = BindChild(GetRoot(), L"color_text");
    SOUI::SMessageLoop::ForCurrentThread()->AddMessageFilter(this);
    filtering_ = true;
    SetCapture();
    SetWindowPos(nullptr, x_, y_, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    // The picker opens at the caller's colour: its text, its hue on the slider, the mark on it.
    if (!colorText_.IsEmpty()) {
        if (text_ != nullptr) text_->SetWindowText(colorText_);
        // Swaps the first and third bytes and drops alpha before ShowColor: color_ 0xFF3366CC
        // gives 0x00CC6633.
        const COLORREF rgb = ((color_ & 0xFF) << 16) | (color_ & 0xFF00) | ((color_ >> 16) & 0xFF);
        if (palette_ != nullptr) {
            palette_->ShowColor(rgb);
            if (slider_ != nullptr) slider_->SetValue(palette_->GetHue());
        }
    }
    return TRUE;
}

void CClockPickDlg::OnDestroy() {
    SetMsgHandled(FALSE);
    StopFiltering();
}

void CClockPickDlg::Close(INT_PTR code) {
    // Without a window, or while the window is hidden, nothing is released or ended.
    if (!m_hWnd || !IsWindowVisible()) return;
    ReleaseCapture();
    EndDialog(code);
}

BOOL CClockPickDlg::PreTranslateMessage(MSG* msg) {
    switch (msg->message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONUP:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN:
        case WM_MBUTTONUP:
        case WM_MBUTTONDBLCLK: {
            if (!m_hWnd) break;
            SOUI::CRect own;
            GetWindowRect(&own);
            if (!own.PtInRect(msg->pt)) Close(kClosedOutside);
            break;
        }
        default:
            break;
    }
    return FALSE;  // the press still reaches its window
}

void CClockPickDlg::OnSlider(SOUI::EventArgs* e) {
    if (palette_ == nullptr) return;
    palette_->SetHue(static_cast<SOUI::EventSliderPos*>(e)->nPos);
    palette_->Invalidate();
}

void CClockPickDlg::OnColorChange(SOUI::EventArgs* e) {
    const PickedColor picked = DecodePaletteColor(static_cast<SOUI::EventColorChange*>(e)->color);
    colorText_ = picked.text.c_str();
    color_ = picked.rgba;
    if (text_ != nullptr) text_->SetWindowText(colorText_);
}
