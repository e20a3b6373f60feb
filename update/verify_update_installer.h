// VerifyUpdateInstaller: the one check a downloaded installer passes before it is kept as
// "setup.exe" and again before it runs.
#pragma once

#include <string>

// True only when the file at path has the MD5 given (hex, letter case ignored; an empty md5
// never matches) and its detached signature "<path>.sig" verifies with one of the accepted
// signers (IsTrustedSigner: the release key and [Security] SignerKeys).
bool VerifyUpdateInstaller(const std::wstring& path, const std::wstring& md5);
