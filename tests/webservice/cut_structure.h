// The rule every trial cut keeps, checked over each cut the tests make: every object of the cut is reachable
// from its kept pages or a catalog part a cut may hold, no page but the kept ones is reachable, and every
// resource dictionary names only what the content using it draws.
#pragma once

#include <string>
#include <vector>

namespace vemra::webservice::test {

// What breaks the rule in the cut `pdf` (opened with the first of `passwords` that opens it), one fault a
// line; empty when it keeps it.
std::string CutStructureFaults(const std::string& pdf, const std::vector<std::string>& passwords = {""});

}  // namespace vemra::webservice::test
