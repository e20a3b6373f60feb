#include "update/update_thread.h"

#include "app/app_context.h"
#include "platform/window_messages.h"

void CUpdateThread::run() {
    if (manual_) platform::SendMessageW(CAppContext::Instance().GetMainWnd(), WM_USER + 7, 0, 0);
}
