// PdfDocument: the inventory of a document's parts, taken of the document as read and of what was
// written, so that a write that lost a part is refused before it replaces anything. Internal to
// PdfDocument (pdf_document_inventory.cpp); qpdf exceptions leave these functions, to be caught
// by the caller's guard.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "components/vemracomponent/component_codes.h"

class QPDF;

namespace vemra_component {

class DecodeBudget;

// Counts, names and digests only: cheap beside the write it checks.
struct Inventory {
    // Hashes rather than names: a few bytes a page, kept for as long as the document.
    struct Page {
        size_t contents = 0;       // content streams
        std::uint64_t fonts = 0;   // the resource names of its fonts
        std::uint64_t images = 0;  // of its images and forms, but for those overlays place (/VemraFx...)
        size_t annotations = 0;    // entries of its /Annots
    };
    bool whole = true;         // false: taken at the top level (InventoryDepth::kTopLevel)
    size_t pageCount = 0;      // whole only: the page tree's pages
    size_t declaredPages = 0;  // the page tree's /Count, as the writer writes it again
    std::vector<Page> pages;   // TakePageInventory only
    // Embedded files by name: the MD5 of the decoded bytes, of the raw bytes (prefixed "raw ")
    // where they do not decode, empty where there are none.
    std::map<std::string, std::string> attachments;
    bool outline = false;             // an outline with a first item
    long long outlineCount = 0;       // the outline's /Count
    size_t outlineItems = 0;          // whole only
    bool form = false;                // a /AcroForm dictionary
    std::set<std::string> topFields;  // the names of its top-level fields
    std::set<std::string> fields;     // whole only: every fully qualified field name
    std::string metadata;             // the XMP metadata's digest, as for attachments; empty: none
    std::set<std::string> dests;      // named destinations (the name tree's and the catalog's)
    size_t optionalContentGroups = 0;
    bool pageLabels = false;
};

// kWhole reads every outline item and field, and counts the pages; kTopLevel reads the catalog's parts and
// the streams of attachments and metadata, and takes counts from the page tree's and outline's roots (for a
// document just written from one whose whole inventory is known: a fraction of the reading).
enum class InventoryDepth { kWhole, kTopLevel };

// Takes stock of q. Streams decoded here count against the job's budget; one that does not decode
// is taken by its raw bytes and its damage not held against the job (the pages' own damage is
// judged elsewhere).
void TakeInventory(QPDF& q, DecodeBudget* budget, Inventory* out,
                   InventoryDepth depth = InventoryDepth::kWhole);

// Adds every page's parts to an inventory (kWhole) of the same document: taken once, before its
// pages first change, for a job that changes them.
void TakePageInventory(QPDF& q, Inventory* out);

// kDamagedPdf naming the first part of `expected` (whole) that `written` lacks or holds changed,
// as far as `written` was taken. The written document may hold more: pages in front (a cover),
// forms placed on a page (overlays), attachments added.
Status CompareInventory(const Inventory& expected, const Inventory& written);

}  // namespace vemra_component
