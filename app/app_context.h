// CAppContext: the one process-wide object for what belongs to the running program rather than
// to a window: names, command line, main window, current user, per-user folders, product id and
// version, and the gate by which any thread gets work done on the UI thread.
//
// Made on first use (thread-safe); every getter returns a copy. Folder getters open their folder
// at every call through the private-folder opener (platform::OpenUserFolder: made 0700 with its
// parents, a real folder of this user's, no link on the way that another user could have put) and
// return the path, ending with '/', even when it failed (said on stderr): the start refuses a data
// folder that fails (OpenDataDir).
#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "app/main_window_messages.h"
#include "platform/win32_types.h"
#include "toolkit/core/sstring.h"

class CAppContext {
public:
    static CAppContext& Instance();

    SOUI::SStringW GetCommandLine() const;
    void SetCommandLine(const SOUI::SStringW& commandLine);
    HWND GetMainWnd() const;
    void SetMainWnd(HWND window);
    SOUI::SStringW GetUserId() const;
    void SetUserId(const SOUI::SStringW& userId);
    SOUI::SStringW GetAccountText() const;
    std::wstring GetAppName() const { return L"VemraVaultrine"; }

    // <per-user data folder>/Vemra Software/VemraVaultrine/
    std::wstring GetDataDir() const;
    // The data folder, opened; nullopt with *error saying why it cannot be used.
    std::optional<std::wstring> OpenDataDir(std::string* error) const { return OpenFolder(L"", error); }
    std::wstring GetUpdateDir() const;
    std::wstring GetSettingDir() const;
    // The per-user Config.ini in the setting folder (not created).
    std::wstring GetConfigIniPath() const;
    std::wstring GetIconDir() const;
    std::wstring GetCacheDir() const;
    // The program's log files; the crash dumps.
    std::wstring GetLogDir() const;
    std::wstring GetDumpDir() const;
    std::wstring GetExePath() const;
    // [Config] wua of the program folder's Config.ini, Base64-decoded; empty when missing,
    // not Base64, or longer than 259 bytes decoded.
    std::string GetConfigWua() const;
    // The program file's version "a.b.c.d", read at every call.
    std::wstring GetVersion() const;

    // Runs fn on the UI thread (through the main window) and returns after it has run. On the UI
    // thread it runs at once, nested. Before the main window exists, or after it is gone, fn is
    // not run and the call returns normally.
    void RunOnUiThread(std::function<void()> fn) const;
    // Queues fn for the UI thread and returns at once; the main window runs the queue when it
    // gets kMsgRunPostedCalls. Without a main window fn is dropped; calls still queued when the
    // window goes (SetMainWnd(nullptr)) are dropped unrun. A call must find its widgets again
    // (by SWND or name): the ones it saw may be gone. Any thread.
    void PostToUiThread(std::function<void()> fn);
    // Runs the queued calls, in order (the main window's kMsgRunPostedCalls handler). UI thread.
    void RunPostedCalls();

private:
    CAppContext() = default;
    // The data folder's folder `under` ("" for the data folder itself), opened.
    std::optional<std::wstring> OpenFolder(const std::wstring& under, std::string* error) const;
    std::wstring Folder(const std::wstring& under) const;

    mutable std::mutex lock_;
    HWND mainWnd_ = nullptr;
    SOUI::SStringW commandLine_;
    SOUI::SStringW accountText_;
    SOUI::SStringW userId_;
    std::vector<std::function<void()>> posted_;
};

std::string WideToUtf8(const std::wstring& text);
std::wstring Utf8ToWide(const std::string& text);
