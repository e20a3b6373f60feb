/*
 * Starts the chosen messenger unless its process already runs. ReadMessengerNames takes the
 * process name and the desktop-entry file name from the Messengers section of the config file,
 * with built-in defaults. LaunchMessenger checks for the process, and FindDesktopEntry then
 * searches the applications folder of each XDG data directory for the entry. ReadDesktopExec takes
 * the Exec value from the [Desktop Entry] group, and SplitDesktopExec breaks it into a program and
 * arguments for platform::StartProcess. A missing entry, an empty Exec or a failed start is logged
 * and gives kFailed.
 */
#include "page/messenger_launch.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "app/file_utils.h"
#include "app/log.h"
#include "platform/process.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

namespace fs = std::filesystem;

std::wstring Value(const std::wstring& key, const wchar_t* def, const std::wstring& file) {
    std::wstring v = platform::GetPrivateProfileStringW(L"Messengers", key, L"", file);
    // An empty value, including a missing key, falls back to def.
    return v.empty() ? def : v;
}

std::string Env(const char* name) {
    const char* v = std::getenv(name);
    // An unset variable reads as empty, which the callers treat as absent.
    return v != nullptr ? v : "";
}

std::wstring Trim(const std::wstring& s) {
    const size_t b = s.find_first_not_of(L" \t\r");
    if (b == std::wstring::npos) return {};
    const size_t e = s.find_last_not_of(L" \t\r");
    // Only spaces, tabs and carriage returns are cut, so "  Exec=a \r" gives "Exec=a".
    return s.substr(b, e - b + 1);
}

// The string-value escapes of a desktop entry: \s \n \t \r \\.
std::wstring Unescape(const std::wstring& v) {
    std::wstring out;
    for (size_t i = 0; i < v.size(); ++i) {
        // A backslash at the very end of the value is kept as it is.
        if (v[i] != L'\\' || i + 1 == v.size()) {
            out += v[i];
            continue;
        }
        switch (const wchar_t c = v[++i]) {
            case L's':
                out += L' ';
                break;
            case L'n':
                out += L'\n';
                break;
            case L't':
                out += L'\t';
                break;
            case L'r':
                out += L'\r';
                break;
            case L'\\':
                out += L'\\';
                break;
            // An unknown escape keeps both characters, so \q stays \q.
            default:
                out += L'\\';
                out += c;
                break;
        }
    }
    return out;
}

}  // namespace

MessengerNames ReadMessengerNames(Messenger messenger, const std::wstring& configIni) {
    if (messenger == Messenger::kWeChat)
        return {Value(L"WeChatProcess", L"wechat", configIni),
                Value(L"WeChatDesktop", L"wechat.desktop", configIni)};
    return {Value(L"QQProcess", L"qq", configIni), Value(L"QQDesktop", L"qq.desktop", configIni)};
}

std::vector<std::wstring> SplitDesktopExec(const std::wstring& exec) {
    std::vector<std::wstring> args;
    std::wstring cur;
    // Inside double quotes a backslash escapes only ", `, $ and \, while outside them spaces and
    // tabs separate arguments. Field codes are removed, and an argument made of field codes alone
    // is dropped: "app %U" gives {app}, "app --x=%f" gives {app, --x=}, and %% gives %.
    bool inArg = false, quoted = false, onlyFieldCode = false, hadText = false;
    auto finish = [&] {
        // An argument is pushed only if it began and is not field codes alone. A quote counts as
        // text, so "" yields an empty argument.
        if (inArg && !(onlyFieldCode && !hadText)) args.push_back(cur);
        cur.clear();
        inArg = quoted = onlyFieldCode = hadText = false;
    };
    for (size_t i = 0; i < exec.size(); ++i) {
        const wchar_t c = exec[i];
        if (quoted) {
            if (c == L'"') {
                quoted = false;
            } else if (c == L'\\' && i + 1 < exec.size() &&
                       std::wstring(L"\"`$\\").find(exec[i + 1]) != std::wstring::npos) {
                cur += exec[++i];
            } else {
                cur += c;
            }
            hadText = true;
            continue;
        }
        if (c == L' ' || c == L'\t') {
            finish();
            continue;
        }
        inArg = true;
        if (c == L'"') {
            quoted = true;
            hadText = true;  // "" is an empty argument
        } else if (c == L'%' && i + 1 < exec.size()) {
            const wchar_t code = exec[++i];
            if (code == L'%') {
                cur += L'%';
                hadText = true;
            } else if (!hadText) {
                onlyFieldCode = true;  // dropped with its argument unless text follows
            }
        } else {
            cur += c;
            hadText = true;
        }
    }
    finish();
    return args;
}

