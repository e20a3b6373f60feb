// Test helpers for windows built with the toolkit. Everything runs on the test's thread with
// QT_QPA_PLATFORM=offscreen; input goes through the message loop (filters see it) and is pumped
// before a helper returns.
#pragma once

#include <map>
#include <memory>
#include <string>

#include "toolkit/ui/app.h"
#include "toolkit/ui/components.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI::testkit {

// The toolkit started for a test: built-in render and decoder, SApplication, per-user folders
// (XDG_DATA_HOME, XDG_CONFIG_HOME, XDG_RUNTIME_DIR, TMPDIR) in a fresh temp folder, and a file
// resource provider over resFolder when one is given (layouts as "<folder>/layout/NAME" or an
// index). scale forces the screen scale (100/125/150/200).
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
// Key down and up of a virtual key, to the focused widget.
void SendKey(SHostWnd& host, UINT vk);
// Focuses the widget and types text as WM_CHAR messages.
bool TypeText(SHostWnd& host, LPCWSTR name, LPCWSTR text);
// Focuses the widget and commits text through the native window as an input method does; the
// widget gets WM_IME_CHAR per character.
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
