/*
 * Holds the program-wide state behind one mutex: command line, main window, user id, account text
 * and the queue of calls posted to the UI thread. Folder getters build paths under the per-user
 * data folder and open each one at every call through OpenFolder. On failure they fall back to the
 * bare path, with a stderr note once per folder. RunOnUiThread sends the main window a message
 * carrying the call and waits for it. PostToUiThread queues calls and posts one wake-up whenever
 * the queue was empty, and RunPostedCalls drains the queue on the UI thread.
 */
#include "app/app_context.h"

#include <cstdio>
#include <set>

#include "app/file_utils.h"
#include "components/vemrautility/vemra_utility.h"
#include "platform/paths.h"
#include "platform/private_folder.h"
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
    // dropped is declared before the guard, so it is destroyed after lock_ is released; the
    // discarded calls' destructors can take lock_ again without deadlock.
    std::vector<std::function<void()>> dropped;
    std::lock_guard<std::mutex> guard(lock_);
    mainWnd_ = window;
    // Only clearing the window drops queued calls; setting a new window keeps them.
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

std::optional<std::wstring> CAppContext::OpenFolder(const std::wstring& under, std::string* error) const {
    const std::wstring base = platform::GetUserDataDir();
    // An empty base answers nullopt with a reason instead of a path.
    if (base.empty()) {
        if (error) *error = "this user has no home folder and XDG_DATA_HOME is not set";
        return std::nullopt;
    }
    const std::wstring dir = base + L"/Vemra Software/" + GetAppName() + L"/" + under;
    if (!platform::OpenUserFolder(platform::WideToUtf8(dir), error)) return std::nullopt;
    // Example: under "Update" gives ".../VemraVaultrine/Update/". Under "" the path already ends
    // with '/' and is kept as it is.
    return dir.back() == L'/' ? dir : dir + L"/";
}

std::wstring CAppContext::Folder(const std::wstring& under) const {
    std::string error;
    if (const std::optional<std::wstring> dir = OpenFolder(under, &error)) return *dir;
    // Said once per folder: the start refuses a data folder that fails, so this is a folder the
    // run found sound before and something changed it since.
    static std::mutex saidLock;
    // Static and guarded, so each folder is reported once per run, whichever threads ask.
    static std::set<std::wstring> said;
    std::lock_guard<std::mutex> hold(saidLock);
    if (said.insert(under).second)
        std::fprintf(stderr, "VemraVaultrine: a folder of the program's cannot be used: %s\n", error.c_str());
    // The fallback path is built the same way and returned although it failed, so callers always
    // get a path.
    const std::wstring base = platform::GetUserDataDir();
    const std::wstring dir = base + L"/Vemra Software/" + GetAppName() + L"/" + under;
    return dir.back() == L'/' ? dir : dir + L"/";
}

std::wstring CAppContext::GetDataDir() const { return Folder(L""); }
std::wstring CAppContext::GetUpdateDir() const { return Folder(L"Update"); }
std::wstring CAppContext::GetSettingDir() const { return Folder(L"Setting"); }
// The setting folder's path already ends with '/', so the file name is appended directly.
std::wstring CAppContext::GetConfigIniPath() const { return GetSettingDir() + L"Config.ini"; }
std::wstring CAppContext::GetIconDir() const { return Folder(L"Icon"); }
std::wstring CAppContext::GetCacheDir() const { return Folder(L"CacheFile"); }
std::wstring CAppContext::GetLogDir() const { return Folder(L"log"); }
std::wstring CAppContext::GetDumpDir() const { return Folder(L"dump"); }

std::wstring CAppContext::GetExePath() const { return platform::GetProgramPath(); }

std::string CAppContext::GetConfigWua() const {
    const std::wstring text =
        platform::GetPrivateProfileStringW(L"Config", L"wua", L"", GetExeDir() + L"/Config.ini");
    if (text.empty()) return {};
    const std::string decoded = VX_ENCODE::decode_base64(platform::WideToUtf8(text));
    if (decoded.size() > 259) return {};  // does not fit the product id's buffer: refused
    // Cut at the first NUL, and kept whole when there is none. Example: "abc\0xyz" gives "abc".
    return decoded.substr(0, decoded.find('\0'));
}

std::wstring CAppContext::GetVersion() const { return GetFileVersionText(GetExePath()); }

void CAppContext::RunOnUiThread(std::function<void()> fn) const {
    // fn is moved into a local that lives through SendMessageW. The send returns only after the
    // handler ran, so the pointer passed in WPARAM stays valid.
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
        // Checked under the lock, so the call cannot race SetMainWnd(nullptr) and land in a queue
        // that is being dropped.
        if (main == nullptr || !fn) return;
        // Only the call that makes the queue non-empty posts. Example: three posts before the UI
        // thread wakes send one message, and RunPostedCalls then runs all three.
        first = posted_.empty();
        posted_.push_back(std::move(fn));
    }
    // One message drains the whole queue; a failed post (the window is going) drops it.
    if (first && !platform::PostMessageW(main, kMsgRunPostedCalls, 0, 0)) {
        std::vector<std::function<void()>> dropped;
        std::lock_guard<std::mutex> guard(lock_);
        // The queue is dropped only if the window is still the same, so a queue a new window now
        // owns is kept; the dropped calls are freed after unlocking.
        if (mainWnd_ == main) dropped.swap(posted_);
    }
}

void CAppContext::RunPostedCalls() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard<std::mutex> guard(lock_);
        // Swapped out under the lock and run without it, so a call may post again; that post
        // starts a new queue with its own message.
        calls.swap(posted_);
    }
    for (auto& call : calls) call();
}

std::string WideToUtf8(const std::wstring& text) { return platform::WideToUtf8(text); }
std::wstring Utf8ToWide(const std::string& text) { return platform::Utf8ToWide(text); }
