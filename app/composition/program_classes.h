// The program's own skin and window classes, registered with the application before the first
// layout loads, in a fixed order. A class joins by adding its line to program_classes.cpp.
#pragma once

namespace SOUI {
class SApplication;
}

// Skins first ("gif", "imgframeex"), then the window classes.
void RegisterProgramSkins(SOUI::SApplication& app);
void RegisterProgramWindows(SOUI::SApplication& app);
