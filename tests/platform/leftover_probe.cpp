// A run that makes what a run makes for itself and is then killed. Arguments: "page" <address>, or
// "folder" <parent> <prefix> (a held folder with a file in it). It prints the item's path on a line
// of its own once the item is whole, and then waits to be killed.
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <optional>
#include <string>

#include "platform/forward_page.h"
#include "platform/held_item.h"

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string kind = argv[1];
    std::optional<platform::HeldItem> folder;
    std::string path;
    if (kind == "page") {
        const std::optional<std::string> page = platform::WriteForwardPage(argv[2]);
        if (!page) return 3;
        path = *page;
    } else if (kind == "folder" && argc == 4) {
        folder = platform::HeldItem::MakeFolder(argv[2], argv[3]);
        if (!folder) return 3;
        std::ofstream(folder->path() + "/report.pdf") << "%PDF-1.7 a complete protected copy";
        path = folder->path();
    } else {
        return 2;
    }
    std::printf("%s\n", path.c_str());
    std::fflush(stdout);
    for (;;) pause();
}
