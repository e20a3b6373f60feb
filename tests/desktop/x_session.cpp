/*
 * Runs a private X server for desktop tests and drives it from outside. Child forks a program into
 * a process group of its own, with the parent's environment plus overrides and its output appended
 * to a log file. XSession starts Xvfb, learns the display number through a pipe, connects with xcb
 * and, if asked, starts openbox and waits until it claims the screen. Window queries walk the
 * root's children down to the client carrying _NET_WM_PID, input goes through short-lived xdotool
 * children, and pixels are read straight from the root window. Callers poll through the Wait*
 * methods, each bounded by a deadline.
 */
#include "tests/desktop/x_session.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <png.h>
#include <xcb/shape.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

// The parent's environment, copied into every child before the caller's overrides go over it.
extern char** environ;

namespace desktop_test {

namespace {

using Clock = std::chrono::steady_clock;

// The poll interval of the waits and of Child's exit checks.
void Nap() { std::this_thread::sleep_for(std::chrono::milliseconds(40)); }

// The home and XDG folders of the session's own programs, below its log folder: openbox and the
// tools write their caches, settings and logs there, never into the user's.
std::map<std::string, std::string> SessionWorld(const std::string& logDir, const std::string& display) {
    const std::string base = logDir + "/session";
    std::map<std::string, std::string> world{{"HOME", base + "/home"},
                                             {"XDG_CONFIG_HOME", base + "/config"},
                                             {"XDG_CACHE_HOME", base + "/cache"},
                                             {"XDG_DATA_HOME", base + "/data"},
                                             {"XDG_STATE_HOME", base + "/state"},
                                             {"XDG_RUNTIME_DIR", base + "/runtime"}};
    std::error_code ec;
    for (const auto& [name, folder] : world) std::filesystem::create_directories(folder, ec);
    // XDG_RUNTIME_DIR must belong to the user and allow no one else; owner_all with replace leaves
    // exactly rwx for the owner.
    std::filesystem::permissions(base + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace, ec);
    // The server's own world has no DISPLAY, because its number is not known until it starts.
    if (!display.empty()) world["DISPLAY"] = display;
    return world;
}

}  // namespace

// Any process this Child already holds is stopped first, so one Child holds at most one process.
// The overrides win: env {"DISPLAY", ":5"} replaces the parent's DISPLAY, and a name the parent
// lacks is added.
bool Child::Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
                  const std::string& logFile, int keepFd) {
    Stop();
    status_.reset();
    std::map<std::string, std::string> all;
    for (char** e = environ; *e; ++e) {
        const char* eq = std::strchr(*e, '=');
        // The name runs up to the first '=', so a value may itself contain '='; an entry with no
        // '=' is dropped.
        if (eq) all[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
    }
    for (const auto& [k, v] : env) all[k] = v;
    std::vector<std::string> envText;
    for (const auto& [k, v] : all) envText.push_back(k + "=" + v);
    // The char pointers point into envText and argCopy, so both must outlive the execve below.
    // They are built before the fork, so the child allocates nothing between fork and execve.
    std::vector<char*> envp, args;
    for (auto& s : envText) envp.push_back(s.data());
    envp.push_back(nullptr);
    std::vector<std::string> argCopy = argv;
    for (auto& s : argCopy) args.push_back(s.data());
    args.push_back(nullptr);
    pid_ = fork();
    if (pid_ < 0) {
        // After a failed fork pid_ stays 0, so Stop and WaitExit treat the Child as holding no
        // process.
        pid_ = 0;
        return false;
    }
    if (pid_ == 0) {
        setpgid(0, 0);  // its own group: ending it ends what it started
        // Standard input comes from /dev/null, so the child never reads the test's terminal. If
        // the log cannot be opened, output stays on the descriptors it inherited.
        const int log = open(logFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        const int null = open("/dev/null", O_RDONLY);
        if (null >= 0) dup2(null, 0);
        if (log >= 0) {
            dup2(log, 1);
            dup2(log, 2);
        }
        // Only descriptors 3 to 1023 are closed. keepFd survives, which is how Xvfb keeps the
        // write end of its -displayfd pipe.
        for (int fd = 3; fd < 1024; ++fd)
            if (fd != keepFd) close(fd);
        // execve does no PATH search, so argv[0] must be a full path, as every caller here gives.
        // Exit status 127 is the shell's "command not found", and WaitExit reports it.
        execve(args[0], args.data(), envp.data());
        _exit(127);
    }
    return true;
}

// The first reaped status is cached and returned on every later call. Until then waitpid is polled
// without blocking every 40 ms, up to the deadline.
std::optional<int> Child::WaitExit(std::chrono::milliseconds deadline) {
    if (status_) return status_;
    if (pid_ <= 0) return std::nullopt;
    const auto end = Clock::now() + deadline;
    while (Clock::now() < end) {
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == pid_) {
            // Once the leader is reaped, the rest of its group is killed as well. A signal death
            // reads as 128 plus the signal, so SIGKILL (9) gives 137, as in a shell.
            kill(-pid_, SIGKILL);  // anything it left in its group
            pid_ = 0;
            status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            return status_;
        }
        Nap();
    }
    return std::nullopt;
}

bool Child::Running() { return pid_ > 0 && !WaitExit(std::chrono::milliseconds(0)); }

// The group and the leader first get SIGTERM and up to three seconds to go. Only then comes
// SIGKILL and a blocking waitpid. On that path status_ is not recorded.
void Child::Stop() {
    if (pid_ <= 0) return;
    kill(-pid_, SIGTERM);
    // Signalling the pid itself also reaches a leader that moved into another group.
    kill(pid_, SIGTERM);
    if (!WaitExit(std::chrono::seconds(3))) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
        int status = 0;
        waitpid(pid_, &status, 0);
        pid_ = 0;
    }
}

