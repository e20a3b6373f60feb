// The signers a program folder accepts: the one trust root of the libraries the program loads, the
// updates it downloads and the packages an installer installs over it.
#pragma once

#include <string>
#include <vector>

namespace platform {

// The built-in release key, then the PEM files named (separated by ';', relative to programDir, no
// '/' in a name) by [Security] SignerKeys of programDir's Config.ini that can be read.
std::vector<std::string> AcceptedSignerKeys(const std::wstring& programDir);

}  // namespace platform
