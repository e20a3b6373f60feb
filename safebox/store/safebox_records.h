// The records of the safe box: one container (a row of the safe-box list) and what a row hands
// to its attachment list and to the main window's attachment requests.
#pragma once

#include <cstdint>
#include <vector>

#include "components/contract/vemra_component_api.h"
#include "toolkit/core/sstring.h"

struct SafeBoxDocInfo {
    SOUI::SStringW fileName;  // the title followed by "_保险箱.pdf"
    std::uint64_t fileSize = 0;
    SOUI::SStringW sizeText;                    // FormatFileSize of the low 32 bits of fileSize
    SOUI::SStringW createTime;                  // "%04d-%02d-%02d %02d:%02d:%2d", local time
    SOUI::SStringW filePath;                    // store folder + fileName
    std::vector<_tag_attach_file> attachments;  // as last read through the component
    SOUI::SStringW password;                    // the container password last accepted for this row
    SOUI::SStringW openedPath;                  // the container path that password was accepted for
    int opened = 0;                             // the row's attachment list is shown
    int expanded = 0;                           // set and cleared with opened
};

struct SafeBoxDocRef {
    SOUI::SStringW openedPath;
    SOUI::SStringW password;
    SOUI::SStringW filePath;
    int rowIndex = 0;  // the row's index in the safe-box list
};