std::optional<std::wstring> FindDesktopEntry(const std::wstring& desktopEntry) {
    // An empty name, or a name containing a slash, is refused, so only a bare file name is joined
    // under each applications folder.
    if (desktopEntry.empty() || desktopEntry.find(L'/') != std::wstring::npos) return std::nullopt;
    std::vector<fs::path> roots;
    std::string home = Env("XDG_DATA_HOME");
    // XDG_DATA_HOME falls back to $HOME/.local/share. When HOME is also unset, no user directory
    // is searched.
    if (home.empty() && !Env("HOME").empty()) home = Env("HOME") + "/.local/share";
    if (!home.empty()) roots.emplace_back(home);
    std::string dirs = Env("XDG_DATA_DIRS");
    if (dirs.empty()) dirs = "/usr/local/share:/usr/share";
    size_t start = 0;
    // Comparing with <= lets the last piece be read, and empty pieces are skipped: ":/a::/b:"
    // gives /a and /b.
    while (start <= dirs.size()) {
        size_t colon = dirs.find(':', start);
        if (colon == std::string::npos) colon = dirs.size();
        if (colon > start) roots.emplace_back(dirs.substr(start, colon - start));
        start = colon + 1;
    }
    const std::string name = platform::WideToUtf8(desktopEntry);
    // Roots are tried in order, the user's own directory first, and the first regular file found
    // is returned.
    for (const fs::path& root : roots) {
        const fs::path candidate = root / "applications" / name;
        std::error_code ec;
        if (fs::is_regular_file(candidate, ec)) return platform::Utf8ToWide(candidate.string());
    }
    return std::nullopt;
}

std::wstring ReadDesktopExec(const std::wstring& entryPath) {
    std::ifstream in(fs::path(platform::WideToUtf8(entryPath)));
    std::string line;
    bool inEntry = false;
    // Only keys inside [Desktop Entry] count, and the first Exec there is returned. A file that
    // cannot be opened, or one with no Exec, gives an empty string.
    while (std::getline(in, line)) {
        const std::wstring l = Trim(platform::Utf8ToWide(line));
        if (l.empty() || l[0] == L'#') continue;
        if (l[0] == L'[') {
            inEntry = l == L"[Desktop Entry]";
            continue;
        }
        if (!inEntry) continue;
        const size_t eq = l.find(L'=');
        // Only the exact key Exec matches, after trimming. The value is trimmed before it is
        // unescaped.
        if (eq != std::wstring::npos && Trim(l.substr(0, eq)) == L"Exec")
            return Unescape(Trim(l.substr(eq + 1)));
    }
    return {};
}

LaunchResult LaunchMessenger(const MessengerNames& names) {
    // An empty process name skips the check, so a start is always attempted.
    if (!names.process.empty() && IsProcessRunning(names.process)) return LaunchResult::kRunning;
    const std::optional<std::wstring> entry = FindDesktopEntry(names.desktopEntry);
    if (!entry) {
        VLOG_WARN("no desktop entry %s", platform::WideToUtf8(names.desktopEntry).c_str());
        return LaunchResult::kFailed;
    }
    std::vector<std::wstring> args = SplitDesktopExec(ReadDesktopExec(*entry));
    if (args.empty()) {
        VLOG_WARN("desktop entry %s has no Exec", platform::WideToUtf8(*entry).c_str());
        return LaunchResult::kFailed;
    }
    const std::wstring program = args.front();
    args.erase(args.begin());
    const platform::StartResult started = platform::StartProcess(program, args, 0, true);
    if (!started.started)
        VLOG_WARN("cannot start %s: %s", platform::WideToUtf8(program).c_str(), started.error.c_str());
    return started.started ? LaunchResult::kStarted : LaunchResult::kFailed;
}
