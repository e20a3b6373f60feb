// The optional content of a trial cut. Internal to the cut.
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstddef>
#include <set>
#include <vector>

namespace vemra::webservice {

// Objects the cut's walks visit at most in one document; a document with more is one the cut cannot handle.
inline constexpr std::size_t kMaxCutObjects = 4'000'000;

// Cuts the catalog's optional content down to the groups `used` (those the cut's pages still reach): its
// groups, and in each configuration the groups on, off and locked, the order shown, the radio-button groups
// and the usage applications, each keeping the author's state. No group used: no optional content.
void KeepOnlyLayers(QPDFObjectHandle root, const std::set<QPDFObjGen>& used);

}  // namespace vemra::webservice
