/*
 * Tests the toolkit's host windows running on Qt: event bubbling and event maps, modal dialog
 * loops and their test hooks, timers driven by a fake clock, message-loop filters and the
 * translation of Qt input into MSG records, shutdown on a signal, scaling, cross-process messages
 * and tooltips. Every test first builds a testkit::TestApp over the test resources, so layouts
 * such as LAYOUT:XML_EVENTS can be loaded when windows are created. Modal tests drive each dialog
 * through modal_hooks::SetShownScript, a callback run once the dialog shows, and most clear it
 * afterwards so later dialogs run unscripted. Input is simulated with testkit helpers such as
 * Click, ClickAt, SendKey and Pump.
 */
#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <atomic>

#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstring>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPointer>
#include <QScreen>
#include <QWidget>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// One entry per event that reached the host's catch-all handler: the event id and the sender's
// name, or an empty name when the event carries none.
struct EventRecord {
    int id;
    std::wstring name;
};

// Host over the XML_EVENTS layout. Its map sends btn_ok's command to OnOk, and event 17001 and any
// other EVT_CMD reaching the host to OnAny. The tests expect a btn_ok click never to appear in
// seen, so the first matching entry ends the lookup.
class EventsHost : public SHostWnd {
public:
    EventsHost() : SHostWnd(L"LAYOUT:XML_EVENTS") {}
    // Filled by OnAny in arrival order, so the tests can index the first and second events.
    std::vector<EventRecord> seen;
    // Counts only commands from btn_ok that reach the host map.
    int okClicks = 0;

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_ok", OnOk)
    EVENT_HANDLER(17001, OnAny)
    EVENT_HANDLER(EVT_CMD, OnAny)
    EVENT_MAP_END()

    void OnOk() { ++okClicks; }
    // nameFrom may be null, so it is checked before building the wstring, which must not be built
    // from a null pointer.
    void OnAny(EventArgs* e) { seen.push_back({e->GetID(), e->nameFrom ? e->nameFrom : L""}); }
};

// An event the sender never declared (the switch's 17001).
struct EventSwitchChanged : TplEventArgs<EventSwitchChanged> {
    // Gives the event id 17001 and a name string; the host map's EVENT_HANDLER(17001) catches it
    // though no widget in the layout declares it.
    SEVENT_DECL_(EventSwitchChanged, 17001, L"on_switch_changed")
};

TEST(Events, ClicksBubbleToTheHostUnlessStopped) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    EventsHost host;
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);

    int subscriberRuns = 0;
    SWindow* ok = host.FindChildByName(L"btn_ok");
    ok->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([&](EventArgs*) {
                                          ++subscriberRuns;
                                          return true;  // handled, but bubbling goes on
                                      })));
    SWindow* stop = host.FindChildByName(L"btn_stop");
    // Clearing bubbleUp in the widget's own subscriber keeps this command from the host, so
    // clicking btn_stop adds nothing to seen.
    stop->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([](EventArgs* e) {
                                            e->bubbleUp = FALSE;
                                            return true;
                                        })));

    ASSERT_TRUE(testkit::Click(host, L"btn_ok"));
    EXPECT_EQ(subscriberRuns, 1);
    EXPECT_EQ(host.okClicks, 1);  // the map still sees it

    ASSERT_TRUE(testkit::Click(host, L"btn_stop"));
    ASSERT_TRUE(testkit::Click(host, L"btn_inner"));  // nested in a panel
    // Of the btn_ok, btn_stop and btn_inner clicks, only btn_inner's command reached OnAny: btn_ok
    // ended at OnOk and btn_stop was stopped, so the count is 1.
    ASSERT_EQ(host.seen.size(), 1u);
    EXPECT_EQ(host.seen[0].name, L"btn_inner");

    // Pressed inside and released outside: no click.
    host.UpdateLayout();
    // UpdateLayout runs first so the rect read here is the laid-out position of btn_ok.
    const CRect rc = ok->GetWindowRect();
    testkit::ClickAt(host, CPoint(rc.left + 2, rc.top + 2));
    // The press and release land 2 px inside btn_ok's top-left corner, and the test expects
    // okClicks to go from 1 to 2.
    EXPECT_EQ(host.okClicks, 2);

    // The label fires event 17001 itself; OnAny records it as the second entry with that id.
    EventSwitchChanged undeclared(host.FindChildByName(L"label"));
    host.FindChildByName(L"label")->FireEvent(undeclared);
    ASSERT_EQ(host.seen.size(), 2u);
    EXPECT_EQ(host.seen[1].id, 17001);

    // A handle outlives its widget and then names nothing.
    SWindow* inner = host.FindChildByName(L"btn_inner");
    // The SWND handle resolves to the widget through SWindowMgr while it lives; after DestroyChild
    // the same lookup returns null instead of a freed pointer.
    const SWND innerSwnd = inner->GetSwnd();
    EXPECT_EQ(SWindowMgr::GetWindow(innerSwnd), inner);
    inner->GetParent()->DestroyChild(inner);
    EXPECT_EQ(SWindowMgr::GetWindow(innerSwnd), nullptr);

    // Once the label's event set is muted, FireEvent delivers nothing, so seen stays at 2.
    host.FindChildByName(L"label")->GetEventSet()->setMutedState(true);
    host.FindChildByName(L"label")->FireEvent(undeclared);
    EXPECT_EQ(host.seen.size(), 2u);
}

