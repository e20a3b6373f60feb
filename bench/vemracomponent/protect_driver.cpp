// The component's side of the protection benchmark: one protection in a process of its own, as
// the program's gateway runs it (load the library, fresh instance, Open, Protect, Release).
// Links nothing but the C++ runtime, so the process carries what the component brings and no
// more; the benchmark starts it and qpdf alike, with the same environment.
//
// Usage:
//   vemracomponent_protect_driver <library> encrypt|watermark <input> <output>
//       one protection; exit status 0 on success, 1 with the component's code on stderr
//   vemracomponent_protect_driver <library> cover <input> <cover> <output>
//       encryption with <cover> in front of <input>; exit status as above
//   vemracomponent_protect_driver <library> in-process <runs> <input> <output folder>
//       loads the library, then runs watermark + encryption `runs` times in this process and
//       prints the milliseconds of each run, one per line (the first is the first call after
//       loading)
#include <dlfcn.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "components/contract/vemra_component_api.h"

namespace {

// Paths decoded here rather than through a locale, whose tables (some 150 KB) would count as
// the component's memory.
std::wstring Wide(const std::string& utf8) {
    std::wstring out;
    for (size_t i = 0; i < utf8.size();) {
        auto c = static_cast<unsigned char>(utf8[i]);
        int extra = c < 0x80 ? 0 : c < 0xE0 ? 1 : c < 0xF0 ? 2 : 3;
        wchar_t cp = extra == 0 ? c : c & (0x3F >> extra);
        for (int k = 1; k <= extra && i + k < utf8.size(); ++k) cp = (cp << 6) | (utf8[i + k] & 0x3F);
        out.push_back(cp);
        i += extra + 1;
    }
    return out;
}

// The same protection the benchmark asks of qpdf: AES-128, user and owner password, everything
// allowed but assembly (qpdf --encrypt reader owner 128 --use-aes=y --assemble=n).
ProtectSettingEx Record(bool watermark) {
    ProtectSettingEx r;
    r.bEncrypt = true;
    r.bAES = true;
    r.keyBytes = 16;
    r.nPermisson = -1028;
    r.wsUserPassword = L"reader";
    r.wsOwnerPassword = L"owner";
    if (watermark) {
        // A diagonal text watermark on every page, in the default font.
        r.bWaterMark = true;
        r.waterMarkSetting.bTextOn = true;
        r.waterMark.content = L"机密 CONFIDENTIAL";
        r.waterMark.fFontSize = 40;
        r.waterMark.fRotation = 45;
        r.waterMark.fOpcity = 0.3f;
        r.waterMark.nHorizAlign = r.waterMark.nVertAlign = 1;
        r.waterMark.startPage = 0;
        r.waterMark.endPage = -1;
        r.waterMark.bOnTop = true;
    }
    return r;
}

int ProtectOnce(VemraPDFComponentCreateFn create, const std::string& in, const std::string& out,
                bool watermark, const std::string& cover = "") {
    IPDFComponent* pdf = create();
    if (pdf == nullptr) return -1;
    int code = pdf->Open(Wide(in).c_str(), L"");
    if (code == 0) {
        ProtectSettingEx r = Record(watermark);
        r.wsCoverPdf = Wide(cover);
        code = pdf->Protect(&r, Wide(out).c_str(), nullptr, nullptr);
    }
    pdf->Release();
    return code;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 5) {
        std::fprintf(stderr,
                     "usage: %s <library> encrypt|watermark <input> <output>\n"
                     "       %s <library> cover <input> <cover> <output>\n"
                     "       %s <library> in-process <runs> <input> <output folder>\n",
                     argv[0], argv[0], argv[0]);
        return 2;
    }
    // As the program loads it.
    void* library = dlopen(argv[1], RTLD_NOW | RTLD_LOCAL);
    if (library == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", argv[1], dlerror());
        return 2;
    }
    auto create = reinterpret_cast<VemraPDFComponentCreateFn>(dlsym(library, VEMRA_PDF_COMPONENT_CREATE));
    if (create == nullptr) return 2;
    std::string mode = argv[2];
    if (mode == "in-process" && argc >= 6) {
        int runs = std::atoi(argv[3]);
        for (int i = 0; i < runs; ++i) {
            std::string out = std::string(argv[5]) + "/one-" + std::to_string(i) + ".pdf";
            auto start = std::chrono::steady_clock::now();
            int code = ProtectOnce(create, argv[4], out, true);
            double ms =
                std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            if (code != 0) {
                std::fprintf(stderr, "protect failed: %d\n", code);
                return 1;
            }
            std::printf("%.3f\n", ms);
            std::remove(out.c_str());
        }
        return 0;
    }
    if (mode == "cover" && argc >= 6) {
        int code = ProtectOnce(create, argv[3], argv[5], false, argv[4]);
        if (code != 0) std::fprintf(stderr, "protect failed: %d\n", code);
        return code == 0 ? 0 : 1;
    }
    if (mode != "encrypt" && mode != "watermark") return 2;
    int code = ProtectOnce(create, argv[3], argv[4], mode == "watermark");
    if (code != 0) std::fprintf(stderr, "protect failed: %d\n", code);
    return code == 0 ? 0 : 1;
}
