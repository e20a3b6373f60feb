// Host window fixes: one pass per message, window roles and owners, run-time attributes, unnamed
// skins at other scales, tip refresh, real keys with modifiers, and the layout lint.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <QCoreApplication>
#include <QThread>
#include <QWidget>
#include <QWindow>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// Counts what reaches it and handles nothing, so anything the host passes on twice shows.
class CountingWidget : public SWindow {
    SOUI_CLASS_NAME(CountingWidget, L"countingwidget")
public:
    // Focusable so SetFocus can make it the target of the keys and the caret these tests send.
    CountingWidget() { focusable_ = true; }
    int chars = 0, keyDowns = 0, destroys = 0;
    bool ctrlDownAtKey = false;
    // Points at a counter in the test, shared by the outer and inner widget, so every OnDestroy of
    // either lands in one total.
    int* destroyTally = nullptr;

protected:
    // Counts key-downs of 'A' and characters, then reports both as unhandled with FALSE; a host
    // that passes an unhandled message on a second time would show up as a count of 2.
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == WM_CHAR) ++chars;
        if (msg == WM_KEYDOWN && wp == 'A') {
            ++keyDowns;
            // The high bit of GetKeyState is set while the key is down at the time this message is
            // handled.
            ctrlDownAtKey = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
        }
        if (msg == WM_CHAR || msg == WM_KEYDOWN) return FALSE;
        return SWindow::ProcessSwndMessage(msg, wp, lp, result);
    }
    void OnDestroy() override {
        ++destroys;
        if (destroyTally) ++*destroyTally;
    }
};

class HostFixes : public ::testing::Test {
protected:
    testkit::TestApp env{TOOLKIT_TEST_RES};
};

TEST_F(HostFixes, KeysCharactersAndDestroyReachAWidgetOnce) {
    int destroyed = 0;
    {
        SHostWnd host(L"LAYOUT:XML_EVENTS");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        auto* w = new CountingWidget();
        w->SetName(L"counter");
        auto* inner = new CountingWidget();
        // Both widgets feed one tally, so a final value of 2 means each was destroyed exactly
        // once.
        w->destroyTally = inner->destroyTally = &destroyed;
        host.GetRoot()->InsertChild(w);
        w->InsertChild(inner);
        w->SetFocus();
        // One key press yields both a key-down and a character, so each counter reaching 1 shows
        // each was delivered once.
        testkit::SendKey(host, 'A');
        EXPECT_EQ(w->keyDowns, 1);
        EXPECT_EQ(w->chars, 1);
        ASSERT_TRUE(testkit::TypeText(host, L"counter", L"x"));
        EXPECT_EQ(w->chars, 2);

        // A real Ctrl+A: the handler sees Ctrl down; afterwards it is up again.
        testkit::SendKey(host, 'A', testkit::kCtrl);
        EXPECT_EQ(w->keyDowns, 2);
        EXPECT_TRUE(w->ctrlDownAtKey);
        EXPECT_FALSE(GetKeyState(VK_CONTROL) & 0x8000);
        host.DestroyWindow();
    }
    // Checked after the block so the host's destructor has also run; a repeated destroy would push
    // it above 2.
    EXPECT_EQ(destroyed, 2);
}