// A click handler that destroys the clicked button's parent used to free the button while its
// own mouse message was still running.
TEST(Events, HandlerMayDestroyTheSendersAncestor) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    SWindow* panel = host.FindChildByName(L"panel");
    SWindow* inner = host.FindChildByName(L"btn_inner");
    const SWND innerSwnd = inner->GetSwnd();
    // The subscriber destroys panel, btn_inner's parent, while btn_inner's click is still being
    // delivered; the test needs Click to return and both the panel and the handle to be gone.
    inner->GetEventSet()->subscribeEvent(EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([&](EventArgs*) {
                                             panel->GetParent()->DestroyChild(panel);
                                             return true;
                                         })));
    ASSERT_TRUE(testkit::Click(host, L"btn_inner"));
    EXPECT_EQ(host.FindChildByName(L"panel"), nullptr);
    EXPECT_EQ(SWindowMgr::GetWindow(innerSwnd), nullptr);
    testkit::ClickAt(host, CPoint(30, 120));  // where the panel was: nothing left to hit
}

TEST(Events, StateChangesRaiseTheStateEvent) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* label = host.FindChildByName(L"label");
    std::vector<std::pair<DWORD, DWORD>> changes;
    label->GetEventSet()->subscribeEvent(EVT_STATECHANGED,
                                         Subscriber(std::function<bool(EventArgs*)>([&](EventArgs* e) {
                                             // EVT_STATECHANGED args are cast to
                                             // EventSwndStateChanged to read the old and new state
                                             // bitmasks.
                                             auto* s = static_cast<EventSwndStateChanged*>(e);
                                             changes.emplace_back(s->dwOldState, s->dwNewState);
                                             return true;
                                         })));
    label->SetCheck(TRUE);
    label->SetCheck(TRUE);  // no change, no event
    label->EnableWindow(FALSE);
    // Two entries: the first SetCheck (0 to Check) and EnableWindow(FALSE) (Check to Check |
    // Disable); the repeated SetCheck adds none.
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0], std::make_pair(DWORD{0}, DWORD{WndState_Check}));
    EXPECT_EQ(changes[1].second, DWORD{WndState_Check | WndState_Disable});
    EXPECT_TRUE(label->IsDisabled(TRUE));
}

// Dialog over XML_DIALOG that ends itself on WM_USER + 7, using that message's wParam as the
// DoModal return code; other messages go to SHostDialog's map.
class TestDialog : public SHostDialog {
public:
    TestDialog() : SHostDialog(L"LAYOUT:XML_DIALOG") {}
    BEGIN_MSG_MAP_EX(TestDialog)
    MESSAGE_HANDLER_EX(WM_USER + 7, OnWorkerDone)
    CHAIN_MSG_MAP(SHostDialog)
    END_MSG_MAP()
    LRESULT OnWorkerDone(UINT, WPARAM wp, LPARAM) {
        EndDialog(static_cast<INT_PTR>(wp));
        return 0;
    }
};

// Answers WM_USER + 6 with 42 and counts each run; other messages go to SHostWnd's map.
class MainHost : public SHostWnd {
public:
    MainHost() : SHostWnd(L"LAYOUT:XML_EVENTS") {}
    // Atomic because the tests read it after sends that may come from a worker thread.
    std::atomic<int> runs{0};
    BEGIN_MSG_MAP_EX(MainHost)
    MESSAGE_HANDLER_EX(WM_USER + 6, OnRun)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
    LRESULT OnRun(UINT, WPARAM, LPARAM) {
        ++runs;
        return 42;
    }
};

// The chain: the dialog shows, its script starts a worker that sends WM_USER + 6 to the main
// window, the UI thread serves that send from inside the modal loop, and the worker posts the
// result 42 to the dialog, which ends with it.
TEST(Modal, DialogReturnsItsCodeWhileAWorkersSendIsServed) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    MainHost main;
    ASSERT_TRUE(main.Create(nullptr));
    main.ShowWindow(SW_SHOW);
    const HWND mainHwnd = main.m_hWnd;
    std::thread worker;
    // The script runs on the UI thread once the dialog shows, so dlg->m_hWnd is valid here and is
    // copied before the worker starts.
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        const HWND dlgHwnd = dlg->m_hWnd;
        // The worker blocks in SendMessage until the UI thread, busy in the modal loop, runs it.
        worker = std::thread([mainHwnd, dlgHwnd] {
            const LRESULT r = SendMessageToWindow(mainHwnd, WM_USER + 6, 0, 0);
            PostMessageToWindow(dlgHwnd, WM_USER + 7, static_cast<WPARAM>(r), 0);
        });
    });
    TestDialog dlg;
    const INT_PTR code = dlg.DoModal(mainHwnd);
    // The worker is joined after DoModal returns: a std::thread still joinable when destroyed
    // calls std::terminate.
    worker.join();
    EXPECT_EQ(code, 42);
    EXPECT_EQ(main.runs.load(), 1);
    EXPECT_FALSE(dlg.IsWindow());
    EXPECT_TRUE(main.IsWindowEnabled());  // the owner is enabled again
}

TEST(Modal, DefaultButtonsAndCloseEndTheDialog) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    struct Case {
        const wchar_t* click;  // null: WM_CLOSE, or Escape
        bool escape;
        INT_PTR expected;
    } cases[] = {{L"btn_yes", false, IDOK},
                 {L"btn_no", false, IDCANCEL},
                 {nullptr, false, IDCANCEL},
                 {nullptr, true, IDCANCEL}};
    for (const auto& c : cases) {
        // The trace names the clicked button, or Escape, or WM_CLOSE, so a failing case can be
        // told apart.
        SCOPED_TRACE(c.click ? S_CW2A(c.click).c_str() : c.escape ? "Escape" : "WM_CLOSE");
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            if (c.click)
                EXPECT_TRUE(testkit::Click(*dlg, c.click));
            else if (c.escape)
                testkit::SendKey(*dlg, VK_ESCAPE);  // acts as the cancel button
            else
                dlg->PostMessage(WM_CLOSE);
        });
        // Each case builds a new dialog, because the one before has already ended.
        SHostDialog dlg(L"LAYOUT:XML_DIALOG");
        EXPECT_EQ(dlg.DoModal(), c.expected);
    }
    // The shown script is cleared first, so only the scripted answer below decides the result.
    modal_hooks::SetShownScript(nullptr);
    // ScriptedDialogs maps the layout name to an answer, so DoModal returns IDNO without creating
    // the window.
    testkit::ScriptedDialogs answers({{L"LAYOUT:XML_DIALOG", IDNO}});
    SHostDialog scripted(L"LAYOUT:XML_DIALOG");
    EXPECT_EQ(scripted.DoModal(), IDNO);
    EXPECT_FALSE(scripted.IsWindow());  // answered without running
}

