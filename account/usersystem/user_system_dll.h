// CUserSystemDLL: the process-wide wrapper of the user-system library (login window, login state
// and information, service ticket). Before a library instance is started the wrapper reports no
// login and an empty ticket, and every operation that needs the instance does nothing.
// IsLogin, GetLoginInfo, GetServiceTicket and Refresh may be called from any thread; the rest on
// the UI thread. The login block is guarded by a lock: the library's callbacks, the refresh IsLogin does
// and the copies GetLoginInfo hands out never interleave.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "account/usersystem/user_info.h"
#include "app/main_window_messages.h"
#include "components/contract/usersystem/login_info.h"
#include "components/contract/usersystem/tessaryn_api.h"
#include "platform/win32_types.h"
#include "service/service_token.h"

// Messages to the notify window (both parameters 0).

// The user-system library in the program folder.
inline constexpr const wchar_t* kUserSystemLibraryFile = L"Tessaryn.so";

class CUserSystemDLL : public ITicketSource {
public:
    static CUserSystemDLL& Instance();

    // The window that receives kMsgUserLogin, kMsgUserLogout and kMsgRaiseLoginWnd.
    void SetNotifyWnd(HWND window) { notifyWnd_ = window; }
    HWND GetNotifyWnd() const { return notifyWnd_; }
    // Makes a fresh account record, then loads the signed library of the program folder and
    // starts it. A missing, unsigned, foreign-signed or altered library sends kMsgComponentMissing to the
    // main window (as a refused start does); a trusted library that cannot be loaded or gives no
    // instance answers false silently and the program runs without an account.
    bool LoadUserSystemDll();
    // Starts an instance the library made: OnInit with the program's facts, then the callbacks.
    // False (after kMsgComponentMissing to the main window) when the library refuses to start.
    bool StartInstance(ITessaryn* instance);
    // The library checks its kept session with the service: blocking (up to the library's network
    // limit), so the main window runs it on a worker; the library reports a login through the
    // callbacks. Any thread.
    void Refresh();
    // Asks the library and refreshes the login block. An id that cannot name the per-user files
    // counts as no login.
    bool IsLogin();
    LoginInfo* GetLoginInfo(LoginInfo* buffer) const;
    // What the library's login report leaves for GetLoginInfo.
    void SetLoginInfo(const LoginInfo& info);
    int GetServiceTicket(char* buffer, int capacity) override;
    // The account record from getUserInfo (blocking); unchanged when logged out or on failure.
    // Null before the first load.
    UserInfo* GetUserInfo();
    // The same request into a record of the caller's, leaving the kept one alone: false when logged
    // out or nothing came. Blocking (network); any thread.
    bool FetchUserInfoBlocking(UserInfo* into);
    // A record fetched on a worker becomes the kept one (nothing before the first load).
    void KeepUserInfo(const UserInfo& info);
    void Logout();
    void ShowLogin();
    HWND GetLoginWnd() const;
    // url with "version", "uuid" (and "MD" when md is not empty) added, opened by the library.
    void OpenUrl(const std::wstring& url, const std::wstring& md);
    // url with an empty "version" added, opened by the library.
    void OpenPage(const std::wstring& url);
    bool ForwardKeyMessage(const MSG* msg);

    static void OnLoginCallback(const LoginInfo* info, void* context);
    static void OnLogoutCallback(void* context);

    // The URL OpenUrl hands the library.
    static std::wstring DecorateUrl(const std::wstring& url, const std::wstring& md);

    // Tests: back to the state before any load (no instance, empty block and record).
    void ResetForTest();

private:
    CUserSystemDLL() = default;

    void StoreLogin(const LoginInfo& info);
    void ClearLogin();
    void Notify(UINT message) const;

    std::atomic<HWND> notifyWnd_{nullptr};
    HMODULE module_ = nullptr;  // never unloaded
    std::atomic<ITessaryn*> userSystem_{nullptr};
    mutable std::mutex loginLock_;
    LoginInfo loginInfo_;
    std::unique_ptr<UserInfo> userInfo_;
    std::atomic<bool> init_{false};
};
