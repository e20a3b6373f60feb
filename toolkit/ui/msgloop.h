// The message loop of a UI thread, window timers, the toolkit clock, and sending/posting to
// windows across threads.
//
// Qt input reaching a host window becomes an MSG (screen point, VK codes) queued on its thread;
// GetMessage returns queued messages, then due timers, and otherwise waits in Qt's event loop.
// Messages sent from other threads run on the window's thread inside any loop (modal, menu,
// drop-down, or a Qt dialog's own), before the sender's call returns. Every message passes the
// loop's filters (PreTranslateMessage) before it is dispatched.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "toolkit/ui/interfaces.h"

namespace SOUI {

class SMessageLoop {
public:
    // The loop of the calling thread (created on first use).
    static SMessageLoop* ForCurrentThread();
    // Destroys the calling thread's loop with its Qt objects (senders still waiting get 0). The
    // application calls it before it deletes the Qt application it made, so that no Qt object of
    // the loop outlives Qt on that thread; a later ForCurrentThread makes a new loop.
    static void DestroyForCurrentThread();
    ~SMessageLoop();

    // Runs until WM_QUIT; returns its exit code. The quit that EndNestedLoops posts does not end
    // it: it calls that request's function instead and goes on.
    int Run();
    BOOL IsRunning() const { return running_ > 0; }
    void AddMessageFilter(IMessageFilter* filter);
    void RemoveMessageFilter(IMessageFilter* filter);

    // Win32-shaped access. GetMessage waits for a message; FALSE for WM_QUIT.
    BOOL GetMessage(MSG* msg, HWND hwnd = nullptr, UINT min = 0, UINT max = 0);
    BOOL PeekMessage(MSG* msg, HWND hwnd = nullptr, UINT min = 0, UINT max = 0, UINT remove = PM_NOREMOVE);
    // Waits until something arrives (input, a post, a send, a due timer) and handles Qt's part.
    // Nested loops use it with PeekMessage so that they can test their own end condition. Before
    // it waits it deletes the objects left for deletion (DeleteLeftObjects).
    void WaitForWork();
    // Deletes what deleteLater left for deletion (destroyed windows' widgets), as Qt's own loop
    // does; PumpPending and WaitForWork call it.
    static void DeleteLeftObjects();
    BOOL TranslateMessage(const MSG* msg) { return FALSE; }  // characters arrive as WM_CHAR already
    LRESULT DispatchMessage(const MSG* msg);
    // Offers msg to the filters, newest first; TRUE when one consumed it.
    BOOL PreTranslateMessage(MSG* msg);
    void PostQuitMessage(int exitCode);
    // One turn of a nested loop (a modal dialog, a menu): handles one queued message, filters
    // first, or waits for work when none is queued, unless ended() turned true meanwhile (what the
    // peek ran may end the loop). FALSE when WM_QUIT came: its code goes to *quitCode, and the
    // caller posts it again once it has unwound, so that the outer loop ends too.
    BOOL RunNestedTurn(const std::function<bool()>& ended, int* quitCode);
    // Ends every nested loop running on this thread, as WM_QUIT ends them (modal dialogs and menus
    // as if cancelled, Qt's own dialogs and menus rejected), and once they have unwound calls
    // `atOuterLoop` from Run instead of ending it. Until then IsEnding() is true and no dialog or
    // menu asked for shows (each answers as if cancelled). A quit posted meanwhile (the main window
    // destroyed) still ends Run. On the loop's thread.
    void EndNestedLoops(std::function<void()> atOuterLoop);
    bool IsEnding() const;
    // Handles whatever is pending now (sent and posted messages, due timers) without waiting;
    // returns the number of messages dispatched. For nested loops and tests.
    int PumpPending();

    // Internal plumbing (thread-safe): queue an MSG, run a function on this loop's thread.
    void PostMsg(const MSG& msg);
    void RunOnLoopThread(std::function<void()> fn);
    bool IsLoopThread() const;

private:
    SMessageLoop();
    friend struct LoopImpl;
    std::shared_ptr<struct LoopImpl> impl_;
    std::vector<IMessageFilter*> filters_;
    int running_ = 0;

public:
    const std::shared_ptr<struct LoopImpl>& GetImpl() const { return impl_; }
};

// Timers. ids are per window; widget timers use the host window with an swnd.
namespace timers {
BOOL SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, DWORD swnd = 0);
BOOL KillTimer(HWND hwnd, UINT_PTR id, DWORD swnd = 0);
void KillAllTimers(HWND hwnd);
}  // namespace timers

// The toolkit clock (milliseconds). Tests switch it to a fake that moves only when told to.
namespace clock {
std::uint64_t NowMs();
void UseFakeClock(bool fake);
void AdvanceFakeClock(std::uint64_t ms);
bool IsFake();
}  // namespace clock

// Internal message for widget timers (lParam = swnd) and the timeline tick.
constexpr UINT UM_SWNDTIMER = 0xBFF0;
constexpr UINT_PTR kTimelineTimerId = 0x7FFF0001;

// Runs the messages that other threads have sent to this thread's windows, and nothing else (no
// input, posts or timers). A loop thread that must block on another thread calls it while it
// waits, so that a sender waiting on this thread is never deadlocked. No effect on other threads.
void ServeSentMessages();

// Whether the calling thread's loop is ending its nested loops (SMessageLoop::EndNestedLoops): a
// dialog or menu asked for now answers as if cancelled without showing. False on a thread without
// a loop.
bool IsEndingNestedLoops();

// Window functions by handle (any thread).
LRESULT SendMessageToWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
BOOL PostMessageToWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp);
void PostQuitMessage(int exitCode);

}  // namespace SOUI
