// What the stand-in learns of a stored PDF by itself: its page count, read from the page tree of the
// document opened with the passwords it was given (a protected document opens with its reader
// password, or with none for an open one).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

class QPDF;

namespace vemra::webservice {

// Levels of page tree nodes (/Pages) a stored document may have. qpdf walks the page tree recursively, a call
// per level, wherever it lists the pages or pushes inherited attributes down to them; some 25,000 levels
// overflow a thread's stack. Real documents have a handful of levels.
inline constexpr int kMaxPageTreeDepth = 1000;

// Whether the document's page tree is no deeper than kMaxPageTreeDepth, read without recursion and without
// visiting a node twice (a loop). Check it before anything of qpdf lists the pages.
bool PageTreeWithinDepth(QPDF& pdf);

// Whether what the cross-reference sections of the PDF at `path` declare is within what this process may
// spend on it (pdfbound, read as a PDF reader reads the sections, with the budget of the process's
// address-space limit): a file past it is refused before a reader makes room for what it declares. `why`
// (optional) receives the reason when it is not.
bool CrossReferenceWithinBound(const std::filesystem::path& path, std::string* why = nullptr);

// The page count of the PDF at path, tried with each password in turn; nullopt when it opens with
// none of them or is no readable PDF. Reads the cross-reference table and the page tree only.
std::optional<long long> CountPdfPages(const std::filesystem::path& path,
                                       const std::vector<std::string>& passwords);

}  // namespace vemra::webservice
