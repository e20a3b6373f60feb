/*
 * Tests three hosting paths: drag-and-drop handed from a host window to per-element drop targets,
 * a Qt child widget created for an SRealWnd element, and Win32-style handle functions acting on a
 * top-level QWidget that another library made. The drag test registers two RecordingTarget zones
 * with the root container, keyed by the swnd of two named buttons. It then drives the host's
 * dispatcher directly with enter, over and drop at client points converted to screen coordinates,
 * and checks the calls each zone saw. The real-window test installs ViewerHandler on the app
 * before any host exists and follows the child widget through visibility, layout and destruction.
 */
#include <gtest/gtest.h>

#include <QWidget>

#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/realwnd.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// Logs each IDropTarget call by name, in order, and writes `answer` back as the effect; on Drop it
// also copies every path in the CF_HDROP list into `dropped`.
struct RecordingTarget : TObjRefImpl<IDropTarget> {
    std::vector<std::string> calls;
    std::vector<std::wstring> dropped;
    // Effect reported by every callback except DragLeave; copy unless a test changes it.
    DWORD answer = DROPEFFECT_COPY;
    HRESULT DragEnter(IDataObject*, DWORD, POINTL, DWORD* effect) override {
        calls.push_back("enter");
        *effect = answer;
        return S_OK;
    }
    HRESULT DragOver(DWORD, POINTL, DWORD* effect) override {
        calls.push_back("over");
        *effect = answer;
        return S_OK;
    }
    HRESULT DragLeave() override {
        calls.push_back("leave");
        return S_OK;
    }
    HRESULT Drop(IDataObject* data, DWORD, POINTL, DWORD* effect) override {
        calls.push_back("drop");
        FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
        STGMEDIUM medium{};
        if (data->GetData(&fmt, &medium) == S_OK) {
            // An index of 0xFFFFFFFF makes DragQueryFileW return the number of files instead of
            // copying a name.
            const UINT n = DragQueryFileW(medium.hGlobal, 0xFFFFFFFF, nullptr, 0);
            for (UINT i = 0; i < n; ++i) {
                // With a null buffer DragQueryFileW returns the length without the terminator, so
                // +1 leaves room for it; resize then trims to the copied count, e.g. "/tmp/b.docx"
                // gets a 12-character buffer and ends at 11.
                std::wstring path(DragQueryFileW(medium.hGlobal, i, nullptr, 0) + 1, L'\0');
                path.resize(DragQueryFileW(medium.hGlobal, i, path.data(), static_cast<UINT>(path.size())));
                dropped.push_back(path);
            }
            // Frees the medium GetData filled in; it is released only when GetData succeeded.
            ReleaseStgMedium(&medium);
        }
        *effect = answer;
        return S_OK;
    }
};

// The drop callbacks take screen coordinates, so a client point is converted through the host
// before it is passed in.
POINTL ScreenPoint(SHostWnd& host, int x, int y) {
    POINT p{x, y};
    host.ClientToScreen(&p);
    return {p.x, p.y};
}

TEST(DragDrop, DragsGoToTheZoneUnderThePointer) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_HOSTING");
    ASSERT_TRUE(host.Create(nullptr));
    host.UpdateLayout();
    // The host's own dispatcher is registered for the native window; the two zones below are
    // registered with the container instead, each against an element.
    ASSERT_EQ(RegisterDragDrop(host.m_hWnd, host.GetDropTarget()), S_OK);
    auto* pdfZone = new RecordingTarget();
    auto* freeZone = new RecordingTarget();
    host.GetRoot()->GetContainer()->RegisterDragDrop(host.FindChildByName(L"btn_drag_pdf")->GetSwnd(),
                                                     pdfZone);
    host.GetRoot()->GetContainer()->RegisterDragDrop(host.FindChildByName(L"btn_free_add_panel")->GetSwnd(),
                                                     freeZone);

    // 5 + 300 + 4 = 309 characters, which checks that long paths come back whole.
    const std::wstring longName = L"/tmp/" + std::wstring(300, L'长') + L".pdf";  // beyond 260 characters
    SAutoRefPtr<IDataObject> data;
    data.Attach(CreateFileDataObject({SStringW(longName), L"/tmp/b.docx"}));
    IDropTarget* dispatcher = host.GetDropTarget();
    // The caller offers copy or link; the zone answers copy, so the test expects copy alone.
    DWORD effect = DROPEFFECT_COPY | DROPEFFECT_LINK;
    dispatcher->DragEnter(data, MK_LBUTTON, ScreenPoint(host, 20, 20), &effect);  // over a child of the zone
    EXPECT_EQ(effect, DWORD{DROPEFFECT_COPY});
    // Moving into the other zone should send leave to pdfZone and enter to freeZone.
    dispatcher->DragOver(MK_LBUTTON, ScreenPoint(host, 200, 20), &effect);   // into the other zone
    dispatcher->DragOver(MK_LBUTTON, ScreenPoint(host, 200, 150), &effect);  // over no zone
    EXPECT_EQ(effect, DWORD{DROPEFFECT_NONE});
    // Reset because the previous DragOver, over no zone, left NONE in effect.
    effect = DROPEFFECT_COPY;
    // No zone is current after the last move, so freeZone is expected to get a fresh enter before
    // the drop.
    dispatcher->Drop(data, MK_LBUTTON, ScreenPoint(host, 200, 20), &effect);

    EXPECT_EQ(pdfZone->calls, (std::vector<std::string>{"enter", "leave"}));
    EXPECT_EQ(freeZone->calls, (std::vector<std::string>{"enter", "leave", "enter", "drop"}));
    ASSERT_EQ(freeZone->dropped.size(), 2u);
    EXPECT_EQ(freeZone->dropped[0], longName);
    EXPECT_EQ(freeZone->dropped[1], L"/tmp/b.docx");

    // A 4-character buffer checks truncation: "/tmp/b.docx" comes back as 3 characters plus the
    // terminator, and index 5 is past the two files, so 0 is returned.
    wchar_t small[4];
    STGMEDIUM medium{};
    FORMATETC fmt{CF_HDROP, nullptr, DVASPECT_CONTENT, -1, TYMED_HGLOBAL};
    ASSERT_EQ(data->GetData(&fmt, &medium), S_OK);
    EXPECT_EQ(DragQueryFileW(medium.hGlobal, 1, small, 4), 3u);  // cut to the buffer, always terminated
    EXPECT_STREQ(small, L"/tm");
    EXPECT_EQ(DragQueryFileW(medium.hGlobal, 5, small, 4), 0u);
    ReleaseStgMedium(&medium);
    // These Release calls balance the two `new` calls above.
    pdfZone->Release();
    freeZone->Release();
}