// Each case creates a bare native window with the listed styles and checks its Qt window type,
// whether it takes focus, and that WM_MOUSEACTIVATE answers MA_NOACTIVATE exactly when it does
// not.
TEST_F(HostFixes, StylesGiveTheNativeWindowItsRole) {
    struct Case {
        const char* name;
        DWORD style, exStyle;
        Qt::WindowType type;
        bool takesFocus;
    } cases[] = {
        {"plain host", WS_POPUP, 0, Qt::Window, true},
        {"tool window", 0, WS_EX_TOOLWINDOW, Qt::Tool, true},
        {"popup tool window (menu, drop-down, tip)", WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_TOPMOST, Qt::ToolTip,
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CSimpleWnd wnd;
        ASSERT_TRUE(wnd.CreateNative(L"T", L"t", c.style, c.exStyle, 0, 0, 40, 30, nullptr));
        QWidget* q = NativeWidgetOf(wnd);
        EXPECT_EQ(q->windowType(), c.type);
        EXPECT_EQ(q->focusPolicy() != Qt::NoFocus, c.takesFocus);
        EXPECT_EQ(wnd.SendMessage(WM_MOUSEACTIVATE) == MA_NOACTIVATE, !c.takesFocus);
        wnd.DestroyWindow();
    }
}

// A transient parent must follow the owner whether it was given at Create or later through
// SetOwner.
TEST_F(HostFixes, OwnedWindowsAreTransientForTheirOwner) {
    SHostWnd owner(L"LAYOUT:XML_EVENTS"), owned(L"LAYOUT:XML_EVENTS"), later(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(owner.Create(nullptr));
    ASSERT_TRUE(owned.Create(owner.m_hWnd));
    ASSERT_TRUE(later.Create(nullptr));
    QWindow* ownerWindow = NativeWidgetOf(owner)->windowHandle();
    ASSERT_NE(ownerWindow, nullptr);
    EXPECT_EQ(NativeWidgetOf(owned)->windowHandle()->transientParent(), ownerWindow);
    // Created with no owner, so there is no transient parent until SetOwner below.
    EXPECT_EQ(NativeWidgetOf(later)->windowHandle()->transientParent(), nullptr);
    later.SetOwner(owner.m_hWnd);
    EXPECT_EQ(NativeWidgetOf(later)->windowHandle()->transientParent(), ownerWindow);
}

// Records what the window was asked to repaint.
class PaintRecorder : public SHostWnd {
public:
    using SHostWnd::SHostWnd;
    std::vector<CRect> painted;

protected:
    // Records the dirty rectangle first, then forwards so the window still paints.
    void OnNativePaint(IRenderTarget* rt, const CRect& dirty) override {
        painted.push_back(dirty);
        SHostWnd::OnNativePaint(rt, dirty);
    }
};

// Each case pairs an attribute with the HRESULT SetAttribute must return, S_FALSE for the three
// look attributes and S_OK for pos and padding, and every case must lead to a paint over the
// probe.
TEST_F(HostFixes, RunTimeAttributesRepaintAndRelayout) {
    struct Case {
        const wchar_t* name;
        const wchar_t* value;
        HRESULT result;
    } cases[] = {
        {L"colorBkgnd", L"#FF0000", S_FALSE},
        {L"skin", L"_skin.sys.btn.accent", S_FALSE},
        {L"colorBkgndHover", L"#00FF00", S_FALSE},
        {L"pos", L"40,30,@20,@20", S_OK},
        {L"padding", L"2,2,2,2", S_OK},
    };
    // Paints come from the platform on Qt's own thread: when an earlier test in this process left
    // Qt on another thread (the application made on a worker), none arrive here.
    if (QCoreApplication::instance()->thread() != QThread::currentThread())
        GTEST_SKIP() << "Qt runs on another thread in this process";
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(S_CW2A(c.name, CP_UTF8)));
        PaintRecorder host(L"LAYOUT:XML_EVENTS");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        auto* probe = new SWindow();
        host.GetRoot()->InsertChild(probe);
        // The probe is a 20 by 20 box at 10,10, small enough that paints elsewhere do not count as
        // a hit.
        ASSERT_EQ(probe->SetAttribute(L"pos", L"10,10,@20,@20", TRUE), S_OK);
        host.UpdateLayout();
        // Paints from creation and the first layout are pumped through and then cleared, so only
        // paints caused by the attribute change are counted.
        testkit::Pump();
        host.painted.clear();
        const CRect before = probe->GetWindowRect();
        EXPECT_EQ(probe->SetAttribute(c.name, c.value), c.result);
        // The platform paints when it is ready (a frame timer): wait for that, not a fixed time.
        auto repainted = [&] {
            for (const CRect& r : host.painted) {
                CRect hit;
                // Any recorded dirty rectangle that overlaps the probe's current rectangle counts,
                // so after a pos change the probe's new place is what must be repainted.
                if (hit.IntersectRect(r, probe->GetWindowRect())) return true;
            }
            return false;
        };
        // Up to 400 rounds of one pump plus 5 ms, about two seconds, stopping as soon as a paint
        // is found.
        for (int i = 0; i < 400 && !repainted(); ++i) {
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        const CRect after = probe->GetWindowRect();
        EXPECT_TRUE(repainted());
        // Only pos moves the probe, and no UpdateLayout is called after it, so a changed rectangle
        // shows the host laid it out again by itself.
        if (std::wstring(c.name) == L"pos") EXPECT_NE(before, after);  // laid out again on its own
    }
}

// Two unnamed colorrect skins that differ only in colour must each get their own scaled copy at
// 150.
TEST_F(HostFixes, UnnamedSkinsKeepTheirOwnLookAtAnotherScale) {
    auto make = [](LPCWSTR color) {
        ISkinObj* s = SApplication::GetInstance()->CreateSkinByName(L"colorrect");
        s->SetAttribute(L"normal", color, TRUE);
        return s;
    };
    SAutoRefPtr<ISkinObj> red, blue;
    red.Attach(make(L"#FF0000"));
    blue.Attach(make(L"#0000FF"));
    ISkinObj* red150 = SSkinPoolMgr::Instance().GetScaleSkin(red, 150);
    ISkinObj* blue150 = SSkinPoolMgr::Instance().GetScaleSkin(blue, 150);
    ASSERT_NE(red150, nullptr);
    ASSERT_NE(blue150, nullptr);
    EXPECT_NE(red150, blue150);
    // Asking again for the same object returns the pointer already made rather than a new copy.
    EXPECT_EQ(SSkinPoolMgr::Instance().GetScaleSkin(red, 150), red150);  // cached per object
    SAutoRefPtr<IRenderTarget> rt;
    SApplication::GetInstance()->GetRenderFactory()->CreateRenderTarget(&rt, 8, 8);
    const CRect rc(0, 0, 8, 8);
    // Both skins draw on the same 8 by 8 target, so the centre pixel shows whichever was drawn
    // last.
    red150->Draw(rt, rc, 0);
    EXPECT_EQ(rt->GetPixel(4, 4), 0xFFFF0000u);
    blue150->Draw(rt, rc, 0);
    EXPECT_EQ(rt->GetPixel(4, 4), 0xFF0000FFu);
}

// A tip per half of the widget, as list rows give one per row.
class TwoTipWidget : public SWindow {
    SOUI_CLASS_NAME(TwoTipWidget, L"twotips")
public:
    // Chooses a tip by which half of the widget the point is in; the target is the whole widget,
    // so only the cookie, 1 for top and 2 for bottom, tells the host the tip changed.
    BOOL OnUpdateToolTip(CPoint pt, SwndToolTipInfo& info) override {
        const bool top = pt.y < rect_.CenterPoint().y;
        info.swnd = swnd_;
        info.dwCookie = top ? 1 : 2;
        info.rcTarget = rect_;
        info.strTip = top ? L"上" : L"下";
        return TRUE;
    }
};

// Records the low part of each tip id, which the test expects to carry the widget's cookie.
class FakeTip : public IToolTip {
public:
    std::vector<DWORD> cookies;
    int clears = 0;
    void UpdateTip(const TIPID& id, CRect, LPCWSTR, int) override { cookies.push_back(id.dwLow); }
    void ClearTip() override { ++clears; }
    void RelayEvent(const MSG*) override {}
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
};

class FakeTipFactory : public TObjRefImpl<IToolTipFactory> {
public:
    FakeTip tip;
    // Hands out its own member, and DestroyToolTip does nothing, so the tip lives as long as the
    // factory and its record can be read after each drag.
    IToolTip* CreateToolTip(HWND) override { return &tip; }
    void DestroyToolTip(IToolTip*) override {}
};

TEST_F(HostFixes, TipsAreAskedAgainAsThePointerMovesInsideAWidget) {
    SAutoRefPtr<FakeTipFactory> factory;
    factory.Attach(new FakeTipFactory());
    // Set before the host is created so the host's tip comes from this factory; it is cleared
    // again after the host is gone.
    env.App().SetToolTipFactory(factory);
    {
        SHostWnd host(L"LAYOUT:XML_EVENTS");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        auto* w = new TwoTipWidget();
        host.GetRoot()->InsertChild(w);
        w->SetAttribute(L"pos", L"0,0,@100,@100", TRUE);
        host.UpdateLayout();
        // The widget spans y 0 to 100 with its centre at 50, so y 10 to 20 stays in the top half.
        testkit::Drag(host, CPoint(50, 10), CPoint(50, 20), 2);  // top half only: one tip
        EXPECT_EQ(factory->tip.cookies, (std::vector<DWORD>{1}));
        testkit::Drag(host, CPoint(50, 20), CPoint(50, 80), 2);  // into the bottom half
        EXPECT_EQ(factory->tip.cookies, (std::vector<DWORD>{1, 2}));
        host.DestroyWindow();
    }
    env.App().SetToolTipFactory(nullptr);
}

TEST_F(HostFixes, CaretIsDrawnOverTheTreeAndBlinksOnTheClock) {
    testkit::FakeClock clock;
    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    auto* w = new CountingWidget();
    host.GetRoot()->InsertChild(w);
    w->SetFocus();
    // A 2 by 16 caret at 30,20 covers 30,20 to 32,36, and the pixel sampled at 30,28 lies inside
    // it.
    ASSERT_TRUE(w->CreateCaret(2, 16));
    w->SetCaretPos(30, 20);
    EXPECT_TRUE(host.GetCaretRect().IsRectEmpty());  // made, not shown yet
    w->ShowCaret(TRUE);
    EXPECT_EQ(host.GetCaretRect(), CRect(30, 20, 32, 36));
    auto caretPixel = [&] {
        SAutoRefPtr<IRenderTarget> rt;
        rt.Attach(host.RenderClient());
        return rt->GetPixel(30, 28);
    };
    const COLORREF on = caretPixel();
    // The fake clock moves 600 ms, which the test expects to be one blink into the off phase.
    clock.Advance(600);  // one blink: off
    const COLORREF off = caretPixel();
    EXPECT_NE(on, off);
    w->SetCaretPos(50, 20);  // moving shows it at once
    // Read with no clock advance after the move.
    EXPECT_TRUE(host.IsCaretBlinkedOn());
    w->DestroyCaret();
    EXPECT_TRUE(host.GetCaretRect().IsRectEmpty());
}

TEST_F(HostFixes, LintReportsWhatALayoutGetsWrong) {
    const std::vector<layout_lint::Problem> problems = testkit::LayoutProblems(L"LAYOUT:XML_LINT");
    const std::string text = testkit::Describe(problems);
    for (const char* expected :
         {"SOUI[lint]: unknown attribute \"colur\"", "buton[typo_tag]: unknown tag",
          "window[typo_attr]: unknown attribute \"colr\"", "text[bad_value]: attribute \"pos\" refused",
          "img[no_skin]: attribute \"skin\" refused", "windw[typo_parent]: unknown tag"})
        EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
    // Each expected line must appear, and a count of 6 means nothing else was reported.
    EXPECT_EQ(problems.size(), 6u) << text;  // the style class and the template pass
    for (const auto& p : problems) EXPECT_EQ(p.layout, L"LAYOUT:XML_LINT");
}

TEST_F(HostFixes, ToolkitTemplatesAndTheGalleryAreClean) {
    for (LPCWSTR layout :
         {L"LAYOUT:XML_GALLERY", L"LAYOUT:XML_DEMO", L"LAYOUT:XML_EVENTS", L"LAYOUT:PAGE_PART"})
        EXPECT_EQ(testkit::Describe(testkit::LayoutProblems(layout)), "") << S_CW2A(layout, CP_UTF8);
    // The message-box template, as the message box builds it.
    layout_lint::TakeProblems();
    {
        SMessageBoxImpl box;
        ASSERT_TRUE(box.Create(nullptr));
        box.DestroyWindow();
    }
    EXPECT_EQ(testkit::Describe(layout_lint::TakeProblems()), "");
}

}  // namespace
