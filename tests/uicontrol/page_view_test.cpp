// The browser control with the embedded page view (builds with Qt WebEngine): the engine loads only
// when a control with a page is first shown; then a page of a local server shows inside the control
// with the control's switches, and Navigate moves it on. This program does not link the engine
// itself, so that it can see when the page-view library brings it in.
#ifdef VEMRA_WEB_VIEW

#include <gtest/gtest.h>
#include <httplib.h>

#include <QOpenGLContext>
#include <QWidget>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/browser.h"
#include "uicontrol/webview/page_view.h"

using namespace SOUI;

namespace uicontrol_test {
namespace {

bool EngineMapped() {
    std::ifstream maps("/proc/self/maps");
    std::stringstream all;
    all << maps.rdbuf();
    return all.str().find("libQt6WebEngineCore") != std::string::npos;
}

bool WaitForTitle(QWidget* view, const QString& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->property("title").toString() != title) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        testkit::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PageView, TheEngineLoadsWhenAPageIsFirstShownAndShowsItWithTheSwitches) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);                           // the tests may run as root
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));  // where the page-view library is
    struct Restore {
        ~Restore() {
            SIECtrl::SetPageViewFactory(nullptr);
            platform::SetProgramDirForTesting(L"");
        }
    } restore;

    httplib::Server server;
    auto page = [](const char* title) {
        return [title](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string("<html><head><meta charset=\"utf-8\"><title>") + title +
                                "</title></head><body><p>说明</p></body></html>",
                            "text/html; charset=utf-8");
        };
    };
    server.Get("/instructions/", page("使用说明"));
    server.Get("/faq/", page("常见问题"));
    const int port = server.bind_to_any_port("127.0.0.1");
    ASSERT_GT(port, 0);
    std::thread serving([&server] { server.listen_after_bind(); });
    struct Stop {
        httplib::Server& s;
        std::thread& t;
        ~Stop() { s.stop(), t.join(); }
    } stop{server, serving};
    const std::string base = "http://127.0.0.1:" + std::to_string(port);

    testkit::TestApp app("", 100);
    testing_support::AddProgramUi(app.App());
    ASSERT_TRUE(InstallPageView());
    pugi::xml_document doc;
    const std::string xml = R"(<SOUI width="400" height="300"><root>
        <tabctrl name="tabs" pos="0,0,-0,-0" tabHeight="0" curSel="0">
          <page title="notices"><text pos="10,10" text="通知"/></page>
          <page title="faq">
            <iectrl name="ie_faq" pos="0,0,-0,@200" url=")" +
                            base + R"(/instructions/" disable3DBorder="1"
                    disableContextMenu="1" disableScrollbar="1" disableTextSelect="1"/>
            <iectrl name="ie_contact" pos="0,200,@10,@10" show="0"/>
          </page>
        </tabctrl></root></SOUI>)";
    doc.load_string(xml.c_str());
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    testkit::Pump();

    // A window whose page waits on a hidden tab: no view, no engine, no OpenGL context.
    auto* faq = host.FindChildByName2<SIECtrl>(L"ie_faq");
    ASSERT_NE(faq, nullptr);
    EXPECT_EQ(faq->GetControlHwnd(), nullptr);
    EXPECT_EQ(faq->GetLink(), nullptr);
    EXPECT_FALSE(IsPageViewLoaded());
    EXPECT_FALSE(EngineMapped());
    EXPECT_EQ(QOpenGLContext::globalShareContext(), nullptr);

    // Its tab shown: the view is made in place, with the switches.
    auto* tabs = host.FindChildByName2<STabCtrl>(L"tabs");
    ASSERT_NE(tabs, nullptr);
    tabs->SetCurSel(1);
    host.UpdateLayout();
    EXPECT_TRUE(IsPageViewLoaded());
    EXPECT_TRUE(EngineMapped());
    EXPECT_EQ(faq->GetLink(), nullptr);
    QWidget* view = ChildWidgetOf(faq->GetControlHwnd());
    ASSERT_NE(view, nullptr);
    EXPECT_STREQ(view->metaObject()->className(), "QWebEngineView");
    EXPECT_EQ(view->geometry().height(), 200);
    EXPECT_TRUE(view->isVisible());
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_TRUE(WaitForTitle(view, QStringLiteral("使用说明")));
    EXPECT_TRUE(faq->Navigate(S_CA2W((base + "/faq/").c_str(), CP_UTF8)));
    EXPECT_TRUE(WaitForTitle(view, QStringLiteral("常见问题")));
    // Back on the first tab the view hides with its control.
    tabs->SetCurSel(0);
    host.UpdateLayout();
    EXPECT_FALSE(view->isVisible());

    auto* contact = host.FindChildByName2<SIECtrl>(L"ie_contact");
    ASSERT_NE(contact, nullptr);
    EXPECT_EQ(contact->GetControlHwnd(), nullptr);
    EXPECT_EQ(contact->GetChildrenCount(), 0u);
    host.DestroyWindow();
}

}  // namespace
}  // namespace uicontrol_test

// Under AddressSanitizer: the web engine's own tear-down deletes an object through a pointer of a
// smaller type (its code, built without the sanitizer, still calls the checked sized delete), which the
// checker would report as a type mismatch. This test is a program of its own so that the check stays
// on for every other test.
extern "C" const char* __asan_default_options() { return "new_delete_type_mismatch=0"; }

#endif  // VEMRA_WEB_VIEW
