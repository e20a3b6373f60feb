// Whether a library comes from an accepted signer: a detached signature "<file>.sig" beside it
// must verify over the file's bytes with one of the accepted signers' public keys.
// Accepted keys: the program folder's (platform::AcceptedSignerKeys): the built-in release key, plus
// the PEM files named (separated by ';', relative to the program folder) by [Security] SignerKeys
// of the program folder's Config.ini.
#pragma once

#include <string>
#include <vector>

#include "platform/win32_types.h"

std::vector<std::string> AcceptedSignerKeys();

// True when the file verifies against one of the accepted keys; false on every failure
// (missing file or signature, bad signature, unknown signer).
bool IsTrustedSigner(const std::wstring& path);
bool IsTrustedSigner(const std::wstring& path, const std::vector<std::string>& acceptedKeysPem);

// Why LoadTrustedLibrary gave no library: the first three mean the file is not trusted.
enum class TrustedLoadFailure { kNone, kMissing, kUnsigned, kUntrustedSigner, kNotLoadable };

// Reads the library once, verifies exactly those bytes and loads them (from a sealed in-memory
// file), so the file cannot be swapped between the check and the load. Null when untrusted or
// not loadable; *error says why, *failure which step failed.
HMODULE LoadTrustedLibrary(const std::wstring& path, std::string* error = nullptr,
                           TrustedLoadFailure* failure = nullptr);
