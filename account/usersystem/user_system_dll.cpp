/*
 * Loads the user-system library from the program folder, checks that it is trusted, starts its
 * instance with the program's facts and registers the login and logout callbacks. Each method that
 * calls the library takes the atomic instance pointer once into a local, so within one call it is
 * either absent or the same instance throughout. The login block is written only through
 * StoreLogin and ClearLogin under loginLock_, always as a bounded copy. The callbacks also post
 * kMsgUserLogin or kMsgUserLogout to the notify window. The account record is fetched over HTTP
 * with the service token and filled by ParseUserInfo.
 */
#include "account/usersystem/user_system_dll.h"

#include <cstring>
#include <vector>

#include "app/file_utils.h"
#include "app/signer_check.h"
#include "components/vemrautility/vemra_utility.h"
#include "platform/library.h"

#include "app/app_context.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "platform/window_messages.h"
#include "service/http_client.h"
#include "service/reply_parsers.h"
#include "service/service_settings.h"

namespace {

// Copies a text of at most width bytes, ending it within the field.
void CopyField(char* target, const char* source, size_t width) {
    // width must be at least 1. Example with width 8: the source "abcdefghij" gives a length of 8,
    // cut to 7, so "abcdefg" is copied followed by one zero. The source "abc" copies 3 bytes and 5
    // zeros. The whole field is always written, so no earlier byte survives.
    size_t length = strnlen(source, width);
    if (length == width) length = width - 1;
    std::memcpy(target, source, length);
    std::memset(target + length, 0, width - length);
}

// Each text field of the library's block goes through CopyField, so each one ends within its field
// even when the library filled it to the last byte.
LoginInfo BoundedCopy(const LoginInfo& source) {
    LoginInfo copy;
    CopyField(copy.userId, source.userId, sizeof(copy.userId));
    CopyField(copy.userName, source.userName, sizeof(copy.userName));
    CopyField(copy.headImgUrl, source.headImgUrl, sizeof(copy.headImgUrl));
    return copy;
}

// The id is checked as wide text; IsLogin and OnLoginCallback treat a rejected id as no login.
bool AcceptableUserId(const LoginInfo& info) { return IsValidUserId(Utf8ToWide(info.userId)); }

}  // namespace

CUserSystemDLL& CUserSystemDLL::Instance() {
    static CUserSystemDLL instance;
    return instance;
}

bool CUserSystemDLL::LoadUserSystemDll() {
    // Made before anything can fail, so GetUserInfo returns a record and KeepUserInfo has one to
    // fill after any load attempt.
    userInfo_ = std::make_unique<UserInfo>();
    const std::wstring folder = GetExeDir();
    if (folder.empty()) return false;
    const std::wstring libraryPath = folder + L"/" + kUserSystemLibraryFile;
    const std::string programPath = WideToUtf8(folder + L"/VemraVaultrine");

    std::string error;
    TrustedLoadFailure failure = TrustedLoadFailure::kNone;
    HMODULE module = LoadTrustedLibrary(libraryPath, &error, &failure);
    if (module == nullptr) {
        // Only kNotLoadable ends quietly; any other refusal is logged and reported to the main
        // window with kMsgComponentMissing, sent synchronously.
        if (failure == TrustedLoadFailure::kNotLoadable) return false;  // runs on without an account
        VLOG_ERROR("user system library refused: %s", error.c_str());
        platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgComponentMissing, 0, 0);
        return false;
    }
    if (programPath.empty()) return false;
    // Kept from here on; the library is never unloaded, even when a later step fails.
    module_ = module;
    auto create =
        reinterpret_cast<TessarynCreateInstance>(platform::GetProcAddress(module, kTessarynFactoryName));
    if (create == nullptr) return false;
    ITessaryn* instance = create();
    if (instance == nullptr) return false;

    // The encoded program path must fit its buffer, however long the path.
    std::vector<char> encoded((programPath.size() + 2) / 3 * 4 + 1);
    // Example: a 10-byte path needs (10+2)/3*4 = 16 characters plus a terminator, 17 in all. A
    // failed encoding or an empty result stops the start before StartInstance.
    if (VX_ENCODE::encode_base64(programPath.c_str(), encoded.data(), static_cast<int>(encoded.size()),
                                 nullptr) != 0 ||
        encoded[0] == '\0') {
        return false;
    }
    return StartInstance(instance);
}