// Every failure records error_ and returns at once, so later steps never run on a half-made
// session. -displayfd lets Xvfb pick a free display and write its number and a newline to the
// pipe. -noreset keeps the server alive when the last client disconnects.
XSession::XSession(Wm wm, const std::string& logDir, int width, int height)
    : wm_(wm), logDir_(logDir), width_(width), height_(height) {
    int fds[2];
    if (pipe(fds) != 0) {
        error_ = "pipe";
        return;
    }
    const std::string geometry = std::to_string(width) + "x" + std::to_string(height) + "x24";
    if (!server_.Start({"/usr/bin/Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", geometry,
                        "-nolisten", "tcp", "-dpi", "96", "-noreset"},
                       SessionWorld(logDir, ""), logDir + "/xvfb.log", fds[1])) {
        error_ = "Xvfb did not start";
        return;
    }
    // The parent's copy of the write end is closed, so a read returns 0 (end of file) if Xvfb
    // exits without writing, and the loop stops early.
    close(fds[1]);
    std::string number;
    char c;
    const auto end = Clock::now() + kWaitBound;
    // Non-blocking reads let the loop keep kWaitBound. Reading "5\n" gives number "5" and display
    // ":5".
    fcntl(fds[0], F_SETFL, O_NONBLOCK);
    while (Clock::now() < end) {
        const ssize_t n = read(fds[0], &c, 1);
        if (n == 1) {
            if (c == '\n') break;
            number.push_back(c);
        } else if (n == 0) {
            break;
        } else {
            Nap();
        }
    }
    close(fds[0]);
    if (number.empty()) {
        error_ = "Xvfb gave no display number";
        return;
    }
    display_ = ":" + number;
    int screen = 0;
    xcb_connection_t* c2 = xcb_connect(display_.c_str(), &screen);
    // xcb_connect returns a connection object even when it fails, so the error check is what
    // detects failure; the object is still disconnected to free it.
    if (!c2 || xcb_connection_has_error(c2)) {
        error_ = "cannot connect to " + display_;
        if (c2) xcb_disconnect(c2);
        return;
    }
    conn_ = c2;
    // The root of the first screen. Every query and image read in this file starts from it.
    root_ = xcb_setup_roots_iterator(xcb_get_setup(conn_)).data->root;
    if (wm == Wm::kOpenbox) {
        if (!windowManager_.Start({"/usr/bin/openbox", "--sm-disable"}, SessionWorld(logDir, display_),
                                  logDir + "/openbox.log")) {
            error_ = "openbox did not start";
            return;
        }
        // Ready once it names itself on the root window.
        const xcb_atom_t check = Atom("_NET_SUPPORTING_WM_CHECK");
        // openbox sets _NET_SUPPORTING_WM_CHECK on the root once it manages the screen, so its
        // presence marks the window manager as ready.
        const auto wmEnd = Clock::now() + kWaitBound;
        while (!Cardinal(root_, check, XCB_ATOM_WINDOW)) {
            if (Clock::now() > wmEnd) {
                error_ = "openbox did not take the screen";
                return;
            }
            Nap();
        }
    }
}

