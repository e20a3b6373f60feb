// Usage records: a login and presses of named controls, handed one record per event to the
// statistics program when it is present in the program folder (started hidden, never waited
// for; without it nothing happens). Callable from any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

inline constexpr int kUsageAction = 101;
inline constexpr int kUsageLogin = 102;
// The statistics program's file name in the program folder.
inline constexpr const wchar_t* kStatisticsProgramName = L"VemraStatistics";

// The record text "\"type|label|agent|uuid|version|VemraVaultrine|userId|version\"". Double
// quotes and "|" are removed from every field given here, so the record keeps its eight fields;
// all but the label are trimmed of blanks at both ends, and an empty agent or machine id is sent
// as "agent" or "uuid".
// nullopt for a type other than 101 and 102.
std::optional<std::wstring> BuildUsageRecord(int type, const std::wstring& label, const std::wstring& agent,
                                             const std::wstring& machineId, const std::wstring& version,
                                             const std::wstring& userId);

// Builds the record (label for 101, the account text for 102) from the current agent, machine
// id, version and user id and starts the statistics program with the record as its one argument.
// True when it was started; false when the program is absent (nothing is read then) or the type
// is neither 101 nor 102.
bool SendUsageRecord(int type, const std::wstring& label);
bool ReportUsageEvent(const std::wstring& label);  // type 101; true
bool ReportLoginEvent();                           // type 102; true

// Where the user id and the account text come from (the application context installs both;
// unset: empty texts).
void SetUsageUserIdSource(std::function<std::wstring()> source);
void SetUsageAccountTextSource(std::function<std::wstring()> source);
