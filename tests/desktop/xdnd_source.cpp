/*
 * Plays the dragging side of an XDND exchange against a live X server, so a test can drop files on
 * a window the way another program would. DragFiles builds a Source, which connects, makes a
 * hidden 1x1 input-only window that advertises XDND, and owns XdndSelection so the target's
 * requests for the file list reach it. Drag walks the path point by point: it finds the aware
 * window under each point, sends leave and enter when that window changes, then sends a position
 * and blocks in WaitFor until the status comes back. After the last point it drops only if that
 * point was accepted, then waits for XdndFinished. All of this runs on one thread and one
 * connection, which the Source closes when it goes.
 */
#include "tests/desktop/xdnd_source.h"

#include "tests/desktop/x_session.h"

#include <xcb/xcb.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <optional>
#include <thread>

namespace desktop_test {

namespace {

using Clock = std::chrono::steady_clock;
// Written into XdndAware and, shifted into the top byte, into XdndEnter's second word: 5 << 24
// gives 0x05000000.
constexpr uint32_t kVersion = 5;

class Source {
public:
    Source(const std::string& display, const std::vector<std::string>& files) {
        conn_ = xcb_connect(display.c_str(), nullptr);
        if (!conn_ || xcb_connection_has_error(conn_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
        for (const std::string& f : files) uris_ += "file://" + f + "\r\n";
        aware_ = Atom("XdndAware");
        proxy_ = Atom("XdndProxy");
        selection_ = Atom("XdndSelection");
        enter_ = Atom("XdndEnter");
        position_ = Atom("XdndPosition");
        status_ = Atom("XdndStatus");
        leave_ = Atom("XdndLeave");
        drop_ = Atom("XdndDrop");
        finished_ = Atom("XdndFinished");
        copy_ = Atom("XdndActionCopy");
        uriList_ = Atom("text/uri-list");
        targets_ = Atom("TARGETS");
        window_ = xcb_generate_id(conn_);
        const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        // Off screen at -10,-10 and input-only, so it is never seen. AwareWindowAt still steps
        // past it by id.
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, window_, root_, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &events);
        xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, window_, aware_, XCB_ATOM_ATOM, 32, 1, &kVersion);
        // Owning this selection is what sends the target's SelectionRequest events to this client,
        // where WaitFor passes them to Answer.
        xcb_set_selection_owner(conn_, window_, selection_, XCB_CURRENT_TIME);
        xcb_flush(conn_);
    }
    ~Source() {
        if (conn_) xcb_disconnect(conn_);
    }
    bool Ok() const { return conn_ && !xcb_connection_has_error(conn_); }

    // accepted gets one entry per point handled, false where no aware window lay under it. When a
    // status never comes, the result returns early with fewer entries than the path has points.
    XdndDrag Drag(const std::vector<std::pair<int, int>>& path) {
        XdndDrag result;
        xcb_window_t target = 0;
        bool lastAccepted = false;
        for (const auto& [x, y] : path) {
            const xcb_window_t under = AwareWindowAt(x, y);
            // Leave goes to the old window before enter goes to the new one. Enter names this
            // window, keeps bit 0 of the version word clear so its types are listed inline, and
            // offers text/uri-list as the only type.
            if (under != target) {
                if (target) Send(target, leave_, {window_, 0, 0, 0, 0});
                target = under;
                if (target) Send(target, enter_, {window_, kVersion << 24, uriList_, 0, 0});
            }
            if (!target) {
                result.accepted.push_back(false);
                lastAccepted = false;
                continue;
            }
            // Root coordinates with x in the high 16 bits and y in the low: (300, 200) packs to
            // 0x012C00C8.
            const uint32_t point = (static_cast<uint32_t>(x) << 16) | static_cast<uint32_t>(y);
            Send(target, position_, {window_, 0, point, XCB_CURRENT_TIME, copy_});
            // One position at a time: the next goes once this one is answered.
            const std::optional<xcb_client_message_event_t> status = WaitFor(status_);
            // A lost or slow target stops the drag here, with no leave or drop sent.
            if (!status) {
                result.error = "no answer to a position at " + std::to_string(x) + "," + std::to_string(y);
                return result;
            }
            // Bit 0 of the status's second word is the target's accept flag.
            lastAccepted = (status->data.data32[1] & 1) != 0;
            result.accepted.push_back(lastAccepted);
        }
        // Either the path was empty or it ended over no aware window. Any window the path left
        // already got its leave inside the loop.
        if (!target) return result;
        // Ending over a window that refused gets a leave instead of a drop, and dropped stays
        // false.
        if (!lastAccepted) {
            Send(target, leave_, {window_, 0, 0, 0, 0});
            xcb_flush(conn_);
            return result;
        }
        // dropped is set before the answer comes, so a timeout still reports that the drop was
        // sent.
        Send(target, drop_, {window_, 0, XCB_CURRENT_TIME, 0, 0});
        result.dropped = true;
        if (const std::optional<xcb_client_message_event_t> done = WaitFor(finished_)) {
            result.finished = true;
            result.dropAccepted = (done->data.data32[1] & 1) != 0;
        } else {
            result.error = "the window did not finish the drop";
        }
        return result;
    }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
            conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
        free(r);
        return a;
    }

