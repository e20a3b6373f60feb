// The program's place on a Linux desktop, written alike by the program at its start and by the
// installer: its menu entry, the MIME type of its ".vemra" documents and its icon's theme name.
#pragma once

#include <string>

namespace platform {

inline constexpr char kProgramDesktopEntryName[] = "vemravaultrine.desktop";
inline constexpr char kProgramMimeType[] = "application/x-vemravaultrine";
inline constexpr char kProgramIconName[] = "vemravaultrine";  // icons/hicolor/<size>/apps/<name>.png
// The name of the toolkit's Qt application, so the instance part of its windows' X11 class
// (WM_CLASS), which the menu entry's StartupWMClass names.
inline constexpr char kProgramWindowClass[] = "vemra";
inline constexpr char kProgramDocumentGlob[] = "*.vemra";
inline constexpr char kProgramDocumentDescription[] = "维朗文盾保险箱";
// The sizes the build renders the program's icon at for the hicolor theme.
inline constexpr int kProgramIconSizes[] = {16, 24, 32, 48, 64, 128, 256};

// The menu entry that starts programPath, with a document as "%f": name, icon, category, the
// window class of the program's windows and the document type. Valid for desktop-file-validate.
std::string ProgramDesktopEntry(const std::string& programPath);
// The shared-mime-info package that names the program's document type by its glob.
std::string ProgramMimePackage();

}  // namespace platform
