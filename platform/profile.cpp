/*
 * Reads and writes INI-style settings files through calls shaped like the Windows private profile
 * functions. Each call takes g_iniLock and loads the whole file into an IniFile: a flag for the
 * leading marker, the line-end style, and one parsed Line per text line. It then reads or changes
 * lines, and a writer saves the whole file again through WriteFileReplacing. Lines keep their raw
 * text, so comments, blank lines and other entries survive a rewrite; only changed or added lines
 * are rebuilt. Section and key names match without regard to ASCII case.
 */
#include "platform/profile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <climits>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <sstream>

#include "platform/file_write.h"
#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

// Every public function here holds this lock for its whole load, change and save, so two writers
// in this process cannot interleave and lose a change; it does nothing across processes.
std::mutex g_iniLock;

// When these marker bytes open a file, they are stripped before decoding and written back on save.
constexpr std::string_view kBom = "\xEF\xBB\xBF";

struct Line {
    // kOther covers blank lines, comments, text without '=' and a '[' with no ']'; such lines are
    // kept only as raw text.
    enum Kind { kOther, kSection, kPair } kind = kOther;
    std::wstring raw;    // the line as read (without line end)
    std::wstring name;   // section or key name, trimmed
    std::wstring value;  // value, trimmed and unquoted
};

struct IniFile {
    bool bom = false;
    bool crlf = false;  // line ends as found in the file; new files use '\n'
    std::vector<Line> lines;
};

// Strips spaces, tabs and carriage returns from both ends.
std::wstring Trim(const std::wstring& s) {
    size_t b = 0, e = s.size();
    while (b < e && (s[b] == L' ' || s[b] == L'\t' || s[b] == L'\r')) ++b;
    while (e > b && (s[e - 1] == L' ' || s[e - 1] == L'\t' || s[e - 1] == L'\r')) --e;
    return s.substr(b, e - b);
}

std::wstring Unquote(const std::wstring& v) {
    // Only a matching pair of quotes is removed: "a" and 'a' both give a, while a mixed pair or a
    // single quote character is left as it is.
    if (v.size() >= 2 && (v.front() == L'"' || v.front() == L'\'') && v.back() == v.front())
        return v.substr(1, v.size() - 2);
    return v;
}

Line ParseLine(const std::wstring& raw) {
    Line line;
    line.raw = raw;
    std::wstring t = Trim(raw);
    // Only ';' starts a comment.
    if (t.empty() || t[0] == L';') return line;
    if (t[0] == L'[') {
        auto close = t.find(L']');
        if (close != std::wstring::npos) {
            line.kind = Line::kSection;
            // Text after ']' is ignored, so "[ Main ] x" names the section Main.
            line.name = Trim(t.substr(1, close - 1));
        }
        return line;
    }
    // The split is at the first '=', so a value may itself contain '='; an empty name still makes
    // a pair.
    auto eq = t.find(L'=');
    if (eq == std::wstring::npos) return line;
    line.kind = Line::kPair;
    line.name = Trim(t.substr(0, eq));
    line.value = Unquote(Trim(t.substr(eq + 1)));
    return line;
}

std::optional<IniFile> Load(const std::wstring& file) {
    std::ifstream in(NativePath(file), std::ios::binary);
    if (!in) return std::nullopt;
    std::stringstream ss;
    ss << in.rdbuf();
    std::string bytes = ss.str();
    IniFile ini;
    // A file shorter than the marker simply does not match, since compare only looks at the bytes
    // that are there.
    if (bytes.compare(0, kBom.size(), kBom) == 0) {
        ini.bom = true;
        bytes.erase(0, kBom.size());
    }
    std::wstring text = Utf8ToWide(bytes);
    size_t start = 0;
    // A final newline leaves no empty last line, and a last line without a newline is still read.
    while (start <= text.size()) {
        size_t nl = text.find(L'\n', start);
        if (nl == std::wstring::npos) {
            if (start < text.size()) ini.lines.push_back(ParseLine(text.substr(start)));
            break;
        }
        std::wstring raw = text.substr(start, nl - start);
        if (!raw.empty() && raw.back() == L'\r') {
            raw.pop_back();
            // One CRLF line is enough for the whole file to be saved with CRLF.
            ini.crlf = true;
        }
        ini.lines.push_back(ParseLine(raw));
        start = nl + 1;
    }
    return ini;
}

