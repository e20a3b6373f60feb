// Starting a messenger for sharing: its process and desktop-entry names come from the program
// folder's Config.ini ([Messengers]), a running one is left alone, and otherwise its desktop entry
// is looked up in the XDG application folders and its Exec line is started directly (no shell).
#pragma once

#include <optional>
#include <string>
#include <vector>

enum class Messenger { kWeChat, kQQ };

struct MessengerNames {
    std::wstring process;       // executable name of a running instance
    std::wstring desktopEntry;  // file name of its desktop entry
};

// [Messengers] WeChatProcess/WeChatDesktop or QQProcess/QQDesktop of configIni; missing or empty
// values give "wechat", "wechat.desktop", "qq", "qq.desktop".
MessengerNames ReadMessengerNames(Messenger messenger, const std::wstring& configIni);

// The Exec value split into the program and its arguments by the desktop-entry rules: blanks
// separate, double quotes group (with \" \` \$ \\ escaped inside), "%%" is "%", and field codes
// (%f, %U, ...) are dropped, an argument made of one alone with it. Empty when nothing is left.
std::vector<std::wstring> SplitDesktopExec(const std::wstring& exec);

// The desktop entry's file in $XDG_DATA_HOME/applications, then each $XDG_DATA_DIRS folder's
// applications (defaults ~/.local/share and /usr/local/share:/usr/share); nullopt when none has it.
std::optional<std::wstring> FindDesktopEntry(const std::wstring& desktopEntry);
// The Exec value of the entry's [Desktop Entry] group; empty when it has none.
std::wstring ReadDesktopExec(const std::wstring& entryPath);

enum class LaunchResult { kRunning, kStarted, kFailed };
// kRunning when the process runs (nothing is started); else the entry's command is started.
LaunchResult LaunchMessenger(const MessengerNames& names);
