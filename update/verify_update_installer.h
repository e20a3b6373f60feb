// VerifyUpdateInstaller: checks a downloaded installer (its detached ".sig" beside it and its MD5)
// before it may run. Until the update hand-over is filled in it refuses every installer.
#pragma once

#include <string>

// True only when the installer at path is genuine and its contents have the MD5 (hex) given.
inline bool VerifyUpdateInstaller(const std::wstring& /*path*/, const std::wstring& /*md5*/) { return false; }