XSession::~XSession() { EndServer(); }

// The connection closes before the processes stop, then the window manager stops before the server
// it is a client of.
void XSession::EndServer() {
    if (conn_) xcb_disconnect(conn_);
    conn_ = nullptr;
    windowManager_.Stop();
    server_.Stop();
}

// only_if_exists is 0, so an unknown name is created rather than refused. Each call is one round
// trip, and a failed reply gives XCB_ATOM_NONE.
xcb_atom_t XSession::Atom(const char* name) {
    xcb_intern_atom_reply_t* r = xcb_intern_atom_reply(
        conn_, xcb_intern_atom(conn_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    const xcb_atom_t a = r ? r->atom : XCB_ATOM_NONE;
    free(r);
    return a;
}

// At most 1024 32-bit units (4096 bytes) are read, and a longer value is cut. For 8-bit string
// properties, value_len counts bytes.
std::string XSession::Text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 1024), nullptr);
    std::string text;
    if (r && r->value_len > 0)
        text.assign(static_cast<const char*>(xcb_get_property_value(r)), static_cast<size_t>(r->value_len));
    free(r);
    return text;
}

// Only a 32-bit property of the asked type yields a value; a missing property, another type or
// another format gives nullopt. Callers also use it as a presence test.
std::optional<uint32_t> XSession::Cardinal(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type) {
    xcb_get_property_reply_t* r =
        xcb_get_property_reply(conn_, xcb_get_property(conn_, 0, w, prop, type, 0, 1), nullptr);
    std::optional<uint32_t> v;
    if (r && r->format == 32 && r->value_len >= 1)
        v = *static_cast<const uint32_t*>(xcb_get_property_value(r));
    free(r);
    return v;
}

xcb_window_t XSession::ClientOf(xcb_window_t w, int depth) {
    // Atom ids are numbered by each server, so the cached one is valid only for this session's
    // connection.
    if (!pidAtom_) pidAtom_ = Atom("_NET_WM_PID");  // atoms belong to this server
    // Depth-first search for the first window carrying _NET_WM_PID. Under a window manager the
    // root's child is a frame and the client sits one or two levels below it. Depth 0 checks only
    // w itself, and 0 means nothing was found.
    if (Cardinal(w, pidAtom_, XCB_ATOM_CARDINAL)) return w;
    if (depth == 0) return 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, w), nullptr);
    if (!tree) return 0;
    xcb_window_t found = 0;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree) && !found; ++i)
        found = ClientOf(kids[i], depth - 1);
    free(tree);
    return found;
}

// query_tree lists the root's children bottom to top, so stackIndex is the stacking position, and
// "directly below" means index plus one. Children with no _NET_WM_PID client underneath are
// skipped.
std::vector<TopWindow> XSession::Windows() {
    std::vector<TopWindow> out;
    if (!conn_) return out;
    const xcb_atom_t pidAtom = Atom("_NET_WM_PID"), nameAtom = Atom("_NET_WM_NAME"),
                     utf8 = Atom("UTF8_STRING");
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, root_), nullptr);
    if (!tree) return out;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    const int count = xcb_query_tree_children_length(tree);
    for (int i = 0; i < count; ++i) {
        TopWindow t;
        t.frame = kids[i];
        t.stackIndex = i;
        t.client = ClientOf(kids[i], 2);
        if (!t.client) continue;
        // A client whose pid property cannot be read gets pid 0.
        t.pid = static_cast<int>(Cardinal(t.client, pidAtom, XCB_ATOM_CARDINAL).value_or(0));
        t.title = Text(t.client, nameAtom, utf8);
        // The older WM_NAME is the fallback when _NET_WM_NAME is missing or empty.
        if (t.title.empty()) t.title = Text(t.client, XCB_ATOM_WM_NAME, XCB_ATOM_STRING);
        t.transientFor = Cardinal(t.client, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW).value_or(0);
        // Mapping and override-redirect are read from the frame, the root's child. Size and
        // position are read from the client, translated to root coordinates, so window-manager
        // decorations are left out.
        if (xcb_get_window_attributes_reply_t* a =
                xcb_get_window_attributes_reply(conn_, xcb_get_window_attributes(conn_, t.frame), nullptr)) {
            t.viewable = a->map_state == XCB_MAP_STATE_VIEWABLE;
            t.overrideRedirect = a->override_redirect;
            free(a);
        }
        if (xcb_get_geometry_reply_t* g =
                xcb_get_geometry_reply(conn_, xcb_get_geometry(conn_, t.client), nullptr)) {
            t.rect.w = g->width;
            t.rect.h = g->height;
            free(g);
        }
        if (xcb_translate_coordinates_reply_t* p = xcb_translate_coordinates_reply(
                conn_, xcb_translate_coordinates(conn_, t.client, root_, 0, 0), nullptr)) {
            t.rect.x = p->dst_x;
            t.rect.y = p->dst_y;
            free(p);
        }
        out.push_back(t);
    }
    free(tree);
    return out;
}

