// Shared by the two files of the extended menu: the current run and the loop filter of a run.
#pragma once

#include "uicontrol/menu_ex.h"

namespace SOUI::menu_internal {

// The current run (null when no menu is tracked). UI thread only.
extern SMenuExRunData* g_run;
// Keys to the innermost menu, presses outside end the run, pointer messages to the menu under the
// pointer; installed on the thread's loop for the outermost track.
IMessageFilter* RunFilter();

}  // namespace SOUI::menu_internal
