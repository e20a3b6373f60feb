// SelectedDocInfo: the document accepted for protection. The main window keeps one and hands
// copies to the wizard. Numbers start at 0 (a record never carries unset values).
#pragma once

#include <cstdint>

#include "toolkit/core/sstring.h"

struct SelectedDocInfo {
    SOUI::SStringW path;      // full path of the PDF to protect
    SOUI::SStringW sizeText;  // size as text (FormatFileSize)
    std::uint64_t fileSize = 0;
    SOUI::SStringW password;  // open password (the main window checks with an empty one)
    SOUI::SStringW fileMd5;   // hex MD5 of the contents
    int pageCount = 0;        // what the component's security-state call wrote
};