// A test whose dialog never ended (its script waited on something that never came) waited inside
// the loop until its time limit killed it. Every test's modal loop has a bound: past it, the
// dialog is ended as cancelled and the bound's report names it; a dialog that ends in time is
// untouched.
TEST(Modal, ALoopThatNeverEndsIsEndedAtItsBound) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    std::vector<std::wstring> expired;
    // A 300 ms bound on every modal loop; the callback records the layout name of each dialog
    // ended at the bound.
    modal_hooks::SetLoopBound(std::chrono::milliseconds(300),
                              [&](SHostDialog*, LPCWSTR name) { expired.push_back(name); });
    const struct {
        const char* name;
        bool clicks;
        INT_PTR expected;
    } cases[] = {{"a script that never ends it", false, IDCANCEL}, {"one that ends it in time", true, IDOK}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared per case so the count checks only this dialog's loop.
        expired.clear();
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            if (c.clicks) EXPECT_TRUE(testkit::Click(*dlg, L"btn_yes"));
        });
        SHostDialog dlg(L"LAYOUT:XML_DIALOG");
        const auto start = std::chrono::steady_clock::now();
        EXPECT_EQ(dlg.DoModal(), c.expected);
        const auto took = std::chrono::steady_clock::now() - start;
        // A loose upper limit: the loop must end at its bound, not at some far later time.
        EXPECT_LT(took, std::chrono::seconds(60));
        EXPECT_EQ(expired.size(), c.clicks ? 0u : 1u);
        if (!c.clicks) {
            EXPECT_GE(took, std::chrono::milliseconds(300));
            EXPECT_EQ(expired[0], L"LAYOUT:XML_DIALOG");
        }
    }
    modal_hooks::SetShownScript(nullptr);
}

// The keyboard in a dialog with a text field: text typed as soon as it shows lands in the field,
// and Escape and Enter with the field focused act as the cancel and default buttons. (A dialog
// once gave its field no focus, so the first keys were lost, and a focused field swallowed both.)
TEST(Modal, TypedAtOnceIntoTheFieldAndEscapeAndEnterActFromIt) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    pugi::xml_document doc;
    // Builds the dialog from inline XML: a 240 x 120 non-resizable window whose edit field starts
    // with the text "old".
    doc.load_string(
        "<SOUI width=\"240\" height=\"120\" resizable=\"0\"><root colorBkgnd=\"#FFFFFF\">"
        "<text name=\"label\" pos=\"10,10\" text=\"name\"/>"
        "<edit name=\"field\" pos=\"10,40,@150,@24\" text=\"old\"/>"
        "<button name=\"btn_ok\" id=\"1\" pos=\"-180,-40,@80,@30\" text=\"OK\"/>"
        "<button name=\"btn_cancel\" id=\"2\" pos=\"-90,-40,@80,@30\" text=\"Cancel\"/></root></SOUI>");
    // Enter is expected to end the dialog as IDOK (button id 1) and Escape as IDCANCEL (button id
    // 2).
    for (const auto& [key, expected] : {std::pair<UINT, INT_PTR>{VK_RETURN, IDOK}, {VK_ESCAPE, IDCANCEL}}) {
        SCOPED_TRACE(key == VK_RETURN ? "Enter" : "Escape");
        SStringW typed;
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            // The virtual keys 'N' and 'U' without Shift type lower case, so the field is expected
            // to read "nu".
            testkit::SendKey(*dlg, 'N');
            testkit::SendKey(*dlg, 'U');
            // Pump lets the queued key messages be handled before the field's text is read.
            testkit::Pump();
            typed = testkit::FindByName(*dlg, L"field")->GetWindowText();
            testkit::SendKey(*dlg, key);
            testkit::Pump();
            // If the key did not end the dialog, EndDialog(-99) makes DoModal return -99, so the
            // expectation fails instead of the loop running on.
            if (!dlg->IsEnded()) dlg->EndDialog(-99);
        });
        SHostDialog dlg;
        dlg.InitFromXml(doc.child("SOUI"));
        EXPECT_EQ(dlg.DoModal(), expected);
        EXPECT_EQ(typed, L"nu");  // the given text was selected and replaced
    }
    modal_hooks::SetShownScript(nullptr);
}

