// The program around a run: whether the program started the run, the environment it is started
// again with (the display it ran on), and the failure window, which goes on that display above it.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <thread>

#include "installer/failure_window_x11.h"
#include "installer/installer_core.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"

extern char** environ;

namespace installer {
namespace {

namespace fs = std::filesystem;

// What places a program on a desktop: its display, the right to use it, the platform plugin and
// the session's services and scaling.
constexpr const char* kDisplayVariables[] = {
    "DISPLAY",          "WAYLAND_DISPLAY",         "XAUTHORITY",      "QT_QPA_PLATFORM",
    "XDG_SESSION_TYPE", "XDG_CURRENT_DESKTOP",     "DESKTOP_SESSION", "DBUS_SESSION_BUS_ADDRESS",
    "QT_SCALE_FACTOR",  "QT_SCREEN_SCALE_FACTORS", "QT_IM_MODULE",    "XMODIFIERS",
};

bool IsDisplayVariable(const std::string& entry) {
    const std::string name = entry.substr(0, entry.find('='));
    return std::any_of(std::begin(kDisplayVariables), std::end(kDisplayVariables),
                       [&](const char* v) { return name == v; });
}

// The value of name in environment ("NAME=value" entries); empty when unset.
std::string ValueIn(const std::vector<std::string>& environment, const std::string& name) {
    for (const std::string& entry : environment)
        if (entry.compare(0, name.size() + 1, name + "=") == 0) return entry.substr(name.size() + 1);
    return {};
}

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

// The failure window's WM_CLASS instance where the tool does not name its process (xmessage).
constexpr char kFailureWindowInstance[] = "vemra-install-failure";

constexpr auto kWindowWait = std::chrono::seconds(30);

// Waits (at most about 30 s, and not past the process's end) until pid's window shows: a window
// shown before it would be covered by it. On an X display, until the server has it viewable (the
// toolkit's registry has it from its creation on, which may be long before it shows); elsewhere,
// until it is in that registry ("<runtime>/vemra-windows/<pid>-<window>").
void WaitForWindowOf(pid_t pid, const std::string& x11Display) {
    if (!x11Display.empty() && WaitForViewableWindowX11(x11Display, pid, kWindowWait)) return;
    const fs::path folder = fs::path(platform::WideToUtf8(platform::GetRuntimeDir())) / "vemra-windows";
    const std::string prefix = std::to_string(pid) + "-";
    const auto end = std::chrono::steady_clock::now() + kWindowWait;
    while (Alive(pid) && std::chrono::steady_clock::now() < end) {
        std::error_code ec;
        for (const auto& entry : fs::directory_iterator(folder, ec))
            if (entry.path().filename().string().rfind(prefix, 0) == 0) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

// The first of names that is an executable file in a folder of PATH; empty when none is.
std::string FindOnPath(const std::vector<std::string>& names) {
    const char* path = getenv("PATH");
    for (const std::string& name : names) {
        std::string folders = path ? path : "";
        for (size_t start = 0; start <= folders.size();) {
            size_t end = folders.find(':', start);
            if (end == std::string::npos) end = folders.size();
            const std::string folder = folders.substr(start, end - start);
            const std::string candidate = (folder.empty() ? "." : folder) + "/" + name;
            if (!folder.empty() && access(candidate.c_str(), X_OK) == 0) return candidate;
            start = end + 1;
        }
    }
    return {};
}

void WriteLog(const std::string& headline, const std::string& message) {
    // The log beside the program's, in the per-user data folder.
    std::error_code ec;
    const fs::path log =
        fs::path(platform::WideToUtf8(platform::GetUserDataDir())) / "Vemra Software/VemraVaultrine/log";
    fs::create_directories(log, ec);
    const int fd = open((log / "vemra-installer.log").c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    char when[32] = "";
    const time_t now = time(nullptr);
    struct tm local {};
    if (localtime_r(&now, &local)) strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &local);
    const std::string line = std::string(when) + " " + headline + ": " + message + "\n";
    if (write(fd, line.data(), line.size()) < 0)
        std::fprintf(stderr, "vemra-installer: cannot write %s\n", (log / "vemra-installer.log").c_str());
    close(fd);
}

// The columns a UTF-8 sequence starting with lead takes: East Asian characters two, others one.
size_t Columns(const std::string& text, size_t at, size_t* length) {
    const unsigned char lead = static_cast<unsigned char>(text[at]);
    *length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
    *length = std::min(*length, text.size() - at);
    return *length >= 3 ? 2 : 1;  // U+0800 and above: CJK, full-width forms (the messages hold no other)
}

}  // namespace

std::vector<std::string> CurrentEnvironment() {
    std::vector<std::string> out;
    for (char** e = environ; e && *e; ++e) out.emplace_back(*e);
    return out;
}

std::vector<std::string> EnvironmentOfProcess(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    std::vector<std::string> out;
    for (std::string entry; std::getline(in, entry, '\0');)
        if (entry.find('=') != std::string::npos) out.push_back(entry);
    return out;
}

bool StartedByProgram(const Arguments& args) {
    if (args.fromProgram) return true;
    std::string parent = args.parentExe;
    const std::string deleted = " (deleted)";  // a version folder an update removed
    if (parent.size() > deleted.size() &&
        parent.compare(parent.size() - deleted.size(), deleted.size(), deleted) == 0)
        parent.resize(parent.size() - deleted.size());
    if (!parent.empty() && parent.substr(parent.find_last_of('/') + 1) == platform::WideToUtf8(kProgramName))
        return true;
    // The private copy the update makes of a downloaded package: "<temp>/vemra-setup-XXXXXX/setup.exe".
    if (args.installerPath.empty()) return false;
    const fs::path folder = fs::path(args.installerPath).parent_path();
    std::error_code ec;
    return folder.filename().string().rfind(kUpdateCopyPrefix, 0) == 0 &&
           fs::weakly_canonical(folder.parent_path(), ec) ==
               fs::weakly_canonical(platform::WideToUtf8(platform::GetTempDir()), ec);
}

std::vector<std::string> RestartEnvironment(const std::vector<std::string>& own,
                                            const std::vector<std::string>& from) {
    std::vector<std::string> out;
    for (const std::string& entry : own)
        if (!IsDisplayVariable(entry)) out.push_back(entry);
    for (const std::string& entry : from)
        if (IsDisplayVariable(entry)) out.push_back(entry);
    return out;
}

std::string WrapForWindow(const std::string& text, size_t columns) {
    std::string out, line;
    size_t width = 0;
    auto flush = [&] {
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out += line + "\n";
        line.clear();
        width = 0;
    };
    for (size_t at = 0; at < text.size();) {
        if (text[at] == '\n') {
            flush();
            ++at;
            continue;
        }
        if (text[at] == ' ' && width == 0) {  // no blank at a line's start
            ++at;
            continue;
        }
        // The next word with the blank before it, and its width; a wide character is a word.
        size_t end = at, wordWidth = 0, length = 0;
        do {
            wordWidth += Columns(text, end, &length);
            end += length;
        } while (end < text.size() && text[end] != ' ' && text[end] != '\n' && length == 1 &&
                 static_cast<unsigned char>(text[end]) < 0x80);
        if (width > 0 && width + wordWidth > columns) {
            flush();
            continue;
        }
        // A word longer than a line (a path) is cut where the line ends.
        for (size_t i = at; i < end;) {
            const size_t w = Columns(text, i, &length);
            if (width + w > columns) flush();
            line.append(text, i, length);
            width += w;
            i += length;
        }
        at = end;
    }
    if (!line.empty()) flush();
    if (!out.empty()) out.pop_back();
    return out;
}

void ShowFailure(const std::string& message, bool uninstall, const FailurePlace& place) {
    std::fprintf(stderr, "vemra-installer: %s\n", message.c_str());
    const std::string headline = uninstall ? "维朗文盾卸载未完成" : "维朗文盾安装未完成";
    WriteLog(headline, message);
    const std::vector<std::string> environment =
        place.environment.empty() ? CurrentEnvironment()
                                  : RestartEnvironment(CurrentEnvironment(), place.environment);
    if (ValueIn(environment, "DISPLAY").empty() && ValueIn(environment, "WAYLAND_DISPLAY").empty()) return;
    const std::string tool = FindOnPath({"zenity", "kdialog", "xmessage"});
    if (tool.empty()) return;
    // Shown once the program started again has its window, so that the window comes after it and
    // stays above it.
    const std::string x11Display = ValueIn(environment, "DISPLAY");
    if (place.program > 0) WaitForWindowOf(place.program, x11Display);
    const std::string name = tool.substr(tool.find_last_of('/') + 1);
    const std::string text = headline + "。\n\n" + message;
    std::vector<std::wstring> args;
    std::vector<std::string> toolEnvironment = environment;
    if (name == "zenity") {
        args = {L"--error", L"--no-markup", L"--title=维朗文盾", platform::Utf8ToWide("--text=" + text)};
    } else if (name == "kdialog") {
        args = {L"--title", L"维朗文盾", L"--error", platform::Utf8ToWide(text)};
    } else {
        // xmessage draws with the server's fonts and neither wraps nor falls back: a font set of
        // every charset the text needs (read as UTF-8), lines that fit, and the headline in English
        // beside it for a server without Chinese fonts.
        const std::string english = uninstall ? "VemraVaultrine: the uninstall did not finish"
                                              : "VemraVaultrine: the install did not finish";
        const std::string drawn =
            headline + "。\n" + english + ".\n\n" + WrapForWindow(message, kFailureColumns);
        toolEnvironment.erase(std::remove_if(toolEnvironment.begin(), toolEnvironment.end(),
                                             [](const std::string& e) {
                                                 return e.rfind("LC_ALL=", 0) == 0 ||
                                                        e.rfind("LC_CTYPE=", 0) == 0;
                                             }),
                              toolEnvironment.end());
        toolEnvironment.push_back("LC_ALL=C.UTF-8");
        args = {L"-center",
                L"-name",
                platform::Utf8ToWide(kFailureWindowInstance),
                L"-title",
                platform::Utf8ToWide(headline + " - " + english),
                L"-xrm",
                L"*international: true",
                L"-xrm",
                L"*fontSet: -*-*-medium-r-normal--16-*-*-*-*-*-*-*,-*-*-*-*-*--16-*-*-*-*-*-*-*,*",
                platform::Utf8ToWide(drawn)};
    }
    const auto shown =
        platform::StartProcessWithEnvironment(platform::Utf8ToWide(tool), args, toolEnvironment, true);
    if (!shown.started) {
        std::fprintf(stderr, "vemra-installer: cannot show the failure with %s: %s\n", tool.c_str(),
                     shown.error.c_str());
        return;
    }
    // Under a window manager the program may still come to the front after it shows (its own
    // activation, answered late): the failure is kept above it.
    if (place.program > 0 && !x11Display.empty())
        KeepAboveX11(x11Display, shown.pid, name == "xmessage" ? kFailureWindowInstance : "", kWindowWait,
                     place.program);
}

}  // namespace installer