std::vector<TopWindow> XSession::WindowsOf(int pid) {
    std::vector<TopWindow> out;
    for (const TopWindow& t : Windows())
        if (t.pid == pid) out.push_back(t);
    return out;
}

// The lowest viewable window in stacking order whose title matches exactly; unmapped windows are
// never returned.
std::optional<TopWindow> XSession::Find(int pid, const std::string& title) {
    for (const TopWindow& t : WindowsOf(pid))
        if (t.viewable && t.title == title) return t;
    return std::nullopt;
}

// The predicate runs at least once, even with a zero deadline, and gets a fresh list each round.
// It runs once more after the deadline has passed before the wait gives up.
bool XSession::WaitFor(int pid, const std::function<bool(const std::vector<TopWindow>&)>& pred,
                       std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        if (pred(WindowsOf(pid))) return true;
        if (Clock::now() > end) return false;
        Nap();
    }
}

// A window counts as placed after two polls in a row give the same rect, then a check 150 ms later
// still gives the same position. If the manager moves it from 0,0 to 100,80 after mapping, the
// first poll sees 0,0 and the second sees 100,80 (not still). The third confirms 100,80 and then
// sleeps.
std::optional<TopWindow> XSession::WaitForWindow(int pid, const std::string& title,
                                                 std::chrono::milliseconds deadline) {
    // Mapped, and where it is for a moment (a window manager may still move it after the map).
    std::optional<TopWindow> found, before;
    WaitFor(
        pid,
        [&](const std::vector<TopWindow>&) {
            before = found;
            found = Find(pid, title);
            if (!found || !before) return false;
            const bool still = found->rect.x == before->rect.x && found->rect.y == before->rect.y &&
                               found->rect.w == before->rect.w && found->rect.h == before->rect.h;
            if (!still) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(150));
            std::optional<TopWindow> again = Find(pid, title);
            return again && again->rect.x == found->rect.x && again->rect.y == found->rect.y;
        },
        deadline);
    // After a timeout the last sighting is still returned, but only if the window is still mapped.
    return found && Find(pid, title) ? found : std::nullopt;
}

// "Gone" means no viewable window has the title, so an unmapped one counts as gone.
bool XSession::WaitGone(int pid, const std::string& title, std::chrono::milliseconds deadline) {
    return WaitFor(
        pid, [&](const std::vector<TopWindow>&) { return !Find(pid, title); }, deadline);
}

// Only the first four values are read: x, y, width and height of the first desktop's work area.
// Without a manager that sets it, the area is the whole screen.
Rect XSession::WorkArea() {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn_, xcb_get_property(conn_, 0, root_, Atom("_NET_WORKAREA"), XCB_ATOM_CARDINAL, 0, 4), nullptr);
    Rect area{0, 0, width_, height_};
    if (r && r->format == 32 && r->value_len >= 4) {
        const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
        area = Rect{static_cast<int>(v[0]), static_cast<int>(v[1]), static_cast<int>(v[2]),
                    static_cast<int>(v[3])};
    }
    free(r);
    return area;
}

// The raw focus window, which can be an inner window of a client, or 0 when the request fails.
xcb_window_t XSession::FocusedClient() {
    xcb_get_input_focus_reply_t* r = xcb_get_input_focus_reply(conn_, xcb_get_input_focus(conn_), nullptr);
    const xcb_window_t w = r ? r->focus : 0;
    free(r);
    return w;
}

