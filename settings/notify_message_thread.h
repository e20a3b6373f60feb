// NotifyMessageThread: the notice poller. Created once by the main window; Start clears the stop
// flag and starts it, Stop asks it to end. Until polling is filled in, a run waits 5 s per pass
// and fetches nothing (so it never posts WM_USER+19).
#pragma once

#include "app/base_thread.h"

class NotifyMessageThread : public BaseThread {
public:
    void Start() override {
        if (IsRunning() && IsStopRequested()) Wait(2 * kPassMs);
        BaseThread::Start();
    }
    void Stop() { RequestStop(); }
    void run() override {
        while (!IsStopRequested()) Wait(kPassMs);
    }

    static constexpr int kPassMs = 5000;
};
