#include <unistd.h>

#include <QCoreApplication>
#include <QOpenGLContext>
#include <QWidget>

#include <string>

#include "app/log.h"
#include "platform/library.h"
#include "uicontrol/browser.h"
#include "uicontrol/webview/page_view.h"
#include "uicontrol/webview/page_view_module.h"

// Qt's process-wide share context (exported by Qt Gui with its public symbols). The web engine
// hands its frames to the views through textures of this share group; Qt makes the context at
// start only when asked before the application exists, which would load the OpenGL stack in every
// run. Set here just before the engine loads instead.
void qt_gl_set_global_share_context(QOpenGLContext* context);

namespace SOUI {
namespace {

constexpr wchar_t kPageViewLibrary[] = L"VemraPageView.dll";

// Before the engine's library loads: it looks for the share context when it is loaded, and reads
// it even when the context could not be made (as Qt itself does, the context is set either way).
void ShareOpenGLContexts() {
    if (QOpenGLContext::globalShareContext() != nullptr || qApp == nullptr) return;
    auto* context = new QOpenGLContext(qApp);  // goes with the application, after the engine's tear-down
    if (!context->create())
        VLOG_WARN("No OpenGL context for the page views: the web engine draws its pages in software");
    qt_gl_set_global_share_context(context);
}

class LazyPageViews : public IPageViewFactory {
public:
    QWidget* Create(QWidget* parent, const SIECtrl& ctrl) override {
        if (!EnsureLoaded()) return nullptr;
        unsigned flags = 0;
        if (ctrl.IsContextMenuDisabled()) flags |= kPageViewNoContextMenu;
        if (ctrl.IsScrollbarDisabled()) flags |= kPageViewNoScrollBars;
        if (ctrl.IsTextSelectDisabled()) flags |= kPageViewNoTextSelect;
        return create_(parent, ctrl.GetUrl().c_str(), flags);
    }
    void Load(QWidget* view, const SStringW& url) override {
        if (load_) load_(view, url.c_str());
    }
    bool Loaded() const { return create_ != nullptr; }

private:
    // Once per run: a library that failed to load leaves every control in its link form.
    bool EnsureLoaded() {
        if (tried_) return Loaded();
        tried_ = true;
        ShareOpenGLContexts();
        std::string error;
        HMODULE module = platform::LoadLibraryW(kPageViewLibrary, &error);
        if (module == nullptr) {
            VLOG_WARN("Browser controls open their pages in the desktop's browser: %s", error.c_str());
            return false;
        }
        auto create =
            reinterpret_cast<VemraPageViewCreateFn>(platform::GetProcAddress(module, kPageViewCreateExport));
        auto load =
            reinterpret_cast<VemraPageViewLoadFn>(platform::GetProcAddress(module, kPageViewLoadExport));
        if (create == nullptr || load == nullptr) {
            VLOG_WARN(
                "Browser controls open their pages in the desktop's browser: the page-view library lacks its "
                "exports");
            platform::FreeLibrary(module);
            return false;
        }
        create_ = create;
        load_ = load;
        return true;  // kept for the run: the engine stays loaded once started
    }

    bool tried_ = false;
    VemraPageViewCreateFn create_ = nullptr;
    VemraPageViewLoadFn load_ = nullptr;
};

LazyPageViews& Views() {
    static LazyPageViews views;
    return views;
}

}  // namespace

bool InstallPageView() {
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    SIECtrl::SetPageViewFactory(&Views());
    return true;
}

bool IsPageViewLoaded() { return Views().Loaded(); }

}  // namespace SOUI
