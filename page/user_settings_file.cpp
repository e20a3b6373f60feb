/*
 * Finds the logged-in user's id, taken from the test source when one is set and otherwise from the
 * user-system DLL. Builds the settings path as cacheDir + id + suffix, and reads and writes keys
 * of the "Setting" section in that profile file through the platform profile calls. A file with no
 * name, from no login or an id that IsValidUserId rejects, reads every key as its default and
 * writes nothing, returning false.
 */
#include "page/user_settings_file.h"

#include <cstring>
#include <filesystem>
#include <mutex>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "platform/profile.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kSection = L"Setting";

std::mutex g_sourceLock;
std::function<std::optional<std::wstring>()> g_userIdSource;

std::optional<std::wstring> LoggedInUserId() {
    {
        std::lock_guard<std::mutex> lock(g_sourceLock);
        // The test source runs with the lock held. Its answer, nullopt included, replaces the DLL
        // lookup entirely.
        if (g_userIdSource) return g_userIdSource();
    }
    CUserSystemDLL& users = CUserSystemDLL::Instance();
    if (!users.IsLogin()) return std::nullopt;
    LoginInfo info;
    users.GetLoginInfo(&info);
    // strnlen keeps the read inside the fixed buffer even without a terminator; the bytes are
    // taken as UTF-8.
    return platform::Utf8ToWide(std::string(info.userId, strnlen(info.userId, sizeof info.userId)));
}

}  // namespace

std::wstring UserSettingsFileName(const std::wstring& cacheDir, const std::wstring& userId,
                                  const std::wstring& suffix) {
    if (!IsValidUserId(userId)) return {};
    // Plain concatenation: cacheDir must already end with a separator. An invalid id gives an
    // empty path, which ForCurrentUser logs.
    return cacheDir + userId + suffix;
}

UserSettingsFile UserSettingsFile::ForCurrentUser(const std::wstring& suffix) {
    const std::optional<std::wstring> userId = LoggedInUserId();
    // With no login the file is default-constructed and has no name.
    if (!userId) return {};
    std::wstring path = UserSettingsFileName(CAppContext::Instance().GetCacheDir(), *userId, suffix);
    if (path.empty()) VLOG_WARN("user id unusable as a file name: %s", platform::WideToUtf8(*userId).c_str());
    return UserSettingsFile(std::move(path));
}

bool UserSettingsFile::Exists() const {
    std::error_code ec;
    // The error_code overload keeps filesystem errors from throwing; any error counts as absent.
    return HasName() && std::filesystem::is_regular_file(platform::WideToUtf8(path_), ec);
}

std::wstring UserSettingsFile::ReadText(const std::wstring& key, const std::wstring& def) const {
    if (!HasName()) return def;
    return platform::GetPrivateProfileStringW(kSection, key, def, path_);
}

int UserSettingsFile::ReadInt(const std::wstring& key, int def) const {
    if (!HasName()) return def;
    return platform::GetPrivateProfileIntW(kSection, key, def, path_);
}

bool UserSettingsFile::WriteText(const std::wstring& key, const std::wstring& value) const {
    return HasName() && platform::WritePrivateProfileStringW(kSection, key, value, path_);
}

bool UserSettingsFile::WriteInt(const std::wstring& key, int value) const {
    return HasName() && WriteIniInt(kSection, key, value, path_);
}

UserSettingsFile::Batch& UserSettingsFile::Batch::Text(const std::wstring& key, const std::wstring& value) {
    values_.push_back({key, value});
    return *this;
}

UserSettingsFile::Batch& UserSettingsFile::Batch::Int(const std::wstring& key, int value) {
    // Stored as decimal text, for example -5 as "-5".
    return Text(key, std::to_wstring(value));
}

bool UserSettingsFile::Write(const Batch& batch) const {
    // All queued values are written in one call, in the order they were added.
    return HasName() && platform::WritePrivateProfileValues(kSection, batch.Values(), path_);
}

void SetUserIdSourceForTest(std::function<std::optional<std::wstring>()> source) {
    // An empty function restores the DLL lookup.
    std::lock_guard<std::mutex> lock(g_sourceLock);
    g_userIdSource = std::move(source);
}
