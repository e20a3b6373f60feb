#include "uicontrol/toast.h"

#include <algorithm>

namespace SOUI {
namespace {

// The open toast. A pointer of the UI thread rather than a window search by class and title:
// every host window of the program bears the same class.
SToastImpl* g_openToast = nullptr;

constexpr int kMinWidthDp = 187;
constexpr int kMinHeightDp = 50;
constexpr int kTextMarginPx = 20;           // at 100 %, around the text
constexpr wchar_t kScaledAlpha[] = L"220";  // of 255, above 100 %

}  // namespace

void ShowToastWnd(HWND owner, const SStringW& text, int scale) {
    if (g_openToast) g_openToast->DestroyWindow();  // at once, without fading
    auto* toast = new SToastImpl();
    if (!toast->Create(owner, WS_POPUP, WS_EX_TOOLWINDOW, 0, 0, 0, 0)) {
        toast->OnFinalMessage(nullptr);
        return;
    }
    g_openToast = toast;
    toast->SendMessage(WM_INITDIALOG, 0, 0);
    toast->Show(owner, text, scale);
}

SToastImpl::SToastImpl() : SHostWnd(L"LAYOUT:XML_TOAST") {}

SToastImpl::~SToastImpl() = default;

SToastImpl* SToastImpl::Current() { return g_openToast; }

void SToastImpl::Show(HWND, const SStringW& text, int scale) {
    text_ = text;
    SetScale(scale);
    SWindow* label = FindChildByName(L"toast_text");
    if (label) label->SetWindowText(text);
    SetWindowLong(GWL_STYLE, GetWindowLong(GWL_STYLE) & ~static_cast<LONG>(WS_BORDER));
    UpdateLayout();

    const int s = GetScale();
    const CRect textRect = label ? label->GetWindowRect() : CRect();
    const int margin = s * kTextMarginPx / 100;
    const int width =
        std::max(textRect.Width() + margin, SLayoutSize(kMinWidthDp, SLayoutSize::dp).toPixelSize(s));
    const int height =
        std::max(textRect.Height() + margin, SLayoutSize(kMinHeightDp, SLayoutSize::dp).toPixelSize(s));
    SetWindowPos(nullptr, 0, 0, width, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    sizeFromLayout_ = false;  // the size is the toast's from now on
    UpdateLayout();
    CenterWindow();

    if (scale > 100) SetHostAttribute(L"alpha", kScaledAlpha);
    SetTimer(kTimerId, kTickMs);
    ShowWindow(SW_SHOW);
}

void SToastImpl::OnTimer(UINT_PTR id) {
    SetMsgHandled(FALSE);
    if (id != kTimerId) return;
    if (--remainingTicks_ <= 0) {
        KillTimer(kTimerId);
        DestroyWindow();
    }
}

void SToastImpl::OnFinalMessage(HWND) {
    if (g_openToast == this) g_openToast = nullptr;
    delete this;
}

}  // namespace SOUI
