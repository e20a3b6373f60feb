// The failure window's place on an X display, read and asked for with xcb.
#include "installer/failure_window_x11.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>
#include <vector>

namespace installer {
namespace {

bool Alive(pid_t pid) { return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM); }

class Display {
public:
    explicit Display(const std::string& name) : c_(xcb_connect(name.c_str(), nullptr)) {
        if (xcb_connection_has_error(c_) != 0) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(c_)).data->root;
    }
    ~Display() { xcb_disconnect(c_); }
    Display(const Display&) = delete;
    Display& operator=(const Display&) = delete;
    bool Ok() const { return root_ != 0; }
    xcb_connection_t* Conn() const { return c_; }
    xcb_window_t Root() const { return root_; }

    xcb_atom_t Atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : XCB_ATOM_NONE;
        free(reply);
        return atom;
    }
    std::string Property(xcb_window_t w, xcb_atom_t property) {
        auto* reply = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        if (!reply) return {};
        std::string value(static_cast<const char*>(xcb_get_property_value(reply)),
                          static_cast<size_t>(xcb_get_property_value_length(reply)));
        free(reply);
        return value;
    }
    bool Viewable(xcb_window_t w) {
        auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool viewable = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        free(reply);
        return viewable;
    }
    bool OverrideRedirect(xcb_window_t w) {
        auto* reply = xcb_get_window_attributes_reply(c_, xcb_get_window_attributes(c_, w), nullptr);
        const bool overrideRedirect = reply && reply->override_redirect != 0;
        free(reply);
        return overrideRedirect;
    }
    // The client window at or below w (a window manager's frame holds it, a level or two down)
    // that matches; 0 when none does.
    template <class Match>
    xcb_window_t Find(xcb_window_t w, const Match& match, int depth) {
        if (match(w)) return w;
        if (depth == 0) return 0;
        auto* tree = xcb_query_tree_reply(c_, xcb_query_tree(c_, w), nullptr);
        if (!tree) return 0;
        xcb_window_t found = 0;
        const xcb_window_t* kids = xcb_query_tree_children(tree);
        for (int i = 0; i < xcb_query_tree_children_length(tree) && found == 0; ++i)
            found = Find(kids[i], match, depth - 1);
        free(tree);
        return found;
    }

private:
    xcb_connection_t* c_;
    xcb_window_t root_ = 0;
};

// The top-level client window of pid (by _NET_WM_PID) or of the WM_CLASS instance; 0 when none.
xcb_window_t ClientOf(Display& d, pid_t pid, const std::string& instance, bool viewable) {
    const xcb_atom_t pidAtom = d.Atom("_NET_WM_PID");
    auto match = [&](xcb_window_t w) {
        bool ours = false;
        if (const std::string p = d.Property(w, pidAtom); p.size() == 4) {
            uint32_t value = 0;
            std::memcpy(&value, p.data(), 4);
            ours = static_cast<pid_t>(value) == pid;
        }
        if (!ours && !instance.empty()) {
            const std::string cls = d.Property(w, XCB_ATOM_WM_CLASS);
            ours = cls.compare(0, cls.find('\0'), instance) == 0;
        }
        return ours && (!viewable || d.Viewable(w));
    };
    return d.Find(d.Root(), match, 3);
}

}  // namespace

