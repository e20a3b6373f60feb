// PermissionSetting: the permission page's choices, and the permission word of the PDF standard
// security handler (the P value) they stand for. Plain values; any thread.
#pragma once

struct PermissionSetting {
    bool copy = false;
    int printLevel = 0;  // 0 no printing, 1 low resolution, 2 high resolution
    int editLevel = 0;   // 0 no changes, 1 "低级" (assemble pages), 2 "初级", 3 "中级", 4 "高级"
};

// The reserved bits always set; -1028 (0xFFFFFBFC) exactly when everything is allowed (copy,
// print level 2, edit level 4). Levels outside their range add nothing.
int PermissionWord(const PermissionSetting& setting);

// The word of a protection that restricts nothing.
inline constexpr int kPermissionAllAllowed = -1028;