// A box asked for over a window that a dialog of its own has disabled hands the keyboard back to
// that dialog when it closes, not to the disabled window. (It once went to the owner.)
TEST(Modal, TheKeyboardGoesBackToTheDialogABoxWasAskedFrom) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd owner(L"LAYOUT:XML_DIALOG");
    ASSERT_NE(owner.Create(nullptr, 40, 30, 600, 400), nullptr);
    owner.ShowWindow(SW_SHOW);
    SHostDialog* outer = nullptr;
    HWND outerHwnd = nullptr, activeAfterBox = nullptr;
    // The script runs for both dialogs: on the first call outer is null, so it is the settings
    // dialog; the nested box ends at once with IDOK.
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        if (outer) {  // the box
            dlg->EndDialog(IDOK);
            return;
        }
        outer = dlg;
        outerHwnd = dlg->m_hWnd;
        testkit::Pump();  // it is the active window, as when a person clicks in it
        SHostDialog box(L"LAYOUT:XML_DIALOG");
        // The box names the owner, which the settings dialog has disabled, not the dialog itself.
        EXPECT_EQ(box.DoModal(owner.m_hWnd), IDOK);
        testkit::Pump();
        // Read after the box has closed and the loop has pumped, so it shows which window took the
        // keyboard back.
        activeAfterBox = GetActiveWindow();
        dlg->EndDialog(IDOK);
    });
    SHostDialog settings(L"LAYOUT:XML_DIALOG");
    EXPECT_EQ(settings.DoModal(owner.m_hWnd), IDOK);
    modal_hooks::SetShownScript(nullptr);
    EXPECT_EQ(activeAfterBox, outerHwnd) << "the keyboard went to " << activeAfterBox;
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST(Modal, ShownCentredOverItsOwnerAndHoverLeftBehind) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd owner(L"LAYOUT:XML_DIALOG");
    ASSERT_NE(owner.Create(nullptr, 40, 30, 600, 400), nullptr);
    owner.ShowWindow(SW_SHOW);
    // The pointer over the owner's button lights it; the dialog taking over leaves it unlit.
    ASSERT_TRUE(testkit::Hover(owner, L"btn_yes"));
    SWindow* lit = testkit::FindByName(owner, L"btn_yes");
    ASSERT_NE(owner.GetHover(), nullptr);
    // Asked for with the owner named, and without one while the owner is the active window.
    for (bool named : {true, false}) {
        SCOPED_TRACE(named ? "owner named" : "the active window");
        if (!named) {
            owner.SetActiveWindow();
            testkit::Pump();
            ASSERT_EQ(GetActiveWindow(), owner.m_hWnd);
        }
        CRect shown;
        bool hoverCleared = false, ownerDisabled = false, handedBack = false;
        modal_hooks::SetShownScript([&](SHostDialog* dlg) {
            testkit::Pump();
            dlg->GetWindowRect(&shown);
            // Cleared means both no hovered widget on the owner and no hover bit left on btn_yes.
            hoverCleared = owner.GetHover() == nullptr && !(lit->GetState() & WndState_Hover);
            ownerDisabled = !owner.IsWindowEnabled();
            // A click on the disabled owner activates it; the keyboard goes back to the dialog.
            owner.SetActiveWindow();
            testkit::Pump();
            handedBack = GetActiveWindow() == dlg->m_hWnd;
            dlg->EndDialog(IDOK);
        });
        SHostDialog dlg(L"LAYOUT:XML_DIALOG");
        EXPECT_EQ(named ? dlg.DoModal(owner.m_hWnd) : dlg.DoModal(), IDOK);
        modal_hooks::SetShownScript(nullptr);
        // The owner is at (40, 30) and 600 x 400, so its centre is (340, 230), and the dialog is
        // expected centred on it.
        EXPECT_EQ(shown.CenterPoint().x, 40 + 300);
        EXPECT_EQ(shown.CenterPoint().y, 30 + 200);
        EXPECT_TRUE(ownerDisabled);
        EXPECT_TRUE(handedBack);
        EXPECT_TRUE(owner.IsWindowEnabled());
        if (named) EXPECT_TRUE(hoverCleared);
    }
}

TEST(Modal, AResizableWindowLargerThanTheScreenIsMadeToFitIt) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    // Qt's available geometry leaves out screen areas that the desktop reserves, such as panels.
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    const struct {
        const wchar_t* layout;
        bool fits;
    } cases[] = {{L"LAYOUT:XML_EVENTS", true}, {L"LAYOUT:XML_DIALOG", false}};  // the dialog: resizable="0"
    for (const auto& c : cases) {
        SCOPED_TRACE(S_CW2A(c.layout).c_str());
        SHostWnd host(c.layout);
        ASSERT_NE(host.Create(nullptr), nullptr);
        // Asks for 300 px more than the work area's width and 200 px more than its height, keeping
        // the position.
        host.SetWindowPos(nullptr, 0, 0, work.width() + 300, work.height() + 200, SWP_NOMOVE | SWP_NOZORDER);
        host.ShowWindow(SW_SHOW);
        CRect rc;
        host.GetWindowRect(&rc);
        if (c.fits) {
            EXPECT_EQ(rc.Width(), work.width());
            EXPECT_EQ(rc.Height(), work.height());
            // A resizable window is cut to exactly the work area and moved to its top-left.
            EXPECT_EQ(rc.TopLeft(), CPoint(work.x(), work.y()));
        } else {
            EXPECT_EQ(rc.Width(), work.width() + 300);  // kept whole: its layout cannot give way
        }
    }
}

// Records the id of each WM_TIMER that reaches OnTimer; SHostWnd's map is tried first, and the
// test expects host timers 107 and 108 here but never the widget's 110.
class TimerHost : public SHostWnd {
public:
    TimerHost() : SHostWnd(L"LAYOUT:XML_EVENTS") {}
    std::vector<UINT_PTR> ticks;
    BEGIN_MSG_MAP_EX(TimerHost)
    CHAIN_MSG_MAP(SHostWnd)
    MSG_WM_TIMER(OnTimer)
    END_MSG_MAP()
    void OnTimer(UINT_PTR id) { ticks.push_back(id); }
};

// Counts only its own timer 110, which it gets through OnTimer rather than the host's map.
class TimerWidget : public SWindow {
    SOUI_CLASS_NAME(TimerWidget, L"timerwidget")
public:
    int ticks = 0;

protected:
    void OnTimer(UINT id) override {
        if (id == 110) ++ticks;
    }
};