bool CUserSystemDLL::StartInstance(ITessaryn* instance) {
    if (instance == nullptr) return false;
    // This can be reached without LoadUserSystemDll, with a caller's own instance, so the record
    // is made here when it is missing.
    if (!userInfo_) userInfo_ = std::make_unique<UserInfo>();
    userSystem_ = instance;
    const std::string productId = CAppContext::Instance().GetConfigWua();
    const std::string productName = "VemraVaultrine";
    const std::string agent = WideToUtf8(GetAgent());
    const std::string version = WideToUtf8(GetProgramVersion());
    // The strings are locals that outlive OnInit, because info holds only their c_str pointers.
    SdkInitInfo info;
    info.pProductID = productId.c_str();
    info.pProductName = productName.c_str();
    info.pAgent = agent.c_str();
    info.pProductVersion = version.c_str();
    VLOG_INFO(
        "sdkInitInfo.pProductID=[%s], sdkInitInfo.pProductName=[%s], sdkInitInfo.pAgent=[%s], "
        "sdkInitInfo.pProductVersion=[%s]",
        info.pProductID, info.pProductName, info.pAgent, info.pProductVersion);
    if (!instance->OnInit(info)) {
        VLOG_ERROR("DllOnInit bRet = false");
        platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgComponentMissing, 0, 0);
        return false;
    }
    // Registered only after OnInit succeeded, with this as the context that the static callbacks
    // cast back.
    instance->SetLoginCallback(&CUserSystemDLL::OnLoginCallback, this);
    instance->SetLogoutCallback(&CUserSystemDLL::OnLogoutCallback, this);
    // Set last, so OpenUrl works only after a complete start.
    init_ = true;
    return true;
}

void CUserSystemDLL::Refresh() {
    if (ITessaryn* instance = userSystem_) instance->Refresh();
}

bool CUserSystemDLL::IsLogin() {
    ITessaryn* instance = userSystem_;
    if (instance == nullptr) return false;
    LoginInfo fresh;
    bool loggedIn = instance->IsLogin(&fresh);
    // The id is checked on a bounded copy, so a field the library left unterminated is never read
    // past its end.
    if (loggedIn && !AcceptableUserId(BoundedCopy(fresh))) {
        VLOG_ERROR("user system reports an unusable user id; treated as logged out");
        loggedIn = false;
    }
    // A valid report replaces the block and anything else clears it, so the block never keeps a
    // login the library no longer reports.
    if (loggedIn) {
        StoreLogin(fresh);
    } else {
        ClearLogin();
    }
    return loggedIn;
}

LoginInfo* CUserSystemDLL::GetLoginInfo(LoginInfo* buffer) const {
    // A null buffer is returned as it is, with nothing copied.
    if (buffer == nullptr) return buffer;
    // Held so the copy never catches a callback's half-written block.
    std::lock_guard<std::mutex> hold(loginLock_);
    std::memcpy(buffer, &loginInfo_, sizeof(LoginInfo));
    return buffer;
}

void CUserSystemDLL::SetLoginInfo(const LoginInfo& info) { StoreLogin(info); }

void CUserSystemDLL::StoreLogin(const LoginInfo& info) {
    // The bounded copy is made before the lock, which keeps the locked part to one assignment.
    LoginInfo copy = BoundedCopy(info);
    std::lock_guard<std::mutex> hold(loginLock_);
    loginInfo_ = copy;
}

void CUserSystemDLL::ClearLogin() {
    std::lock_guard<std::mutex> hold(loginLock_);
    loginInfo_ = LoginInfo{};
}

int CUserSystemDLL::GetServiceTicket(char* buffer, int capacity) {
    ITessaryn* instance = userSystem_;
    if (instance == nullptr || buffer == nullptr || capacity <= 0) return 0;
    // Answers 0 with no instance, no buffer or no room; otherwise it returns the library's own
    // answer, passing an empty third argument.
    return instance->GetServiceTicket(buffer, capacity, "");
}

UserInfo* CUserSystemDLL::GetUserInfo() {
    UserInfo* record = userInfo_.get();
    // With no record yet (before the first load), null is returned and nothing is fetched.
    if (record == nullptr) return record;
    (void)FetchUserInfoBlocking(record);
    return record;
}

void CUserSystemDLL::KeepUserInfo(const UserInfo& info) {
    if (userInfo_) *userInfo_ = info;
}

bool CUserSystemDLL::FetchUserInfoBlocking(UserInfo* into) {
    // IsLogin also refreshes the login block before the request.
    if (into == nullptr || !IsLogin()) return false;
    const std::wstring token = GetServiceToken(true);
    if (token.empty()) return false;
    CHttpClient client;
    // The token goes through QueryValue. A failed request or an empty body answers false and
    // leaves into untouched.
    if (!client.Get(ServiceUrl(ServiceKind::kApi, "getUserInfo?token=" + QueryValue(token))) ||
        client.GetResponse().empty())
        return false;
    // Answers true once a reply body came, whatever ParseUserInfo could read from it.
    ParseUserInfo(client.GetResponse(), into);
    return true;
}

