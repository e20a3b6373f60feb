// The shared fixture of the component tests.
#include "tests/components/vemracomponent/component_fixture.h"

#include <dlfcn.h>
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "tests/support/run_command.h"

namespace component_test {

// Runs the line and copies its exit status and output, which holds standard output and error
// together, into RunResult.
RunResult Shell(const std::string& command) {
    const auto r = testing_support::RunShellCommand(command, true);
    return RunResult{r.status, r.out};
}

std::string Quote(const std::string& text) { return testing_support::ShellQuote(text); }

// If page is above 0, -f and -l are both set to it, so only that page is extracted. The trailing
// "-" sends the text to standard output.
std::string PdfText(const std::string& path, int page, const std::string& password) {
    std::string cmd = "pdftotext -q";
    if (page > 0) cmd += " -f " + std::to_string(page) + " -l " + std::to_string(page);
    if (!password.empty()) cmd += " -upw " + Quote(password);
    return Shell(cmd + " " + Quote(path) + " -").out;
}

int PdfPages(const std::string& path, const std::string& password) {
    std::string cmd = "pdfinfo";
    if (!password.empty()) cmd += " -upw " + Quote(password);
    RunResult r = Shell(cmd + " " + Quote(path));
    if (r.exitCode != 0) return -1;
    size_t at = r.out.find("Pages:");
    if (at == std::string::npos) return -1;
    // stoi skips the spaces after the 6 characters of "Pages:", so "Pages:          3" gives 3.
    return std::stoi(r.out.substr(at + 6));
}

std::pair<int, int> PngSize(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    unsigned char h[24] = {};
    in.read(reinterpret_cast<char*>(h), 24);
    // Bytes 1 to 3 must spell PNG. In the PNG layout the IHDR chunk puts width at offset 16 and
    // height at 20, each as 4 big-endian bytes.
    if (in.gcount() != 24 || h[1] != 'P' || h[2] != 'N' || h[3] != 'G') return {0, 0};
    auto be = [&](int at) { return (h[at] << 24) | (h[at + 1] << 16) | (h[at + 2] << 8) | h[at + 3]; };
    return {be(16), be(20)};
}

bool WriteImage(const std::string& path, const char* format, int w, int h, unsigned rgb) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, w, h);
    // gdk_pixbuf_fill takes 0xRRGGBBAA, so the colour is shifted up and given full alpha: 0x3366CC
    // becomes 0x3366CCFF.
    gdk_pixbuf_fill(pixbuf, (rgb << 8) | 0xFF);
    GError* error = nullptr;
    bool ok = gdk_pixbuf_save(pixbuf, path.c_str(), format, &error, nullptr);
    // Any error is only freed; the caller learns of failure from the returned flag.
    if (error != nullptr) g_error_free(error);
    g_object_unref(pixbuf);
    return ok;
}

std::string TinyGif() {
    static const unsigned char kGif[] = {0x47, 0x49, 0x46, 0x38, 0x39, 0x61, 0x02, 0x00, 0x02,
                                         0x00, 0x80, 0x00, 0x00, 0xFF, 0x00, 0x00, 0x00, 0x00,
                                         0xFF, 0x2C, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00, 0x02,
                                         0x00, 0x00, 0x02, 0x02, 0x84, 0x51, 0x00, 0x3B};
    return std::string(reinterpret_cast<const char*>(kGif), sizeof kGif);
}

std::vector<std::string> FolderEntries(const std::filesystem::path& folder) {
    std::vector<std::string> names;
    // Directory iteration order is unspecified. Sorting makes two listings of the same contents
    // compare equal.
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

namespace {

// Loaded once per test process, as the program loads it once; the conversion and utility
// components are never released (their interface has no release), so they live here, reachable.
struct Library {
    void* handle = nullptr;
    VemraPDFComponentCreateFn pdf = nullptr;
    IConvertComponent* convert = nullptr;
    IUtilComponent* util = nullptr;
    std::string error;
};

const Library& LoadedLibrary() {
    // A function-local static is initialised once, thread-safely, on first use, so every test in
    // the process shares one handle. On failure the dlerror text is kept for SetUp's message.
    static const Library library = [] {
        Library l;
        // RTLD_NOW resolves every symbol at load time, so a library with unresolved symbols fails
        // here and not in the middle of a test.
        l.handle = dlopen(VEMRA_BIN_DIR "/VemraComponent.so", RTLD_NOW | RTLD_LOCAL);
        if (l.handle == nullptr) {
            l.error = dlerror();
            return l;
        }
        l.pdf = reinterpret_cast<VemraPDFComponentCreateFn>(dlsym(l.handle, VEMRA_PDF_COMPONENT_CREATE));
        auto convert =
            reinterpret_cast<VemraConvertComponentCreateFn>(dlsym(l.handle, VEMRA_CONVERT_COMPONENT_CREATE));
        auto util =
            reinterpret_cast<VemraUtilComponentCreateFn>(dlsym(l.handle, VEMRA_UTIL_COMPONENT_CREATE));
        // A missing factory symbol leaves the pointer null, and SetUp then fails with that
        // assertion.
        if (convert != nullptr) l.convert = convert();
        if (util != nullptr) l.util = util();
        return l;
    }();
    return library;
}

}  // namespace

void ComponentTest::SetUp() {
    const Library& library = LoadedLibrary();
    // A fatal failure in SetUp makes gtest skip the test body, so tests never call through null
    // pointers.
    ASSERT_NE(library.handle, nullptr) << library.error;
    ASSERT_NE(library.pdf, nullptr);
    ASSERT_NE(library.convert, nullptr);
    ASSERT_NE(library.util, nullptr);
    pdfFactory_ = library.pdf;
    convert_ = library.convert;
    util_ = library.util;
}

void ComponentTest::TearDown() {
    // Releases every instance that NewPdf made, then empties the list for the next test.
    for (IPDFComponent* pdf : instances_) pdf->Release();
    instances_.clear();
}

IPDFComponent* ComponentTest::NewPdf() {
    IPDFComponent* pdf = pdfFactory_();
    // A null result from the factory is returned as it is but not recorded, so TearDown never
    // releases null.
    if (pdf != nullptr) {
        std::lock_guard lock(instancesLock_);
        instances_.push_back(pdf);
    }
    return pdf;
}

}  // namespace component_test
