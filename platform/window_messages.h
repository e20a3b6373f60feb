// Window messages for code that has no window of its own (application context, utilities,
// tasks): sending and posting to a window by handle. The toolkit owns the windows and installs
// the dispatcher at start-up; until then, and for handles that name no window, sends return 0
// and posts fail. Callable from any thread.
#pragma once

#include "platform/win32_types.h"

namespace platform {

class IWindowMessageDispatcher {
public:
    virtual ~IWindowMessageDispatcher() = default;
    // Runs the message on the window's thread and returns its result; blocks a caller on
    // another thread until then.
    virtual LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    // Queues the message for the window's thread; false when the window does not exist.
    virtual bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) = 0;
    virtual bool IsWindow(HWND window) = 0;
};

// The dispatcher is not owned; it must stay alive until it is replaced (null removes it). The
// thread that installs it is the window's thread (the toolkit's application installs it on the
// thread that runs the windows) until the dispatcher is removed.
void SetWindowMessageDispatcher(IWindowMessageDispatcher* dispatcher);
// True on the window's thread: the one thread that must never wait on the network or on another
// thread's long work. Any thread.
bool OnWindowThread();

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
bool IsWindow(HWND window);

}  // namespace platform
