// The component's side of the preview benchmark: one watermark preview in a process of its own, as
// the program's gateway runs it (load the library, fresh instance, OpenForPreview, RenderWatermarkPreview,
// Release). Links nothing but the C++ runtime, so the process carries what the component brings.
//
// Usage: vemracomponent_preview_driver <library> <input> <output picture>
// Prints "<result code> <milliseconds of the opening and the preview> <peak KB of this process>" and exits
// 0 when the preview succeeded, 1 when it did not, 2 on wrong arguments.
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "components/contract/vemra_component_api.h"

namespace {

// ASCII paths only (the benchmark's own work folder).
std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The watermark preview page's default: a diagonal text in the middle.
WaterMarkSetting Watermark() {
    WaterMarkSetting w;
    w.bTextOn = true;
    w.content = L"CONFIDENTIAL";
    w.fFontSize = 30;
    w.fRotation = 45;
    w.fOpcity = 0.5f;
    w.nHorizAlign = w.nVertAlign = 1;
    w.endPage = -1;
    w.bOnTop = true;
    w.type = kWatermarkKindHandedOver;
    return w;
}

long PeakKb() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
    return -1;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <library> <input> <output picture>\n", argv[0]);
        return 2;
    }
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    auto create =
        library == nullptr
            ? nullptr
            : reinterpret_cast<VemraPDFComponentCreateFn>(dlsym(library, VEMRA_PDF_COMPONENT_CREATE));
    if (create == nullptr) {
        std::fprintf(stderr, "cannot load %s\n", argv[1]);
        return 2;
    }
    IPDFComponent* pdf = create();
    if (pdf == nullptr) return 2;
    auto start = std::chrono::steady_clock::now();
    int code = pdf->OpenForPreview(Wide(argv[2]).c_str(), L"");
    WaterMarkSetting watermark = Watermark();
    if (code == 0)
        code = pdf->RenderWatermarkPreview(Wide(argv[3]).c_str(), &watermark, kVemraWatermarkPreviewKind, 239,
                                           339, nullptr, nullptr);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    pdf->Release();
    std::printf("%d %.1f %ld\n", code, ms, PeakKb());
    return code == 0 ? 0 : 1;
}
