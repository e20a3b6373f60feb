// The service token cache, the registry switches and the client identity texts.
#include "service/service_token.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>

#include "app/file_utils.h"
#include "app/log.h"
#include "components/vemrautility/vemra_utility.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/win32_types.h"
#include "service/http_client.h"
#include "service/reply_parsers.h"
#include "service/request_scope.h"
#include "service/service_settings.h"

namespace {

constexpr const wchar_t* kSwitchKey = L"SOFTWARE\\Vemra Software\\VemraVaultrine";
constexpr int kTicketCapacity = 128;
constexpr int kExchangeAttempts = 3;
constexpr int kRegBufferChars = 260;

// Guards g_token and g_generation. It is never held across a request, so callers that find a
// cached token never wait on the network.
std::mutex g_cacheMutex;
std::wstring g_token;
std::uint64_t g_generation = 0;  // bumped by every clear; a fetch stores only into its own generation

std::timed_mutex g_fetchMutex;  // one exchange at a time
std::atomic<ITicketSource*> g_ticketSource{nullptr};

std::mutex g_versionMutex;
std::function<std::wstring()> g_versionSource;

// With no source installed the ticket is empty. The source's result code is not checked, so only
// what it wrote into the zeroed buffer counts.
std::string ReadTicket() {
    ITicketSource* source = g_ticketSource.load();
    if (!source) return {};
    char buffer[kTicketCapacity] = {};
    source->GetServiceTicket(buffer, kTicketCapacity);
    // The library's text need not be terminated within the buffer.
    return std::string(buffer, strnlen(buffer, kTicketCapacity));
}

const wchar_t* kBlanks = L" \t";

// Strips spaces and tabs at both ends only: for "  ab \t", b is 2 and e is 3, which gives "ab". An
// all-blank text gives an empty one.
std::wstring Trim(const std::wstring& s) {
    size_t b = s.find_first_not_of(kBlanks);
    if (b == std::wstring::npos) return {};
    size_t e = s.find_last_not_of(kBlanks);
    return s.substr(b, e - b + 1);
}

std::wstring RemoveBlanks(std::wstring s) {
    std::erase_if(s, [](wchar_t c) { return c == L' ' || c == L'\t'; });
    return s;
}

// Any nonzero result of the read gives an empty text. wcsnlen keeps the copy within the
// 260-character buffer.
std::wstring RegRead(HKEY root, const wchar_t* key, const wchar_t* name) {
    wchar_t buffer[kRegBufferChars] = {};
    if (VX_REGISTER::RegGetStringW(root, key, name, buffer, kRegBufferChars) != 0) return {};
    return std::wstring(buffer, wcsnlen(buffer, kRegBufferChars));
}

bool RegWrite(const wchar_t* name, const std::wstring& value) {
    return VX_REGISTER::RegSetStringW(HKEY_CURRENT_USER, kSwitchKey, name, value.c_str());
}

}  // namespace

void SetServiceTicketSource(ITicketSource* source) { g_ticketSource.store(source); }

// Two locks take part: g_cacheMutex for short looks at the cache, and g_fetchMutex for the whole
// exchange. Unforced callers that find the cache empty therefore run one exchange between them,
// and the rest take its result on the second look.
std::wstring GetServiceToken(bool force) {
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (!force && !g_token.empty()) return g_token;
    }
    // A caller whose job was given up stops waiting for another caller's exchange too.
    std::unique_lock<std::timed_mutex> fetch(g_fetchMutex, std::defer_lock);
    // The wait is polled in 100 ms steps so that RequestsCancelled is checked about ten times a
    // second. A cancelled caller returns empty and leaves the cache as it was.
    while (!fetch.try_lock_for(std::chrono::milliseconds(100)))
        if (RequestsCancelled()) return {};
    std::uint64_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        // Another caller may have fetched one while this one waited.
        if (!force && !g_token.empty()) return g_token;
        // The generation seen before the request. If ClearServiceToken runs during the exchange it
        // bumps, say, 4 to 5, so the token fetched under 4 still goes to this caller but is not
        // cached.
        generation = g_generation;
    }
    const std::string url =
        ServiceUrl(ServiceKind::kApi, "/getCmisTokenByST?tickets=" + QueryValue(ReadTicket()) +
                                          "&version=" + QueryValue(GetProgramVersion()));
    for (int attempt = 1; attempt <= kExchangeAttempts; ++attempt) {
        CHttpClient client;
        // A failed transfer or an empty body counts as a failed attempt and is retried without a
        // log line. A nonzero ret from the parser is logged and retried.
        if (!client.Get(url) || client.GetResponse().empty()) continue;
        std::wstring token;
        int ret = ParseRetAndData(client.GetResponse(), &token);
        if (ret != 0) {
            VLOG_WARN("token exchange attempt %d answered %d", attempt, ret);
            continue;
        }
        std::lock_guard<std::mutex> lock(g_cacheMutex);
        if (g_generation == generation) g_token = token;
        return token;
    }
    VLOG_WARN("token exchange failed %d times", kExchangeAttempts);
    return {};
}

