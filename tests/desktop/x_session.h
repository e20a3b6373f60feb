// A private X desktop for tests: its own X server (Xvfb, never the caller's DISPLAY), with or
// without a window manager (openbox), the X server's own view of the windows (stacking, geometry,
// map state, transient-for, focus) read with xcb, input through XTest (xdotool), and screenshots.
// Every process it starts is ended when it goes.
#pragma once

#include <sys/types.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace desktop_test {

// How long a wait for something the program or a tool does may last before the test says it did
// not happen: long enough for a sanitizer build on a machine at load 50. Each wait ends as soon as
// what it waits for has happened, so the bound costs nothing while things work.
inline constexpr std::chrono::seconds kWaitBound{60};

// A child process with its own environment; ended (SIGTERM, then SIGKILL) when it goes.
class Child {
public:
    Child() = default;
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;
    ~Child() { Stop(); }
    // Starts argv[0] with argv and the environment (the caller's, with `env` set over it); standard
    // output and error go to `logFile` (appended). keepFd: one descriptor the child inherits.
    bool Start(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env,
               const std::string& logFile, int keepFd = -1);
    // The exit code once it ended by itself within the deadline, else nullopt.
    std::optional<int> WaitExit(std::chrono::milliseconds deadline);
    bool Running();
    void Stop();
    pid_t Pid() const { return pid_; }

private:
    pid_t pid_ = 0;
    std::optional<int> status_;
};

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    int Right() const { return x + w; }
    int Bottom() const { return y + h; }
    bool Contains(const Rect& r) const {
        return r.x >= x && r.y >= y && r.Right() <= Right() && r.Bottom() <= Bottom();
    }
    bool Intersects(const Rect& r) const {
        return r.x < Right() && x < r.Right() && r.y < Bottom() && y < r.Bottom();
    }
    int CentreX() const { return x + w / 2; }
    int CentreY() const { return y + h / 2; }
};

// One top-level window as the X server sees it.
struct TopWindow {
    xcb_window_t frame = 0;   // the child of the root (the window manager's frame, or the client)
    xcb_window_t client = 0;  // the program's own window
    int pid = 0;
    std::string title;
    bool viewable = false;
    bool overrideRedirect = false;
    Rect rect;  // the client's rectangle on the screen
    xcb_window_t transientFor = 0;
    int stackIndex = 0;  // 0 at the bottom
};

class XSession {
public:
    enum class Wm { kNone, kOpenbox };
    // Starts an X server of `width` x `height` at `dpi` and, when asked, the window manager. The
    // logs go to `logDir`.
    XSession(Wm wm, const std::string& logDir, int width = 1600, int height = 1000);
    ~XSession();
    bool Ok() const { return conn_ != nullptr; }
    const std::string& Error() const { return error_; }
    const std::string& Display() const { return display_; }
    // Ends the X server, as the end of a desktop session takes it away (the window manager goes
    // with it); nothing of the session answers afterwards.
    void EndServer();
    Wm WindowManager() const { return wm_; }

    // The top-level windows (root children with a client that has a pid), bottom to top.
    std::vector<TopWindow> Windows();
    std::vector<TopWindow> WindowsOf(int pid);
    // The viewable window of `pid` whose title is `title`.
    std::optional<TopWindow> Find(int pid, const std::string& title);
    // Polls until pred holds on the window list of pid, or the deadline passes.
    bool WaitFor(int pid, const std::function<bool(const std::vector<TopWindow>&)>& pred,
                 std::chrono::milliseconds deadline = kWaitBound);
    std::optional<TopWindow> WaitForWindow(int pid, const std::string& title,
                                           std::chrono::milliseconds deadline = kWaitBound);
    bool WaitGone(int pid, const std::string& title, std::chrono::milliseconds deadline = kWaitBound);
    // The window manager's work area (the screen without panels), else the screen.
    Rect WorkArea();
    // The client window with the keyboard focus (or 0).
    xcb_window_t FocusedClient();
    // Waits until the X server gives the window (its client, frame or a window inside them) the
    // keyboard: what is typed then reaches it.
    bool WaitForKeyboard(const TopWindow& w, std::chrono::milliseconds deadline = kWaitBound);
    // The window's bounding shape as the X server holds it, in the window's own coordinates: the
    // bounds of its rectangles (the whole window when it is not shaped), nullopt when unreadable.
    std::optional<Rect> ShapeBounds(xcb_window_t w);

    // Input through XTest (xdotool): a click at a screen point, a key by its X name ("Escape").
    bool Click(int x, int y);
    // The pointer to a screen point, no button pressed or released.
    bool MovePointer(int x, int y);
    // Presses the left button at one point, moves the pointer to another in steps, and releases.
    bool Drag(int fromX, int fromY, int toX, int toY);
    bool Key(const std::string& name);
    bool Type(const std::string& text);
    // A PNG of the screen rectangle.
    bool Screenshot(const Rect& r, const std::string& path);
    // The colour (0xRRGGBB) the screen shows at a point, nullopt when it cannot be read.
    std::optional<uint32_t> PixelAt(int x, int y);
    // Waits until the screen rectangle shows other pixels than it did when asked (the window there
    // painted something); false when nothing changed by the deadline.
    bool WaitChanged(const Rect& r, const std::function<void()>& act,
                     std::chrono::milliseconds deadline = std::chrono::seconds(10));
    // Waits until the screen rectangle has shown the same pixels for `quiet`, as a person waits
    // for a page that slides in to stop before clicking on it.
    bool WaitStill(const Rect& r, std::chrono::milliseconds quiet = std::chrono::milliseconds(200),
                   std::chrono::milliseconds deadline = std::chrono::seconds(15));
    // Waits until the screen rectangle shows at least `count` dark pixels (text or lines drawn on
    // a light page); false when it does not by the deadline.
    bool WaitDark(const Rect& r, size_t count, std::chrono::milliseconds deadline = std::chrono::seconds(20));

    // Owns (or gives up) the compositing manager's selection, as a compositor would.
    bool SetCompositorSelection(bool own) { return SetSelectionOwned("_NET_WM_CM_S0", own); }
    // Owns (or gives up) the notification area's selection, as a panel's tray would.
    bool SetTraySelection(bool own) { return SetSelectionOwned("_NET_SYSTEM_TRAY_S0", own); }

private:
    xcb_atom_t Atom(const char* name);
    std::string Text(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);
    std::optional<uint32_t> Cardinal(xcb_window_t w, xcb_atom_t prop, xcb_atom_t type);
    xcb_window_t ClientOf(xcb_window_t w, int depth);
    bool Xdotool(const std::vector<std::string>& args);
    bool SetSelectionOwned(const char* selection, bool own);
    // The part of the rectangle on the screen.
    Rect OnScreen(const Rect& r) const;
    // The screen rectangle's pixels (BGRX, 4 bytes each, rows top to bottom).
    std::optional<std::vector<uint8_t>> Grab(const Rect& r);
    // A digest of rows spread over the screen rectangle; nullopt when they cannot be read.
    std::optional<size_t> RowsDigest(const Rect& r);

    Wm wm_;
    std::string logDir_, display_, error_;
    Child server_, windowManager_;
    xcb_connection_t* conn_ = nullptr;
    xcb_window_t root_ = 0;
    std::map<std::string, xcb_window_t> selectionOwners_;
    xcb_atom_t pidAtom_ = 0;
    int width_, height_;
};

}  // namespace desktop_test
