// Where the stand-in user system finds its service and keeps a login between runs.
#pragma once

#include <string>

namespace tessaryn {

// The base URL of the sso calls: [Service] api_base of the program folder's Config.ini, or of the
// file VEMRA_TESSARYN_CONFIG names; the local service stand-in when neither sets it.
std::string ConfiguredApiBase();
// One value of an ini text (section and key compared without letter case); empty when absent.
std::string IniValue(const std::string& text, const std::string& section, const std::string& key);

// The kept session: the ticket alone (never a password), in a 0600 file inside a 0700 folder of
// the per-user config folder. A file that holds anything but one plausible ticket counts as none.
class SessionStore {
public:
    explicit SessionStore(std::string folder = DefaultFolder());
    static std::string DefaultFolder();  // $XDG_CONFIG_HOME (or ~/.config) + "/tessaryn"

    std::string Load() const;
    bool Save(const std::string& ticket) const;
    void Forget() const;

private:
    std::string folder_;
};

// A ticket as the service issues them: 1 to 127 characters of base64url.
bool IsPlausibleTicket(const std::string& ticket);

}  // namespace tessaryn
