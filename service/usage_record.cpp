// Usage records and the start of the statistics program.
#include "service/usage_record.h"

#include <mutex>
#include <vector>

#include "app/log.h"
#include "platform/paths.h"
#include "platform/process.h"
#include "platform/text.h"
#include "service/service_token.h"

namespace {

std::mutex g_sourceMutex;
std::function<std::wstring()> g_userIdSource;
std::function<std::wstring()> g_accountTextSource;

// The function is copied under the lock and called outside it, so a slow source does not hold
// g_sourceMutex. An empty function gives an empty text.
std::wstring Call(const std::function<std::wstring()>& source) {
    std::function<std::wstring()> copy;
    {
        std::lock_guard<std::mutex> lock(g_sourceMutex);
        copy = source;
    }
    return copy ? copy() : std::wstring();
}

// Outside texts must not add fields or end the quoted record early.
std::wstring Stripped(const std::wstring& text) {
    std::wstring out;
    for (wchar_t c : text) {
        if (c != L'"' && c != L'|') out += c;
    }
    return out;
}

// A stripped field without blanks at its ends.
std::wstring Field(const std::wstring& text) {
    std::wstring out = Stripped(text);
    size_t b = out.find_first_not_of(L" \t");
    if (b == std::wstring::npos) return {};
    size_t e = out.find_last_not_of(L" \t");
    return out.substr(b, e - b + 1);
}

}  // namespace

std::optional<std::wstring> BuildUsageRecord(int type, const std::wstring& label, const std::wstring& agent,
                                             const std::wstring& machineId, const std::wstring& version,
                                             const std::wstring& userId) {
    if (type != kUsageAction && type != kUsageLogin) return std::nullopt;
    std::wstring agentField = Field(agent);
    if (agentField.empty()) agentField = L"agent";
    std::wstring idField = Field(machineId);
    if (idField.empty()) idField = L"uuid";
    const std::wstring versionField = Field(version);
    // With type 101, label Save, an empty agent, machine id " x ", version 1.2 and an empty user
    // id, the record reads "101|Save|agent|x|1.2|<program name>||1.2" inside double quotes, with
    // the version in both the fifth and the last field.
    std::wstring record = L"\"" + std::to_wstring(type);
    for (const std::wstring& f : {Stripped(label), agentField, idField, versionField,
                                  std::wstring(L"VemraVaultrine"), Field(userId), versionField}) {
        record += L"|" + f;
    }
    record += L"\"";
    return record;
}

bool SendUsageRecord(int type, const std::wstring& label) {
    const std::wstring program = platform::JoinPath(platform::GetProgramDir(), kStatisticsProgramName);
    // The program's presence is checked first, so without it no source is called and neither the
    // registry nor the ini file is read.
    if (!platform::IsRegularFile(program)) return false;
    if (type != kUsageAction && type != kUsageLogin) return false;
    // For a login, the account text from its source takes the place of the given label.
    const std::wstring text = type == kUsageLogin ? Call(g_accountTextSource) : label;
    auto record =
        BuildUsageRecord(type, text, GetAgent(), GetMachineUuid(), GetProgramVersion(), Call(g_userIdSource));
    if (!record) return false;
    // posix_spawn returns at once and the child is reaped in the background, so the caller's
    // thread never waits for the statistics program.
    platform::StartResult started = platform::StartProcess(program, {*record}, 0, true);
    if (!started.started) {
        VLOG_WARN("statistics program did not start: %s", started.error.c_str());
        return false;
    }
    return true;
}

bool ReportUsageEvent(const std::wstring& label) {
    // The send result is not passed on, so the caller always gets true.
    SendUsageRecord(kUsageAction, label);
    return true;
}

bool ReportLoginEvent() {
    SendUsageRecord(kUsageLogin, L"");
    return true;
}

void SetUsageUserIdSource(std::function<std::wstring()> source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_userIdSource = std::move(source);
}

void SetUsageAccountTextSource(std::function<std::wstring()> source) {
    std::lock_guard<std::mutex> lock(g_sourceMutex);
    g_accountTextSource = std::move(source);
}
