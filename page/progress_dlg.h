// CProgressDlg ("XML_DLG_PROGRESS"): the certification's modal progress dialog. Every 200 ms
// (timer 1088) its bar moves on by 10 to 19, up to 90; once past 89 it ends with 1. UI thread.
#pragma once

#include <random>

#include "toolkit/ui/host_wnd.h"

class CProgressDlg : public SOUI::SHostDialog {
public:
    static constexpr UINT_PTR kTimerId = 1088;
    static constexpr UINT kTimerMs = 200;

    CProgressDlg();
    int GetValue() const { return value_; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnTimer(UINT_PTR id);

    BEGIN_MSG_MAP_EX(CProgressDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

private:
    int value_ = 0;
    std::minstd_rand random_;
};
