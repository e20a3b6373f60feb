// The browser control's embedded page view, on Qt WebEngine. Only the program links it: the setup
// library shows no pages and does not carry the engine.
#pragma once

namespace SOUI {

// Installs the page views for every browser control ("iectrl"). Call before the toolkit's
// application exists: the engine shares OpenGL contexts, which Qt fixes when its application is
// made. Run as root the engine could only work without its sandbox, so there the controls keep
// their link form unless QTWEBENGINE_DISABLE_SANDBOX is set on purpose. True when installed.
bool InstallPageView();

}  // namespace SOUI
