// SActiveX: the hosted child control made by the subclass's factory follows the widget's place
// and visibility and goes with it; the COM attributes are taken and ignored.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>

#include "toolkit/ui/activex.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// The factory is CreateControl, which builds a QLabel parented to the host's widget and returns
// its child handle. OnControlActivated counts activations in a counter shared by every
// LabelControl in the process.
class LabelControl : public SActiveX {
    SOUI_CLASS_NAME(LabelControl, L"test_activex_label")
public:
    // It is never reset, so the expectation of exactly 1 below holds only while a single
    // LabelControl is activated in this test program.
    static inline int activated = 0;

protected:
    HWND CreateControl(HWND host) override {
        auto* label = new QLabel(QStringLiteral("hosted"), HostWidgetOf(host));
        return HwndOfChildWidget(label);
    }
    void OnControlActivated(HWND) override { ++activated; }
};

TEST(ActiveX, HostsTheFactorysControlWhereTheWidgetIs) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    env.App().RegisterWindowClass<LabelControl>();
    env.App().RegisterWindowClass<SActiveX>();
    pugi::xml_document doc;
    doc.load_string(R"(<SOUI width="300" height="200"><root>
        <test_activex_label name="ax" pos="10,20,@120,@80" clsid="{8856F961-340A-11D0-A96B-00C04FD705A2}" clsCtx="1" delay="1"/>
        <activex name="plain" pos="0,0,@10,@10"/></root></SOUI>)");
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    auto* ax = host.FindChildByName2<LabelControl>(L"ax");
    ASSERT_NE(ax, nullptr);
    // Every COM attribute is accepted with S_FALSE whatever its value, so setting them again after
    // creation leaves the hosted control as it was.
    for (LPCWSTR name : {L"clsid", L"clsCtx", L"delay"})
        EXPECT_EQ(ax->SetAttribute(name, L"4", FALSE), S_FALSE);
    EXPECT_EQ(LabelControl::activated, 1);
    QPointer<QWidget> label = ChildWidgetOf(ax->GetControlHwnd());
    ASSERT_FALSE(label.isNull());
    EXPECT_EQ(label->parentWidget(), HostWidgetOf(host.m_hWnd));
    // "10,20,@120,@80" gives an origin of 10,20 and a size of 120 by 80, which is the label's
    // QRect.
    EXPECT_EQ(label->geometry(), QRect(10, 20, 120, 80));
    EXPECT_TRUE(label->isVisible());

    ax->Move(CRect(30, 40, 90, 70));
    host.UpdateLayout();
    // CRect(30,40,90,70) is given by its corners, so the label becomes 60 wide and 30 high at
    // 30,40.
    EXPECT_EQ(label->geometry(), QRect(30, 40, 60, 30));
    ax->SetVisible(FALSE);
    EXPECT_FALSE(label->isVisible());
    ax->SetVisible(TRUE);
    EXPECT_TRUE(label->isVisible());

    // The base makes nothing.
    auto* plain = host.FindChildByName2<SActiveX>(L"plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->GetControlHwnd(), nullptr);

    // The control goes with its widget.
    host.GetRoot()->DestroyChild(ax);
    // Events are pumped before the QPointer is checked, so a removal that waits for the event loop
    // still shows.
    testkit::Pump();
    EXPECT_TRUE(label.isNull());
    host.DestroyWindow();
}

}  // namespace
