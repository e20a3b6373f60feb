// The preview window against a fake viewer control that records its dispatch calls: opening,
// zoom and page controls, the event sink, the sink's life with the element, reuse and closing;
// and the real-window handler's rules.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/resource_store.h"
#include "pdfpreview/pdf_sdk_event.h"
#include "pdfpreview/preview_dlg.h"
#include "pdfpreview/real_wnd_handler.h"
#include "platform/control_registry.h"
#include "tests/pdfpreview/fake_viewer.h"
#include "tests/pdfpreview/preview_fixture.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/slider.h"
#include "uicontrol/menu_ex.h"

namespace pdfpreview_test {
namespace {

using SOUI::testkit::Click;
using SOUI::testkit::SendKey;
using Call = FakeViewer::Call;

// factory_ is built with the fixture, before any OpenPreview, so every viewer a test makes is a
// fake; Fake() is the latest one and is valid only once one exists.
class PreviewDlgTest : public PreviewFixture {
protected:
    FakeViewer& Fake() { return *factory_.last; }
    FakeViewerFactory factory_;
};

TEST_F(PreviewDlgTest, CreationOpeningAndLanguageFile) {
    CPreviewDlg* dlg = OpenPreview();
    ASSERT_NE(dlg->GetViewer(), nullptr);
    // Exactly one control is created, and with the viewer's clsid.
    ASSERT_EQ(factory_.clsids.size(), 1u);
    GUID clsid{};
    GuidFromString(platform::kPdfViewerControl.clsid, &clsid);
    EXPECT_TRUE(factory_.clsids[0] == clsid);
    EXPECT_EQ(dlg->GetViewer()->GetDlgCtrlID(), 100u);
    EXPECT_EQ(dlg->GetViewer()->GetStyle(), 0x56000000u);

    // Creation switches in their order, each false; then the language file, written out once.
    const std::wstring lang = CAppContext::Instance().GetCacheDir() + L"lang_zh_cn.xml";
    std::vector<Call> expected;
    // The whole list is compared, so any extra call before the open, a property get included,
    // fails the test.
    for (DISPID id : {19, 49, 17, 116, 197, 198, 196}) expected.push_back({id, DISPATCH_METHOD, {false}});
    expected.push_back({pdfviewer::kLoadLanguageFile, DISPATCH_METHOD, {lang}});
    EXPECT_EQ(Fake().calls, expected);
    // The written language file must hold the expected label text.
    EXPECT_NE(ReadTextFileAuto(lang).find(L"下一页"), std::wstring::npos);
    // One sink is advised at creation, before any file is opened.
    EXPECT_EQ(Fake().sinks.size(), 1u);

    // Cleared so front() is the open call itself.
    Fake().calls.clear();
    const std::wstring path = WritePdf("合同 草稿.pdf");
    // A name with a space and non-ASCII letters must reach the viewer unchanged, with the password
    // as second argument.
    dlg->OpenFile(path.c_str(), L"pw");
    EXPECT_EQ(Fake().calls.front(),
              (Call{pdfviewer::kOpenFileLater, DISPATCH_METHOD, {path, std::wstring(L"pw")}}));
    EXPECT_EQ(Text(L"name"), L"合同 草稿.pdf");
    EXPECT_EQ(dlg->GetWindowText(), SOUI::SStringW(L"合同 草稿.pdf"));
    EXPECT_EQ(Text(L"page"), L"3页");
    // 77 is the fake's fitZoom, taken on opening and read back by the window.
    EXPECT_EQ(dlg->GetFitZoom(), 77);
    EXPECT_EQ(Text(L"btn_zoom"), L"77%");
    EXPECT_EQ(Slider()->GetValue(), 77);
    EXPECT_EQ(Text(L"page_edit"), L"1");
    // On the first of 3 pages only the previous button is disabled.
    EXPECT_TRUE(Disabled(L"btn_prepage"));
    EXPECT_FALSE(Disabled(L"btn_nextpage"));
}

// Cases run in sequence on one window, each from the zoom the last one left. ChangeZoomByUser sets
// the viewer's zoom without a put, so the puts hold only what the window sent: from 590
// btn_zoom_out puts 600, from 30 btn_zoom_in puts 8, from 100 it puts 70; a viewer zoom of 5 or
// 700 is put back as 8 or 600, while 250 is only shown.
TEST_F(PreviewDlgTest, ZoomButtonsSliderAndEvents) {
    CPreviewDlg* dlg = OpenPreview();
    dlg->OpenFile(WritePdf("a.pdf").c_str(), L"");
    const struct {
        const char* name;
        std::function<void()> act;
        std::vector<int> puts;  // zooms handed to the viewer
        const wchar_t* text;    // "btn_zoom" afterwards
    } cases[] = {
        {"plus at 590",
         [&] {
             Fake().ChangeZoomByUser(590);
             Click(*dlg, L"btn_zoom_out");
         },
         {600},
         L"600%"},
        {"minus at 30",
         [&] {
             Fake().ChangeZoomByUser(30);
             Click(*dlg, L"btn_zoom_in");
         },
         {8},
         L"8%"},
        {"minus at 100",
         [&] {
             Fake().ChangeZoomByUser(100);
             Click(*dlg, L"btn_zoom_in");
         },
         {70},
         L"70%"},
        {"viewer at 5 is set back", [&] { Fake().ChangeZoomByUser(5); }, {8}, L"8%"},
        {"viewer at 700 is set back", [&] { Fake().ChangeZoomByUser(700); }, {600}, L"600%"},
        {"viewer at 250 is shown", [&] { Fake().ChangeZoomByUser(250); }, {}, L"250%"},
        {"slider",
         [&] {
             Slider()->SetValue(0);
             // The slider event is fired by hand so the window's slider handler runs with position
             // 0, which puts 8.
             SOUI::EventSliderPos e(Slider());
             e.nPos = 0;
             Slider()->FireEvent(e);
         },
         {8},
         L"8%"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Fake().calls.clear();
        c.act();
        // Compared exactly, so a missing or extra put fails.
        EXPECT_EQ(Fake().ZoomsPut(), c.puts);
        EXPECT_EQ(Text(L"btn_zoom"), c.text);
        // The slider follows the viewer's zoom after every case.
        EXPECT_EQ(Slider()->GetValue(), Fake().zoom);
    }
}

// From 150 each menu command sets its zoom; 616 gives the fit zoom, and Escape leaves the zoom the
// previous case left, 77.
TEST_F(PreviewDlgTest, ZoomMenuOpensAboveItsButton) {
    CPreviewDlg* dlg = OpenPreview();
    dlg->OpenFile(WritePdf("a.pdf").c_str(), L"");
    Fake().ChangeZoomByUser(150);
    const struct {
        UINT command;
        int zoom;
    } cases[] = {{610, 50}, {613, 125}, {615, 200}, {616, 77 /* the fit zoom */}, {0, 77 /* dismissed */}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        SOUI::CRect button = SOUI::testkit::FindByName(*dlg, L"btn_zoom")->GetWindowRect();
        dlg->ClientToScreen(&button);
        SOUI::CRect menuRect;
        // Queued before Command, since the menu runs inside Command and that call returns only
        // after the menu closes.
        InMenu([&](SOUI::SMenuExFix& menu) {
            menu.GetWindowRect(&menuRect);
            if (c.command == 0)
                SendKey(menu, VK_ESCAPE);
            else
                ClickMenuItem(menu, c.command);
        });
        Command(L"btn_zoom");
        EXPECT_EQ(Fake().zoom, c.zoom);
        // Asked for right above the button from its left edge; the menu's own rule keeps it on
        // the screen (the offscreen screen is smaller than the window).
        MONITORINFO info{};
        info.cbSize = sizeof(info);
        SOUI::GetMonitorInfoW(SOUI::MonitorFromPoint(POINT{0, 0}, MONITOR_DEFAULTTOPRIMARY), &info);
        // The menu must sit exactly where the menu's placement rule puts a request at the button's
        // left edge with the menu's bottom on the button's top.
        EXPECT_EQ(menuRect,
                  SOUI::SMenuExFix::PlaceOnMonitor(info.rcWork, button.left, button.top - menuRect.Height(),
                                                   menuRect.Size(), -1, 0));
        // The bottom still touches the button, so the menu was not moved vertically.
        EXPECT_EQ(menuRect.bottom, button.top);
    }
}

// Each case reopens a.pdf with its page count, so the page goes back to 0, then clears calls
// before acting; page_edit shows the one-based page, compared here with current + 1.
TEST_F(PreviewDlgTest, PageButtonsAndPageBox) {
    CPreviewDlg* dlg = OpenPreview();
    const struct {
        const char* name;
        int pages;
        std::function<void()> act;
        int current;  // zero-based, afterwards
        bool prev, next;
    } cases[] = {
        {"one page", 1, [] {}, 0, false, false},
        {"first of three", 3, [] {}, 0, false, true},
        {"next", 3, [&] { Click(*dlg, L"btn_nextpage"); }, 1, true, true},
        {"next to the last", 3,
         [&] {
             Click(*dlg, L"btn_nextpage");
             Click(*dlg, L"btn_nextpage");
         },
         2, true, false},
        {"back from the last", 3,
         [&] {
             Fake().ChangePageByUser(2);
             Click(*dlg, L"btn_prepage");
         },
         1, true, true},
        {"viewer scrolled", 3, [&] { Fake().ChangePageByUser(2); }, 2, true, false},
        {"3 and Enter", 5,
         [&] {
             // The typed 3 is one-based, so it lands on index 2.
             Type(L"3");
             SendKey(*dlg, VK_RETURN);
         },
         2, true, true},
        {"0 is the first page", 5,
         [&] {
             // From index 3, a typed 0 goes to the first page rather than being refused.
             Fake().ChangePageByUser(3);
             Type(L"0");
             SendKey(*dlg, VK_RETURN);
         },
         0, false, true},
        {"99999 is the last page", 5,
         [&] {
             // 99999 with 5 pages lands on the last index, 4.
             Type(L"99999");
             SendKey(*dlg, VK_RETURN);
         },
         4, true, false},
        {"empty does nothing", 5,
         [&] {
             Fake().ChangePageByUser(1);
             // Enter on an empty box leaves page 1; the box's text is not checked for this case.
             Type(L"");
             SendKey(*dlg, VK_RETURN);
         },
         1, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // configure covers any fake made later; the next line sets the current one before
        // OpenFile, so opening clamps against the new count.
        factory_.configure = [&](FakeViewer& f) { f.pages = c.pages; };
        Fake().pages = c.pages;
        dlg->OpenFile(WritePdf("a.pdf").c_str(), L"");
        Fake().calls.clear();
        c.act();
        EXPECT_EQ(Fake().current, c.current);
        if (std::string(c.name) != "empty does nothing")
            EXPECT_EQ(Text(L"page_edit"), std::to_wstring(c.current + 1));
        EXPECT_EQ(Disabled(L"btn_prepage"), !c.prev);
        EXPECT_EQ(Disabled(L"btn_nextpage"), !c.next);
    }
    // Enter sends the typed page as it stands: "3" goes to index 2 once.
    Fake().ChangePageByUser(0);
    Fake().calls.clear();
    Type(L"3");
    SendKey(*dlg, VK_RETURN);
    EXPECT_EQ(Fake().CallsOf(pdfviewer::kGoToPage, DISPATCH_METHOD),
              (std::vector<Call>{{pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{2}}}}));
    // A letter is refused; editing keys are not.
    Type(L"2");
    // The key A adds nothing, while Backspace then removes the 2.
    SendKey(*dlg, 'A');
    EXPECT_EQ(Text(L"page_edit"), L"2");
    SendKey(*dlg, VK_BACK);
    EXPECT_EQ(Text(L"page_edit"), L"");
    // Enter on the page already shown puts its number back in place of what was typed.
    Type(L"0");
    SendKey(*dlg, VK_RETURN);
    EXPECT_EQ(Text(L"page_edit"), L"1");
}

// The sink answers only to the event interface and forwards 3 and 4.
TEST(PDFSDKEvent, InterfacesAndEvents) {
    // Records the events it is told of, in order.
    struct Sink : IPDFSDKSink {
        std::vector<std::string> heard;
        void OnZoomChanged() override { heard.push_back("zoom"); }
        void OnPageChanged() override { heard.push_back("page"); }
        void OnOpened() override { heard.push_back("opened"); }
    } sink;
    // Starts with one reference, which the final Release must bring to 0.
    auto* event = new CPDFSDKEvent(&sink);
    const struct {
        const char* iid;
        HRESULT hr;
    } queries[] = {{pdfviewer::kEventsIid, S_OK},
                   {"{00000000-0000-0000-C000-000000000046}", E_NOINTERFACE},  // IUnknown
                   {"{00020400-0000-0000-C000-000000000046}", E_NOINTERFACE},  // IDispatch
                   {pdfviewer::kDispatchIid, E_NOINTERFACE}};
    for (const auto& q : queries) {
        // Preset to non-null so a failing query is seen to clear it.
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(event->QueryInterface(Iid(q.iid), &object), q.hr) << q.iid;
        EXPECT_EQ(object == nullptr, q.hr != S_OK);
        // Gives back the reference a successful query added.
        if (object) event->Release();
    }
    const struct {
        DISPID id;
        HRESULT hr;
        std::vector<std::string> heard;
    } events[] = {{3, S_OK, {"zoom"}},
                  {4, S_OK, {"page"}},
                  {5, S_OK, {"opened"}},
                  {6, DISP_E_MEMBERNOTFOUND, {}},
                  {0, DISP_E_MEMBERNOTFOUND, {}}};
    // Each id is invoked with one int argument: 3, 4 and 5 reach zoom, page and opened; 6 and 0
    // return DISP_E_MEMBERNOTFOUND and reach nothing.
    for (const auto& e : events) {
        sink.heard.clear();
        EXPECT_EQ(event->Invoke(e.id, DISPATCH_METHOD, {std::int32_t{1}}, nullptr), e.hr) << e.id;
        EXPECT_EQ(sink.heard, e.heard);
    }
    event->SetSink(nullptr);
    // With no sink set, any of these ids, even 7, returns S_OK.
    for (DISPID id : {3, 4, 7}) EXPECT_EQ(event->Invoke(id, DISPATCH_METHOD, {}, nullptr), S_OK);
    EXPECT_EQ(event->Release(), 0u);
}

TEST_F(PreviewDlgTest, SinkLivesWithTheElementAndClosingCleansUp) {
    CPreviewDlg* dlg = OpenPreview();
    HWND hwnd = dlg->m_hWnd;
    // Stays valid after the window closes, since the factory still holds the fake through Keep.
    FakeViewer& fake = Fake();
    ASSERT_EQ(fake.sinks.size(), 1u);
    const DWORD cookie = fake.sinks.begin()->first;
    EXPECT_NE(cookie, 0u);

    // Each new preview replaces the file shown before; the same file again is kept.
    const std::wstring first = WritePdf("first.pdf"), second = WritePdf("second.pdf");
    dlg->OpenFile(first.c_str(), L"");
    // The same path twice keeps the file; a different path deletes the file shown before it.
    dlg->OpenFile(first.c_str(), L"");
    EXPECT_TRUE(std::filesystem::exists(platform::WideToUtf8(first)));
    dlg->OpenFile(second.c_str(), L"");
    EXPECT_FALSE(std::filesystem::exists(platform::WideToUtf8(first)));
    EXPECT_TRUE(std::filesystem::exists(platform::WideToUtf8(second)));

    // Watched after the close, when the widget should be destroyed with the window.
    QPointer<QWidget> window = fake.widget;
    Click(*dlg, L"btn_close");
    // Lets the close run to its end before the checks.
    SOUI::testkit::Pump();
    EXPECT_FALSE(SOUI::IsWindow(hwnd));
    EXPECT_FALSE(std::filesystem::exists(platform::WideToUtf8(second)));
    // The owner gets exactly one close notice, with these arguments.
    EXPECT_EQ(owner_.closed, (std::vector<std::pair<WPARAM, LPARAM>>{{5, 0}}));
    // The sink is unadvised once, with the cookie it was given.
    EXPECT_EQ(fake.unadvised, std::vector<DWORD>{cookie});
    EXPECT_TRUE(fake.sinks.empty());
    EXPECT_FALSE(window);
    EXPECT_EQ(fake.refs, 1u);  // only the test's own reference is left
}

// Clicking btn_max maximizes and swaps the two buttons' visibility, and btn_restore swaps them
// back; Pump lets each command finish first.
TEST_F(PreviewDlgTest, WindowButtons) {
    CPreviewDlg* dlg = OpenPreview();
    auto visible = [&](LPCWSTR name) {
        return SOUI::testkit::FindByName(*dlg, name)->IsVisible(TRUE) != FALSE;
    };
    EXPECT_TRUE(visible(L"btn_max"));
    EXPECT_FALSE(visible(L"btn_restore"));
    Click(*dlg, L"btn_max");
    SOUI::testkit::Pump();
    EXPECT_TRUE(dlg->IsZoomed());
    EXPECT_TRUE(visible(L"btn_restore"));
    EXPECT_FALSE(visible(L"btn_max"));
    Click(*dlg, L"btn_restore");
    SOUI::testkit::Pump();
    EXPECT_FALSE(dlg->IsZoomed());
    EXPECT_TRUE(visible(L"btn_max"));
    EXPECT_FALSE(visible(L"btn_restore"));
}

// With per-pixel alpha (offscreen windows have it) the shadow window lies 7 px around the
// preview and follows its state.
TEST_F(PreviewDlgTest, ShadowFollowsTheWindow) {
    CPreviewDlg* dlg = OpenPreview();
    SOUI::SHostWnd* shadow = dlg->GetShadow();
    ASSERT_NE(shadow, nullptr);
    // Moves the preview to a known rect; the shadow must extend 7 px on each side.
    dlg->MoveWindow(100, 80, 1030, 780);
    SOUI::testkit::Pump();
    SOUI::CRect rc, sh;
    dlg->GetWindowRect(&rc);
    shadow->GetWindowRect(&sh);
    EXPECT_EQ(sh, SOUI::CRect(rc.left - 7, rc.top - 7, rc.right + 7, rc.bottom + 7));
    EXPECT_TRUE(shadow->IsWindowVisible());
    // Maximizing hides the shadow and restoring shows it; hiding the preview hides it at once,
    // with no pump.
    dlg->SendMessage(WM_SYSCOMMAND, SC_MAXIMIZE);
    SOUI::testkit::Pump();
    EXPECT_FALSE(shadow->IsWindowVisible());
    dlg->SendMessage(WM_SYSCOMMAND, SC_RESTORE);
    SOUI::testkit::Pump();
    EXPECT_TRUE(shadow->IsWindowVisible());
    dlg->ShowWindow(SW_HIDE);
    EXPECT_FALSE(shadow->IsWindowVisible());
}

// Events still reach the window when the control has no connection point only through the
// window's own calls: opening brings the controls up to date by itself.
TEST_F(PreviewDlgTest, WithoutEventsOpeningStillUpdates) {
    // configure runs before the window queries the control, so the container is refused and no
    // sink is advised.
    factory_.configure = [](FakeViewer& f) { f.withConnectionPoint = false; };
    CPreviewDlg* dlg = OpenPreview();
    EXPECT_TRUE(Fake().sinks.empty());
    dlg->OpenFile(WritePdf("a.pdf").c_str(), L"");
    // No event can arrive, so these values come from the window's own reads after opening.
    EXPECT_EQ(Text(L"btn_zoom"), L"77%");
    EXPECT_EQ(Text(L"page"), L"3页");
}

class RealWndHandlerTest : public PreviewFixture {};

TEST_F(RealWndHandlerTest, OtherClassesGetNothing) {
    FakeViewerFactory factory;
    SOUI::SHostWnd host;
    // Two realwnd elements; only the one of class PdfPreView is expected to get a control.
    ASSERT_TRUE(host.InitFromXml(ParseLayout(
        "<SOUI width='300' height='200'><root>"
        "<realwnd name='other' pos='0,0,@100,@100' wndclass='Other' wndname='Other'/>"
        "<realwnd name='viewer' id='7' pos='100,0,@100,@100' wndclass='PdfPreView' wndname='PdfPreView'/>"
        "</root></SOUI>")));
    ASSERT_TRUE(host.Create(nullptr, 0, 0, 300, 200));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    auto* other = host.FindChildByName2<SOUI::SRealWnd>(L"other");
    auto* viewer = host.FindChildByName2<SOUI::SRealWnd>(L"viewer");
    // The other class gets neither a native window nor data.
    EXPECT_EQ(other->GetRealHwnd(), nullptr);
    EXPECT_EQ(other->GetData(), nullptr);
    EXPECT_EQ(factory.clsids.size(), 1u);
    ASSERT_NE(CSouiRealWndHandler::ViewerOf(viewer), nullptr);
    // The widget takes the element's rect inside the 300 by 200 host.
    EXPECT_EQ(factory.last->widget->geometry(), QRect(100, 0, 100, 100));  // placed by the handler
    EXPECT_TRUE(factory.last->widget->isVisible());
    host.DestroyWindow();
    // Destroying the host destroys the viewer's widget too.
    EXPECT_FALSE(factory.last->widget);
}

// No viewer library in the program folder: the window opens on its grey area and every control
// is harmless.
TEST_F(RealWndHandlerTest, WithoutTheLibraryTheWindowStillWorks) {
    // Points the program folder at an empty folder, so no viewer can be made.
    platform::SetProgramDirForTesting(env_.Path("empty"));
    CPreviewDlg* dlg = OpenPreview();
    EXPECT_EQ(dlg->GetViewer(), nullptr);
    const std::wstring path = WritePdf("a.pdf");
    dlg->OpenFile(path.c_str(), L"");
    EXPECT_EQ(Text(L"name"), L"a.pdf");
    // Every control is used once with no viewer; the zoom label stays at 100%.
    for (LPCWSTR name : {L"btn_nextpage", L"btn_prepage", L"btn_zoom_out", L"btn_zoom_in"}) Click(*dlg, name);
    Type(L"2");
    SendKey(*dlg, VK_RETURN);
    EXPECT_EQ(Text(L"btn_zoom"), L"100%");
    // Saves a picture of the viewerless window to the output folder.
    ASSERT_TRUE(SOUI::testkit::RenderToPng(*dlg, OutDir() + "/preview_no_viewer_100.png"));
    Click(*dlg, L"btn_close");
    SOUI::testkit::Pump();
    // Closing still deletes the opened file and notifies the owner once.
    EXPECT_FALSE(std::filesystem::exists(platform::WideToUtf8(path)));
    EXPECT_EQ(owner_.closed.size(), 1u);
}

}  // namespace
}  // namespace pdfpreview_test
