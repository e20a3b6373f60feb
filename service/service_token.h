// The service token and the small identity facts the program sends about itself: the machine id,
// the agent (distribution channel) text and the program version, and the per-user registry
// switches under HKEY_CURRENT_USER "SOFTWARE\Vemra Software\VemraVaultrine".
#pragma once

#include <functional>
#include <string>

// Where the service ticket comes from: the user system (its library wrapper implements this).
class ITicketSource {
public:
    // Writes the current service ticket as zero-terminated text into buffer (capacity bytes) and
    // returns the library's result code. Called from any thread.
    virtual int GetServiceTicket(char* buffer, int capacity) = 0;

protected:
    ~ITicketSource() = default;
};

// Installs the ticket source (not owned; null: no user system, an empty ticket is sent).
void SetServiceTicketSource(ITicketSource* source);

// The service token. Unforced, a cached token is returned without any request; forced or with an
// empty cache, the user system's ticket is exchanged for a new token ("getCmisTokenByST", up to
// three attempts). Returns the new token, or "" when no attempt succeeded (the cached token is
// then kept for later unforced calls). Blocking (network); any thread. Inside a RequestScope, a
// cancel ends the wait, also the wait for another caller's exchange ("" then).
std::wstring GetServiceToken(bool force);
// Logout: forgets the cached token, so the next user's calls never carry it. A token exchange
// still running when this is called does not put its token back.
void ClearServiceToken();
// Login: forgets the previous user's token and fetches a fresh one. Blocking (network).
std::wstring RefreshServiceTokenForLogin();

// The program version "a.b.c.d" (by default the file version of the running program). Tests and
// the application context install their own source.
std::wstring GetProgramVersion();
void SetProgramVersionSource(std::function<std::wstring()> source);

// Registry switches. Writes return true when written.
bool SetRegUserId(const std::string& userId);  // UTF-8
bool SetRegShowMsg(bool on);
bool GetRegShowMsg();  // true unless the stored text is exactly "0"
bool SetRegFirstShowMain();
bool GetRegFirstShowMain();  // true when the stored text is exactly "1"
// The registry never holds a token: only an empty text is written; any other text is refused
// (false, nothing written).
bool SetRegToken(const std::wstring& text);

// The machine id of HKEY_LOCAL_MACHINE "Software\Vemra Software" (else
// "Software\Vemra Software\VemraVaultrine\Vemra Information") value "UUID": trimmed, "+" as "pl_",
// "/" as "vi_", without blanks. May be empty.
std::wstring GetMachineUuid();
// The agent text: the Base64 value "ag" of [Config] in the program folder's "Config.ini",
// decoded, without blanks; "config-ini-path-exist!" or "config-ini-path-not-exist!" when the
// value is missing or empty.
std::wstring GetAgent();