bool XSession::WaitForKeyboard(const TopWindow& w, std::chrono::milliseconds deadline) {
    const auto end = Clock::now() + deadline;
    for (;;) {
        // The focus window, or one of its ancestors, is the window.
        for (xcb_window_t at = FocusedClient(); at && at != root_;) {
            if (at == w.client || at == w.frame) return true;
            xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn_, xcb_query_tree(conn_, at), nullptr);
            at = tree ? tree->parent : 0;
            free(tree);
        }
        if (Clock::now() > end) return false;
        Nap();
    }
}

// The bounds are the union of the bounding shape's rectangles, and empty ones are skipped.
// {10,10,220,70} and {0,80,230,70} give x 0, y 10, right 230, bottom 150, so {0,10,230,140}. Only
// a failed request gives nullopt; a shape with no non-empty rectangle gives an all-zero Rect.
std::optional<Rect> XSession::ShapeBounds(xcb_window_t w) {
    xcb_shape_get_rectangles_reply_t* r = xcb_shape_get_rectangles_reply(
        conn_, xcb_shape_get_rectangles(conn_, w, XCB_SHAPE_SK_BOUNDING), nullptr);
    if (!r) return std::nullopt;
    const xcb_rectangle_t* rects = xcb_shape_get_rectangles_rectangles(r);
    const int n = xcb_shape_get_rectangles_rectangles_length(r);
    std::optional<Rect> bounds;
    for (int i = 0; i < n; ++i) {
        const Rect one{rects[i].x, rects[i].y, rects[i].width, rects[i].height};
        if (one.w <= 0 || one.h <= 0) continue;
        if (!bounds) {
            bounds = one;
            continue;
        }
        const int right = std::max(bounds->Right(), one.Right()),
                  bottom = std::max(bounds->Bottom(), one.Bottom());
        bounds->x = std::min(bounds->x, one.x);
        bounds->y = std::min(bounds->y, one.y);
        bounds->w = right - bounds->x;
        bounds->h = bottom - bounds->y;
    }
    free(r);
    return bounds.value_or(Rect{});
}

// Each call is a new xdotool process in the session's world, so it sees this DISPLAY, and its
// output is appended to xdotool.log. Success needs exit code 0 within kWaitBound.
bool XSession::Xdotool(const std::vector<std::string>& args) {
    Child tool;
    std::vector<std::string> argv = {"/usr/bin/xdotool"};
    argv.insert(argv.end(), args.begin(), args.end());
    if (!tool.Start(argv, SessionWorld(logDir_, display_), logDir_ + "/xdotool.log")) return false;
    const std::optional<int> code = tool.WaitExit(kWaitBound);
    return code && *code == 0;
}

bool XSession::Click(int x, int y) {
    // The pointer arrives (and moves once inside, as a hand does) before the button goes down.
    const std::string sx = std::to_string(x), sy = std::to_string(y);
    return Xdotool({"mousemove", sx, sy, "mousemove_relative", "1", "0", "mousemove", sx, sy, "click", "1"});
}

bool XSession::MovePointer(int x, int y) {
    return Xdotool({"mousemove", std::to_string(x), std::to_string(y)});
}