bool Save(const std::wstring& file, const IniFile& ini) {
    std::string out;
    // Every line gets a line end, the last one included.
    if (ini.bom) out += kBom;
    for (const auto& line : ini.lines) {
        out += WideToUtf8(line.raw);
        out += ini.crlf ? "\r\n" : "\n";
    }
    // Replaced in one step, so a reader never sees half a file and a full disk leaves the old
    // file intact.
    return static_cast<bool>(WriteFileReplacing(NativePath(file), out));
}

// Index range [begin, end) of the lines of a section's body; begin is the header index.
struct SectionRange {
    // header is the index of the section line; end is the index of the next section line, or the
    // line count, so the body is [header + 1, end).
    size_t header;
    size_t end;
};

std::optional<SectionRange> FindSection(const IniFile& ini, const std::wstring& section) {
    for (size_t i = 0; i < ini.lines.size(); ++i) {
        // Only the first section with a matching name is found; a later duplicate is never read or
        // changed.
        if (ini.lines[i].kind == Line::kSection && EqualsNoCaseAscii(ini.lines[i].name, section)) {
            size_t end = i + 1;
            while (end < ini.lines.size() && ini.lines[end].kind != Line::kSection) ++end;
            return SectionRange{i, end};
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::wstring> ReadPrivateProfileValue(const std::wstring& section, const std::wstring& key,
                                                    const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    auto ini = Load(file);
    if (!ini) return std::nullopt;
    auto range = FindSection(*ini, section);
    if (!range) return std::nullopt;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        const auto& l = ini->lines[i];
        // Keys before the first section line are never searched, and the first matching key in the
        // section wins.
        if (l.kind == Line::kPair && EqualsNoCaseAscii(l.name, key)) return l.value;
    }
    return std::nullopt;
}

std::wstring GetPrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                      const std::wstring& def, const std::wstring& file) {
    auto v = ReadPrivateProfileValue(section, key, file);
    // An empty stored value comes back empty; def is returned only when the file, section or key
    // is missing.
    return v ? *v : def;
}

int GetPrivateProfileIntW(const std::wstring& section, const std::wstring& key, int def,
                          const std::wstring& file) {
    auto v = ReadPrivateProfileValue(section, key, file);
    if (!v) return def;
    const std::wstring& s = *v;
    size_t i = 0;
    bool negative = false;
    // A leading sign is honoured and parsing stops at the first non-digit, so "12ab" gives 12,
    // while "abc" gives 0 rather than def.
    if (i < s.size() && (s[i] == L'-' || s[i] == L'+')) negative = s[i++] == L'-';
    long long n = 0;
    for (; i < s.size() && s[i] >= L'0' && s[i] <= L'9'; ++i) {
        n = n * 10 + (s[i] - L'0');
        if (n > 0xFFFFFFFFLL) n = 0xFFFFFFFFLL;  // saturate like a 32-bit read; no overflow
    }
    return static_cast<int>(negative ? -n : n);
}

namespace {

// Sets key=value in section of the loaded file, adding the section and the key when missing.
void SetValue(IniFile& ini, const std::wstring& section, const std::wstring& key, const std::wstring& value) {
    // Keep blanks at either end of a value by quoting it, as a reader strips them otherwise.
    std::wstring stored = value;
    if (!value.empty() &&
        (value.front() == L' ' || value.back() == L' ' || value.front() == L'"' || value.front() == L'\''))
        stored = L"\"" + value + L"\"";
    // value is then set to the original text, since parsing the stored text would trim or unquote
    // it.
    Line pair = ParseLine(key + L"=" + stored);
    pair.value = value;
    auto range = FindSection(ini, section);
    if (!range) {
        // A new section goes at the end of the file, after one blank line unless the file is empty
        // or already ends in a blank line.
        if (!ini.lines.empty() && !Trim(ini.lines.back().raw).empty()) ini.lines.push_back(ParseLine(L""));
        ini.lines.push_back(ParseLine(L"[" + section + L"]"));
        ini.lines.push_back(pair);
        return;
    }
    size_t insertAt = range->header + 1;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        auto& l = ini.lines[i];
        if (l.kind == Line::kPair && EqualsNoCaseAscii(l.name, key)) {
            pair.raw = l.name + L"=" + stored;  // keep the stored spelling of the key
            l = pair;
            return;
        }
        // insertAt follows the last non-blank line of the body, so a new key lands before the
        // blank lines that separate this section from the next; e.g. a header at 0, keys at 1 and
        // 2 and a blank at 3 give insertAt 3.
        if (!Trim(l.raw).empty()) insertAt = i + 1;
    }
    ini.lines.insert(ini.lines.begin() + static_cast<std::ptrdiff_t>(insertAt), pair);
}

}  // namespace

