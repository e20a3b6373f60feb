// The page-view library: QWebEngineView children for the browser controls.
#include <type_traits>

#include <QString>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "uicontrol/webview/page_view_module.h"

namespace {

QUrl ToUrl(const wchar_t* url) { return QUrl(QString::fromWCharArray(url ? url : L"")); }

}  // namespace

extern "C" __attribute__((visibility("default"))) QWidget* VemraPageViewCreate(QWidget* parent,
                                                                               const wchar_t* url,
                                                                               unsigned flags) {
    auto* view = new QWebEngineView(parent);
    if (flags & kPageViewNoContextMenu) view->setContextMenuPolicy(Qt::NoContextMenu);
    view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !(flags & kPageViewNoScrollBars));
    if (flags & kPageViewNoTextSelect) {
        // Only the page's look: nothing of the page reaches the program.
        QWebEngineScript noSelect;
        noSelect.setName(QStringLiteral("no-text-select"));
        noSelect.setInjectionPoint(QWebEngineScript::DocumentReady);
        noSelect.setWorldId(QWebEngineScript::ApplicationWorld);
        noSelect.setSourceCode(QStringLiteral("document.documentElement.style.userSelect = 'none';"));
        view->page()->scripts().insert(noSelect);
    }
    // The view has no frame of its own; "disable3DBorder" asks for what it already is.
    view->setUrl(ToUrl(url));
    return view;
}

extern "C" __attribute__((visibility("default"))) void VemraPageViewLoad(QWidget* view, const wchar_t* url) {
    if (auto* page = qobject_cast<QWebEngineView*>(view)) page->setUrl(ToUrl(url));
}

static_assert(std::is_same_v<decltype(&VemraPageViewCreate), VemraPageViewCreateFn>);
static_assert(std::is_same_v<decltype(&VemraPageViewLoad), VemraPageViewLoadFn>);
