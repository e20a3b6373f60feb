// The shapes of the program's main window frame and toast, driven by the test helpers.
#include <gtest/gtest.h>

#include <QWidget>

#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

class FrameHost : public SHostWnd, public SDpiHandler<FrameHost> {
public:
    FrameHost() : SHostWnd(L"LAYOUT:XML_MAINWND") {}
    int minimised = 0;
    int scaleHooks = 0;
    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_min", OnMin)
    EVENT_MAP_END()
    BEGIN_MSG_MAP_EX(FrameHost)
    MSG_WM_INITDIALOG(OnInitDialog)
    CHAIN_MSG_MAP(SDpiHandler<FrameHost>)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
    BOOL OnInitDialog(HWND, LPARAM) {
        SetMsgHandled(FALSE);  // lets the DPI handler see it
        return TRUE;
    }
    void OnScaleChanged(int scale) override {
        ++scaleHooks;
        SHostWnd::OnScaleChanged(scale);
    }
    void OnClose() { DestroyWindow(); }
    void OnMin() { ++minimised; }
};

TEST(MainFrame, BuiltFromItsLayoutAndEndsTheLoopWhenClosed) {
    testkit::TestApp env(TOOLKIT_TEST_RES, 150);
    FrameHost frame;
    ASSERT_TRUE(frame.Create(nullptr));
    frame.SendMessage(WM_INITDIALOG);
    EXPECT_EQ(frame.scaleHooks, 1);
    EXPECT_EQ(frame.GetClientRect(), CRect(0, 0, 900, 600));  // 600dp x 400dp at 150
    frame.CenterWindow();
    frame.ShowWindow(SW_SHOWNORMAL);
    frame.UpdateLayout();
    // The login button ends 10dp left of the minimise button, vertically centred in the caption.
    const CRect min = frame.FindChildByName(L"btn_min")->GetWindowRect();
    const CRect login = frame.FindChildByName(L"btn_login")->GetWindowRect();
    EXPECT_EQ(login.right, min.left - 15);
    EXPECT_EQ(login.CenterPoint().y, frame.FindChildByName(L"caption")->GetWindowRect().CenterPoint().y);
    EXPECT_EQ(frame.FindChildByName(L"main")->GetWindowRect().top, 10 + 60);

    // The resize border ("margin") of a resizable host shows the resize pointer.
    frame.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(2, 300));
    EXPECT_EQ(NativeWidgetOf(frame)->cursor().shape(), Qt::SizeHorCursor);
    frame.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(898, 598));
    EXPECT_EQ(NativeWidgetOf(frame)->cursor().shape(), Qt::SizeFDiagCursor);

    ASSERT_TRUE(testkit::Click(frame, L"btn_min"));
    EXPECT_EQ(frame.minimised, 1);
    SMessageLoop::ForCurrentThread()->RunOnLoopThread([&] { testkit::Click(frame, L"btn_close"); });
    EXPECT_EQ(env.App().Run(frame.m_hWnd), 0);  // wndType="appMain": its end ends the loop
    EXPECT_FALSE(frame.IsWindow());
}

// A toast that fades on a timer and deletes itself after its last message.
class Toast : public SHostWnd {
public:
    explicit Toast(bool* gone) : SHostWnd(L"LAYOUT:XML_TOAST"), gone_(gone) {}
    BEGIN_MSG_MAP_EX(Toast)
    MSG_WM_TIMER(OnTimer)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
    void Show(LPCWSTR text) {
        Create(nullptr, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, 0, 0, 0, 0);
        FindChildByName(L"toast_text")->SetWindowText(text);
        UpdateLayout();
        ShowWindow(SW_SHOWNOACTIVATE);
        SetTimer(1001, 50);
    }
    void OnTimer(UINT_PTR id) {
        if (id != 1001) {
            SetMsgHandled(FALSE);
            return;
        }
        if (++ticks_ == 20) DestroyWindow();
    }
    void OnFinalMessage(HWND) override {
        *gone_ = true;
        delete this;
    }

private:
    bool* gone_;
    int ticks_ = 0;
};

// The toast destroys itself from its own timer handler: OnFinalMessage (which deletes it) used to
// run inside that handler, and the message map then read the freed object (found under ASan).
TEST(Toast, SizesToItsTextAndGoesAwayOnItsTimer) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    testkit::FakeClock clock;
    bool gone = false;
    auto* toast = new Toast(&gone);
    toast->Show(L"已复制到剪贴板");
    const int width = toast->GetClientRect().Width();
    const CRect text = toast->FindChildByName(L"toast_text")->GetWindowRect();
    EXPECT_EQ(width, text.Width() + 40);  // padding 20dp each side
    const HWND h = toast->m_hWnd;
    clock.Advance(950);
    EXPECT_TRUE(IsWindow(h));
    EXPECT_FALSE(gone);
    clock.Advance(100);
    EXPECT_FALSE(IsWindow(h));
    EXPECT_TRUE(gone);
}

}  // namespace
