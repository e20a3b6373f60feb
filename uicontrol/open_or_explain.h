// Opening a document or a web page with the desktop's own program, and telling the user when
// none starts: a message that names what failed and the path or address, with a button that puts
// it on the clipboard so it can be opened by hand. UI thread only.
#pragma once

#include "toolkit/core/souicore.h"

namespace SOUI {

enum class OpenKind { kDocument, kFolder, kWebPage };

// TRUE when the desktop's handler started; when it then fails to open the target, the message
// comes once it has ended (the window is not held up meanwhile). owner null: no owner window;
// scale: the owner's.
BOOL OpenOrExplain(HWND owner, const SStringW& target, OpenKind kind, int scale = 100);

}  // namespace SOUI
