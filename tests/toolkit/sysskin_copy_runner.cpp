// Loads a library by path and prints what its SysSkinCopyImageCount returns. The runner itself
// links nothing of the toolkit or of Qt, as the installer that loads the setup library.
#include <dlfcn.h>

#include <cstdio>

// The library starts Qt off the main thread and leaves its application object (and the font
// configuration it loaded) to process exit on purpose; the leak checker is told so.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\nleak:libQt6Gui.so\n"; }

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <library>\n", argv[0]);
        return 2;
    }
    void* lib = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    using Fn = int (*)();
    auto fn = reinterpret_cast<Fn>(dlsym(lib, "SysSkinCopyImageCount"));
    if (!fn) {
        std::fprintf(stderr, "%s\n", dlerror());
        return 1;
    }
    std::printf("%d\n", fn());
    return 0;
}
