// Cuts a page range out of a stored PDF into a PDF of its own, keeping the source's encryption (the
// same keys, passwords and permissions), its document information and its XMP metadata. The cut is built,
// not pruned (pdf_cut_build.h): a document of copies of what one walk over what the kept pages draw passed
// (pdf_cut_walk.h), each with only the keys the walk knows for its kind; each holder's resources, each
// font's glyphs and the optional content cut down to what the kept pages use. Links from the kept pages to
// pages left out end up pointing nowhere. A document the walk cannot read, a kept page sharing a content
// stream with a left-out page that shows another part of it, a page tree deeper than kMaxPageTreeDepth
// levels, more objects than the cut visits, or a cut that as written holds an object the walk did not pass
// (the final check, on the document as built and on the bytes written) is refused as unreadable.
// Thread-safe (each call works on its own objects); never throws.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

class QPDF;

namespace vemra::webservice {

// What made a cut: raised whenever what a cut holds changes, so that cuts kept from an earlier version are
// made again (version 1 is the cut kept as "<stored file>.trial.pdf", with no version in its name).
inline constexpr int kCutterVersion = 7;

enum class CutResult {
    kOk,
    kOutOfRange,  // the first page of the range is past the document's last page
    kUnreadable,  // not a PDF qpdf can read, encrypted with a password we do not have, or with a font
                  // the cut cannot cut down to the kept pages' glyphs
    kWriteFailed,
};

// Writes pages first..last (0-based, inclusive; a last page past the end is the document's last
// page) of `source` to `target` through a temporary file beside it, every write checked, so that
// `target` appears whole or not at all (on a full disk, not at all). The pages count from the
// author's document: pages the program put in front of it (a cover or the authorisation page, as
// many as the information entry /VemraCoverPages says) stay in front of the cut and are not
// counted. `password` opens a source with an open password (empty for none); `pages` (optional)
// receives the source's page count.
// `afterBuild` (tests only) runs on the cut as built, before the check of the document as built: what a
// faulty step would do to it; `beforeWrite` (tests only) runs after that check, before the cut is written and
// its bytes read back: what a faulty writer would add. `needsPassword` (optional) is set false when the
// result holds whatever `password` is: the document opens without one (or is refused before it is opened).
CutResult CutPdfPages(const std::filesystem::path& source, const std::string& password, int first, int last,
                      const std::filesystem::path& target, int* pages = nullptr,
                      const std::function<void(QPDF&)>& afterBuild = {}, bool* needsPassword = nullptr,
                      const std::function<void(QPDF&)>& beforeWrite = {});

}  // namespace vemra::webservice
