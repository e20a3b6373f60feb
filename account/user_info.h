// UserInfo: the account record ParseUserInfo fills, in the record's order.
#pragma once

#include <string>

struct UserInfo {
    int authorId = 0;
    std::wstring tel;
    std::wstring nickname;
    std::wstring headimg;  // the picture address
    std::wstring token;
    int certAuthorId = 0;  // the certification's author id, low 32 bits
    std::wstring createTime;
    std::wstring idCardNum;
    std::wstring realName;
};
