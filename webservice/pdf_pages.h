// What the stand-in learns of a stored PDF by itself: its page count, read from the page tree of the
// document opened with the passwords it was given (a protected document opens with its reader
// password, or with none for an open one).
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace vemra::webservice {

// The page count of the PDF at path, tried with each password in turn; nullopt when it opens with
// none of them or is no readable PDF. Reads the cross-reference table and the page tree only.
std::optional<long long> CountPdfPages(const std::filesystem::path& path,
                                       const std::vector<std::string>& passwords);

}  // namespace vemra::webservice
