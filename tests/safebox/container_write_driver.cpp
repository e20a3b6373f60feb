// Writes one new safe-box container the way the upload dialog's worker does, and can die at a
// chosen point, as a killed program would: the kill test's child.
//
//   container_write_driver <bin dir> <store folder> <template.pdf> <attachment> <title> <password> <point>
//
// point: "none", or where it kills itself with SIGKILL: "journal" (the journal made, nothing read),
// "attaching" (half the attachment read), "written" (the container written, not yet named),
// "renamed" (named, its journal not yet removed), "committed" (saved). It prints "saving" before the
// container is written, for kills timed from there. Exit status 0 when the container was written, else 1.
#include <signal.h>

#include <cstdio>
#include <string>

#include "app/component_gateway.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/store/container_files.h"
#include "safebox/store/container_ops.h"
#include "safebox/store/safe_store.h"

namespace {

std::string g_point;

void DieAt(const char* point) {
    if (g_point == point) raise(SIGKILL);
}

bool OnProgress(int done, int total, void*) {
    if (total > 0 && done * 2 >= total) DieAt("attaching");
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 8) {
        std::fprintf(stderr,
                     "usage: %s <bin dir> <folder> <template> <attachment> <title> <password> <point>\n",
                     argv[0]);
        return 2;
    }
    g_point = argv[7];
    safebox::ContainerTemp::SetAfterRenameHookForTest([] { DieAt("renamed"); });
    platform::SetProgramDirForTesting(platform::Utf8ToWide(argv[1]));
    CComponentGateway* gateway = CComponentGateway::Instance();
    if (gateway == nullptr) return 1;
    const std::wstring folder = platform::Utf8ToWide(argv[2]);
    const std::wstring title = platform::Utf8ToWide(argv[5]);
    const std::wstring password = platform::Utf8ToWide(argv[6]);

    safebox::ContainerTemp temp(folder, safebox::NewContainerText(title));
    DieAt("journal");
    if (gateway->Open(platform::Utf8ToWide(argv[3]), L"") != 0) return 1;
    if (gateway->AddAttachment(platform::Utf8ToWide(argv[4]), L"plain.bin", &OnProgress, nullptr) != 0) {
        gateway->Close();
        return 1;
    }
    std::printf("saving\n");
    std::fflush(stdout);
    const int result = safebox::SaveUploadedContainer(
        *gateway, temp, folder + L"/" + title + safebox::kContainerSuffix, &password, [] {
            DieAt("written");
            return false;
        });
    DieAt("committed");
    return result == 0 ? 0 : 1;
}
