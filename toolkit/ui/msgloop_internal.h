// Internals shared by the loop and the windows: the per-thread loop state and the window table.
#pragma once

#include <QObject>
#include <QTimer>

#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "toolkit/ui/msgloop.h"

namespace SOUI {

class CSimpleWnd;

struct LoopImpl {
    std::mutex lock;
    std::deque<MSG> posted;
    // Functions from other threads; the flag is false when the loop dies before running them.
    std::deque<std::function<void(bool)>> calls;
    bool quit = false;
    int quitCode = 0;
    // EndNestedLoops: its quit is under way to Run, which then calls atOuterLoop (UI thread only).
    bool ending = false;
    std::function<void()> atOuterLoop;
    std::thread::id thread;
    QObject* waker = nullptr;
    QTimer* wakeTimer = nullptr;
    struct Timer {
        HWND hwnd;
        UINT_PTR id;
        DWORD swnd;
        UINT elapse;
        std::uint64_t due;
    };
    std::vector<Timer> timers;
    HWND mainWnd = nullptr;  // its destruction ends Run()

    void Wake();
    void RunCalls();
};

namespace wndtable {
HWND Add(CSimpleWnd* wnd, const std::shared_ptr<LoopImpl>& loop, const SStringW& cls, const SStringW& title);
void Remove(HWND hwnd);
// The window object when it lives on the calling thread, else null.
CSimpleWnd* Local(HWND hwnd);
std::shared_ptr<LoopImpl> LoopOf(HWND hwnd);
bool Exists(HWND hwnd);
void SetTitle(HWND hwnd, const SStringW& title);
HWND Find(LPCWSTR cls, LPCWSTR title);
std::vector<HWND> OnThread(std::thread::id id);
}  // namespace wndtable

}  // namespace SOUI
