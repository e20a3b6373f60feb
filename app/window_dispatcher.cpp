/*
 * Carries out the dispatcher interface by passing each call directly to the SOUI window functions
 * and turning their BOOL results into bool.
 */
#include "app/window_dispatcher.h"

#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/simple_wnd.h"

LRESULT ToolkitMessageDispatcher::Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SOUI::SendMessageToWindow(window, message, wParam, lParam);
}

bool ToolkitMessageDispatcher::Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return SOUI::PostMessageToWindow(window, message, wParam, lParam) != FALSE;
}

bool ToolkitMessageDispatcher::IsWindow(HWND window) { return SOUI::IsWindow(window) != FALSE; }