// The path is cut into 8 linear steps, 30 ms apart, with integer division: from (0,0) to (80,40)
// the first step goes to (10,5) and the last to (80,40). A failed step ends the moving, but the
// button is still released.
bool XSession::Drag(int fromX, int fromY, int toX, int toY) {
    if (!Xdotool({"mousemove", std::to_string(fromX), std::to_string(fromY), "mousedown", "1"})) return false;
    constexpr int kSteps = 8;
    for (int i = 1; i <= kSteps; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        if (!Xdotool({"mousemove", std::to_string(fromX + (toX - fromX) * i / kSteps),
                      std::to_string(fromY + (toY - fromY) * i / kSteps)}))
            break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    return Xdotool({"mouseup", "1"});
}

bool XSession::Key(const std::string& name) { return Xdotool({"key", name}); }

// 20 ms between keystrokes.
bool XSession::Type(const std::string& text) { return Xdotool({"type", "--delay", "20", text}); }

// The rectangle is clamped to the screen: {-20,10,100,50} on a 1024-wide screen gives x 0 and
// right 80, so {0,10,80,50}.
Rect XSession::OnScreen(const Rect& r) const {
    const int x = std::clamp(r.x, 0, width_), y = std::clamp(r.y, 0, height_);
    return Rect{x, y, std::clamp(r.Right(), x, width_) - x, std::clamp(r.Bottom(), y, height_) - y};
}

// GetImage on the root fails for an area that reaches outside the screen, which yields nullopt
// here, so callers clamp with OnScreen first. Pixels are kept only at exactly four bytes each,
// with no row padding.
std::optional<std::vector<uint8_t>> XSession::Grab(const Rect& r) {
    if (!conn_ || r.w <= 0 || r.h <= 0) return std::nullopt;
    xcb_get_image_reply_t* image = xcb_get_image_reply(
        conn_,
        xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(r.x),
                      static_cast<int16_t>(r.y), static_cast<uint16_t>(r.w), static_cast<uint16_t>(r.h), ~0u),
        nullptr);
    if (!image) return std::nullopt;
    const uint8_t* data = xcb_get_image_data(image);
    const size_t size = static_cast<size_t>(xcb_get_image_data_length(image));
    std::optional<std::vector<uint8_t>> pixels;
    // 32 bits a pixel, little-endian BGRX, rows without padding.
    if (image->depth >= 24 && size == static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * 4)
        pixels.emplace(data, data + size);
    free(image);
    return pixels;
}

// The BGRX bytes are reordered into packed RGB. The bytes fc 7f 40 become 40 7f fc, the caption
// colour 0x407ffc. A row stride of 0 tells libpng the rows are packed.
bool XSession::Screenshot(const Rect& rect, const std::string& path) {
    // Read from the X server and written here: a screenshot tool started for each costs seconds at load.
    const Rect r = OnScreen(rect);
    const std::optional<std::vector<uint8_t>> bgrx = Grab(r);
    if (!bgrx) return false;
    std::vector<uint8_t> rgb(static_cast<size_t>(r.w) * static_cast<size_t>(r.h) * 3);
    for (size_t i = 0, o = 0; o < rgb.size(); i += 4, o += 3) {
        rgb[o] = (*bgrx)[i + 2];
        rgb[o + 1] = (*bgrx)[i + 1];
        rgb[o + 2] = (*bgrx)[i];
    }
    png_image png{};
    png.version = PNG_IMAGE_VERSION;
    png.width = static_cast<png_uint_32>(r.w);
    png.height = static_cast<png_uint_32>(r.h);
    png.format = PNG_FORMAT_RGB;
    png.flags = PNG_IMAGE_FLAG_FAST;
    const bool written = png_image_write_to_file(&png, path.c_str(), 0, rgb.data(), 0, nullptr) != 0;
    png_image_free(&png);
    return written;
}

// The first grab happens before act runs, so only a change after it counts. Any byte of difference
// ends the wait. The rectangle is not clamped, and a grab that fails after act is simply tried
// again.
bool XSession::WaitChanged(const Rect& r, const std::function<void()>& act,
                           std::chrono::milliseconds deadline) {
    const std::optional<std::vector<uint8_t>> before = Grab(r);
    if (!before) return false;
    act();
    const auto end = std::chrono::steady_clock::now() + deadline;
    while (std::chrono::steady_clock::now() < end) {
        const std::optional<std::vector<uint8_t>> now = Grab(r);
        if (now && *now != *before) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
}

std::optional<size_t> XSession::RowsDigest(const Rect& r) {
    // Rows across the whole rectangle, asked for at once and read together: a page that slides or
    // fades changes them all, and a few kilobytes of rows cost the X server and a loaded machine
    // far less than the megabytes of the whole window.
    constexpr int kRows = 32;
    if (!conn_ || r.w <= 0 || r.h <= 0) return std::nullopt;
    // Up to 32 rows, spread evenly from top to bottom. With h 100 the offsets are 99*i/31: 0, 3, 6
    // … 99. With h 1 there is one row at offset 0, and the max keeps the divisor from being zero.
    const int rows = std::min(r.h, kRows);
    std::vector<xcb_get_image_cookie_t> cookies;
    for (int i = 0; i < rows; ++i)
        cookies.push_back(xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(r.x),
                                        static_cast<int16_t>(r.y + (r.h - 1) * i / std::max(1, rows - 1)),
                                        static_cast<uint16_t>(r.w), 1, ~0u));
    std::string all;
    bool read = true;
    for (const xcb_get_image_cookie_t& cookie : cookies) {
        xcb_get_image_reply_t* row = xcb_get_image_reply(conn_, cookie, nullptr);
        if (row == nullptr) {
            read = false;
            continue;
        }
        all.append(reinterpret_cast<const char*>(xcb_get_image_data(row)),
                   static_cast<size_t>(xcb_get_image_data_length(row)));
        free(row);
    }
    if (!read) return std::nullopt;
    // Only a hash is compared, so two pictures with equal hashes count as the same.
    return std::hash<std::string>()(all);
}

