// The program's single-instance lock: an advisory lock on a file named after the program's lock
// name, in a private folder ("Instance") of the program's per-user data folder: every start with
// the same data meets it, whatever runtime folder each has. The lock is held until the process ends (the
// kernel releases it then, also after a crash). The file records the display the instance draws on, so that a
// second start hands its command line over only to a copy the user can see where it starts.
#pragma once

#include <functional>
#include <optional>
#include <string>

enum class InstanceLockResult {
    kFirstInstance,   // this process now holds the lock
    kAlreadyRunning,  // another live process holds it
    kFailed,          // the lock file could not be made
};

// Takes the lock named name (e.g. "{c4e1a9d2-...}") and records this process's display in it. The
// file descriptor stays open for the whole run on success. The record also names this process's
// runtime folder. The lock lives only in a private folder (platform/private_folder.h) and is opened
// without following a link; kFailed with *error saying why when there is none to be had.
InstanceLockResult AcquireInstanceLock(const std::wstring& name, std::string* error = nullptr);

// The display a process with these variables draws on: "wayland:<name>" or "x11:<name>" (the X
// display when both are set, unless the platform asked for is Wayland), empty when it has none (no
// display variable, or the offscreen or minimal platform). Null: unset.
std::string DisplayOf(const char* qpaPlatform, const char* waylandDisplay, const char* x11Display);
// This process's display (DisplayOf its environment).
std::string CurrentDisplay();
// The display the running instance of name recorded; nullopt when it recorded none (an instance of
// a release before the record, or an unreadable file).
std::optional<std::string> RunningInstanceDisplay(const std::wstring& name);

// The runtime folder the running instance recorded (where its windows are registered); nullopt
// when it recorded none.
std::optional<std::string> RunningInstanceRuntime(const std::wstring& name);

// An X display name as X reads it ("[protocol/][host]:number[.screen]"): the host, empty for this
// machine's own socket (no host, "unix", or the unix protocol), and the display number. The screen
// is not part of the display. Nullopt when X would not take the name.
struct XDisplayName {
    std::string host;
    int number = 0;
    bool operator==(const XDisplayName&) const = default;
};
std::optional<XDisplayName> ParseXDisplayName(const std::string& name);
// Whether two displays in DisplayOf's form are one: X displays by host and number as X reads them
// (":61", ":61.0" and "unix:61" are one), others as written.
bool SameDisplay(const std::string& a, const std::string& b);
// Whether a server listens at the display (DisplayOf's form): for an X display of this machine,
// whether its socket takes a connection. Any other display counts as reachable.
bool DisplayReachable(const std::string& display);

enum class HandOver {
    kHandOver,  // the running copy draws where this start does: it takes the command line
    kAskToEnd,  // the running copy draws nowhere a user sees (no display, or one that is gone) and
                // this start has one: it is asked to end, and this start takes its place
    kRefuse,    // the running copy draws on another display: this start ends, saying where
};
// What a start on startDisplay does with a running copy that recorded instanceDisplay;
// `reachable` (DisplayReachable) is asked only about a display other than the start's.
HandOver DecideHandOver(const std::string& startDisplay, const std::optional<std::string>& instanceDisplay,
                        const std::function<bool(const std::string&)>& reachable);
