// The installed program in the user's desktop: the launcher on the desktop, the menu entry, the
// document type with its default application and association, and the icons, written at an
// install and removed at an uninstall when they still start the copy in question. Internal to the
// installer.
#pragma once

#include <string>

namespace installer {

// The desktop launcher of the installed program (only when the desktop folder is a folder of
// its own, never the home folder itself).
void WriteLauncher(const std::string& folder);
// The program's menu entry (starting the program in folder), its document type with the default
// application and its association (so the program does not register its version folder), and its
// icon in the hicolor sizes the installed copy carries, in the user's data folder; then the
// desktop's caches are refreshed.
void InstallDesktopIntegration(const std::string& folder);
// Removes the launcher, and the program's menu entry, type, icons and association, each only when
// it starts the program in folder (or in live, the folder that held its files: the program
// registers itself with the path it runs from), however the path is spelled; then refreshes the
// desktop's caches. True when any of them started it. A removal that fails sets *error (what and
// why) and leaves what marks the rest as the copy's: the menu entry stays while its type, an icon
// or its default application could not go, so that a later run finds them again.
bool RemoveDesktopIntegration(const std::string& folder, const std::string& live, std::string* error);

}  // namespace installer
