// CCloseTipDlg: the prompt of an install while the main program runs ("LAYOUT:XML_TIP"). Ends
// with 1 after "强制关闭并继续" has ended the program (or tried to), 4 for "重试" and 2 for "退出"
// or the close button. Modal, UI thread.
#pragma once

#include <sys/types.h>

#include <functional>

#include "toolkit/ui/host_wnd.h"

class CCloseTipDlg : public SOUI::SHostDialog {
public:
    // endProgram ends the running program and returns once it has gone (or gave up waiting).
    CCloseTipDlg(pid_t processId, std::function<void(pid_t)> endProgram)
        : SHostDialog(L"LAYOUT:XML_TIP"), processId_(processId), endProgram_(std::move(endProgram)) {}

    BOOL _HandleEvent(SOUI::EventArgs* e) override;

private:
    pid_t processId_;
    std::function<void(pid_t)> endProgram_;
};
