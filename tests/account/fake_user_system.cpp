// A user-system library for load tests, built once per behaviour (FAKE_MODE): 0 starts, 1 refuses
// to start, 2 has no factory, 3 gives no instance, 4 starts with the user id "../x" logged in and
// appends each URL it is asked to open as a line to the file VEMRA_FAKE_OPENED names.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "components/contract/usersystem/tessaryn_api.h"

namespace {

class Fake : public ITessaryn {
public:
    bool OnInit(SdkInitInfo) override { return FAKE_MODE != 1; }
    int TranslateKeyMessage(const MSG*) override { return 0; }
    void SetLoginCallback(TessarynLoginCallback, void*) override {}
    void SetLogoutCallback(TessarynLogoutCallback, void*) override {}
    void Reserved4() override {}
    void ShowLogin() override {}
    void Reserved6() override {}
    void Logout() override {}
    void OpenUrl(const wchar_t* url) override {
        const char* file = std::getenv("VEMRA_FAKE_OPENED");
        if (FAKE_MODE != 4 || file == nullptr) return;
        if (FILE* out = std::fopen(file, "a")) {
            std::fprintf(out, "%ls\n", url);
            std::fclose(out);
        }
    }
    void Refresh() override {}
    void Reserved10() override {}
    bool IsLogin(LoginInfo* info) override {
        if (FAKE_MODE != 4) return false;
        if (info != nullptr) {
            *info = LoginInfo{};
            std::strcpy(info->userId, "../x");
            std::strcpy(info->userName, "x");
        }
        return true;
    }
    HWND GetWindow() override { return nullptr; }
    void Reserved13() override {}
    void Reserved14() override {}
    int GetServiceTicket(char* buffer, int capacity, const char*) override {
        if (capacity > 0) buffer[0] = '\0';
        return 0;
    }
};

}  // namespace

#if FAKE_MODE != 2
extern "C" __attribute__((visibility("default"))) ITessaryn* CreateInstance() {
    static Fake instance;
    return FAKE_MODE == 3 ? nullptr : &instance;
}
#endif
