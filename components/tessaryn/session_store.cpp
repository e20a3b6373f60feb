/*
 * Finds the service's API base and keeps the user's session ticket in a private per-user folder.
 * ConfiguredApiBase reads an INI file (named by an environment variable, or Config.ini beside the
 * program) through IniValue, falling back to a built-in address. SessionStore loads, saves and
 * forgets one ticket file in its folder. Only tickets that pass IsPlausibleTicket are read back or
 * written.
 */
#include "components/tessaryn/session_store.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "platform/file_write.h"

namespace tessaryn {
namespace {

constexpr const char* kDefaultApiBase = "http://127.0.0.1:8931/api";
constexpr const char* kSessionFile = "session";

// Strips spaces, tabs, CR and LF from both ends; an all-blank string gives an empty one.
std::string Trim(const std::string& s) {
    const auto begin = s.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos) return {};
    return s.substr(begin, s.find_last_not_of(" \t\r\n") - begin + 1);
}

// Byte-wise comparison that ignores ASCII case, using std::tolower on unsigned bytes. Different
// lengths never match.
bool SameText(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

std::string ReadSmallFile(const std::string& path, size_t limit) {
    // O_NOFOLLOW makes a symbolic link at the last path component fail to open. Any open failure
    // gives an empty string.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text(limit, '\0');
    // A single read of at most limit bytes. Whatever that call returns is kept, and an error gives
    // an empty string.
    const ssize_t n = ::read(fd, text.data(), limit);
    ::close(fd);
    text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return text;
}

std::string ProgramFolder() {
    char path[4096];
    // Reads the running executable's path from /proc and cuts it at the last slash, so
    // /opt/app/bin/app gives /opt/app/bin. Failure gives an empty string.
    const ssize_t n = ::readlink("/proc/self/exe", path, sizeof(path) - 1);
    if (n <= 0) return {};
    std::string exe(path, static_cast<size_t>(n));
    return exe.substr(0, exe.rfind('/'));
}

}  // namespace

// Section and key names match without regard to ASCII case, and the first matching key wins. Lines
// before any header, blank lines and lines starting with ; or # are skipped. For example,
// "[service]" then " API_BASE = x " answers "x".
std::string IniValue(const std::string& text, const std::string& section, const std::string& key) {
    std::istringstream lines(text);
    std::string line;
    bool inSection = false;
    while (std::getline(lines, line)) {
        line = Trim(line);
        if (line.empty() || line[0] == ';' || line[0] == '#') continue;
        if (line.front() == '[' && line.back() == ']') {
            inSection = SameText(Trim(line.substr(1, line.size() - 2)), section);
            continue;
        }
        const auto eq = line.find('=');
        if (inSection && eq != std::string::npos && SameText(Trim(line.substr(0, eq)), key))
            return Trim(line.substr(eq + 1));
    }
    return {};
}

std::string ConfiguredApiBase() {
    const char* named = std::getenv("VEMRA_TESSARYN_CONFIG");
    // An unset or empty variable falls back to Config.ini in the program's folder. The file is
    // read up to 1 MiB (1 << 20 bytes).
    const std::string path = named != nullptr && *named != '\0' ? named : ProgramFolder() + "/Config.ini";
    const std::string base = IniValue(ReadSmallFile(path, 1 << 20), "Service", "api_base");
    return base.empty() ? kDefaultApiBase : base;
}

bool IsPlausibleTicket(const std::string& ticket) {
    // Accepts 1 to 127 characters, each a letter or digit by std::isalnum, or '-' or '_'.
    return !ticket.empty() && ticket.size() < 128 && std::all_of(ticket.begin(), ticket.end(), [](char c) {
        return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_';
    });
}

SessionStore::SessionStore(std::string folder) : folder_(std::move(folder)) {}

std::string SessionStore::DefaultFolder() {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    // XDG_CONFIG_HOME is used only when it is an absolute path. Otherwise the folder is
    // $HOME/.config/tessaryn.
    if (config != nullptr && *config == '/') return std::string(config) + "/tessaryn";
    const char* home = std::getenv("HOME");
    return std::string(home != nullptr ? home : "") + "/.config/tessaryn";
}

std::string SessionStore::Load() const {
    // At most 256 bytes are read and trimmed. A ticket that fails the plausibility check loads as
    // empty.
    const std::string ticket = Trim(ReadSmallFile(folder_ + "/" + kSessionFile, 256));
    return IsPlausibleTicket(ticket) ? ticket : std::string();
}

bool SessionStore::Save(const std::string& ticket) const {
    if (!IsPlausibleTicket(ticket) || folder_.empty()) return false;
    // The parents as the system makes them; the folder itself private to the user.
    for (size_t slash = folder_.find('/', 1); slash != std::string::npos;
         slash = folder_.find('/', slash + 1))
        ::mkdir(folder_.substr(0, slash).c_str(), 0755);
    ::mkdir(folder_.c_str(), 0700);
    struct stat st {};
    // lstat does not follow links, so a symbolic link to a directory is refused. The folder must
    // also belong to the effective user.
    if (::lstat(folder_.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
    if ((st.st_mode & 0777) != 0700 && ::chmod(folder_.c_str(), 0700) != 0) return false;

    // The ticket plus a newline goes to WriteFileReplacing, and its result, converted to bool, is
    // what Save answers.
    return static_cast<bool>(
        platform::WriteFileReplacing(folder_ + "/" + kSessionFile, ticket + "\n", {0600, true}));
}

// The result of unlink is ignored, so forgetting a missing file is silent.
void SessionStore::Forget() const { ::unlink((folder_ + "/" + kSessionFile).c_str()); }

}  // namespace tessaryn
