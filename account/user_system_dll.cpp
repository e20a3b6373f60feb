/*
 * Gives the process one CUserSystemDLL, copies its kept login block into a caller's buffer, and
 * answers each ticket request with 0.
 */
#include "account/user_system_dll.h"

#include <cstring>

CUserSystemDLL& CUserSystemDLL::Instance() {
    static CUserSystemDLL instance;
    return instance;
}

LoginInfo* CUserSystemDLL::GetLoginInfo(LoginInfo* buffer) const {
    if (buffer != nullptr) std::memcpy(buffer, &loginInfo_, sizeof(LoginInfo));
    return buffer;
}

int CUserSystemDLL::GetServiceTicket(char* buffer, int capacity) {
    if (buffer != nullptr && capacity > 0) buffer[0] = '\0';
    return 0;
}
