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
    std::lock_guard<std::mutex> guard(lock_);
    mainWnd_ = window;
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
    const std::wstring text = platform::GetPrivateProfileStringW(L"Config", L"wua", L"", GetExeDir() + L"/Config.ini");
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

std::string WideToUtf8(const std::wstring& text) { return platform::WideToUtf8(text); }
std::wstring Utf8ToWide(const std::string& text) { return platform::Utf8ToWide(text); }
