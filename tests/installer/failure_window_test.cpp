// The installer's failure window could not be read: xmessage (the one dialog program of a plain
// desktop) drew the Chinese headline as mojibake, cut a long reason at its right edge, and the
// program the failed update started again covered it (the failure waited for the program's window
// to be made, not shown: a program slow to show it, as a loaded machine or the sanitizer build
// makes it, showed it over the failure). Read back from an X server of the test's
// own, with no window manager and under openbox: the window's title as the server holds it, its
// place on the screen and in the stacking order, and a screenshot.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "installer/failure_window_x11.h"
#include "installer/installer_core.h"
#include "platform/process.h"
#include "platform/text.h"
#include "tests/desktop/x_session.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_env.h"

namespace {

namespace fs = std::filesystem;
using desktop_test::XSession;

std::string Read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A top-level window of the server (a child of the root) and the title of the client in it.
struct Shown {
    xcb_window_t frame = 0, client = 0;
    int stackIndex = -1;  // 0 at the bottom
    bool viewable = false;
    desktop_test::Rect rect;
};

std::string Property(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property) {
    auto* reply = xcb_get_property_reply(
        c, xcb_get_property(c, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 4096), nullptr);
    if (!reply) return {};
    std::string text(static_cast<const char*>(xcb_get_property_value(reply)),
                     static_cast<size_t>(xcb_get_property_value_length(reply)));
    free(reply);
    return text;
}

// The window's title: _NET_WM_NAME (UTF-8, what Qt sets), else WM_NAME as the server holds it
// (xmessage's is compound text: its ASCII reads as it stands).
std::string NameOf(xcb_connection_t* c, xcb_window_t w) {
    auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, 12, "_NET_WM_NAME"), nullptr);
    const std::string utf8 = atom ? Property(c, w, atom->atom) : std::string();
    free(atom);
    return utf8.empty() ? Property(c, w, XCB_ATOM_WM_NAME) : utf8;
}

// The window below w (w included, down to depth levels) whose WM_NAME holds part; 0 when none.
xcb_window_t ClientNamed(xcb_connection_t* c, xcb_window_t w, const std::string& part, int depth) {
    if (NameOf(c, w).find(part) != std::string::npos) return w;
    if (depth == 0) return 0;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, w), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
        found = ClientNamed(c, kids[i], part, depth - 1);
    free(tree);
    return found;
}

// The top-level window (a child of the root, a window manager's frame or the client itself)
// whose client's WM_NAME holds part.
std::optional<Shown> FindByName(xcb_connection_t* c, const std::string& part) {
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    auto* tree = xcb_query_tree_reply(c, xcb_query_tree(c, root), nullptr);
    if (!tree) return std::nullopt;
    std::optional<Shown> found;
    const xcb_window_t* top = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i) {
        const xcb_window_t client = ClientNamed(c, top[i], part, 3);
        if (client == 0) continue;
        Shown s{top[i], client, i};
        if (auto* attributes =
                xcb_get_window_attributes_reply(c, xcb_get_window_attributes(c, top[i]), nullptr)) {
            s.viewable = attributes->map_state == XCB_MAP_STATE_VIEWABLE;
            free(attributes);
        }
        if (auto* g = xcb_get_geometry_reply(c, xcb_get_geometry(c, top[i]), nullptr)) {
            s.rect = {g->x, g->y, g->width, g->height};
            free(g);
        }
        found = s;
    }
    free(tree);
    return found;
}

class FailureWindowTest : public testing::TestWithParam<XSession::Wm> {};

