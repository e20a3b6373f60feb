// CUpdateThread: the update checker and downloader. A manual check always answers WM_USER+7
// (wParam 0, lParam null when the request failed); an automatic one answers only an offer.
// Until checking is filled in, a run ends at once: a manual check answers "request failed", an
// automatic one nothing.
#pragma once

#include "app/base_thread.h"
#include "update/update_info.h"

class CUpdateThread : public BaseThread {
public:
    void SetManual(bool manual) { manual_ = manual; }
    void SetAutoCheck(bool autoCheck) { autoCheck_ = autoCheck; }
    bool IsManual() const { return manual_; }
    bool IsAutoCheck() const { return autoCheck_; }
    void run() override;

private:
    bool manual_ = false;
    bool autoCheck_ = true;
    UpdateInfo info_;
};
