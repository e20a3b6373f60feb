#include "app/app_context.h"

#include "app/file_utils.h"
#include "components/vemrautility/vemra_utility.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window_messages.h"

CAppContext& CAppContext::Instance() {
    static CAppContext context;
    return context;
}

SOUI::SStringW CAppContext::GetCommandLine() const {
    std::lock_guard<std::mutex> guard(lock_);
    return commandLine_;
}

void CAppContext::SetCommandLine(const SOUI::SStringW& commandLine) {
    std::lock_guard<std::mutex> guard(lock_);
    commandLine_ = commandLine;
}

HWND CAppContext::GetMainWnd() const {
    std::lock_guard<std::mutex> guard(lock_);
    return mainWnd_;
}

void CAppContext::SetMainWnd(HWND window) {
    std::vector<std::function<void()>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    mainWnd_ = window;
    if (window == nullptr) dropped.swap(posted_);
}

SOUI::SStringW CAppContext::GetUserId() const {
    std::lock_guard<std::mutex> guard(lock_);
    return userId_;
}

void CAppContext::SetUserId(const SOUI::SStringW& userId) {
    std::lock_guard<std::mutex> guard(lock_);
    userId_ = userId;
}

SOUI::SStringW CAppContext::GetAccountText() const {
    std::lock_guard<std::mutex> guard(lock_);
    return accountText_;
}

std::wstring CAppContext::GetDataDir() const {
    const std::wstring dir = platform::GetUserDataDir() + L"/Vemra Software/" + GetAppName() + L"/";
    CreateDirectories(dir);
    return dir;
}

std::wstring CAppContext::GetUpdateDir() const {
    const std::wstring dir = GetDataDir() + L"Update/";
    CreateDirectories(dir);
    return dir;
}

std::wstring CAppContext::GetSettingDir() const {
    const std::wstring dir = GetDataDir() + L"Setting/";
    CreateDirectories(dir);
    return dir;
}

std::wstring CAppContext::GetConfigIniPath() const { return GetSettingDir() + L"Config.ini"; }

std::wstring CAppContext::GetIconDir() const {
    const std::wstring dir = GetDataDir() + L"Icon/";
    if (!VX_CHECKPATH::VX_DirectoryExist(dir.c_str())) VX_CHECKPATH::VX_CreateDirectory(dir.c_str());
    return dir;
}

std::wstring CAppContext::GetCacheDir() const {
    const std::wstring dir = GetDataDir() + L"CacheFile/";
    if (!VX_CHECKPATH::VX_DirectoryExist(dir.c_str())) VX_CHECKPATH::VX_CreateDirectory(dir.c_str());
    return dir;
}

std::wstring CAppContext::GetExePath() const { return platform::GetProgramPath(); }

std::string CAppContext::GetConfigWua() const {
    const std::wstring text =
        platform::GetPrivateProfileStringW(L"Config", L"wua", L"", GetExeDir() + L"/Config.ini");
    if (text.empty()) return {};
    const std::string decoded = VX_ENCODE::decode_base64(platform::WideToUtf8(text));
    if (decoded.size() > 259) return {};  // does not fit the product id's buffer: refused
    return decoded.substr(0, decoded.find('\0'));
}

std::wstring CAppContext::GetVersion() const { return GetFileVersionText(GetExePath()); }

void CAppContext::RunOnUiThread(std::function<void()> fn) const {
    std::function<void()> local = std::move(fn);
    const HWND main = GetMainWnd();
    if (main == nullptr) return;
    platform::SendMessageW(main, kMsgRunOnUiThread, reinterpret_cast<WPARAM>(&local), 0);
}

void CAppContext::PostToUiThread(std::function<void()> fn) {
    HWND main;
    bool first;
    {
        std::lock_guard<std::mutex> guard(lock_);
        main = mainWnd_;
        if (main == nullptr || !fn) return;
        first = posted_.empty();
        posted_.push_back(std::move(fn));
    }
    // One message drains the whole queue; a failed post (the window is going) drops it.
    if (first && !platform::PostMessageW(main, kMsgRunPostedCalls, 0, 0)) {
        std::vector<std::function<void()>> dropped;
        std::lock_guard<std::mutex> guard(lock_);
        if (mainWnd_ == main) dropped.swap(posted_);
    }
}

void CAppContext::RunPostedCalls() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> guard(lock_);
        calls.swap(posted_);
    }
    for (auto& call : calls) call();
}

std::string WideToUtf8(const std::wstring& text) { return platform::WideToUtf8(text); }
std::wstring Utf8ToWide(const std::string& text) { return platform::Utf8ToWide(text); }
