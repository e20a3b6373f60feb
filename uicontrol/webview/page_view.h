// The browser control's embedded page view, on Qt WebEngine. Only the program uses it: the setup
// library shows no pages and does not carry the engine.
#pragma once

namespace SOUI {

// Installs the page views for every browser control ("iectrl"). The engine itself is in the
// page-view library (page_view_module.h), loaded from the program folder when the first control
// with a page is shown; until then the process holds neither the engine nor an OpenGL context.
// Run as root the engine could only work without its sandbox, so there the controls keep their
// link form unless QTWEBENGINE_DISABLE_SANDBOX is set on purpose. True when installed. UI thread.
bool InstallPageView();

// True once the page-view library is loaded.
bool IsPageViewLoaded();

}  // namespace SOUI
