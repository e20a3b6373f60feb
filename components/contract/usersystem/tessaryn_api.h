// The contract with the user-system library "Tessaryn": the exported factory, the start record and
// the instance's table of virtual operations. The slot order is fixed; slots 4, 6, 10, 13 and 14
// are placeholders the program never calls. The table has no virtual destructor (it would shift
// the slots): the instance lives as long as the library.
#pragma once

#include "components/contract/usersystem/login_info.h"
#include "platform/win32_types.h"

// Given by value to OnInit. Narrow texts; the last two fields are always empty and 0.
struct SdkInitInfo {
    const char* pProductID = "";
    const char* pProductName = "";
    const char* pAgent = "";
    const char* pProductVersion = "";
    const char* pReserved = "";
    int nReserved = 0;
};

using TessarynLoginCallback = void (*)(const LoginInfo* info, void* context);
using TessarynLogoutCallback = void (*)(void* context);

// Logout ends the session at once (the logout callback has run when it returns) and tells the
// service from a worker of the library's own: it never waits for the service.

class ITessaryn {
public:
    virtual bool OnInit(SdkInitInfo info) = 0;                                           // 0
    virtual int TranslateKeyMessage(const MSG* msg) = 0;                                 // 1
    virtual void SetLoginCallback(TessarynLoginCallback callback, void* context) = 0;    // 2
    virtual void SetLogoutCallback(TessarynLogoutCallback callback, void* context) = 0;  // 3
    virtual void Reserved4() = 0;                                                        // 4
    virtual void ShowLogin() = 0;                                                        // 5
    virtual void Reserved6() = 0;                                                        // 6
    virtual void Logout() = 0;                                                           // 7
    virtual void OpenUrl(const wchar_t* url) = 0;                                        // 8
    virtual void Refresh() = 0;                                                          // 9
    virtual void Reserved10() = 0;                                                       // 10
    virtual bool IsLogin(LoginInfo* info) = 0;                                           // 11
    // The login window: here the library's top-level QWidget*, which the toolkit turns into a
    // handle with SOUI::HwndOfTopLevelWidget.
    virtual HWND GetWindow() = 0;                                                        // 12
    virtual void Reserved13() = 0;                                                       // 13
    virtual void Reserved14() = 0;                                                       // 14
    virtual int GetServiceTicket(char* buffer, int capacity, const char* reserved) = 0;  // 15

protected:
    ITessaryn() = default;
    ~ITessaryn() = default;
    ITessaryn(const ITessaryn&) = default;
    ITessaryn& operator=(const ITessaryn&) = default;
};

// The library's one export.
using TessarynCreateInstance = ITessaryn* (*)();
inline constexpr const char* kTessarynFactoryName = "CreateInstance";
