// The final check of a trial cut, on the bytes written and against what the build does not write: the walk
// run again over the written cut must reach every object in it, and every stream in it must hold what a
// stream the walk of the source passed for a kept page holds (its data as a reader decodes it, compared
// byte for byte). What the walk reaches is read from what it found (the content it read, the resources it
// walked, the fonts it found drawn, the kept annotations) and the catalog's own entries; never from the
// keys the build copied. Internal to the cut (pdf_cut.cpp).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "pdf_cut_walk.h"

namespace vemra::webservice {

// The streams a walk passed, each known by its data.
class PassedStreams {
public:
    // The streams the walk of `pages` (of `pdf`, its resources pruned and its fonts cut) passed: those it
    // reaches (WalkReach), and the catalog's metadata; never a left-out page's own content stream (one of
    // `leftOut`'s /Contents that no kept page draws as its own).
    void Collect(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages,
                 const std::vector<QPDFObjectHandle>& leftOut, const DrawnWalk& walk);
    // Whether `stream` holds what one of them holds.
    bool Holds(QPDFObjectHandle stream) const;

private:
    std::unordered_multimap<std::size_t, QPDFObjectHandle> byData_;
};

// The data of a stream as the check compares it: decoded where the writer may decode it, else as stored.
std::string StreamData(QPDFObjectHandle stream);

// The objects the walk of `pages` (of `pdf`) reaches: the pages, the content it read and what that content's
// holders name, the fonts it found drawn and what they are made of, and the kept annotations with what they
// hold; never through a page that is not one of `pages`, nor up through a /Parent or an annotation's /P.
std::set<QPDFObjGen> WalkReach(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, const DrawnWalk& walk);

// The final check on the cut written to `written` (opened with `password`): the walk run again over it must
// succeed and reach every object in it (the catalog's page tree, metadata, form, optional content and the
// information aside, and its encryption dictionary), and every stream in it must be one `passed` holds.
// False, with `why`, otherwise. Throws what qpdf throws on a file it cannot read.
[[nodiscard]] bool WrittenCutIsWalked(const std::string& written, const std::string& password,
                                      const PassedStreams& passed, std::string* why);

}  // namespace vemra::webservice
