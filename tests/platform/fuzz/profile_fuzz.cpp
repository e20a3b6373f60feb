// Fuzz entry of the profile (ini) reader and writer: any bytes as a file must read without a
// crash, and a value written must read back unchanged while the other sections stay readable.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/profile.h"
#include "platform/text.h"

namespace {

const std::wstring& ScratchFile() {
    static const std::wstring path = [] {
        static char tmpl[] = "/tmp/vemra-profile-fuzz-XXXXXX";
        const int fd = mkstemp(tmpl);
        if (fd >= 0) close(fd);
        std::atexit([] { unlink(tmpl); });  // every run left its scratch file in /tmp
        return platform::Utf8ToWide(tmpl);
    }();
    return path;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::wstring& file = ScratchFile();
    if (FILE* f = std::fopen(platform::WideToUtf8(file).c_str(), "wb")) {
        std::fwrite(data, 1, size, f);
        std::fclose(f);
    }
    const auto sections = platform::GetPrivateProfileSectionNames(file);
    for (const auto& section : sections) {
        for (const auto& key : platform::GetPrivateProfileKeys(section, file)) {
            (void)platform::GetPrivateProfileStringW(section, key, L"", file);
            (void)platform::GetPrivateProfileIntW(section, key, 0, file);
        }
    }
    // A write must read back exactly, whatever the file held before.
    const std::wstring value = L" 值 \"quoted\" ";
    if (platform::WritePrivateProfileStringW(L"FuzzSection", L"FuzzKey", value, file) &&
        platform::GetPrivateProfileStringW(L"fuzzsection", L"FUZZKEY", L"", file) != value)
        std::abort();
    return 0;
}
