// Cuts a page range out of a stored PDF into a PDF of its own, keeping the source's encryption (the
// same keys, passwords and permissions), its document information and its XMP metadata. Links from
// the kept pages to pages left out end up pointing nowhere: nothing of a page outside the range is
// carried over (see KeepOnlyPages). What stays is cut down to what the kept pages draw, found by one walk
// (pdf_cut_walk.h): each holder's resources, each font's glyphs, the optional content. A document the walk
// cannot read, whose cut would reach what the walk did not pass, with a page tree deeper than
// kMaxPageTreeDepth levels, or with more objects than the cut visits, is refused as unreadable.
// Thread-safe (each call works on its own objects); never throws.
#pragma once

#include <filesystem>
#include <string>

namespace vemra::webservice {

// What made a cut: raised whenever what a cut holds changes, so that cuts kept from an earlier version are
// made again (version 1 is the cut kept as "<stored file>.trial.pdf", with no version in its name).
inline constexpr int kCutterVersion = 4;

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
CutResult CutPdfPages(const std::filesystem::path& source, const std::string& password, int first, int last,
                      const std::filesystem::path& target, int* pages = nullptr);

}  // namespace vemra::webservice