// Counts frames. When frames reaches stopAfter it unregisters itself from host inside its own
// callback; with the default -1 the count never matches.
struct FrameCounter : ITimelineHandler {
    SHostWnd* host = nullptr;
    int frames = 0;
    int stopAfter = -1;
    void OnNextFrame() override {
        if (++frames == stopAfter) host->UnregisterTimelineHandler(this);
    }
};

// Under FakeClock, timers fire only as Advance moves time. From the start: 107 every 1000 ms, 108
// every 50 ms, the widget's 110 every 100 ms.
TEST(Timers, HostWidgetAndTimelineFollowTheFakeClock) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    testkit::FakeClock fake;
    TimerHost host;
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.SetTimer(107, 1000);
    host.SetTimer(108, 50);
    auto* w = new TimerWidget();
    host.GetRoot()->InsertChild(w);
    w->SetTimer(110, 100);

    fake.Advance(999);
    EXPECT_EQ(std::count(host.ticks.begin(), host.ticks.end(), 107), 0);
    fake.Advance(1);
    EXPECT_EQ(std::count(host.ticks.begin(), host.ticks.end(), 107), 1);
    host.KillTimer(108);  // a one-shot use
    const auto shots = std::count(host.ticks.begin(), host.ticks.end(), 108);
    // 1000 ms at 50 ms per tick gives 20 ticks of 108 before it is killed.
    EXPECT_EQ(shots, 20);
    fake.Advance(3000);
    // 4000 ms in all at 1000 ms per tick gives 4 ticks of 107; the killed 108 stays at 20.
    EXPECT_EQ(std::count(host.ticks.begin(), host.ticks.end(), 107), 4);
    EXPECT_EQ(std::count(host.ticks.begin(), host.ticks.end(), 108), shots);
    // 4000 ms at 100 ms per tick gives the widget 40 ticks.
    EXPECT_EQ(w->ticks, 40);
    EXPECT_EQ(std::count(host.ticks.begin(), host.ticks.end(), 110),
              0);  // widget timers stay with the widget

    FrameCounter counter;
    counter.host = &host;
    counter.stopAfter = 5;  // unregisters itself inside OnNextFrame
    EXPECT_TRUE(host.RegisterTimelineHandler(&counter));
    // A second registration of the same handler is refused.
    EXPECT_FALSE(host.RegisterTimelineHandler(&counter));
    // The handler unregisters itself on its fifth frame, so frames stays at 5 however many frames
    // 100 ms would hold.
    fake.Advance(100);
    EXPECT_EQ(counter.frames, 5);

    // w is not used after DestroyChild; the advance below only has to run with the widget gone.
    host.GetRoot()->DestroyChild(w);  // its timer dies with it
    fake.Advance(200);
}

// Records only WM_LBUTTONDOWN. Returning consume as TRUE makes the loop drop the press; every
// other message is let through with FALSE.
struct ClickFilter : IMessageFilter {
    std::vector<MSG> seen;
    bool consume = false;
    BOOL PreTranslateMessage(MSG* msg) override {
        if (msg->message != WM_LBUTTONDOWN) return FALSE;
        seen.push_back(*msg);
        return consume;
    }
};

TEST(MessageLoop, FiltersSeeInputWithScreenPoints) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    EventsHost host;
    // Created with zero size and then moved to (100, 50), so screen and client points differ and
    // the pt check below means something.
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.SetWindowPos(nullptr, 100, 50, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    host.ShowWindow(SW_SHOW);
    ClickFilter filter;
    SMessageLoop* loop = host.GetMsgLoop();
    loop->AddMessageFilter(&filter);
    testkit::ClickAt(host, CPoint(20, 20));  // inside btn_ok
    ASSERT_EQ(filter.seen.size(), 1u);
    EXPECT_EQ(filter.seen[0].hwnd, host.m_hWnd);
    POINT client{20, 20};
    host.ClientToScreen(&client);
    EXPECT_EQ(filter.seen[0].pt.x, client.x);
    EXPECT_EQ(filter.seen[0].pt.y, client.y);
    EXPECT_EQ(host.okClicks, 1);

    filter.consume = true;  // a consumed press never reaches the window: no click
    testkit::ClickAt(host, CPoint(20, 20));
    EXPECT_EQ(host.okClicks, 1);
    // Removed before the local filter is destroyed at the end of the test.
    loop->RemoveMessageFilter(&filter);
}

// A closed window's widget, with the surface it draws on, stayed in memory for good: Qt deletes
// what deleteLater left only in an event loop of its own, which the toolkit's loop never starts.
TEST(MessageLoop, AClosedWindowsWidgetGoesAtTheLoopsNextTurn) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    EventsHost host;
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 0, 0));
    host.ShowWindow(SW_SHOW);
    // QPointer becomes null once Qt deletes the widget, so it can tell whether the widget still
    // exists.
    QPointer<QWidget> hostWidget = HostWidgetOf(host.m_hWnd);
    ASSERT_FALSE(hostWidget.isNull());
    host.PostMessage(WM_CLOSE);  // as the close button does: handled by the loop
    // Pump runs the loop's next turn, in which the closed window's widget must be deleted.
    testkit::Pump();
    EXPECT_FALSE(host.IsWindow());
    EXPECT_TRUE(hostWidget.isNull()) << "the closed window's widget is still alive";

    QPointer<QWidget> dialogWidget;
    modal_hooks::SetShownScript([&](SHostDialog* dlg) {
        dialogWidget = HostWidgetOf(dlg->m_hWnd);
        dlg->PostMessage(WM_CLOSE);
    });
    SHostDialog dlg(L"LAYOUT:XML_DIALOG");
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    modal_hooks::SetShownScript(nullptr);
    ASSERT_NE(dialogWidget.data(), nullptr);
    // The ended dialog's widget must likewise be gone after one more turn of the loop.
    testkit::Pump();
    EXPECT_TRUE(dialogWidget.isNull()) << "the ended dialog's widget is still alive";
}

