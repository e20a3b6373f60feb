// UpdateInfo: an offered update (JSON keys version, md5, information, focus, slient).
#pragma once

#include <string>

struct UpdateInfo {
    std::wstring version;
    std::wstring md5;          // of the installer, hex
    std::wstring information;  // what is new
    int focus = 0;             // 1: the update must be installed (the main window is disabled)
    int reserved = 0;
    int silent = 0;            // 1: the installer runs with " /verysilent /suppressmsgboxes"
};
