// vemra-pack: a build tool that appends the program folder's files to the installer.
//   vemra-pack <installer> <source folder> <output> <relative file>...
#include <cstdio>

#include "installer/payload.h"

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr, "usage: vemra-pack <installer> <source folder> <output> <relative file>...\n");
        return 2;
    }
    std::string error;
    if (!installer::WritePackage(argv[1], argv[2], std::vector<std::string>(argv + 4, argv + argc), argv[3], &error)) {
        std::fprintf(stderr, "vemra-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