// Records every message the loop sees and never consumes any.
struct RecordAll : IMessageFilter {
    std::vector<MSG> seen;
    BOOL PreTranslateMessage(MSG* msg) override {
        seen.push_back(*msg);
        return FALSE;
    }
};

TEST(MessageLoop, QtInputBecomesMsgRecords) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    EventsHost host;
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    RecordAll rec;
    host.GetMsgLoop()->AddMessageFilter(&rec);
    // sendEvent delivers each Qt event to the host's native widget at once, before the loop is
    // pumped.
    QWidget* w = NativeWidgetOf(host);
    QKeyEvent press(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QCoreApplication::sendEvent(w, &press);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QCoreApplication::sendEvent(w, &enter);
    // With KeypadModifier, Key_5 becomes VK_NUMPAD0 + 5, not '5', in the WM_KEYDOWN.
    QKeyEvent num(QEvent::KeyPress, Qt::Key_5, Qt::KeypadModifier, QStringLiteral("5"));
    QCoreApplication::sendEvent(w, &num);
    const QPointF local(20, 25);
    // The Shift modifier on the press becomes MK_SHIFT next to MK_LBUTTON in wParam.
    QMouseEvent down(QEvent::MouseButtonPress, local, w->mapToGlobal(local), Qt::LeftButton, Qt::LeftButton,
                     Qt::ShiftModifier);
    QCoreApplication::sendEvent(w, &down);
    testkit::Pump();
    host.GetMsgLoop()->RemoveMessageFilter(&rec);

    std::vector<std::pair<UINT, WPARAM>> got;
    for (const MSG& m : rec.seen)
        if (m.hwnd == host.m_hWnd && m.message != WM_MOUSEMOVE) got.emplace_back(m.message, m.wParam);
    const std::vector<std::pair<UINT, WPARAM>> want = {{WM_KEYDOWN, 'A'},
                                                       {WM_CHAR, 'a'},
                                                       {WM_KEYDOWN, VK_RETURN},
                                                       {WM_CHAR, '\r'},
                                                       {WM_KEYDOWN, VK_NUMPAD0 + 5},
                                                       {WM_CHAR, '5'},
                                                       {WM_LBUTTONDOWN, MK_LBUTTON | MK_SHIFT}};
    EXPECT_EQ(got, want);
    const MSG& click = rec.seen.back();
    // lParam holds the client point (20, 25), x in the low word; pt holds the same point in screen
    // coordinates.
    EXPECT_EQ(click.lParam, MAKELPARAM(20, 25));
    const QPoint screen = w->mapToGlobal(QPoint(20, 25));
    EXPECT_EQ(click.pt.x, screen.x());
    EXPECT_EQ(click.pt.y, screen.y());
}

// Records the text it receives: WM_CHAR goes into composed when lParam has the kCharFromIme bit,
// into typed otherwise. WM_IME_CHAR is only counted, and other messages go to SWindow.
class CharSink : public SWindow {
    SOUI_CLASS_NAME(CharSink, L"charsink")
public:
    std::wstring typed, composed;
    int imeChars = 0;
    // Reports IME as enabled so composed text is delivered to this widget.
    BOOL IsImeEnabled() const override { return TRUE; }

protected:
    BOOL ProcessSwndMessage(UINT msg, WPARAM wp, LPARAM lp, LRESULT& result) override {
        if (msg == WM_CHAR)
            ((lp & kCharFromIme) ? composed : typed).push_back(static_cast<wchar_t>(wp));
        else if (msg == WM_IME_CHAR)
            ++imeChars;
        else
            return SWindow::ProcessSwndMessage(msg, wp, lp, result);
        return TRUE;
    }
};

TEST(MessageLoop, TypedAndComposedTextReachTheFocusedWidget) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    auto* sink = new CharSink();
    sink->SetName(L"sink");
    host.GetRoot()->InsertChild(sink);
    // TypeText and CommitImeText give the named widget focus and send it typed and composed text.
    ASSERT_TRUE(testkit::TypeText(host, L"sink", L"ab1"));
    ASSERT_TRUE(testkit::CommitImeText(host, L"sink", L"维朗"));
    EXPECT_EQ(sink->typed, L"ab1");
    EXPECT_EQ(sink->composed, L"维朗");  // as marked WM_CHAR, with no WM_IME_CHAR copy
    EXPECT_EQ(sink->imeChars, 0);
    testkit::SendKey(host, VK_LEFT);  // a key that types nothing gives no character
    EXPECT_EQ(sink->typed, L"ab1");
    // With kShift the 'C' key types upper-case C.
    testkit::SendKey(host, 'C', testkit::kShift);  // a real key: the character comes with it
    EXPECT_EQ(sink->typed, L"ab1C");
}

TEST(MessageLoop, SendToADestroyedWindowFailsAtOnce) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    MainHost host;
    ASSERT_TRUE(host.Create(nullptr));
    const HWND h = host.m_hWnd;
    // While the window exists, a send runs OnRun and returns 42, so runs is 1.
    EXPECT_EQ(SendMessageToWindow(h, WM_USER + 6, 0, 0), 42);
    host.DestroyWindow();
    // After destruction a send from another thread and one from the UI thread both return 0 at
    // once, and a post returns false.
    std::thread worker([h] { EXPECT_EQ(SendMessageToWindow(h, WM_USER + 6, 0, 0), 0); });
    worker.join();
    EXPECT_EQ(SendMessageToWindow(h, WM_USER + 6, 0, 0), 0);
    EXPECT_FALSE(PostMessageToWindow(h, WM_USER + 6, 0, 0));
    // runs stays at 1: none of the later messages ran OnRun.
    EXPECT_EQ(host.runs.load(), 1);
}