void CUserSystemDLL::Logout() {
    ITessaryn* instance = userSystem_;
    if (instance == nullptr) return;
    instance->Logout();
    // The kept record is emptied only after the library was told; without an instance nothing
    // changes.
    if (userInfo_) *userInfo_ = UserInfo{};
}

void CUserSystemDLL::ShowLogin() {
    ITessaryn* instance = userSystem_;
    if (instance == nullptr) return;
    // When logged in, the window is only shown. When logged out, kMsgRaiseLoginWnd is also posted
    // to the notify window after showing it.
    if (instance->IsLogin(nullptr)) {
        instance->ShowLogin();
        return;
    }
    instance->ShowLogin();
    platform::PostMessageW(notifyWnd_, kMsgRaiseLoginWnd, 0, 0);
}

HWND CUserSystemDLL::GetLoginWnd() const {
    ITessaryn* instance = userSystem_;
    return instance == nullptr ? nullptr : instance->GetWindow();
}

std::wstring CUserSystemDLL::DecorateUrl(const std::wstring& url, const std::wstring& md) {
    // An empty url comes back empty. With version V and uuid U: "p" becomes "p?version=V&uuid=U",
    // "p?a=1" becomes "p?a=1&version=V&uuid=U", and "p?" gains no '&'. An md of "m" adds "&MD=m".
    if (url.empty()) return url;
    std::wstring result = url;
    if (result.find(L'?') == std::wstring::npos) result += L'?';
    if (result.back() != L'?') result += L'&';
    result += L"version=" + GetProgramVersion() + L"&uuid=" + GetMachineUuid();
    if (!md.empty()) result += L"&MD=" + md;
    return result;
}

void CUserSystemDLL::OpenUrl(const std::wstring& url, const std::wstring& md) {
    ITessaryn* instance = userSystem_;
    // Needs both the instance and a finished StartInstance.
    if (instance == nullptr || !init_) {
        VLOG_ERROR("m_pUserSystem = null ||  m_bInit = false");
        return;
    }
    instance->OpenUrl(DecorateUrl(url, md).c_str());
}

void CUserSystemDLL::OpenPage(const std::wstring& url) {
    ITessaryn* instance = userSystem_;
    if (instance == nullptr) return;
    // The version key is added with no value.
    const std::wstring page = url + (url.find(L'?') == std::wstring::npos ? L"?version=" : L"&version=");
    instance->OpenUrl(page.c_str());
}

bool CUserSystemDLL::ForwardKeyMessage(const MSG* msg) {
    ITessaryn* instance = userSystem_;
    return instance != nullptr && instance->TranslateKeyMessage(msg) != 0;
}

void CUserSystemDLL::Notify(UINT message) const {
    HWND window = notifyWnd_;
    // Posted rather than sent, so a callback never waits for the UI thread; with no notify window,
    // nothing is posted.
    if (window != nullptr) platform::PostMessageW(window, message, 0, 0);
}

void CUserSystemDLL::OnLoginCallback(const LoginInfo* info, void* context) {
    auto* self = static_cast<CUserSystemDLL*>(context);
    if (self == nullptr || info == nullptr) return;
    // Dropped on every login report, including one refused below, before the block changes.
    ClearServiceToken();
    LoginInfo copy = BoundedCopy(*info);
    if (!AcceptableUserId(copy)) {
        VLOG_ERROR("login report with an unusable user id; treated as logged out");
        self->ClearLogin();
        return;
    }
    self->StoreLogin(copy);
    // Only an accepted login is announced; a refused one clears the block without telling the
    // window.
    self->Notify(kMsgUserLogin);
}

void CUserSystemDLL::OnLogoutCallback(void* context) {
    auto* self = static_cast<CUserSystemDLL*>(context);
    if (self == nullptr) return;
    // The token and the block are cleared before kMsgUserLogout is posted, so the window's handler
    // finds no login left.
    ClearServiceToken();
    self->ClearLogin();
    self->Notify(kMsgUserLogout);
}

void CUserSystemDLL::ResetForTest() {
    // Clears what LoadUserSystemDll and StartInstance set, so the next test starts as if nothing
    // had been loaded.
    module_ = nullptr;
    userSystem_ = nullptr;
    init_ = false;
    notifyWnd_ = nullptr;
    ClearLogin();
    userInfo_.reset();
}