    // Reads only the first 32-bit item of the given type. A missing property, another format or an
    // empty value all give nullopt.
    std::optional<uint32_t> WindowProperty(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
        xcb_get_property_reply_t* r =
            xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 1), nullptr);
        std::optional<uint32_t> v;
        if (r && r->format == 32 && r->value_len >= 1) v = *static_cast<uint32_t*>(xcb_get_property_value(r));
        free(r);
        return v;
    }

    // The window a drag at the point talks to: the first one that says it speaks XDND, from the
    // top-level down (a window manager's frame does not), or the one it names as its proxy.
    xcb_window_t AwareWindowAt(int x, int y) {
        // Each pass maps the root point into parent and takes the child of parent that holds it,
        // descending at most 8 levels. Frames without XdndAware are passed through, and any
        // XdndAware value counts.
        xcb_window_t parent = root_;
        for (int depth = 0; depth < 8; ++depth) {
            xcb_translate_coordinates_reply_t* r = xcb_translate_coordinates_reply(
                conn_,
                xcb_translate_coordinates(conn_, root_, parent, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y)),
                nullptr);
            const xcb_window_t child = r ? r->child : XCB_WINDOW_NONE;
            free(r);
            if (child == XCB_WINDOW_NONE || child == window_) return 0;
            if (WindowProperty(child, aware_, XCB_ATOM_ATOM)) {
                if (std::optional<uint32_t> via = WindowProperty(child, proxy_, XCB_ATOM_WINDOW)) return *via;
                return child;
            }
            parent = child;
        }
        return 0;
    }

    // Words beyond five are dropped and missing ones stay 0. An empty event mask delivers the
    // event to the client that made the target window.
    void Send(xcb_window_t to, xcb_atom_t type, const std::vector<uint32_t>& data) {
        xcb_client_message_event_t m;
        std::memset(&m, 0, sizeof m);
        m.response_type = XCB_CLIENT_MESSAGE;
        m.format = 32;
        m.window = to;
        m.type = type;
        for (size_t i = 0; i < data.size() && i < 5; ++i) m.data.data32[i] = data[i];
        xcb_send_event(conn_, 0, to, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&m));
        xcb_flush(conn_);
    }

    // Hands the file list to the window that asks for it (it may ask while the drag is still on).
    void Answer(const xcb_selection_request_event_t& req) {
        // A requestor that names no property gets the data under the target's name. An unknown
        // target gets property NONE, which refuses the request.
        xcb_atom_t property = req.property == XCB_ATOM_NONE ? req.target : req.property;
        if (req.target == uriList_) {
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, req.requestor, property, uriList_, 8,
                                static_cast<uint32_t>(uris_.size()), uris_.data());
        } else if (req.target == targets_) {
            const xcb_atom_t offered[] = {targets_, uriList_};
            xcb_change_property(conn_, XCB_PROP_MODE_REPLACE, req.requestor, property, XCB_ATOM_ATOM, 32, 2,
                                offered);
        } else {
            property = XCB_ATOM_NONE;
        }
        xcb_selection_notify_event_t n;
        std::memset(&n, 0, sizeof n);
        n.response_type = XCB_SELECTION_NOTIFY;
        n.time = req.time;
        n.requestor = req.requestor;
        n.selection = req.selection;
        n.target = req.target;
        n.property = property;
        xcb_send_event(conn_, 0, req.requestor, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&n));
        xcb_flush(conn_);
    }

    // Selection requests are answered while waiting, because a target may fetch the data before it
    // replies. Every other event, including client messages of other types, is thrown away.
    std::optional<xcb_client_message_event_t> WaitFor(xcb_atom_t type) {
        const auto end = Clock::now() + kWaitBound;
        while (Clock::now() < end) {
            xcb_generic_event_t* e = xcb_poll_for_event(conn_);
            if (!e) {
                if (xcb_connection_has_error(conn_)) return std::nullopt;
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
                continue;
            }
            std::optional<xcb_client_message_event_t> found;
            // Masking with 0x7f clears the sent-event bit, so messages the target sent with
            // SendEvent still match.
            switch (e->response_type & 0x7f) {
                case XCB_SELECTION_REQUEST:
                    Answer(*reinterpret_cast<xcb_selection_request_event_t*>(e));
                    break;
                case XCB_CLIENT_MESSAGE: {
                    const auto* m = reinterpret_cast<xcb_client_message_event_t*>(e);
                    if (m->type == type) found = *m;
                    break;
                }
                default:
                    break;
            }
            free(e);
            if (found) return found;
        }
        return std::nullopt;
    }

    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0, window_ = 0;
    std::string uris_;
    xcb_atom_t aware_ = 0, proxy_ = 0, selection_ = 0, enter_ = 0, position_ = 0, status_ = 0, leave_ = 0,
               drop_ = 0, finished_ = 0, copy_ = 0, uriList_ = 0, targets_ = 0;
};

}  // namespace

// The Source lives only for this call, so the connection, and with it the selection, ends when the
// drag returns.
XdndDrag DragFiles(const std::string& display, const std::vector<std::string>& files,
                   const std::vector<std::pair<int, int>>& path) {
    Source source(display, files);
    if (!source.Ok()) {
        XdndDrag failed;
        failed.error = "cannot reach the X server at " + display;
        return failed;
    }
    return source.Drag(path);
}

}  // namespace desktop_test