TEST_P(FailureWindowTest, EveryCharacterShowsAboveTheProgramStartedAgain) {
    testing_support::TempEnv env;
    const fs::path logs = env.root() / "logs";
    fs::create_directories(logs);
    XSession x(GetParam(), logs.string(), 1024, 700);
    ASSERT_TRUE(x.Ok()) << x.Error();
    xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);

    // xmessage alone on PATH (what it says on standard error is kept).
    const fs::path bin = env.root() / "bin", said = logs / "xmessage.err";
    fs::create_directories(bin);
    std::ofstream(bin / "xmessage") << "#!/bin/sh\nexec /usr/bin/xmessage \"$@\" 2>>'" << said.string()
                                    << "'\n";
    fs::permissions(bin / "xmessage", fs::perms::owner_all);
    const std::string path = getenv("PATH");
    setenv("PATH", bin.c_str(), 1);

    // The program started again, on the display, then the failure (as a failed update shows it).
    const std::vector<std::string> desktop = installer::RestartEnvironment(
        installer::CurrentEnvironment(), {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});
    // Slow between making its window and showing it, and a dialog of its own seconds later.
    const auto program = platform::StartProcessWithEnvironment(
        platform::Utf8ToWide(FAKE_MAIN_PROGRAM),
        {L"--show", L"--show-after-ms=3000", L"--dialog-after-ms=3000"}, desktop, false);
    ASSERT_TRUE(program.started);
    const std::string reason =
        "cannot write /home/user/.local/opt/Vemra "
        "Software/.VemraVaultrine.vemra-1.0.0.6-AbCdEf/VemraComponentPreview.so: "
        "No space left on device; the installed copy was left as it was";
    installer::ShowFailure(reason, false, {desktop, program.pid});
    setenv("PATH", path.c_str(), 1);

    const std::string english = "VemraVaultrine: the install did not finish";
    std::optional<Shown> failure, shown, dialog;
    for (int i = 0; i < 1500 &&
                    !(failure && failure->viewable && shown && shown->viewable && dialog && dialog->viewable);
         ++i) {
        failure = FindByName(c, english);
        shown = FindByName(c, "维朗文盾");
        dialog = FindByName(c, "检测到新版本");
        if (shown && failure && shown->frame == failure->frame) shown = std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(failure && failure->viewable);
    ASSERT_TRUE(shown && shown->viewable);
    ASSERT_TRUE(dialog && dialog->viewable);
    // Above the program and its dialog, whole on the screen, kept above by the window manager
    // (or, with none, carrying the state all the same).
    ASSERT_TRUE(x.WaitStill(failure->rect));
    failure = FindByName(c, english);
    shown = FindByName(c, "维朗文盾");
    dialog = FindByName(c, "检测到新版本");
    ASSERT_TRUE(failure && shown && dialog);
    EXPECT_GT(failure->stackIndex, shown->stackIndex);
    EXPECT_GT(failure->stackIndex, dialog->stackIndex);
    const auto state = testing_support::RunShellCommand(
        "xprop -display " + x.Display() + " -id " + std::to_string(failure->client) + " _NET_WM_STATE",
        false);
    EXPECT_NE(state.out.find("_NET_WM_STATE_ABOVE"), std::string::npos) << state.out;
    EXPECT_TRUE((desktop_test::Rect{0, 0, 1024, 700}).Contains(failure->rect))
        << failure->rect.x << "," << failure->rect.y << " " << failure->rect.w << "x" << failure->rect.h;
    // The title as the server holds it, in the locale's terms: the headline in Chinese and English.
    const auto title =
        testing_support::RunShellCommand("LC_ALL=C.UTF-8 xprop -display " + x.Display() + " -id " +
                                             std::to_string(failure->client) + " WM_NAME",
                                         false);
    EXPECT_NE(title.out.find("维朗文盾安装未完成 - " + english), std::string::npos) << title.out;
    // A font for every character it draws.
    EXPECT_EQ(Read(said).find("Missing charsets"), std::string::npos) << Read(said);
    fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
    EXPECT_TRUE(
        x.Screenshot(failure->rect, std::string(VEMRA_TEST_OUTPUT_DIR) + "/installer_failure_window_" +
                                        (GetParam() == XSession::Wm::kNone ? "nowm" : "openbox") + ".png"));

    kill(program.pid, SIGTERM);
    for (const auto& p : platform::ListProcesses())
        if (p.exeName == L"xmessage" && p.uid == getuid())
            for (const std::string& entry : installer::EnvironmentOfProcess(p.pid))
                if (entry == "DISPLAY=" + x.Display()) kill(p.pid, SIGTERM);
    xcb_disconnect(c);
}

