// Loads VemraVaultrineSetup.so as the product installer does (dlopen, nothing of the toolkit or Qt
// linked) and runs a silent install through its exports. Exit 0 when every call answered as it
// should; prints what it got.
#include <dlfcn.h>

#include <cstdio>
#include <cwchar>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::printf("dlopen: %s\n", dlerror());
        return 3;
    }
    auto init = reinterpret_cast<bool (*)(int, int)>(dlsym(lib, "SetupInit"));
    auto wait = reinterpret_cast<int (*)()>(dlsym(lib, "SetupWaitUserAction"));
    auto setPath = reinterpret_cast<void (*)(const wchar_t*)>(dlsym(lib, "SetSetupInstallPath"));
    auto getPath = reinterpret_cast<int (*)(wchar_t*, int)>(dlsym(lib, "GetInstallPath"));
    auto check = reinterpret_cast<bool (*)(const wchar_t*)>(dlsym(lib, "CheckAppStart"));
    auto progress = reinterpret_cast<void (*)(int, int)>(dlsym(lib, "UpdateProgress"));
    auto completed = reinterpret_cast<int (*)()>(dlsym(lib, "SetupWaitCompleted"));
    auto uninit = reinterpret_cast<void (*)()>(dlsym(lib, "SetupUninit"));
    if (!init || !wait || !setPath || !getPath || !check || !progress || !completed || !uninit) return 4;
    init(0, 1);
    const int action = wait();
    setPath(L"/opt/vemra-test");
    wchar_t buffer[64] = {};
    const int length = getPath(buffer, 64);
    const bool free = check(L"vemra-no-such-program");
    progress(1, 2);
    const int done = completed();
    uninit();
    std::printf("action=%d length=%d path=%ls free=%d completed=%d\n", action, length, buffer, free, done);
    return action == 1 && length == 15 && std::wcscmp(buffer, L"/opt/vemra-test") == 0 && free && done == 1
               ? 0
               : 1;
}
