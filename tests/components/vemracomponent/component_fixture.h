// Shared fixture of the component tests: loads <bin>/VemraComponent.so as the program does,
// owns a temporary folder, makes small fixture documents and images, and runs the independent
// checkers (qpdf, pdftotext, pdfinfo, pdfimages).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

#include "components/contract/vemra_component_api.h"
#include "tests/support/make_pdf.h"
#include "tests/support/temp_env.h"

namespace component_test {

struct RunResult {
    int exitCode = -1;
    std::string out;  // standard output and error together
};
// Runs a shell command line.
RunResult Shell(const std::string& command);
std::string Quote(const std::string& text);

using testing_support::MakePdf;
using testing_support::PdfSpec;

// Text of one page (1-based) or of all pages (page 0), through pdftotext.
std::string PdfText(const std::string& path, int page = 0, const std::string& password = "");
// Page count through pdfinfo; -1 when pdfinfo fails.
int PdfPages(const std::string& path, const std::string& password = "");
// Width and height from a PNG header; {0, 0} when the file is not a PNG.
std::pair<int, int> PngSize(const std::string& path);
// Writes an RGB image of w x h in the given gdk-pixbuf format ("png", "jpeg", "bmp", "tiff").
bool WriteImage(const std::string& path, const char* format, int w, int h, unsigned rgb);
// A 2 x 2 GIF.
std::string TinyGif();

// Files in a folder, names only.
std::vector<std::string> FolderEntries(const std::filesystem::path& folder);

class ComponentTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    IPDFComponent* NewPdf();  // released by TearDown
    IConvertComponent* convert() { return convert_; }
    IUtilComponent* util() { return util_; }

    std::string Path(const std::string& rel) const { return (env_.root() / rel).string(); }
    std::wstring WPath(const std::string& rel) const { return env_.Path(rel); }
    void Write(const std::string& rel, const std::string& bytes) const { env_.WriteFile(rel, bytes); }
    std::string Read(const std::string& rel) const { return env_.ReadFile(rel); }
    bool Exists(const std::string& rel) const { return std::filesystem::exists(env_.root() / rel); }

    testing_support::TempEnv env_;

private:
    VemraPDFComponentCreateFn pdfFactory_ = nullptr;
    IConvertComponent* convert_ = nullptr;
    IUtilComponent* util_ = nullptr;
    std::mutex instancesLock_;  // tests make instances on several threads at once
    std::vector<IPDFComponent*> instances_;
};

}  // namespace component_test
