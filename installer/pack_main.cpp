// vemra-pack: a build tool that appends the program folder's files, with the package's version,
// to the installer; or writes a package again stating another version (sign the result again).
//   vemra-pack <installer> <source folder> <version> <output> <relative file>...
//   vemra-pack --restamp <package> <version> <output>
#include <cstdio>
#include <fstream>

#include "installer/payload.h"

int main(int argc, char** argv) {
    std::string error;
    if (argc == 5 && std::string(argv[1]) == "--restamp") {
        std::string out;
        const auto package = installer::ReadWholeFile(argv[2], &error);
        if (!package || !installer::RestampPackage(*package, argv[3], &out, &error)) {
            std::fprintf(stderr, "vemra-pack: %s\n", error.c_str());
            return 1;
        }
        std::ofstream file(argv[4], std::ios::binary | std::ios::trunc);
        if (!(file << out) || !file.flush()) {
            std::fprintf(stderr, "vemra-pack: cannot write %s\n", argv[4]);
            return 1;
        }
        return 0;
    }
    if (argc < 6) {
        std::fprintf(stderr,
                     "usage: vemra-pack <installer> <source folder> <version> <output> <relative file>...\n"
                     "       vemra-pack --restamp <package> <version> <output>\n");
        return 2;
    }
    if (!installer::WritePackage(argv[1], argv[2], std::vector<std::string>(argv + 5, argv + argc), argv[3],
                                 argv[4], &error)) {
        std::fprintf(stderr, "vemra-pack: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