bool WaitForViewableWindowX11(const std::string& display, pid_t pid, std::chrono::milliseconds bound) {
    Display d(display);
    if (!d.Ok()) return false;
    const auto end = std::chrono::steady_clock::now() + bound;
    while (Alive(pid) && std::chrono::steady_clock::now() < end && ClientOf(d, pid, {}, true) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return true;
}

namespace {

// Whether a window manager runs on the display (_NET_SUPPORTING_WM_CHECK names a window that is there).
bool WindowManagerRuns(Display& d) {
    const std::string check = d.Property(d.Root(), d.Atom("_NET_SUPPORTING_WM_CHECK"));
    if (check.size() != 4) return false;
    uint32_t window = 0;
    std::memcpy(&window, check.data(), 4);
    auto* reply =
        xcb_get_window_attributes_reply(d.Conn(), xcb_get_window_attributes(d.Conn(), window), nullptr);
    free(reply);
    return reply != nullptr;
}

bool HasAtom(const std::string& list, xcb_atom_t atom) {
    for (size_t at = 0; at + 4 <= list.size(); at += 4) {
        uint32_t value = 0;
        std::memcpy(&value, list.data() + at, 4);
        if (value == atom) return true;
    }
    return false;
}

// The top-level window (a child of the root: a window manager's frame, or the client itself)
// holding client; 0 when it is gone.
xcb_window_t TopLevelOf(Display& d, xcb_window_t client) {
    for (xcb_window_t w = client;;) {
        auto* tree = xcb_query_tree_reply(d.Conn(), xcb_query_tree(d.Conn(), w), nullptr);
        if (!tree) return 0;
        const xcb_window_t parent = tree->parent;
        free(tree);
        if (parent == d.Root() || parent == 0) return w;
        w = parent;
    }
}

// The viewable top-level windows holding a client of pid, in stacking order (bottom first), and
// the index of top among all of them (-1 when it is not there).
std::vector<xcb_window_t> StackOf(Display& d, pid_t pid, xcb_window_t top, int* topIndex, int* highest) {
    std::vector<xcb_window_t> found;
    *topIndex = -1;
    *highest = -1;
    auto* tree = xcb_query_tree_reply(d.Conn(), xcb_query_tree(d.Conn(), d.Root()), nullptr);
    if (!tree) return found;
    const xcb_atom_t pidAtom = d.Atom("_NET_WM_PID");
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
        if (kids[i] == top) *topIndex = i;
        // A menu or tooltip (override-redirect) is left above: no window manager stacks those.
        if (!d.Viewable(kids[i]) || d.OverrideRedirect(kids[i])) continue;
        auto ofPid = [&](xcb_window_t w) {
            const std::string p = d.Property(w, pidAtom);
            uint32_t value = 0;
            if (p.size() == 4) std::memcpy(&value, p.data(), 4);
            return p.size() == 4 && static_cast<pid_t>(value) == pid;
        };
        if (d.Find(kids[i], ofPid, 2) != 0) {
            found.push_back(kids[i]);
            *highest = i;
        }
    }
    free(tree);
    return found;
}

// Raises client's top-level window when a window of process `over` is above it; `seen` collects
// the windows of `over` met so far. Nullopt when the client's window is gone (closed), else
// whether a window of `over` not in `seen` before was met.
std::optional<bool> RaiseAbove(Display& d, xcb_window_t client, pid_t over, std::vector<xcb_window_t>* seen) {
    const xcb_window_t top = TopLevelOf(d, client);
    if (top == 0) return std::nullopt;
    int topIndex = -1, highest = -1;
    bool met = false;
    for (xcb_window_t w : StackOf(d, over, top, &topIndex, &highest))
        if (std::find(seen->begin(), seen->end(), w) == seen->end()) {
            seen->push_back(w);
            met = true;
        }
    if (highest > topIndex) {
        const uint32_t mode = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(d.Conn(), client, XCB_CONFIG_WINDOW_STACK_MODE, &mode);
        xcb_flush(d.Conn());
    }
    return met;
}

// Where no window manager runs, nothing else keeps the failure window above the program: a
// process of its own (so that the run ends as before) raises it above every window the program
// maps or raises over it, for as long as the window is open. It holds none of the run's
// descriptors (the folder locks among them) and ends with the window, or with the display.
// False when it could not be started.
bool KeepAboveWhileOpen(const std::string& display, xcb_window_t client, pid_t pid, pid_t over) {
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
        // The caller's descriptors are closed before the watcher is forked: once this child has
        // been waited for, nothing of the watcher's holds them.
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        for (int fd = 0; fd <= 2; ++fd) dup2(null, fd);
        if (close_range(3, ~0U, 0) != 0)
            for (int fd = 3; fd < 65536; ++fd) close(fd);
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) signal(sig, SIG_DFL);
        setsid();
        if (fork() != 0) _exit(0);  // the watcher is nobody's child to wait for
        Display d(display);
        if (!d.Ok()) _exit(0);
        // Woken by every map and restacking of a top-level window, and each second to see
        // whether the window's process still runs.
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(d.Conn(), d.Root(), XCB_CW_EVENT_MASK, &mask);
        xcb_flush(d.Conn());
        std::vector<xcb_window_t> seen;
        while (Alive(pid) && xcb_connection_has_error(d.Conn()) == 0 && RaiseAbove(d, client, over, &seen)) {
            pollfd ready{xcb_get_file_descriptor(d.Conn()), POLLIN, 0};
            poll(&ready, 1, 1000);
            while (xcb_generic_event_t* event = xcb_poll_for_event(d.Conn())) free(event);
        }
        _exit(0);
    }
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    return true;
}

}  // namespace

