// Connects the window-message gate of the headless layers (platform/window_messages.h) to the
// toolkit's windows. Installed by start-up for the whole run.
#pragma once

#include "platform/window_messages.h"

class ToolkitMessageDispatcher : public platform::IWindowMessageDispatcher {
public:
    LRESULT Send(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool Post(HWND window, UINT message, WPARAM wParam, LPARAM lParam) override;
    bool IsWindow(HWND window) override;
};
