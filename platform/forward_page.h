// Web addresses that carry a credential (a session token, a ticket, a password) never reach another
// process's command line, where every account on the machine reads them: the desktop's browser is
// handed a private page instead, a file only the user reads that forwards to the address.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "platform/owned_thread.h"

namespace platform {

// True when the address holds a credential: a query or fragment parameter with a secret name
// (IsSecretName, redact.h) or a password in its user part.
bool UrlCarriesCredential(std::string_view url);

// Writes a page that forwards to url at once, as a new file (mode 0600) in a folder of the runtime
// folder that only the user may enter (0700). Its path, or nothing (and *error says why) when it
// cannot be written, or when the folder is not the user's alone. Any thread.
std::optional<std::string> WriteForwardPage(std::string_view url, std::string* error = nullptr);

// Removes a page written by WriteForwardPage (nothing else). Any thread.
void RemoveForwardPage(const std::string& path);

// How long a page is kept for the browser to read it (a cold start of the browser takes a while).
inline constexpr std::chrono::seconds kForwardPageKeep{120};

// Removes every page this process wrote and has not removed yet: the ends that skip the usual
// clean-up (the display lost) call it before the process goes. Any thread; no allocation-free
// guarantee, so not from a signal handler.
void RemoveOwnForwardPages();

// Each page is held by the run that wrote it while that run lives (platform/held_item.h). Removes the
// pages no live run holds that are older than `keep` (by their modification time: a browser may
// still be opening a younger one), in every runtime folder the user's runs may have used (this
// run's, and the fallback under the home): those a killed or crashed run left, their
// tokens still live. The number removed. Any thread.
int RemoveStaleForwardPages(std::chrono::seconds keep = kForwardPageKeep);

// Sweeps (RemoveStaleForwardPages) at once and then every `every` while it lives, on a thread of
// its own: a page a run left when it died goes once its keep time is past, also when this run
// started just after that death (the crash handler's own restart does).
class ForwardPageSweeps {
public:
    explicit ForwardPageSweeps(std::chrono::milliseconds every = std::chrono::seconds(20));
    ForwardPageSweeps(const ForwardPageSweeps&) = delete;
    ForwardPageSweeps& operator=(const ForwardPageSweeps&) = delete;

private:
    OwnedThread thread_;
};

// The name of the pages' folder in the runtime folder, and its path.
inline constexpr const char* kForwardFolderName = "vemra-forward";
std::string ForwardPageFolder();

}  // namespace platform