TEST(MessageLoop, RunEndsWhenTheMainWindowIsDestroyed) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_DIALOG");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    // Posted before Run, so the loop handles the close after it starts and then ends because the
    // main window is gone.
    host.PostMessage(WM_CLOSE);
    EXPECT_EQ(env.App().Run(host.m_hWnd), 0);
    EXPECT_FALSE(host.IsWindow());
}

// The session asked the program to end (SIGTERM) while a modal dialog's loop ran: the handler's
// close of the main window ran inside that loop, and the program never ended. Every nested loop
// ends first, as if cancelled; a dialog, box or menu asked for while they unwind does not show;
// then the handler runs from Run.
class EndingHost : public SHostWnd {
public:
    // On WM_USER + 8 it opens a dialog whose script raises sig_ inside the modal loop, then asks
    // for a second dialog, a message box and a menu while the loops unwind. Each result goes into
    // seen; the second script would add "a dialog showed" if the next dialog showed.
    explicit EndingHost(int sig) : SHostWnd(L"LAYOUT:XML_EVENTS"), sig_(sig) {}
    std::vector<std::string> seen;
    BEGIN_MSG_MAP_EX(EndingHost)
    MESSAGE_HANDLER_EX(WM_USER + 8, OnAsk)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
    LRESULT OnAsk(UINT, WPARAM, LPARAM) {
        modal_hooks::SetShownScript([this](SHostDialog*) { raise(sig_); });
        SHostDialog dlg(L"LAYOUT:XML_DIALOG");
        seen.push_back("dialog " + std::to_string(dlg.DoModal(m_hWnd)));
        // This script only records that a dialog showed, so the test can check that none does
        // during the unwinding.
        modal_hooks::SetShownScript([this](SHostDialog*) { seen.push_back("a dialog showed"); });
        SHostDialog next(L"LAYOUT:XML_DIALOG");
        seen.push_back("next " + std::to_string(next.DoModal(m_hWnd)));
        // The expected results are IDCANCEL for the box and 0 for the menu, each returned without
        // showing.
        seen.push_back("box " + std::to_string(MessageBoxW(m_hWnd, L"?", L"?", MB_YESNO)));
        seen.push_back("menu " + std::to_string(TrackContextMenu(m_hWnd, {0, 0}, {{1, L"a"}})));
        modal_hooks::SetShownScript(nullptr);
        return 0;
    }

private:
    int sig_;
};

// Ends the process with a message when `what` has not finished within its bound: a loop that
// never returns would otherwise hold the test to ctest's limit and say nothing.
class Bound {
public:
    // A watcher thread waits up to limit for the destructor's signal; if it does not come, the
    // thread prints what did not end and ends the process with std::_Exit(1), which runs no
    // destructors or atexit handlers.
    Bound(std::chrono::seconds limit, std::string what) {
        // The thread is started in the constructor body, after every member it uses, the mutex,
        // condition variable and flag, has been constructed.
        watcher_ = std::thread([this, limit, what = std::move(what)] {
            std::unique_lock<std::mutex> hold(lock_);
            // The predicate form copes with spurious wakeups and with a notify sent before the
            // wait began.
            if (!done_cv_.wait_for(hold, limit, [this] { return done_; })) {
                std::fprintf(stderr, "FAILED: %s did not end within %lld s\n", what.c_str(),
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::_Exit(1);
            }
        });
    }
    // Sets done_ under the lock, wakes the watcher and joins it, so the watcher never outlives the
    // object it captured.
    ~Bound() {
        {
            std::lock_guard<std::mutex> hold(lock_);
            done_ = true;
        }
        done_cv_.notify_one();
        watcher_.join();
    }

private:
    std::mutex lock_;
    std::condition_variable done_cv_;
    bool done_ = false;
    std::thread watcher_;
};

// Each signal gets its own 30 s Bound, which is destroyed, and so disarmed, at the end of that
// iteration.
TEST(MessageLoop, TheSessionsEndUnwindsNestedLoopsThenCallsTheHandlerFromRun) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    for (const int sig : {SIGTERM, SIGHUP, SIGINT}) {
        SCOPED_TRACE(sig);
        const Bound bound(std::chrono::seconds(30), "the loop after signal " + std::to_string(sig));
        EndingHost host(sig);
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        // The handler records "handler" and destroys the main window, which is what makes Run
        // return.
        SetTerminationHandler([&host] {
            host.seen.push_back("handler");
            host.DestroyWindow();
        });
        // Posted so OnAsk runs inside Run, where the signal will be raised within a nested modal
        // loop.
        host.PostMessage(WM_USER + 8);
        EXPECT_EQ(env.App().Run(host.m_hWnd), 0);
        // Cleared so no handler refers to host after this iteration.
        SetTerminationHandler({});
        const std::vector<std::string> expected = {"dialog " + std::to_string(IDCANCEL),
                                                   "next " + std::to_string(IDCANCEL),
                                                   "box " + std::to_string(IDCANCEL), "menu 0", "handler"};
        EXPECT_EQ(host.seen, expected);
    }
}