bool WritePrivateProfileStringW(const std::wstring& section, const std::wstring& key,
                                const std::wstring& value, const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    // A missing or unreadable file starts out empty, so the first write creates it.
    IniFile ini = Load(file).value_or(IniFile{});
    SetValue(ini, section, key, value);
    return Save(file, ini);
}

bool WritePrivateProfileValues(const std::wstring& section, const std::vector<ProfileValue>& values,
                               const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    IniFile ini = Load(file).value_or(IniFile{});
    // All the values go through one load and one save, so no reader sees only part of them.
    for (const ProfileValue& v : values) SetValue(ini, section, v.key, v.value);
    return Save(file, ini);
}

void RemoveStaleProfileTemporaries(const std::wstring& folder) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(NativePath(folder), ec)) {
        const std::string name = entry.path().filename().string();
        const size_t marker = name.rfind(".tmp");
        // Only names with a decimal number right after their last ".tmp" qualify; a name that ends
        // in ".tmp" is skipped.
        if (marker == std::string::npos || marker + 4 >= name.size()) continue;
        long long pid = 0;
        const char* first = name.data() + marker + 4;
        const char* last = name.data() + name.size();
        auto [end, err] = std::from_chars(first, last, pid);
        if (err != std::errc() || end != last || pid <= 0 || pid > INT32_MAX) continue;
        // A temporary of a writer that still runs is its own business (it renames it soon).
        if (pid != getpid() && (kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH)) continue;
        // Getting here means the pid is this process's own or belongs to no living process; only
        // regular files are removed, and errors are absorbed by ec.
        if (!entry.is_regular_file(ec)) continue;
        std::filesystem::remove(entry.path(), ec);
    }
}

bool DeletePrivateProfileKey(const std::wstring& section, const std::wstring& key, const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    auto ini = Load(file);
    // A missing file or section counts as already deleted.
    if (!ini) return true;
    auto range = FindSection(*ini, section);
    if (!range) return true;
    for (size_t i = range->header + 1; i < range->end; ++i) {
        if (ini->lines[i].kind == Line::kPair && EqualsNoCaseAscii(ini->lines[i].name, key)) {
            // Only the first matching key is erased, and the file is saved only when something
            // changed.
            ini->lines.erase(ini->lines.begin() + static_cast<std::ptrdiff_t>(i));
            return Save(file, *ini);
        }
    }
    return true;
}

bool DeletePrivateProfileSection(const std::wstring& section, const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    auto ini = Load(file);
    if (!ini) return true;
    auto range = FindSection(*ini, section);
    if (!range) return true;
    // Removes the section line and every line up to the next section, so comments or blank lines
    // just before the next header go with it.
    ini->lines.erase(ini->lines.begin() + static_cast<std::ptrdiff_t>(range->header),
                     ini->lines.begin() + static_cast<std::ptrdiff_t>(range->end));
    return Save(file, *ini);
}

std::vector<std::wstring> GetPrivateProfileSectionNames(const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    std::vector<std::wstring> names;
    if (auto ini = Load(file))
        for (const auto& l : ini->lines)
            if (l.kind == Line::kSection) names.push_back(l.name);
    return names;
}

std::vector<std::wstring> GetPrivateProfileKeys(const std::wstring& section, const std::wstring& file) {
    std::lock_guard<std::mutex> lock(g_iniLock);
    std::vector<std::wstring> keys;
    auto ini = Load(file);
    if (!ini) return keys;
    auto range = FindSection(*ini, section);
    if (!range) return keys;
    for (size_t i = range->header + 1; i < range->end; ++i)
        if (ini->lines[i].kind == Line::kPair) keys.push_back(ini->lines[i].name);
    return keys;
}

}  // namespace platform
