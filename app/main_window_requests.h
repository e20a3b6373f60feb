// Requests that any thread hands to the main window: a toast and a message box.
// The text travels as a heap SOUI::SStringW; the main window owns it from then on and deletes it
// after use. When the request cannot be delivered (no main window yet), the copy is freed here.
#pragma once

#include "app/main_window_messages.h"
#include "platform/win32_types.h"
#include "toolkit/core/sstring.h"

// Posts the toast request and returns at once; the toast shows over owner (none when null).
void ShowToast(const SOUI::SStringW& text, HWND owner);
// Sends the message-box request; returns after the box (caption "提示") was closed.
void ShowMainWindowMessage(const SOUI::SStringW& text);
