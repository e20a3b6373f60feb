// LoginInfo: the user system's login block, three zero-terminated UTF-8 texts.
#pragma once

struct LoginInfo {
    char userId[128] = {};
    char userName[1024] = {};
    char headImgUrl[1024] = {};
};