// At scale 150 the client rect is 360 x 180 and at 200 it is 480 x 240, both 240 x 120 times the
// scale over 100.
TEST(Scale, SetScaleBeforeCreationAndAfter) {
    testkit::TestApp env(TOOLKIT_TEST_RES, 100);
    SHostDialog dlg(L"LAYOUT:XML_DIALOG");
    // There is no window yet, so the scale is kept and applied when Create runs.
    dlg.SendMessage(UM_SETSCALE, 150);  // no window yet: kept for creation
    ASSERT_TRUE(dlg.Create(nullptr));
    EXPECT_EQ(dlg.GetScale(), 150);
    EXPECT_EQ(dlg.GetClientRect(), CRect(0, 0, 360, 180));
    dlg.SendMessage(UM_SETSCALE, 200);
    EXPECT_EQ(dlg.GetClientRect(), CRect(0, 0, 480, 240));
    dlg.UpdateLayout();
    // btn_no stays 80 x 30 (470 - 390 by 230 - 200) at scale 200.
    EXPECT_EQ(dlg.FindChildByName(L"btn_no")->GetWindowRect(), CRect(390, 200, 470, 230));  // px sizes stay
}

}  // namespace

namespace {

// Spawns the helper with a window title and an output file path, waits for its window, sends it
// data and a close, and then checks its exit code and what it wrote.
TEST(CrossProcess, CopyDataAndCloseReachAnotherProcessesWindow) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    const std::string out = env.TempDir() + "/received.txt";
    pid_t child = 0;
    // A mutable array, since posix_spawn takes char* arguments.
    char arg1[] = "接收窗口";
    std::string outArg = out;
    char* args[] = {const_cast<char*>(XPROC_HELPER), arg1, outArg.data(), nullptr};
    ASSERT_EQ(posix_spawn(&child, XPROC_HELPER, nullptr, nullptr, args, environ), 0);

    HWND remote = nullptr;
    // Polls up to 500 times at 20 ms, about 10 s, for the helper's window to appear.
    for (int i = 0; i < 500 && !remote; ++i) {
        remote = FindWindowW(L"VemraTest_Class", L"接收窗口");
        if (!remote) std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_NE(remote, nullptr);
    EXPECT_TRUE(IsWindow(remote));

    // The second-start hand-over: UTF-16 text with its NUL, length x 4 + 1 bytes.
    const std::u16string cmd = u"--open 文档.pdf";
    // For the 13 UTF-16 units of cmd the block is 13 x 4 + 1 = 53 zero bytes, and memcpy copies
    // (13 + 1) x 2 = 28 of them: the text and its NUL.
    std::vector<char> block(cmd.size() * 4 + 1, 0);
    std::memcpy(block.data(), cmd.c_str(), (cmd.size() + 1) * 2);
    COPYDATASTRUCT cds{0, static_cast<DWORD>(block.size()), block.data()};
    EXPECT_EQ(SendMessageToWindow(remote, WM_COPYDATA, 0, reinterpret_cast<LPARAM>(&cds)), TRUE);
    // Messages that would carry pointers are refused across processes.
    EXPECT_EQ(SendMessageToWindow(remote, WM_USER + 6, 0, 12345), 0);
    // The same WM_CLOSE with a nonzero wParam is refused; the plain one below is accepted and
    // makes the helper exit.
    EXPECT_FALSE(PostMessageToWindow(remote, WM_CLOSE, 1024, 0));

    EXPECT_TRUE(PostMessageToWindow(remote, WM_CLOSE, 0, 0));
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The helper writes the command it received to the output file; its first line must match cmd.
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "--open 文档.pdf");
    EXPECT_EQ(FindWindowW(L"VemraTest_Class", L"接收窗口"), nullptr);
}

}  // namespace

namespace {

// Records each tip text shown and counts clears and relayed messages; it never consumes a message.
struct FakeTip : IToolTip {
    std::vector<std::wstring> shown;
    int cleared = 0;
    int relayed = 0;
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
    void UpdateTip(const TIPID&, CRect, LPCWSTR tip, int) override { shown.emplace_back(tip); }
    void ClearTip() override { ++cleared; }
    void RelayEvent(const MSG*) override { ++relayed; }
};

// Always hands out its one embedded tip, so DestroyToolTip only counts and frees nothing.
struct FakeTipFactory : TObjRefImpl<IToolTipFactory> {
    FakeTip tip;
    int created = 0, destroyed = 0;
    IToolTip* CreateToolTip(HWND) override {
        ++created;
        return &tip;
    }
    void DestroyToolTip(IToolTip*) override { ++destroyed; }
};

TEST(ToolTips, HostAsksTheFactoryAndFollowsTheHoveredWidget) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    auto* factory = new FakeTipFactory();
    // Installed before the host is created, so Create asks this factory for the host's tip.
    env.App().SetToolTipFactory(factory);
    {
        SHostWnd host(L"LAYOUT:XML_EVENTS");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        EXPECT_EQ(factory->created, 1);
        host.FindChildByName(L"btn_ok")->SetToolTipText(L"确定提示");
        const CRect ok = host.FindChildByName(L"btn_ok")->GetWindowRect();
        // Moving 3 px inside btn_ok shows its tip text, and the move is relayed to the tip.
        host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(ok.left + 3, ok.top + 3));
        ASSERT_EQ(factory->tip.shown.size(), 1u);
        EXPECT_EQ(factory->tip.shown[0], L"确定提示");
        EXPECT_GT(factory->tip.relayed, 0);
        const CRect stop = host.FindChildByName(L"btn_stop")->GetWindowRect();  // no tip there
        // Moving onto btn_stop, which has no tip text, clears the tip once.
        host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(stop.left + 3, stop.top + 3));
        EXPECT_EQ(factory->tip.cleared, 1);
        host.DestroyWindow();
        // Destroying the host hands its tip back to the factory.
        EXPECT_EQ(factory->destroyed, 1);
    }
    // The factory is taken out of the app before this test's Release of its own reference.
    env.App().SetToolTipFactory(nullptr);
    factory->Release();
}

}  // namespace
