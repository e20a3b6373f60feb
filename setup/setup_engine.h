// UI_Engine: the setup library's process-wide state and its UI thread. The installer's thread
// calls the exports (setup_exports.h); the UI thread owns the wizard window and runs every
// handler and every function object the exports hand it. The window object outlives its window:
// the exports read its fields after the window has gone, so it is freed only when the next
// session starts (on the UI thread, before the next window is made).
#pragma once

#include <sys/types.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "platform/process.h"

class CSetupWizardDlg;

namespace setup {

// A manual-reset event: once set it stays set until Reset.
class ManualResetEvent {
public:
    void Set();
    void Reset();
    bool IsSet() const;
    void Wait() const;
    // False when the time ran out first.
    bool WaitFor(int ms) const;

private:
    mutable std::mutex lock_;
    mutable std::condition_variable changed_;
    bool set_ = false;
};

// The user's answer to a wait for action: the code a handler posts and the end of the window,
// kept under one lock, so that a code posted just before the window ends is never lost.
class ActionSlot {
public:
    // UI thread: 1 go on, 2 finish and start, -1 closed or do not start.
    void Post(int code);
    // UI thread: the window has gone; no code can come any more.
    void End();
    // Blocks until a code is posted or the window has ended; takes the posted code, else -1.
    // A code posted before the end is always returned first.
    int Wait();

private:
    std::mutex lock_;
    std::condition_variable changed_;
    int code_ = 0;
    bool ended_ = false;
};

// Seams for tests; the defaults are the library's real behaviour.
struct EngineSeams {
    int windowSearchTries = 17;        // the installer's window: this many looks ...
    int windowSearchIntervalMs = 200;  // ... this far apart
    int surveyWaitMs = 10000;          // UninstallComplete's wait for a running survey post
    bool loadServiceSettings = true;   // from Config.ini beside the library at SetupInit
    // The running-program check.
    std::function<std::vector<platform::ProcessEntry>()> listProcesses;  // null: /proc
    int closeWaitMs = 5000;      // a program asked to close gets this long before SIGKILL
    int silentRounds = 10;       // silent mode: this many tries ...
    int silentIntervalMs = 200;  // ... this far apart
};
EngineSeams& Seams();

}  // namespace setup

class UI_Engine {
public:
    // The UI thread's body: toolkit, resources, wizard window, message loop, tear-down.
    static void RunUI();

    static std::atomic<int> uninstallMode;
    static std::atomic<int> silent;
    static std::atomic<CSetupWizardDlg*> window;
    static CSetupWizardDlg* previousWindow;  // the last session's, freed as the next session starts
    static setup::ManualResetEvent uiReady;
    static setup::ManualResetEvent uiExit;
    static setup::ManualResetEvent uninstallProgress;
    static std::atomic<bool> started;  // SetupInit ran for the present session
    static std::atomic<bool> threadRunning;
};
