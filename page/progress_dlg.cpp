/*
 * Drives the progress dialog: a timer started when the dialog opens advances the bar until it is
 * far enough to close the dialog.
 */
#include "page/progress_dlg.h"

#include <algorithm>

#include "toolkit/ui/slider.h"

CProgressDlg::CProgressDlg() : SHostDialog(L"LAYOUT:XML_DLG_PROGRESS"), random_(std::random_device{}()) {}

BOOL CProgressDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);
    SetTimer(kTimerId, kTimerMs);
    return TRUE;
}

void CProgressDlg::OnTimer(UINT_PTR id) {
    if (id != kTimerId) {
        SetMsgHandled(FALSE);
        return;
    }
    // Each tick adds 10 to 19, so 90 comes after five to nine ticks.
    value_ = std::min(value_ + 10 + static_cast<int>(random_() % 10), 90);
    if (auto* bar = FindChildByName2<SOUI::SProgress>(L"progress")) bar->SetValue(value_);
    if (value_ > 89) {
        KillTimer(kTimerId);
        EndDialog(1);
    }
}