// Answers only elements whose class is "PdfPreView" by creating a QWidget under the host's widget
// and returning its handle; destroy deletes it and counts the call. The init, size and position
// hooks return FALSE without acting.
struct ViewerHandler : TObjRefImpl<IRealWndHandler> {
    QWidget* child = nullptr;
    int destroyed = 0;
    HWND OnRealWndCreate(SRealWnd* wnd) override {
        // Any other class gets no real window.
        if (wnd->GetWndClass() != L"PdfPreView") return nullptr;
        QWidget* parent = HostWidgetOf(wnd->GetContainer()->GetHostHwnd());
        child = new QWidget(parent);
        return HwndOfChildWidget(child);
    }
    void OnRealWndDestroy(SRealWnd*) override {
        ++destroyed;
        delete child;
        child = nullptr;
    }
    BOOL OnRealWndInit(SRealWnd*) override { return FALSE; }
    BOOL OnRealWndSize(SRealWnd*) override { return FALSE; }
    BOOL OnRealWndPosition(SRealWnd*, const CRect&) override { return FALSE; }
};

TEST(RealWindow, ChildWidgetFollowsTheElement) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    auto* handler = new ViewerHandler();
    // Installed before the host is created, so it is in place when the layout's real-window
    // element is built.
    env.App().SetRealWndHandler(handler);
    {
        SHostWnd host(L"LAYOUT:XML_HOSTING");
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        auto* real = host.FindChildByName2<SRealWnd>(L"PdfPreView");
        ASSERT_NE(real, nullptr);
        EXPECT_EQ(real->GetID(), 100);
        ASSERT_NE(handler->child, nullptr);
        EXPECT_EQ(ChildWidgetOf(real->GetRealHwnd()), handler->child);
        EXPECT_EQ(handler->child->geometry(), QRect(10, 110, 200, 80));
        EXPECT_TRUE(handler->child->isVisible());
        real->SetVisible(FALSE);
        EXPECT_FALSE(handler->child->isVisible());
        // "@50,@40" sets the size, so after UpdateLayout the widget is expected at 0,0 with a size
        // of 50 x 40.
        real->SetAttribute(L"pos", L"0,0,@50,@40", FALSE);
        host.UpdateLayout();
        EXPECT_EQ(handler->child->geometry(), QRect(0, 0, 50, 40));
        // Destroying the host is expected to reach OnRealWndDestroy exactly once, which deletes
        // `child`.
        host.DestroyWindow();
        EXPECT_EQ(handler->destroyed, 1);
    }
    handler->Release();
}

// A window another library made is shown, restored, raised and activated through its handle as a
// host window is; the handle is forgotten with the widget.
TEST(ForeignTopLevel, HandleFunctionsReachTheWidget) {
    testkit::TestApp app;
    auto* widget = new QWidget();
    // Asking twice must give the same handle, and the handle must map back to the widget.
    HWND h = HwndOfTopLevelWidget(widget);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(HwndOfTopLevelWidget(widget), h);
    EXPECT_EQ(TopLevelWidgetOf(h), widget);

    // ShowWindow returns whether the window was visible before, so FALSE here and TRUE on the
    // later SW_HIDE.
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_TRUE(widget->isVisible());
    widget->showMinimized();
    ShowWindow(h, SW_RESTORE);
    EXPECT_FALSE(widget->isMinimized());
    // In Qt, changing window flags hides a widget, so the test also checks that it stays visible
    // after the stay-on-top hint is set.
    EXPECT_TRUE(SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE));
    EXPECT_TRUE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(widget->isVisible());
    EXPECT_TRUE(SetWindowPos(h, HWND_NOTOPMOST, 30, 40, 200, 100, 0));
    EXPECT_FALSE(widget->windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_EQ(widget->geometry().size(), QSize(200, 100));
    EXPECT_TRUE(SetForegroundWindow(h));
    EXPECT_EQ(SetActiveWindow(h), h);
    EXPECT_TRUE(ShowWindow(h, SW_HIDE));
    EXPECT_FALSE(widget->isVisible());

    // Once the widget is deleted its handle is forgotten: lookups give nullptr and calls fail, as
    // they do for a handle that was never issued.
    delete widget;
    EXPECT_EQ(TopLevelWidgetOf(h), nullptr);
    EXPECT_FALSE(ShowWindow(h, SW_SHOW));
    EXPECT_FALSE(SetForegroundWindow(reinterpret_cast<HWND>(0x42)));
}

}  // namespace
