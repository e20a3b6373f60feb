// The browser control with the embedded page view (builds with Qt WebEngine): a page of a local
// server shows inside the control with the control's switches, and Navigate moves it on.
#ifdef VEMRA_WEB_VIEW

#include <gtest/gtest.h>
#include <httplib.h>

#include <QWebEngineSettings>
#include <QWebEngineView>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>

#include "tests/support/program_ui.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/browser.h"
#include "uicontrol/webview/page_view.h"

using namespace SOUI;

namespace uicontrol_test {
namespace {

bool WaitForTitle(QWebEngineView* view, const QString& title) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (view->title() != title) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        testkit::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

TEST(PageView, AStandInPageShowsInsideTheControlWithItsSwitches) {
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);  // the tests may run as root
    ASSERT_TRUE(InstallPageView());
    struct Uninstall {
        ~Uninstall() { SIECtrl::SetPageViewFactory(nullptr); }
    } uninstall;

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
    pugi::xml_document doc;
    const std::string xml = R"(<SOUI width="400" height="300"><root>
        <iectrl name="ie_faq" pos="0,0,-0,@200" url=")" + base + R"(/instructions/" disable3DBorder="1"
                disableContextMenu="1" disableScrollbar="1" disableTextSelect="1"/>
        <iectrl name="ie_contact" pos="0,200,@10,@10" show="0"/></root></SOUI>)";
    doc.load_string(xml.c_str());
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();

    auto* faq = host.FindChildByName2<SIECtrl>(L"ie_faq");
    ASSERT_NE(faq, nullptr);
    EXPECT_EQ(faq->GetLink(), nullptr);
    auto* view = qobject_cast<QWebEngineView*>(ChildWidgetOf(faq->GetControlHwnd()));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(view->geometry().height(), 200);
    EXPECT_EQ(view->contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_FALSE(view->settings()->testAttribute(QWebEngineSettings::ShowScrollBars));
    EXPECT_TRUE(WaitForTitle(view, QStringLiteral("使用说明")));
    EXPECT_TRUE(faq->Navigate(S_CA2W((base + "/faq/").c_str(), CP_UTF8)));
    EXPECT_TRUE(WaitForTitle(view, QStringLiteral("常见问题")));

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