void KeepAboveX11(const std::string& display, pid_t pid, const std::string& instance,
                  std::chrono::milliseconds bound, pid_t over, std::chrono::milliseconds quiet) {
    Display d(display);
    if (!d.Ok()) return;
    auto end = std::chrono::steady_clock::now() + bound;
    xcb_window_t client = 0;
    while (Alive(pid) && std::chrono::steady_clock::now() < end &&
           (client = ClientOf(d, pid, instance, true)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (client == 0) return;
    const xcb_atom_t state = d.Atom("_NET_WM_STATE");
    const xcb_atom_t above = d.Atom("_NET_WM_STATE_ABOVE");
    const bool managed = WindowManagerRuns(d);
    // Asked for again whenever it is not listed (a request the window manager missed or dropped,
    // or the state cleared after it took), until it has stayed listed for a while.
    auto ask = [&] {
        if (!managed) {
            // Nobody answers the request: the window carries the state itself, and stays above by
            // being raised below.
            std::string list = d.Property(client, state);
            list.append(reinterpret_cast<const char*>(&above), 4);
            xcb_change_property(d.Conn(), XCB_PROP_MODE_REPLACE, client, state, XCB_ATOM_ATOM, 32,
                                static_cast<uint32_t>(list.size() / 4), list.data());
        } else {
            // The EWMH request: add _NET_WM_STATE_ABOVE, from an application.
            xcb_client_message_event_t event{};
            event.response_type = XCB_CLIENT_MESSAGE;
            event.format = 32;
            event.window = client;
            event.type = state;
            event.data.data32[0] = 1;
            event.data.data32[1] = above;
            event.data.data32[3] = 1;
            xcb_send_event(d.Conn(), 0, d.Root(),
                           XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                           reinterpret_cast<const char*>(&event));
        }
        xcb_flush(d.Conn());
    };
    constexpr auto kSettled = std::chrono::milliseconds(1500);
    constexpr auto kAgain = std::chrono::milliseconds(500);
    end = std::chrono::steady_clock::now() + bound;
    std::optional<std::chrono::steady_clock::time_point> listedSince, asked;
    while (Alive(pid) && std::chrono::steady_clock::now() < end) {
        const auto now = std::chrono::steady_clock::now();
        if (HasAtom(d.Property(client, state), above)) {
            if (!listedSince) listedSince = now;
            if (now - *listedSince >= kSettled) break;
        } else {
            if (listedSince || !asked || now - *asked >= kAgain) {
                ask();
                asked = now;
            }
            listedSince.reset();
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    xcb_flush(d.Conn());
    if (over <= 0) return;
    if (!managed && KeepAboveWhileOpen(display, client, pid, over)) return;
    // Above every window the program shows in its first seconds: each one new, or one that came
    // above it, and it is raised again. (The window manager keeps it above later windows.)
    end = std::chrono::steady_clock::now() + bound;
    auto lastNew = std::chrono::steady_clock::now();
    std::vector<xcb_window_t> seen;
    while (Alive(pid) && std::chrono::steady_clock::now() < end &&
           std::chrono::steady_clock::now() - lastNew < quiet) {
        const std::optional<bool> met = RaiseAbove(d, client, over, &seen);
        if (!met) return;  // the failure window was closed
        if (*met) lastNew = std::chrono::steady_clock::now();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

}  // namespace installer