void ClearServiceToken() {
    std::lock_guard<std::mutex> lock(g_cacheMutex);
    g_token.clear();
    ++g_generation;
}

std::wstring RefreshServiceTokenForLogin() {
    ClearServiceToken();
    return GetServiceToken(true);
}

// The source is copied under the lock and called outside it, so a slow source never blocks
// SetProgramVersionSource.
std::wstring GetProgramVersion() {
    std::function<std::wstring()> source;
    {
        std::lock_guard<std::mutex> lock(g_versionMutex);
        source = g_versionSource;
    }
    if (source) return source();
    return GetFileVersionText(platform::GetProgramPath());
}

void SetProgramVersionSource(std::function<std::wstring()> source) {
    std::lock_guard<std::mutex> lock(g_versionMutex);
    g_versionSource = std::move(source);
}

bool SetRegUserId(const std::string& userId) { return RegWrite(L"userId", platform::Utf8ToWide(userId)); }

bool SetRegShowMsg(bool on) { return RegWrite(L"showmsg", on ? L"1" : L"0"); }

// An empty result of the read counts as on: only a stored "0" turns messages off.
bool GetRegShowMsg() { return RegRead(HKEY_CURRENT_USER, kSwitchKey, L"showmsg") != L"0"; }

bool SetRegFirstShowMain() { return RegWrite(L"firstshowmain", L"1"); }

// Here an empty result of the read counts as off: only a stored "1" is true.
bool GetRegFirstShowMain() { return RegRead(HKEY_CURRENT_USER, kSwitchKey, L"firstshowmain") == L"1"; }

bool SetRegToken(const std::wstring& text) {
    if (!text.empty()) {
        VLOG_ERROR("refused to store a token in the registry");
        return false;
    }
    return RegWrite(L"token", L"");
}

std::wstring GetMachineUuid() {
    // The second key is read only when the first gives an empty text.
    std::wstring id = RegRead(HKEY_LOCAL_MACHINE, L"Software\\Vemra Software", L"UUID");
    if (id.empty())
        id = RegRead(HKEY_LOCAL_MACHINE, L"Software\\Vemra Software\\VemraVaultrine\\Vemra Information",
                     L"UUID");
    std::wstring out;
    // Blanks are trimmed before the mapping and removed everywhere after it, so " a+b/c " becomes
    // "apl_bvi_c".
    for (wchar_t c : Trim(id)) {
        if (c == L'+')
            out += L"pl_";
        else if (c == L'/')
            out += L"vi_";
        else
            out += c;
    }
    return RemoveBlanks(out);
}

std::wstring GetAgent() {
    const std::wstring ini = platform::JoinPath(platform::GetProgramDir(), L"Config.ini");
    std::wstring value = platform::GetPrivateProfileStringW(L"Config", L"ag", L"", ini);
    // The value is cut to 259 characters before it is converted and decoded.
    if (value.size() >= kRegBufferChars) value.resize(kRegBufferChars - 1);
    // An empty value gives a text that tells whether the ini file exists, in place of an empty
    // agent.
    if (value.empty()) {
        return platform::PathExists(ini) ? L"config-ini-path-exist!" : L"config-ini-path-not-exist!";
    }
    char decoded[kRegBufferChars] = {};
    int length = 0;
    VX_ENCODE::decode_base64(platform::WideToUtf8(value).c_str(), decoded, kRegBufferChars, &length);
    // The decoded bytes are read up to the first zero within the buffer. The UTF-8 result is then
    // trimmed and stripped of inner blanks.
    std::wstring text = platform::Utf8ToWide(std::string(decoded, strnlen(decoded, kRegBufferChars)));
    return RemoveBlanks(Trim(text));
}
