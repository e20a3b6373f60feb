// The wizard's per-user settings files: <cache folder><userId><suffix>, section [Setting], one key
// per control. An account's last choices are kept there so that its next document starts from
// them; nothing is read or written while no account is logged in.
//
// The user id becomes part of a file name, so only an id of the service's form (IsValidUserId:
// 1 to 32 ASCII digits) names a file; any other id reads and writes nothing, as when logged out.
// Files are UTF-8; integers are signed decimal text (a colour with its top byte set is negative);
// text values are read whole. Callable from any thread (each call opens the file anew).
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/profile.h"

inline constexpr const wchar_t* kWaterMarkFileSuffix = L"WM.ini";
inline constexpr const wchar_t* kHeaderFooterFileSuffix = L"HF.ini";
inline constexpr const wchar_t* kGeneralFileSuffix = L".ini";

// cacheDir + userId + suffix; empty when userId is not a valid user id. cacheDir ends with '/'.
std::wstring UserSettingsFileName(const std::wstring& cacheDir, const std::wstring& userId,
                                  const std::wstring& suffix);

// One settings file. A file without a name (logged out, unusable id) holds nothing: reads give
// their defaults and writes do nothing.
class UserSettingsFile {
public:
    UserSettingsFile() = default;
    explicit UserSettingsFile(std::wstring path) : path_(std::move(path)) {}

    // The file of the account logged in now (CUserSystemDLL), asked anew at every call; without a
    // name when nobody is logged in or the account's id is unusable (logged as a warning).
    static UserSettingsFile ForCurrentUser(const std::wstring& suffix);

    const std::wstring& Path() const { return path_; }
    bool HasName() const { return !path_.empty(); }
    bool Exists() const;

    std::wstring ReadText(const std::wstring& key, const std::wstring& def) const;
    int ReadInt(const std::wstring& key, int def) const;
    // False when the file has no name or cannot be written (it is created when missing).
    bool WriteText(const std::wstring& key, const std::wstring& value) const;
    bool WriteInt(const std::wstring& key, int value) const;

    // A page's settings, saved in one write: the file then holds either all of the old values or
    // all of the new ones, whatever happens during the save. Add the values in key order of the page.
    class Batch {
    public:
        Batch& Text(const std::wstring& key, const std::wstring& value);
        Batch& Int(const std::wstring& key, int value);
        const std::vector<platform::ProfileValue>& Values() const { return values_; }

    private:
        std::vector<platform::ProfileValue> values_;
    };
    // False when the file has no name or cannot be written (it is then unchanged).
    bool Write(const Batch& batch) const;

private:
    std::wstring path_;
};

// Tests: where ForCurrentUser learns the logged-in account's id (nullopt: logged out) instead of
// CUserSystemDLL; null restores the user system.
void SetUserIdSourceForTest(std::function<std::optional<std::wstring>()> source);
