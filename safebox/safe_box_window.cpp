#include "safebox/safe_box_window.h"

#include "app/app_context.h"
#include "platform/window_messages.h"

void SafeBoxWindow::Lock() {
    locked_ = true;
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), WM_USER + 30, 0, 0);
}
