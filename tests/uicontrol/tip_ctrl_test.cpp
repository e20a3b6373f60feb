// The program's tool tips, fed by a host: delay, hiding, line breaks, wrapping, staying on the
// monitor, and when the same widget's tip may show again; rendered at 100 and 150.
#include <gtest/gtest.h>

#include <QPixmap>
#include <QWidget>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "uicontrol/tip_ctrl.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

// The factory, remembering the tip it made last.
class KeepingFactory : public SToolTipFactory {
public:
    IToolTip* CreateToolTip(HWND host) override {
        last = dynamic_cast<STipCtrlEx*>(SToolTipFactory::CreateToolTip(host));
        return last;
    }
    STipCtrlEx* last = nullptr;
};

class TipTest : public ::testing::Test {
protected:
    explicit TipTest(int scale = 100) : ui(scale) {}
    void SetUp() override {
        factory.Attach(new KeepingFactory());
        ui.App().SetToolTipFactory(factory);
        ASSERT_TRUE(host.Create(nullptr, 20, 20, 400, 300));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        tip = factory->last;
        ASSERT_NE(tip, nullptr);
    }
    void TearDown() override {
        host.DestroyWindow();
        testkit::Pump();
        ui.App().SetToolTipFactory(nullptr);
    }
    CRect TipRect() const {
        CRect rc;
        tip->GetWindowRect(&rc);
        return rc;
    }

    ProgramUi ui;
    testkit::FakeClock clock;
    SAutoRefPtr<KeepingFactory> factory;
    SHostWnd host{L"LAYOUT:XML_UICONTROL_CUSTOM"};
    STipCtrlEx* tip = nullptr;
};

TEST_F(TipTest, ShowsAfterHalfASecondBelowThePointerAndHidesOnAPressOrAfterTenSeconds) {
    testkit::Hover(host, L"tipped", 490);
    EXPECT_FALSE(tip->IsWindowVisible());
    clock.Advance(20);
    ASSERT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(tip->GetTipText(), L"第一行\n第二行");  // "\n" in the layout breaks the line
    const CRect w = host.FindChildByName(L"tipped")->GetWindowRect();
    POINT pointer = w.CenterPoint();
    host.ClientToScreen(&pointer);
    EXPECT_EQ(TipRect().left, pointer.x);
    EXPECT_EQ(TipRect().top, pointer.y + 24);
    const int twoLines = TipRect().Height();

    testkit::ClickAt(host, w.CenterPoint());  // a press hides it and forgets the text
    EXPECT_FALSE(tip->IsWindowVisible());
    EXPECT_TRUE(tip->GetTipText().IsEmpty());
    EXPECT_TRUE(tip->GetToolRect().IsRectEmpty());

    // The same widget shows its tip again only after another widget (or none) had the pointer.
    testkit::Hover(host, L"tipped", 600);
    EXPECT_FALSE(tip->IsWindowVisible());
    testkit::Hover(host, L"plain", 600);
    testkit::Hover(host, L"tipped", 600);
    ASSERT_TRUE(tip->IsWindowVisible());
    clock.Advance(10000);
    EXPECT_FALSE(tip->IsWindowVisible());

    // A long text wraps at 500 pixels (plus the frame's inset).
    testkit::Hover(host, L"long_tip", 600);
    ASSERT_TRUE(tip->IsWindowVisible());
    EXPECT_LE(TipRect().Width(), 512);
    EXPECT_GT(TipRect().Width(), 400);
    EXPECT_GE(TipRect().Height(), twoLines);  // one line would be about half as high
}

TEST_F(TipTest, StaysOnTheMonitorAtItsBottomRightCorner) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    ASSERT_TRUE(GetMonitorInfoW(MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info));
    const CRect mon(info.rcMonitor);
    // The widget's centre a few pixels from the monitor's bottom-right corner.
    const CRect w = host.FindChildByName(L"long_tip")->GetWindowRect();
    const CPoint c = w.CenterPoint();
    host.SetWindowPos(nullptr, mon.right - c.x - 3, mon.bottom - c.y - 3, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    testkit::Hover(host, L"long_tip", 600);
    ASSERT_TRUE(tip->IsWindowVisible());
    EXPECT_EQ(TipRect().right, mon.right);
    EXPECT_EQ(TipRect().bottom, mon.bottom);
}

class TipRender : public TipTest, public ::testing::WithParamInterface<int> {
public:
    TipRender() : TipTest(GetParam()) {}
};

TEST_P(TipRender, TwoLineAndWrappedTips) {
    for (LPCWSTR name : {L"tipped", L"long_tip"}) {
        testkit::Hover(host, L"plain", 10);
        testkit::Hover(host, name, 600);
        ASSERT_TRUE(tip->IsWindowVisible());
        QWidget* w = NativeWidgetOf(*tip);
        ASSERT_NE(w, nullptr);
        const std::string file = OutDir() + "/tip_" + (name[0] == L't' ? "lines" : "wrapped") + "_" +
                                 std::to_string(GetParam()) + ".png";
        EXPECT_TRUE(w->grab().save(QString::fromStdString(file)));
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, TipRender, ::testing::Values(100, 150));

}  // namespace
}  // namespace uicontrol_test
