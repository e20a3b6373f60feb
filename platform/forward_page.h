// Web addresses that carry a credential (a session token, a ticket, a password) never reach another
// process's command line, where every account on the machine reads them: the desktop's browser is
// handed a private page instead, a file only the user reads that forwards to the address.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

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

// Removes the pages of the folder older than `keep` (by their modification time), whoever wrote them: a
// start finds those a killed or crashed run left, their tokens still live. The number removed.
int RemoveStaleForwardPages(std::chrono::seconds keep = kForwardPageKeep);

// The name of the pages' folder in the runtime folder, and its path.
inline constexpr const char* kForwardFolderName = "vemra-forward";
std::string ForwardPageFolder();

}  // namespace platform
