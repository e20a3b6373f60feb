// Test helpers for windows built with the toolkit. Everything runs on the test's thread with
// QT_QPA_PLATFORM=offscreen; input goes through the message loop (filters see it) and is pumped
// before a helper returns.
#pragma once

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/ui/app.h"
#include "toolkit/ui/components.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/layout_lint.h"

namespace SOUI::testkit {

// The toolkit started for a test: built-in render and decoder, SApplication, per-user folders
// (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR) in a fresh temp folder, and a file
// resource provider over resFolder when one is given (layouts as "<folder>/layout/NAME" or an
// index). scale forces the screen scale (100/125/150/200).
// How long a modal loop of a test may run (TestApp sets it for the whole test): longer than any
// dialog a test drives waits for, shorter than the tests' time limits.
inline constexpr std::chrono::milliseconds kModalLoopBound{120000};

class TestApp {
public:
    explicit TestApp(const std::string& resFolder = "", int scale = 100);
    ~TestApp();
    SApplication& App() { return *app_; }
    const std::string& TempDir() const { return tempDir_; }

private:
    std::string tempDir_;
    SAutoRefPtr<IRenderFactory> render_;
    std::unique_ptr<SApplication> app_;
};

// Handles what is queued now (Qt events, posted and sent messages, due timers), several rounds.
int Pump(int rounds = 3);

SWindow* FindByName(SHostWnd& host, LPCWSTR name);
// Presses and releases the left button at the centre of the named widget (laid out first).
bool Click(SHostWnd& host, LPCWSTR name);
void ClickAt(SHostWnd& host, CPoint clientPt);
// Modifier keys held during SendKey.
enum KeyMods : UINT { kNoMods = 0, kCtrl = 1, kShift = 2, kAlt = 4 };
// A real key press and release on the host's native window (modifiers pressed first and released
// last), so GetKeyState sees the modifiers while the key's messages are handled; the focused
// widget gets WM_KEYDOWN (and WM_CHAR for a printable key) and WM_KEYUP.
void SendKey(SHostWnd& host, UINT vk, UINT mods = kNoMods);
// A click with modifier keys held (kCtrl, kShift in the message's key state, as MK_CONTROL and
// MK_SHIFT), at a client point.
void ClickAt(SHostWnd& host, CPoint clientPt, UINT mods);
// Right button pressed and released at a client point.
void RightClickAt(SHostWnd& host, CPoint clientPt);
// One mouse message at a client point through the loop (a press, a move with keys held, a
// release), for gestures that pause between their steps (a drag held still on the fake clock).
void MouseAt(SHostWnd& host, UINT msg, CPoint clientPt, WPARAM keys = 0);
// Wheel at a client point (Windows units, as Wheel).
void WheelAt(SHostWnd& host, CPoint clientPt, int delta);
// Left button pressed at `from`, moved in steps, released at `to` (client points).
void Drag(SHostWnd& host, CPoint from, CPoint to, int steps = 4);
// Wheel over the named widget; delta in Windows units (120 a notch, positive away from the user).
bool Wheel(SHostWnd& host, LPCWSTR name, int delta);
// Right button pressed and released at the centre of the named widget.
bool RightClick(SHostWnd& host, LPCWSTR name);
// Moves the pointer onto the named widget and keeps it there for ms: the fake clock advances when
// one is in use (tips come on its timers), else pending work is handled.
bool Hover(SHostWnd& host, LPCWSTR name, std::uint64_t ms = 0);
// Whether a tab control in root's tree (root included) is still sliding its pages into place:
// clicks wait for it, since a widget on a sliding page is not yet where it will be drawn.
bool TabsSliding(SWindow* root);
// What the layout lint finds in a layout ("LAYOUT:NAME"): a SOUI layout is built in a host, a
// page fragment inside a host's root. Empty when clean.
std::vector<layout_lint::Problem> LayoutProblems(LPCWSTR layout);
// One line per problem, for test messages.
std::string Describe(const std::vector<layout_lint::Problem>& problems);
// Focuses the widget and types text as WM_CHAR messages.
bool TypeText(SHostWnd& host, LPCWSTR name, LPCWSTR text);
// Focuses the widget and commits text through the native window as an input method does; the
// widget gets one WM_CHAR per character, marked with kCharFromIme in lParam.
bool CommitImeText(SHostWnd& host, LPCWSTR name, LPCWSTR text);
// Lays out, paints the host's client area and writes it as PNG.
bool RenderToPng(SHostWnd& host, const std::string& path);

// Timers and the timeline move only when the test advances this clock.
class FakeClock {
public:
    FakeClock();
    ~FakeClock();
    // Moves the clock in steps of at most 10 ms, pumping after each, so periodic timers fire
    // as often as they would in real time.
    void Advance(std::uint64_t ms);
};

// Answers modal dialogs (by layout name) with fixed codes while alive.
class ScriptedDialogs {
public:
    explicit ScriptedDialogs(std::map<std::wstring, INT_PTR> answers);
    ~ScriptedDialogs();
};

}  // namespace SOUI::testkit
