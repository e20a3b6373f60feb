// The trial cut built, not pruned: a document into which each object of the source is copied only when the
// walk passes it, with only the keys the walk knows for its kind. A key it does not know is left out (readers
// ignore such keys, so nothing drawn changes), whatever it holds; a reference it knows that leads to what
// belongs to a left-out page (an annotation's page, a field's other widgets, a destination) is left out too.
// Internal to the cut (pdf_cut.cpp).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstddef>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "pdf_cut_walk.h"

namespace vemra::webservice {

// The document as built: its catalog and information, and every object of it with the source object it
// was copied from (an object made by the build itself, the catalog, the page tree or the information, has
// none).
struct BuiltCut {
    QPDFObjectHandle root, info;
    std::map<QPDFObjGen, QPDFObjGen> copied;  // object of the cut -> the source object it was copied from
    std::set<QPDFObjGen> made;                // objects the build made
    std::set<QPDFObjGen> pages;               // the cut's pages
    std::set<QPDFObjGen> passed;              // source objects the walk passed (and the build copied)
};

// Tests only: while one lives, the build on its thread copies a value whatever its kind (as a faulty kind
// check would), so that the final check is seen to refuse what it copied.
class CopyEveryKindForTests {
public:
    CopyEveryKindForTests();
    ~CopyEveryKindForTests();
    CopyEveryKindForTests(const CopyEveryKindForTests&) = delete;
    CopyEveryKindForTests& operator=(const CopyEveryKindForTests&) = delete;
};

// Builds the cut of `kept` (pages of `pdf`, in that order, the walk already run over them) as new objects of
// `pdf` and makes them its trailer's (the source's objects stay in `pdf` but nothing written reaches them).
// The optional content is made of the groups the copied objects use. False, with `why`, when the
// document has more objects to copy than the cut visits. Throws what qpdf throws on a damaged object.
[[nodiscard]] bool BuildCut(QPDF& pdf, const std::vector<QPDFObjectHandle>& kept, const DrawnWalk& walk,
                            BuiltCut* built, std::string* why);

// The final check, on the document as it will be written: every object reachable from its trailer is one
// the build made or copied from an object the walk passed, of the kind the walk passed it as (a page is a
// kept page, a form or tiling pattern one whose content the walk read, a holder of resources one whose
// resources it walked, a font one it found drawn). False, with `why`, otherwise.
[[nodiscard]] bool OnlyWalkedObjects(QPDF& pdf, const BuiltCut& built, const DrawnWalk& walk,
                                     std::vector<QPDFObjGen>* reached, std::string* why);

// The same rule on the bytes written: every object of the written file `written` (opened with `password`)
// is one of `expected` (the checked objects as the writer numbered them) or its encryption dictionary.
[[nodiscard]] bool OnlyExpectedObjectsWritten(const std::string& written, const std::string& password,
                                              const std::set<QPDFObjGen>& expected, std::string* why);

// Whether a content stream of a kept page is also one of a left-out page whose visible box differs (a
// spread split into two pages by their boxes): the kept page's cut would carry the other half.
[[nodiscard]] bool SharesContentWithALeftOutPage(std::vector<QPDFObjectHandle> all,
                                                 const std::set<QPDFObjGen>& kept);

}  // namespace vemra::webservice
