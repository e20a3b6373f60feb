// CUserSystemDLL: the process-wide wrapper of the user-system library (login window, login state
// and information, service ticket). Until the library is wired in, the wrapper reports no login
// and an empty ticket, and LoadUserSystemDll answers false without sending WM_USER+11, so the
// program runs logged out. IsLogin and GetServiceTicket may be called from any thread; the rest
// on the UI thread.
#pragma once

#include <atomic>
#include <string>

#include "account/login_info.h"
#include "account/user_info.h"
#include "platform/win32_types.h"
#include "service/service_token.h"

class CUserSystemDLL : public ITicketSource {
public:
    static CUserSystemDLL& Instance();

    // The window that receives WM_USER+2, +3 and +202.
    void SetNotifyWnd(HWND window) { notifyWnd_ = window; }
    HWND GetNotifyWnd() const { return notifyWnd_; }
    bool LoadUserSystemDll() { return false; }
    void Refresh() {}
    bool IsLogin() { return false; }
    LoginInfo* GetLoginInfo(LoginInfo* buffer) const;
    // What the library's login report leaves for GetLoginInfo.
    void SetLoginInfo(const LoginInfo& info) { loginInfo_ = info; }
    int GetServiceTicket(char* buffer, int capacity) override;
    // Null before the library was loaded.
    UserInfo* GetUserInfo() { return nullptr; }
    void Logout() { userInfo_ = {}; }
    void ShowLogin() {}
    HWND GetLoginWnd() const { return nullptr; }
    void OpenPage(const std::wstring& /*url*/) {}
    bool ForwardKeyMessage(const MSG* /*msg*/) { return false; }

private:
    CUserSystemDLL() = default;

    std::atomic<HWND> notifyWnd_{nullptr};
    LoginInfo loginInfo_;
    UserInfo userInfo_;
};
