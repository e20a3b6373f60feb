#include "app/main_window_requests.h"

#include "app/app_context.h"
#include "platform/window_messages.h"

void ShowToast(const SOUI::SStringW& text, HWND owner) {
    auto* copy = new SOUI::SStringW(text);
    if (!platform::PostMessageW(CAppContext::Instance().GetMainWnd(), kMsgShowToast,
                                reinterpret_cast<WPARAM>(copy), reinterpret_cast<LPARAM>(owner)))
        delete copy;  // nobody received it
}

void ShowMainWindowMessage(const SOUI::SStringW& text) {
    const HWND main = CAppContext::Instance().GetMainWnd();
    if (!platform::IsWindow(main)) return;
    // The main window takes ownership of the copy when its handler runs.
    platform::SendMessageW(main, kMsgShowMessage, reinterpret_cast<WPARAM>(new SOUI::SStringW(text)), 0);
}