// The first digest always differs from the empty last, which starts the quiet clock. The wait
// succeeds once the digest stays the same for `quiet`. A failed read ends it with false at once.
bool XSession::WaitStill(const Rect& rect, std::chrono::milliseconds quiet,
                         std::chrono::milliseconds deadline) {
    const Rect r = OnScreen(rect);
    const auto end = Clock::now() + deadline;
    std::optional<size_t> last;
    auto since = Clock::now();
    while (Clock::now() < end) {
        const std::optional<size_t> digest = RowsDigest(r);
        if (!digest) return false;
        if (digest != last) {
            last = digest;
            since = Clock::now();
        } else if (Clock::now() - since >= quiet) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

bool XSession::WaitDark(const Rect& rect, size_t count, std::chrono::milliseconds deadline) {
    const Rect r = OnScreen(rect);
    const auto end = Clock::now() + deadline;
    // The do-while grabs at least once, even with a zero deadline.
    do {
        if (const std::optional<std::vector<uint8_t>> bgrx = Grab(r)) {
            size_t dark = 0;
            for (size_t i = 0; i + 3 < bgrx->size() && dark < count; i += 4)
                dark += (*bgrx)[i] * 114 + (*bgrx)[i + 1] * 587 + (*bgrx)[i + 2] * 299 < 96 * 1000;
            if (dark >= count) return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } while (Clock::now() < end);
    return false;
}

// Returns 0xRRGGBB. The point is not clamped, so one off the screen gives nullopt.
std::optional<uint32_t> XSession::PixelAt(int x, int y) {
    xcb_get_image_reply_t* r =
        xcb_get_image_reply(conn_,
                            xcb_get_image(conn_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<int16_t>(x),
                                          static_cast<int16_t>(y), 1, 1, ~0u),
                            nullptr);
    if (!r) return std::nullopt;
    std::optional<uint32_t> colour;
    if (r->depth >= 24 && xcb_get_image_data_length(r) >= 4) {
        const uint8_t* d = xcb_get_image_data(r);  // little-endian BGRX
        colour = (static_cast<uint32_t>(d[2]) << 16) | (static_cast<uint32_t>(d[1]) << 8) | d[0];
    }
    free(r);
    return colour;
}

// The owner is a 1x1 input-only window placed off the screen, made on the first claim and kept in
// selectionOwners_ under the selection's name. Asking to own an owned selection again reuses that
// window.
bool XSession::SetSelectionOwned(const char* selection, bool own) {
    // A window of its own for each selection, gone when the selection is given up, as the
    // manager's window goes when the manager ends (what some clients watch for).
    const xcb_atom_t sel = Atom(selection);
    xcb_window_t& owner = selectionOwners_[selection];
    if (own && !owner) {
        owner = xcb_generate_id(conn_);
        xcb_create_window(conn_, XCB_COPY_FROM_PARENT, owner, root_, -10, -10, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    // The window is saved before it may be destroyed, so the check below compares against the
    // window actually set.
    const xcb_window_t was = owner;
    xcb_set_selection_owner(conn_, own ? owner : XCB_WINDOW_NONE, sel, XCB_CURRENT_TIME);
    if (!own && owner) {
        xcb_destroy_window(conn_, owner);
        owner = 0;
    }
    xcb_get_selection_owner_reply_t* r =
        xcb_get_selection_owner_reply(conn_, xcb_get_selection_owner(conn_, sel), nullptr);
    // Success is read back from the server: our window as owner after a claim, no owner after a
    // release.
    const bool ok = r && (own ? r->owner == was : r->owner == XCB_WINDOW_NONE);
    free(r);
    return ok;
}

}  // namespace desktop_test
