/*
 * Keeps the installed dispatcher and the thread that installed it in atomics, and hands each send,
 * post and window check to that dispatcher once a null handle or a missing dispatcher has been
 * ruled out.
 */
#include "platform/window_messages.h"

#include <atomic>
#include <thread>

namespace platform {
namespace {

std::atomic<IWindowMessageDispatcher*> g_dispatcher{nullptr};
std::atomic<std::thread::id> g_windowThread{};

}  // namespace

void SetWindowMessageDispatcher(IWindowMessageDispatcher* dispatcher) {
    // Removing the dispatcher resets the id to the empty thread id, which OnWindowThread never
    // treats as the window thread.
    g_windowThread = dispatcher != nullptr ? std::this_thread::get_id() : std::thread::id();
    g_dispatcher = dispatcher;
}

bool OnWindowThread() {
    const std::thread::id window = g_windowThread.load();
    return window != std::thread::id() && window == std::this_thread::get_id();
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Read once into a local, so the null check and the call use the same dispatcher even if
    // another thread replaces it in between.
    IWindowMessageDispatcher* d = g_dispatcher;
    if (d == nullptr || window == nullptr) return 0;
    return d->Send(window, message, wParam, lParam);
}

bool PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    IWindowMessageDispatcher* d = g_dispatcher;
    if (d == nullptr || window == nullptr) return false;
    return d->Post(window, message, wParam, lParam);
}

bool IsWindow(HWND window) {
    IWindowMessageDispatcher* d = g_dispatcher;
    return d != nullptr && window != nullptr && d->IsWindow(window);
}

}  // namespace platform
