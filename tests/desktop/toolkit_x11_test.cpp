// The toolkit's windows on an X server of the test's own (no window manager): the compositor
// question follows the owner of the compositing manager's selection; a shadow lies directly below
// the window it shades, takes no input and follows it; without a compositor there is no shadow
// window, and a translucent host shows only its opaque body, framed.
#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

#include "tests/desktop/x_session.h"
#include "tests/support/scratch_folder.h"
#include "toolkit/ui/child_window.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/window_shadow.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::TopWindow;
using desktop_test::XSession;

// A host of 240 x 160 px whose only opaque part is a white body 10 px inside its edges.
constexpr char kTranslucentHost[] =
    "<SOUI width=\"240px\" height=\"160px\" translucent=\"1\" resizable=\"0\">"
    "<root><window pos=\"10,10,-10,-10\" colorBkgnd=\"#FFFFFF\"/></root></SOUI>";
constexpr char kPlainHost[] =
    "<SOUI width=\"300px\" height=\"200px\" resizable=\"0\"><root colorBkgnd=\"#F0F0F0\"/></SOUI>";

std::optional<TopWindow> ByClientPos(XSession& x, int pid, int left, int top) {
    // A mapped window before one that is going (a destroyed host's window may linger a moment).
    std::optional<TopWindow> found;
    for (const TopWindow& t : x.WindowsOf(pid))
        if (t.rect.x == left && t.rect.y == top && (!found || (t.viewable && !found->viewable))) found = t;
    return found;
}

void Settle(SOUI::SHostWnd&) {
    for (int i = 0; i < 10; ++i) SOUI::testkit::Pump(3);
}

std::string Text(const desktop_test::Rect& r) {
    return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.w) + "x" +
           std::to_string(r.h);
}

// The X server holds a window of the program at `window` (on the screen) whose bounding shape is
// `shape` (in its own coordinates): what a person sees of it, not what the toolkit believes.
void ExpectShape(XSession& x, int pid, const desktop_test::Rect& window, const desktop_test::Rect& shape) {
    std::optional<TopWindow> w;
    std::optional<desktop_test::Rect> got;
    const bool same = x.WaitFor(pid, [&](const std::vector<TopWindow>&) {
        SOUI::testkit::Pump(2);
        w = ByClientPos(x, pid, window.x, window.y);
        got = w ? x.ShapeBounds(w->client) : std::nullopt;
        return w && w->viewable && w->rect.w == window.w && w->rect.h == window.h && got &&
               got->x == shape.x && got->y == shape.y && got->w == shape.w && got->h == shape.h;
    });
    EXPECT_TRUE(same) << "window " << (w ? Text(w->rect) : std::string("missing")) << ", shape "
                      << (got ? Text(*got) : std::string("unread")) << "; wanted " << Text(window)
                      << ", shape " << Text(shape);
}

// The X server in a folder of the test's own, gone with the test (a failure keeps its logs).
class ToolkitOnX11 : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(scratch_.Ok());
        x_ = std::make_unique<XSession>(XSession::Wm::kNone, scratch_.path().string());
    }
    void TearDown() override {
        x_.reset();
        EXPECT_TRUE(scratch_.End(HasFailure())) << "the test's processes or its folder stayed";
    }

    testing_support::ScratchFolder scratch_{"vemra-x11", (fs::path(VEMRA_TEST_OUTPUT_DIR) / "desktop" /
                                                          "failed" / "ToolkitOnX11.CompositorShadowAndFrame")
                                                             .string()};
    std::unique_ptr<XSession> x_;
};

