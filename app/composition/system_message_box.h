// The program's plain message box (the counterpart of the system's), drawn with the toolkit:
// a caption, the text and OK (or OK and Cancel) buttons. Modal; UI thread only.
//
// For unattended runs (tests of whole processes), VEMRA_AUTO_MESSAGEBOX set to a result code makes
// every box print "MESSAGEBOX <caption>: <text>" to standard error and return that code at once.
#pragma once

#include <string>

#include "platform/win32_types.h"

// type: MB_OK or MB_OKCANCEL, optionally with an MB_ICON* flag. Returns IDOK or IDCANCEL.
int SystemMessageBox(HWND owner, const std::wstring& text, const std::wstring& caption, UINT type);
