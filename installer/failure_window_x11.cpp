// The failure window's place on an X display, read and asked for with xcb.
#include "installer/failure_window_x11.h"

#include <signal.h>
#include <xcb/xcb.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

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

void KeepAboveX11(const std::string& display, pid_t pid, const std::string& instance,
                  std::chrono::milliseconds bound) {
    Display d(display);
    if (!d.Ok()) return;
    const auto end = std::chrono::steady_clock::now() + bound;
    xcb_window_t client = 0;
    while (Alive(pid) && std::chrono::steady_clock::now() < end &&
           (client = ClientOf(d, pid, instance, true)) == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    if (client == 0) return;
    // The EWMH request: add _NET_WM_STATE_ABOVE, from an application.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = client;
    event.type = d.Atom("_NET_WM_STATE");
    event.data.data32[0] = 1;
    event.data.data32[1] = d.Atom("_NET_WM_STATE_ABOVE");
    event.data.data32[3] = 1;
    xcb_send_event(d.Conn(), 0, d.Root(),
                   XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                   reinterpret_cast<const char*>(&event));
    xcb_flush(d.Conn());
}

}  // namespace installer