TEST_F(ToolkitOnX11, CompositorShadowAndFrame) {
    XSession& x = *x_;
    ASSERT_TRUE(x.Ok()) << x.Error();
    setenv("DISPLAY", x.Display().c_str(), 1);
    setenv("QT_QPA_PLATFORM", "xcb", 1);
    unsetenv("VEMRA_COMPOSITOR");
    const int pid = static_cast<int>(getpid());
    {
        SOUI::testkit::TestApp app;

        // The question is asked of the X server each time: a compositor that starts or stops is seen.
        EXPECT_FALSE(SOUI::HasTranslucentWindows());
        ASSERT_TRUE(x.SetCompositorSelection(true));
        EXPECT_TRUE(SOUI::HasTranslucentWindows());
        // So is the notification area's: a panel that goes away after start is seen.
        auto trayIs = [&](bool available) {
            return x.WaitFor(pid, [&](const std::vector<TopWindow>&) {
                SOUI::testkit::Pump(2);
                return (SOUI::IsTrayAvailable() != FALSE) == available;
            });
        };
        EXPECT_TRUE(trayIs(false));
        ASSERT_TRUE(x.SetTraySelection(true));
        EXPECT_TRUE(trayIs(true)) << "a notification area that came is not seen";
        ASSERT_TRUE(x.SetTraySelection(false));
        EXPECT_TRUE(trayIs(false)) << "a notification area that went is still taken as there";

        // With a compositor: the shadow is a window of its own directly below the shaded one,
        // never above it, input-transparent (override-redirect, no focus) and 7 px wider each side.
        pugi::xml_document plain;
        plain.load_string(kPlainHost);
        SOUI::SHostWnd shaded;
        shaded.InitFromXml(plain.child("SOUI"));
        ASSERT_NE(shaded.Create(nullptr, 200, 150, 0, 0), nullptr);
        shaded.ShowWindow(SW_SHOW);
        SOUI::SWindowShadow shadow(shaded, L"LAYOUT:none", 7);
        ASSERT_NE(shadow.GetWindow(), nullptr);
        Settle(shaded);
        const bool stacked = x.WaitFor(pid, [&](const std::vector<TopWindow>& all) {
            std::optional<TopWindow> win = ByClientPos(x, pid, 200, 150), sh = ByClientPos(x, pid, 193, 143);
            SOUI::testkit::Pump(2);
            return win && sh && win->viewable && sh->viewable && sh->stackIndex + 1 == win->stackIndex &&
                   sh->rect.w == win->rect.w + 14 && sh->rect.h == win->rect.h + 14 && sh->overrideRedirect;
        });
        std::string seen;
        for (const TopWindow& t : x.Windows())
            seen += std::to_string(t.client) + " " + std::to_string(t.stackIndex) + " (" +
                    std::to_string(t.frame) + "): " + std::to_string(t.rect.x) + "," +
                    std::to_string(t.rect.y) + " " + std::to_string(t.rect.w) + "x" +
                    std::to_string(t.rect.h) + (t.viewable ? " mapped" : "") +
                    (t.overrideRedirect ? " override" : "") + "\n";
        EXPECT_TRUE(stacked) << "the shadow is not directly below its window:\n" << seen;
        // It follows a move and goes with a hide.
        shaded.SetWindowPos(nullptr, 400, 300, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
        EXPECT_TRUE(x.WaitFor(pid, [&](const std::vector<TopWindow>&) {
            SOUI::testkit::Pump(2);
            std::optional<TopWindow> sh = ByClientPos(x, pid, 393, 293);
            return sh && sh->viewable;
        }));
        shaded.ShowWindow(SW_HIDE);
        EXPECT_TRUE(x.WaitFor(pid, [&](const std::vector<TopWindow>& all) {
            SOUI::testkit::Pump(2);
            for (const TopWindow& t : all)
                if (t.viewable) return false;
            return true;
        }));
        shaded.DestroyWindow();

        // Without one: no shadow window (it would be an opaque slab), a frame instead; a
        // translucent host is cut to its opaque body.
        ASSERT_TRUE(x.SetCompositorSelection(false));
        SOUI::SHostWnd plainHost;
        plainHost.InitFromXml(plain.child("SOUI"));
        ASSERT_NE(plainHost.Create(nullptr, 100, 100, 0, 0), nullptr);
        SOUI::SWindowShadow none(plainHost, L"LAYOUT:none", 7);
        EXPECT_EQ(none.GetWindow(), nullptr);
        EXPECT_TRUE(plainHost.IsFramed());
        plainHost.DestroyWindow();

        pugi::xml_document translucent;
        translucent.load_string(kTranslucentHost);
        SOUI::SHostWnd menu;
        menu.InitFromXml(translucent.child("SOUI"));
        ASSERT_NE(menu.Create(nullptr, 50, 50, 0, 0), nullptr);
        menu.ShowWindow(SW_SHOW);
        Settle(menu);
        EXPECT_FALSE(menu.IsComposited());
        ExpectShape(x, pid, {50, 50, 240, 160}, {10, 10, 220, 140});
        const fs::path out = fs::path(VEMRA_TEST_OUTPUT_DIR) / "desktop";
        fs::create_directories(out);
        EXPECT_TRUE(x.Screenshot({30, 30, 280, 200}, (out / "translucent_without_compositor.png").string()));
        menu.DestroyWindow();
        Settle(menu);

        // The body wherever it lies: a wide margin on one side, an opaque part that reaches out of
        // the body, a see-through dark plate with light text on it (a toast was once cut to its
        // text: the plate, drawn at 72 %, did not count as body), nothing but a faint wash.
        const struct {
            const char* root;
            desktop_test::Rect body;  // x, y, width, height
        } bodies[] = {
            {"<window pos=\"60,10,-10,-10\" colorBkgnd=\"#FFFFFF\"/>", {60, 10, 170, 140}},
            {"<window pos=\"10,10,-10,-50\" colorBkgnd=\"#FFFFFF\"/><window pos=\"100,110,@20,@40\" "
             "colorBkgnd=\"#000000\"/>",
             {10, 10, 220, 140}},
            {"<window pos=\"10,10,-10,-10\" colorBkgnd=\"#FFFFFF\"/><window pos=\"0,70,@4,@4\" "
             "colorBkgnd=\"#FF0000\"/>",
             {0, 10, 230, 140}},
            {"<window pos=\"10,10,-10,-10\" colorBkgnd=\"#000000B8\"><window pos=\"100,70,@40,@12\" "
             "colorBkgnd=\"#FFFFFF\"/></window>",
             {10, 10, 220, 140}},
            {"<window pos=\"10,10,-10,-10\" colorBkgnd=\"#FFFFFF50\"/>", {0, 0, 240, 160}},
        };
        for (const auto& c : bodies) {
            SCOPED_TRACE(c.root);
            pugi::xml_document doc;
            doc.load_string(
                (std::string(
                     "<SOUI width=\"240px\" height=\"160px\" translucent=\"1\" resizable=\"0\"><root>") +
                 c.root + "</root></SOUI>")
                    .c_str());
            SOUI::SHostWnd host;
            host.InitFromXml(doc.child("SOUI"));
            ASSERT_NE(host.Create(nullptr, 50, 50, 0, 0), nullptr);
            host.ShowWindow(SW_SHOW);
            Settle(host);
            ExpectShape(x, pid, {50, 50, 240, 160}, c.body);
            host.DestroyWindow();
            Settle(host);
        }
    }
}

}  // namespace
