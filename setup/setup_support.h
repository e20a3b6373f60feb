// The setup library's support: its per-user folders, the registry values it reads, its message
// box and its service settings. It has no application context: the application name is fixed,
// "VemraVaultrine".
#pragma once

#include <cstdint>
#include <string>

#include "platform/win32_types.h"
#include "toolkit/core/souicore.h"

namespace setup {

// <user data folder>/Vemra Software/VemraVaultrine/ and its Setting/ folder, each made with its
// parents when missing and returned with a trailing '/' (also when it could not be made).
std::wstring GetDataDir();
std::wstring GetSettingDir();

// The install folder the wizard proposes before the installer gives one.
std::wstring DefaultInstallFolder();
// Whether folder is a folder (not a link) that holds files and no copy installed by the
// installer (no ".vemra-install-manifest") nor what an uninstall of one kept (no
// ".vemra-install-kept"): installing there asks first.
bool IsForeignNonEmptyFolder(const std::wstring& folder);

// A text value of the registry; "" when the key or value is missing or when the value holds 130
// characters or more (it would not fit the 260-byte buffer the value is read into).
std::wstring GetRegString(HKEY root, const std::wstring& subKey, const std::wstring& valueName);
// DisplayVersion of the installed copy, from its uninstall entry.
SOUI::SStringW GetInstalledVersion();
// userId that the main program keeps for the logged-in user.
SOUI::SStringW GetRegUserId();
// The leading decimal digits (with an optional sign) as a 64-bit number; 0 when there are none or
// when they overflow.
std::int64_t ParseUserId(const std::wstring& text);

// The setup library's message box: caption "提示", the warning icon, the template's button texts.
// Returns the button's id (1 确定, 2 取消 and the close button). UI thread.
int SetupMessageBox(HWND owner, LPCWSTR text, UINT type, int scale);

// The folder of this library (of the executable when linked statically), with a trailing '/'.
std::wstring LibraryDir();
// Loads the service settings from Config.ini in the library's folder.
void LoadServiceSettings();

}  // namespace setup
