#include "platform/window_messages.h"

#include <atomic>

namespace platform {
namespace {

std::atomic<IWindowMessageDispatcher*> g_dispatcher{nullptr};

}  // namespace

void SetWindowMessageDispatcher(IWindowMessageDispatcher* dispatcher) { g_dispatcher = dispatcher; }

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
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
