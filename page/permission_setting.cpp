#include "page/permission_setting.h"

#include <cstdint>

int PermissionWord(const PermissionSetting& setting) {
    std::uint32_t word = 0xFFFFF0C0u;  // the reserved bits
    switch (setting.printLevel) {
        case 1:
            word |= 0x4u;
            break;  // print
        case 2:
            word |= 0x804u;
            break;  // print, print in high quality
        default:
            break;
    }
    switch (setting.editLevel) {
        case 1:
            word |= 0x400u;
            break;  // assemble: insert, delete, rotate pages
        case 2:
            word |= 0x100u;
            break;  // fill in forms, sign existing fields
        case 3:
            word |= 0x120u;
            break;  // as 2, plus annotations
        case 4:
            word |= 0x128u;
            break;  // as 3, plus changing the contents
        default:
            break;
    }
    if (setting.copy) word |= 0x210u;  // copy and extract, extraction for accessibility
    return static_cast<int>(word);
}
