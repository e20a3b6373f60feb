#include "uicontrol/webview/page_view.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QUrl>
#include <QWebEnginePage>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>
#include <QWebEngineSettings>
#include <QWebEngineView>

#include "uicontrol/browser.h"

namespace SOUI {
namespace {

QUrl ToUrl(const SStringW& url) { return QUrl(QString::fromWCharArray(url.c_str(), url.GetLength())); }

class WebEnginePageViews : public IPageViewFactory {
public:
    QWidget* Create(QWidget* parent, const SIECtrl& ctrl) override {
        auto* view = new QWebEngineView(parent);
        if (ctrl.IsContextMenuDisabled()) view->setContextMenuPolicy(Qt::NoContextMenu);
        view->settings()->setAttribute(QWebEngineSettings::ShowScrollBars, !ctrl.IsScrollbarDisabled());
        if (ctrl.IsTextSelectDisabled()) {
            // Only the page's look: nothing of the page reaches the program.
            QWebEngineScript noSelect;
            noSelect.setName(QStringLiteral("no-text-select"));
            noSelect.setInjectionPoint(QWebEngineScript::DocumentReady);
            noSelect.setWorldId(QWebEngineScript::ApplicationWorld);
            noSelect.setSourceCode(QStringLiteral("document.documentElement.style.userSelect = 'none';"));
            view->page()->scripts().insert(noSelect);
        }
        // The view has no frame of its own; "disable3DBorder" asks for what it already is.
        view->setUrl(ToUrl(ctrl.GetUrl()));
        return view;
    }
    void Load(QWidget* view, const SStringW& url) override {
        static_cast<QWebEngineView*>(view)->setUrl(ToUrl(url));
    }
};

}  // namespace

bool InstallPageView() {
    if (geteuid() == 0 && !qEnvironmentVariableIsSet("QTWEBENGINE_DISABLE_SANDBOX")) return false;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    static WebEnginePageViews views;
    SIECtrl::SetPageViewFactory(&views);
    return true;
}

}  // namespace SOUI
