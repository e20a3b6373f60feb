// The trial cut's one walk over what its pages draw: their content, and every content stream drawn from it
// (forms, tiling patterns, soft-mask groups of graphics states, Type 3 glyphs, annotation appearances and
// the icons of buttons), each read once however often it is drawn. Its findings are all the cut keeps: each
// holder's resources are cut down to the names its content uses, and each font to the codes drawn with it
// (the values of the kept form fields included). Internal to the cut (pdf_cut.cpp).
#pragma once

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace vemra::webservice {

// The annotations of the kept pages that the cut keeps, in the order met: each an object of its own with a
// /Subtype, listed by a kept page and owned by no left-out page (its /P), and the pop-up (of /Subtype /Popup)
// each opens, unless a left-out page owns or lists it. The walk reads what these draw; the build copies them.
std::vector<QPDFObjectHandle> KeptAnnotations(QPDF& pdf, const std::vector<QPDFObjectHandle>& kept);

// Whether `object` is a form: a stream whose /Subtype, if any, is /Form, with a /BBox. Only a form is drawn
// (an appearance, an icon, a soft mask's group, an XObject of /Subtype /Form); a reader draws nothing of a
// stream of another kind in its place, so the walk reads none and the build copies none as one.
bool IsForm(QPDFObjectHandle object);

// The appearance streams of an annotation that a reader draws: its normal, rollover and down appearances (one
// form each, or one per state) and a button's icons, each a form (IsForm).
std::vector<QPDFObjectHandle> AppearanceStreams(QPDFObjectHandle annot);

class DrawnWalk {
public:
    DrawnWalk();
    ~DrawnWalk();
    DrawnWalk(const DrawnWalk&) = delete;
    DrawnWalk& operator=(const DrawnWalk&) = delete;

    // Walks what `pages` draw, and the fonts the kept fields of `form` (the cut's /AcroForm, or null) name in
    // their /DA. False, with failure(), when the walk meets what it cannot read: a content stream qpdf cannot
    // decode or parse without a warning, an XObject or pattern of a kind it does not know, a form that draws
    // itself, or more than it may visit. Throws what qpdf throws on a damaged object.
    [[nodiscard]] bool Run(QPDF& pdf, const std::vector<QPDFObjectHandle>& pages, QPDFObjectHandle form);
    const std::string& failure() const;

    // Replaces the /Resources of every holder the walk read (and the form's /DR) by one that names only what
    // its content uses. Call once, after Run succeeded.
    void PruneResources();

    // The codes (of `bytes` bytes each, read from the strings shown) drawn with `font`, an object of `pdf`.
    std::set<std::uint32_t> Codes(QPDFObjGen font, int bytes);
    // The values (PDF text strings) of the kept form fields whose /DA draws them with `font`.
    std::vector<std::string> Values(QPDFObjGen font) const;

    // Whether `holder` (a page, a stream or a Type 3 font) had its resources walked.
    bool Walked(QPDFObjGen holder) const;

    // Whether the walk read `stream` as content (a page's, a form's, a pattern's, a glyph's, an
    // appearance's).
    bool Read(QPDFObjGen stream) const;
    // The fonts the walk found drawn (or named by a kept field's /DA), each an object of its own.
    std::vector<QPDFObjectHandle> Fonts() const;
    // Whether `font` is one the walk found drawn (or named by a kept field's /DA).
    bool DrawnFont(QPDFObjGen font) const;
    // The streams the walk read as content, and the holders whose resources it walked.
    std::vector<QPDFObjectHandle> ReadStreams() const;
    std::vector<QPDFObjectHandle> Holders() const;

    struct State;

private:
    std::unique_ptr<State> s_;
};

}  // namespace vemra::webservice
