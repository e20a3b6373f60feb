// The references of a trial cut: what is left of a document once only some of its pages stay. Internal to the
// cut (pdf_cut.cpp).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <cstddef>
#include <set>
#include <vector>

namespace vemra::webservice {

// Objects the cut's walks visit at most in one document; a document with more is one the cut cannot handle.
inline constexpr std::size_t kMaxCutObjects = 4'000'000;

// Makes `pdf` a document of the `kept` pages alone, in that order, ready for its writer: a page tree and a
// catalog of their own (document information, XMP metadata, language, viewer preferences, optional
// content and the form's fields of the kept pages), and nothing reachable from them that belongs to another
// page: no other page, no content, thumbnail, bead or annotation of one (nor its appearances), no form field
// without a widget on a kept page (its parents' /Kids, the form's /Fields and /CO lose it), no annotation a
// kept one replies to
// (/IRT) or pops up from that is not kept, no structure element of another page, nothing of the document's
// outline, names (destinations, JavaScript), open action, threads or structure tree. A reference to what
// goes is removed (in a positional array, made null). Every walk is iterative over objects seen once.
// False when the document has more than kMaxCutObjects objects to visit. Throws what qpdf throws on a
// damaged object.
[[nodiscard]] bool KeepOnlyPages(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& kept);

// Cuts the catalog's optional content down to the groups `used` (those the cut's pages still reach): its
// groups, and in each configuration the groups on, off and locked, the order shown, the radio-button groups
// and the usage applications, each keeping the author's state. No group used: no optional content.
void KeepOnlyLayers(QPDFObjectHandle root, const std::set<QPDFObjGen>& used);

}  // namespace vemra::webservice
