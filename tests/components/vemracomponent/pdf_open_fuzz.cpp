// Fuzz entry point for opening PDFs with the component. A fuzzing build compiles this file with
// -fsanitize=fuzzer (it loads <bin>/VemraComponent.so); the damaged-input test replays its
// generated corpus through ExerciseDocument under ctest.
#include "tests/components/vemracomponent/pdf_open_fuzz.h"

#include <dlfcn.h>
#include <unistd.h>

#include <cstddef>
#include <filesystem>
#include <fstream>

#include "components/contract/vemra_vector.h"

namespace component_test {

std::vector<std::int32_t> ExerciseDocument(IPDFComponent* pdf, const std::wstring& path,
                                           const std::wstring& scratchFolder) {
    // Open gets an empty password, so encrypted inputs stop here. A nonzero code returns a
    // one-element vector, and Close is never called.
    std::vector<std::int32_t> results{pdf->Open(path.c_str(), L"")};
    if (results[0] != 0) return results;
    std::int32_t state = 0;
    results.push_back(pdf->GetSecurityState(&state));
    char id[kVemraDocumentIdBufferSize];
    results.push_back(pdf->GetDocumentId(id));
    std::vector<_tag_attach_file> items;
    // list holds a pointer to items, so items must stay alive until GetAttachments has returned.
    CVemraVector<_tag_attach_file> list(&items);
    results.push_back(pdf->GetAttachments(&list));
    WaterMarkSetting watermark;
    watermark.bTextOn = true;
    watermark.content = L"FUZZ";
    watermark.endPage = -1;
    // Both outputs go under scratchFolder with fixed names, so each input overwrites the files of
    // the one before.
    results.push_back(pdf->RenderWatermarkPreview((scratchFolder + L"/p.png").c_str(), &watermark, 29, 60, 80,
                                                  nullptr, nullptr));
    ProtectSettingEx record;
    record.bAES = true;
    record.nPermisson = -1028;
    record.bWaterMark = true;
    record.waterMarkSetting.bTextOn = true;
    // Protect gets the same text watermark as the preview, so both paths handle these settings
    // against the same possibly damaged document.
    record.waterMark = watermark;
    results.push_back(pdf->Protect(&record, (scratchFolder + L"/out.pdf").c_str(), nullptr, nullptr));
    // The caller still owns pdf and releases it after this returns.
    pdf->Close();
    return results;
}

}  // namespace component_test

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // As a function-local static, the library is opened and the factory looked up once per fuzzing
    // process, not once per input.
    static auto factory = reinterpret_cast<VemraPDFComponentCreateFn>(
        dlsym(dlopen(VEMRA_BIN_DIR "/VemraComponent.so", RTLD_NOW), VEMRA_PDF_COMPONENT_CREATE));
    // The process id keeps parallel fuzz workers from overwriting each other's input.pdf.
    std::string folder =
        (std::filesystem::temp_directory_path() / ("vemra-fuzz-" + std::to_string(getpid()))).string();
    std::string file = folder + "/input.pdf";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // The stream is a temporary, so it is flushed and closed at the end of this statement, before
    // Open reads the file.
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    IPDFComponent* pdf = factory();
    component_test::ExerciseDocument(pdf, std::wstring(file.begin(), file.end()),
                                     std::wstring(folder.begin(), folder.end()));
    pdf->Release();
    // Returning 0 tells libFuzzer the input was processed.
    return 0;
}
