// UpdateInfo: an offered update (JSON keys version, md5, information, focus, slient).
#pragma once

#include <string>

struct UpdateInfo {
    std::wstring version;      // dotted, "1.0.2.0"
    std::wstring md5;          // of the installer, hex
    std::wstring information;  // what is new
    int focus = 0;             // 1: the update must be installed (declining closes the program)
    int silent = 0;            // 1: the installer runs with " /verysilent /suppressmsgboxes"
};
