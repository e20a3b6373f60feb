// vemra-cut-trial: the process a server starts for one trial cut (not for use by hand).
//   vemra-cut-trial cut-trial --source <pdf> --target <pdf> --first <n> --last <n>   (password on stdin)
//   vemra-cut-trial count-pages --source <pdf>   (passwords on stdin, each ended by a NUL; the count on
//   stdout)
// It links the cut alone, nothing of the server; its exit status is the cut's result (pdf_cut_apart.h).
#include <cstring>
#include <map>
#include <string>

#include "pdf_cut_apart.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    std::map<std::string, std::string> v;
    for (int i = 2; i + 1 < argc; i += 2) v[argv[i]] = argv[i + 1];
    if ((argc - 2) % 2 != 0) return 2;
    if (std::strcmp(argv[1], "count-pages") == 0) return vemra::webservice::CountPagesCommand(v["--source"]);
    if (std::strcmp(argv[1], "cut-trial") != 0) return 2;
    return vemra::webservice::CutTrialCommand(v["--source"], v["--target"], v["--first"], v["--last"]);
}
