/*
 * Tests the desktop services the toolkit offers under Win32 names and structures: file and folder
 * dialogs, message boxes, the clipboard, shell open, monitors, the tray and system colours, all
 * under a Qt application. Most calls are routed through desktop_fakes seams, whose lambdas return
 * canned answers and record what was asked. The DesktopTest fixture clears those seams when each
 * test ends, so a lambda holding a test's locals never outlives that test. The scale test instead
 * opens the real Qt dialogs and closes them from a zero-delay timer that runs inside the dialog's
 * modal loop.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QTimer>

#include "toolkit/ui/desktop.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

struct DesktopTest : ::testing::Test {
    // Declared as a member so the application and test resources exist for the whole test, before
    // any window is built.
    testkit::TestApp env{TOOLKIT_TEST_RES};
    ~DesktopTest() override {
        desktop_fakes::SetFileDialog(nullptr);
        desktop_fakes::SetMessageBox(nullptr);
        desktop_fakes::SetShellOpen(nullptr);
    }
};

TEST_F(DesktopTest, FileDialogResultsFillTheCallersBuffer) {
    std::vector<SStringW> answer;
    // The fake captures answer by reference and returns whatever it holds at call time, so each
    // step below only reassigns it.
    desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW&) { return answer; });
    wchar_t buf[64] = {0};
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = L"PDF\0*.pdf\0All\0*.*\0";
    ofn.lpstrFile = buf;
    ofn.nMaxFile = 64;

    answer = {L"/home/u/文档/a.pdf"};
    // For this path nFileOffset is 11, just after the last slash, and nFileExtension is 15, just
    // after the dot.
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    EXPECT_STREQ(buf, L"/home/u/文档/a.pdf");
    EXPECT_STREQ(buf + ofn.nFileOffset, L"a.pdf");
    EXPECT_STREQ(buf + ofn.nFileExtension, L"pdf");

    answer = {L"/d/x.png", L"/d/y.png"};  // multiple: folder, then names, double NUL
    ofn.Flags = OFN_ALLOWMULTISELECT | OFN_EXPLORER;
    ASSERT_TRUE(GetOpenFileNameW(&ofn));
    // The buffer now holds /d at 0-1, x.png at 3-7 and y.png at 9-13, each ended by a NUL, with a
    // second NUL at 15 closing the list.
    EXPECT_STREQ(buf, L"/d");
    EXPECT_STREQ(buf + 3, L"x.png");
    EXPECT_STREQ(buf + 9, L"y.png");
    EXPECT_EQ(buf[15], L'\0');

    answer = {SStringW(L'z', 80)};  // does not fit: refused rather than cut
    // Eighty characters cannot fit the 64-character buffer, so the call fails instead of writing a
    // shortened name.
    EXPECT_FALSE(GetSaveFileNameW(&ofn));
    answer.clear();  // cancelled
    EXPECT_FALSE(GetOpenFileNameW(&ofn));
}

// At 150 % Qt's file dialog kept its 100 % size: its columns and path were unreadable beside the
// program's windows. It follows the scale of the window it is opened from.
TEST(DesktopScaleTest, FileDialogsFollowTheScaleOfTheirWindow) {
    // Stays all zero when no modal dialog was found, and the point-size assertion then reports
    // that.
    struct Seen {
        double pointSize = 0;
        int width = 0, room = 0;  // the dialog's, and the screen's
    };
    // Each call builds its own application at the given scale and a host window to own the dialog.
    auto open = [](int scale, bool folder) {
        testkit::TestApp env(TOOLKIT_TEST_RES, scale);
        SHostWnd host(L"LAYOUT:XML_DIALOG");
        host.Create(nullptr, 0, 0, 0, 0);
        Seen seen;
        // The zero-delay timer fires only once the dialog's modal loop runs. It records the
        // dialog's font, its width and the screen's available width, then rejects the dialog,
        // which makes the blocking call below return false.
        QTimer::singleShot(0, [&] {
            auto* dlg = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            // Without a modal dialog there is nothing to measure or close.
            if (dlg == nullptr) return;
            seen = {dlg->font().pointSizeF(), dlg->width(), dlg->screen()->availableGeometry().width()};
            dlg->reject();
        });
        if (folder) {
            SStringW chosen;
            EXPECT_FALSE(BrowseForFolder(host.m_hWnd, L"folder", L"/", chosen));
        } else {
            wchar_t buf[64] = {0};
            OPENFILENAMEW ofn{};
            ofn.lStructSize = sizeof ofn;
            ofn.hwndOwner = host.m_hWnd;
            ofn.lpstrFile = buf;
            ofn.nMaxFile = 64;
            EXPECT_FALSE(GetOpenFileNameW(&ofn));
        }
        host.DestroyWindow();
        return seen;
    };
    for (bool folder : {false, true}) {
        SCOPED_TRACE(folder ? "folder" : "file");
        const Seen normal = open(100, folder), large = open(150, folder);
        ASSERT_GT(normal.pointSize, 0);
        // Fonts scale exactly: a 9-point font at 100 % must be 13.5 points at 150 %.
        EXPECT_DOUBLE_EQ(large.pointSize, normal.pointSize * 1.5);
        // The width must grow by at least 1.4 times unless the screen is too narrow. For example,
        // 600 at 100 % needs 840, but on an 800-wide work area 792 is enough.
        EXPECT_GE(large.width, std::min(normal.width * 1.4, large.room * 0.99));  // as the screen allows
    }
}

TEST_F(DesktopTest, MessageBoxSeamAndClipboard) {
    std::vector<std::pair<SStringW, UINT>> asked;
    // Records each question and answers No in place of a user.
    desktop_fakes::SetMessageBox([&](LPCWSTR text, LPCWSTR, UINT type) {
        asked.emplace_back(text, type);
        return IDNO;
    });
    EXPECT_EQ(MessageBoxW(nullptr, L"删除吗？", L"维朗文盾", MB_YESNO | MB_ICONQUESTION), IDNO);
    ASSERT_EQ(asked.size(), 1u);
    // The button and icon flags reach the fake unchanged.
    EXPECT_EQ(asked[0].second, MB_YESNO | MB_ICONQUESTION);

    ASSERT_TRUE(SetClipboardText(L"https://example.test/链接"));
    EXPECT_STREQ(GetClipboardText().c_str(), L"https://example.test/链接");
    // A clipboard held elsewhere: both setters fail and the content stays.
    desktop_fakes::SetClipboardRefused(true);
    // Both the text and the file-list setters are refused while the clipboard is held.
    EXPECT_FALSE(SetClipboardText(L"other"));
    EXPECT_FALSE(SetClipboardFiles({L"/tmp/x.pdf"}));
    desktop_fakes::SetClipboardRefused(false);
    EXPECT_STREQ(GetClipboardText().c_str(), L"https://example.test/链接");

    std::vector<SStringW> opened;
    // Shell opens are recorded instead of launching anything.
    desktop_fakes::SetShellOpen([&](LPCWSTR t) {
        opened.emplace_back(t);
        return true;
    });
    // As with the Win32 call, a result above 32 means success.
    EXPECT_GT(reinterpret_cast<std::intptr_t>(
                  ShellExecuteW(nullptr, L"open", L"/tmp/x.pdf", nullptr, nullptr, SW_SHOW)),
              32);
    ASSERT_EQ(opened.size(), 1u);
    // An empty target fails, even though the installed fake would answer true.
    EXPECT_FALSE(ShellOpen(L""));
}

TEST_F(DesktopTest, MonitorsAndTray) {
    // The size field is filled first, as GetMonitorInfoW expects.
    MONITORINFO mi{sizeof(MONITORINFO), {}, {}, 0};
    HMONITOR m = MonitorFromPoint({10, 10}, MONITOR_DEFAULTTONEAREST);
    ASSERT_NE(m, nullptr);
    ASSERT_TRUE(GetMonitorInfoW(m, &mi));
    EXPECT_GT(CRect(mi.rcWork).Width(), 0);
    // A point far from every screen, with the null default, yields no monitor instead of the
    // nearest one.
    EXPECT_EQ(MonitorFromPoint({-100000, -100000}, MONITOR_DEFAULTTONULL), nullptr);
    // An arbitrary handle value is rejected, and the info call fails.
    EXPECT_FALSE(GetMonitorInfoW(reinterpret_cast<HMONITOR>(std::intptr_t{99}), &mi));
    EXPECT_FALSE(IsTrayAvailable());  // offscreen has no tray: callers minimise instead
    EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
}

}  // namespace

#include <QWidget>

#include "toolkit/ui/tray.h"

namespace {

TEST_F(DesktopTest, PointerShapeIconsAndTray) {
    SHostWnd host(L"LAYOUT:XML_EVENTS");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    // The Qt widget behind the host, where the cursor and icon are actually set.
    QWidget* w = NativeWidgetOf(host);
    EXPECT_FALSE(w->windowIcon().isNull());  // bigIcon/smallIcon from the ICON resource
    const CRect ok = host.FindChildByName(L"btn_ok")->GetWindowRect();
    // A move 2 pixels inside the button's top-left corner puts the pointer over it, and the cursor
    // follows the control under it.
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(ok.left + 2, ok.top + 2));
    EXPECT_EQ(w->cursor().shape(), Qt::PointingHandCursor);  // cursor="hand"
    const CRect stop = host.FindChildByName(L"btn_stop")->GetWindowRect();
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(stop.left + 2, stop.top + 2));
    // Over the other button the cursor goes back to the arrow.
    EXPECT_EQ(w->cursor().shape(), Qt::ArrowCursor);

    STrayIcon tray;
    EXPECT_FALSE(tray.Add(L"ICON:ICON_LOGO", L"维朗文盾", nullptr));  // no tray offscreen
    EXPECT_FALSE(tray.IsAdded());
    // A tip cannot be set on an icon that was never added.
    EXPECT_FALSE(tray.SetTip(L"x"));
}

}  // namespace