// The keep-above request was sent until the state was first listed, and never again: a window
// manager that dropped it later, or the state cleared after it took, left the failure window free
// to go under. Here the state is cleared once, when it has been listed long enough for the keeper
// to have read it back (cleared at once, it reads as a first request not yet answered, and even a
// keeper that never asks again after the first listing asks once more); it is asked for again and
// the window ends with it.
TEST_P(FailureWindowTest, AboveIsAskedForAgainWhenItDoesNotHold) {
    testing_support::TempEnv env;
    const fs::path logs = env.root() / "logs";
    fs::create_directories(logs);
    XSession x(GetParam(), logs.string(), 800, 600);
    ASSERT_TRUE(x.Ok()) << x.Error();
    xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    auto atom = [&](const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, static_cast<uint16_t>(strlen(name)), name), nullptr);
        const xcb_atom_t a = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return a;
    };
    const xcb_atom_t state = atom("_NET_WM_STATE"), above = atom("_NET_WM_STATE_ABOVE");
    auto listed = [&](xcb_window_t w) {
        const std::string list = Property(c, w, state);
        for (size_t at = 0; at + 4 <= list.size(); at += 4)
            if (*reinterpret_cast<const xcb_atom_t*>(list.data() + at) == above) return true;
        return false;
    };

    const std::string title = "vemra-above-probe";
    const auto probe = platform::StartProcessWithEnvironment(
        L"/usr/bin/xmessage",
        {L"-name", platform::Utf8ToWide(title), L"-title", platform::Utf8ToWide(title), L"probe"},
        installer::RestartEnvironment(installer::CurrentEnvironment(), {"DISPLAY=" + x.Display()}), false);
    ASSERT_TRUE(probe.started);
    std::thread keep(
        [&] { installer::KeepAboveX11(x.Display(), probe.pid, title, std::chrono::seconds(20)); });
    // Well past the keeper's reading (every 50 ms), well before it stops reading (1.5 s listed).
    constexpr auto kHeld = std::chrono::milliseconds(600);
    std::optional<std::chrono::steady_clock::time_point> listedSince;
    bool cleared = false;
    for (int i = 0; i < 1000 && !cleared; ++i) {
        const auto shown = FindByName(c, title);
        if (!shown || !listed(shown->client)) {
            listedSince.reset();
        } else if (!listedSince) {
            listedSince = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - *listedSince >= kHeld) {
            if (x.WindowManager() == XSession::Wm::kNone) {
                xcb_delete_property(c, shown->client, state);
            } else {
                xcb_client_message_event_t event{};
                event.response_type = XCB_CLIENT_MESSAGE;
                event.format = 32;
                event.window = shown->client;
                event.type = state;
                event.data.data32[0] = 0;  // remove
                event.data.data32[1] = above;
                event.data.data32[3] = 1;
                const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
                xcb_send_event(c, 0, root,
                               XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                               reinterpret_cast<const char*>(&event));
            }
            xcb_flush(c);
            cleared = true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    keep.join();
    EXPECT_TRUE(cleared);
    const auto shown = FindByName(c, title);
    ASSERT_TRUE(shown);
    EXPECT_TRUE(listed(shown->client));
    kill(probe.pid, SIGTERM);
    xcb_disconnect(c);
}

// The failure window was raised above the program's windows only within its bound: with no
// window manager, a dialog the program showed later came over it and hid it. Here the bound is
// short and the program's dialog maps after it has passed; the failure window ends on top of it,
// and stays there when the dialog raises itself again.
TEST_P(FailureWindowTest, StaysAboveAWindowTheProgramShowsAfterTheBound) {
    testing_support::TempEnv env;
    const fs::path logs = env.root() / "logs";
    fs::create_directories(logs);
    XSession x(GetParam(), logs.string(), 1024, 700);
    ASSERT_TRUE(x.Ok()) << x.Error();
    xcb_connection_t* c = xcb_connect(x.Display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(c), 0);
    const std::vector<std::string> desktop = installer::RestartEnvironment(
        installer::CurrentEnvironment(), {"DISPLAY=" + x.Display(), "QT_QPA_PLATFORM=xcb"});
    const auto program = platform::StartProcessWithEnvironment(
        platform::Utf8ToWide(FAKE_MAIN_PROGRAM), {L"--show", L"--show-after-ms=0", L"--dialog-after-ms=9000"},
        desktop, false);
    ASSERT_TRUE(program.started);
    std::optional<Shown> shown;
    for (int i = 0; i < 3000 && !(shown && shown->viewable); ++i) {
        shown = FindByName(c, "维朗文盾");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(shown && shown->viewable);
    const std::string title = "vemra-late-dialog-probe";
    const auto failure = platform::StartProcessWithEnvironment(
        L"/usr/bin/xmessage",
        {L"-name", platform::Utf8ToWide(title), L"-title", platform::Utf8ToWide(title), L"probe"}, desktop,
        false);
    ASSERT_TRUE(failure.started);
    // A lock the caller holds (as a run holds its folder's) is free once the caller lets it go,
    // whatever keeps the window above after the call.
    const fs::path lockFile = env.root() / "folder.lock";
    const int lock = open(lockFile.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(lock, 0);
    ASSERT_EQ(flock(lock, LOCK_EX | LOCK_NB), 0);
    installer::KeepAboveX11(x.Display(), failure.pid, title, std::chrono::seconds(3), program.pid,
                            std::chrono::milliseconds(300));
    close(lock);
    const int again = open(lockFile.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(again, 0);
    EXPECT_EQ(flock(again, LOCK_EX | LOCK_NB), 0) << "the lock is still held";
    close(again);
    // The bound has passed (the keeper's own loops are over) before the dialog maps.
    std::this_thread::sleep_for(std::chrono::seconds(3));
    ASSERT_FALSE(FindByName(c, "检测到新版本")) << "the dialog showed within the bound";
    auto onTop = [&] {
        const auto f = FindByName(c, title), d = FindByName(c, "检测到新版本"), p = FindByName(c, "维朗文盾");
        return f && d && p && d->viewable && f->stackIndex > d->stackIndex && f->stackIndex > p->stackIndex;
    };
    std::optional<Shown> dialog;
    for (int i = 0; i < 3000 && !(dialog && dialog->viewable); ++i) {
        dialog = FindByName(c, "检测到新版本");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(dialog && dialog->viewable);
    bool above = false;
    for (int i = 0; i < 250 && !(above = onTop()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(above);
    // The dialog raised again (as its activation may do): it goes under once more.
    const uint32_t mode = XCB_STACK_MODE_ABOVE;
    xcb_configure_window(c, dialog->frame, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
    xcb_flush(c);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    above = false;
    for (int i = 0; i < 250 && !(above = onTop()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_TRUE(above);

    kill(program.pid, SIGTERM);
    kill(failure.pid, SIGTERM);
    xcb_disconnect(c);
}

INSTANTIATE_TEST_SUITE_P(Desktops, FailureWindowTest,
                         testing::Values(XSession::Wm::kNone, XSession::Wm::kOpenbox),
                         [](const testing::TestParamInfo<XSession::Wm>& info) {
                             return info.param == XSession::Wm::kNone ? "NoWindowManager" : "Openbox";
                         });

}  // namespace
