// Shared by the files of PdfDocument: turning qpdf exceptions into results, and the damage
// judgement's helpers the other files use.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <qpdf/QPDFObjGen.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <set>
#include <stdexcept>
#include <string>

#include "components/pdfbound/xref_bound.h"
#include "components/vemracomponent/component_codes.h"

namespace vemra_component {

// A qpdf input reading the open file `fd` (not owned) by position; `name` names it in messages.
// `tail`, when given, reads as if written after the document's end (RebuiltTable).
std::shared_ptr<InputSource> MakeFileInput(int fd, const std::string& name, std::string tail = {});

// Whether the bytes at `offset` of the file are an indirect object whose value is null
// ("12 0 obj null"), or that holds nothing ("12 0 obj endobj", which readers take as null), with
// white space and comments between the tokens.
bool WrittenAsNull(int fd, qpdf_offset_t offset);

// The reading that rebuilds the cross-reference table (pdf_document_rebuild.cpp). qpdf reads an
// object that the table leaves out, marks free or places where the object is not as null, without
// a word, and rebuilds the table only when it cannot read it at all; readers that rebuild it show
// the object. What the body holds is found by reading the file through, as they do: every line
// that starts with an object's header ("12 0 obj"), and every object the object streams among
// these hold (each read with its filters and the document's encryption, the objects they declare
// together bounded as a table's are: past ReadingLimits, DeclaresTooMuch). Of two definitions of
// an object, the later in the file is the object (an object stream's place is its header's).
//
// Where the table places an object: at an offset (-1 for nowhere: left out or free), or in an
// object stream.
struct Placed {
    qpdf_offset_t offset = -1;
    int stream = 0;
};
// Of the object numbers asked about, those the body holds elsewhere than the table places them (at
// another header, or in another object stream) with a value that is not null. Past the deadline
// of the job in force (DecodeScope), TimeLimitError.
std::set<int> HeldElsewhere(int fd, const std::string& name, const std::string& password,
                            const std::map<int, Placed>& numbers);
// A cross-reference section to read after the document's end, before its own (its trailer's /Prev
// leads there): every object the body holds that the file's table leaves out, marks free, places
// at an offset that holds no header of it, or in an object stream that does not hold it, where the
// body holds it last (a later update's). A table when all are at headers of their own, else a
// cross-reference stream. Empty when the file's own table does not read, or leaves out nothing the
// body holds: qpdf then rebuilds the table itself, or needs nothing rebuilt.
std::string RebuiltTable(int fd, const std::string& name, const std::string& password);

// Of the object numbers asked about (each one the table leaves out or marks free), those a section
// before the file's last places: a later section freed them, and they are deleted. Past the
// deadline of the job in force, TimeLimitError.
std::set<int> Deleted(int fd, const std::string& name, const std::string& password,
                      const std::set<int>& numbers);

// Whether a stream whose data starts at `data`, read `length` bytes long to an "endstream" (as
// qpdf recovers a /Length that is wrong), ends before where a reader that parses the body ends it
// (the first "endstream" followed by "endobj"): its data holds the word, and read so it is cut short.
bool CutShort(int fd, const std::string& name, qpdf_offset_t data, long long length);

// Thrown when the object streams a file's body holds declare more objects than ReadingLimits allows for its
// size: the call fails with kTooLarge.
struct DeclaresTooMuch : std::exception {
    explicit DeclaresTooMuch(std::string message) : message(std::move(message)) {}
    const char* what() const noexcept override { return message.c_str(); }
    std::string message;
};

// kTimedOut: a job with a deadline (a preview's) went past it while the document was read.
Status TimedOut();

// "object 12 0" (or "a direct object"), for messages.
std::string Named(QPDFObjGen og);
std::string Named(QPDFObjectHandle object);

// The objects the pages need (pdf_document_damage.cpp): the catalog, the page tree, every page
// and all it reaches, and the object streams they are stored in.
std::set<QPDFObjGen> PageNeeds(QPDF& q);

// After qpdf read a damaged file repairing: kDamagedPdf when an object the pages need is lost, or
// when any object the document refers to reads as null while the file holds it; an object whose
// own bytes do not read, that no page needs, is logged (pdf_document_damage.cpp). Past the
// deadline of the job in force on this thread (DecodeScope), kTimedOut.
Status CheckNothingLost(QPDF& q, int fd, const std::string& path, const std::string& password);

// What reading a file of fileBytes may cost in what it declares (components/pdfbound): the job's
// decoding budget (DecodeLimitFor) pays for the objects its cross-reference sections declare
// together, and for those its object streams hold together. A table of what a file declares is
// built before any object is read, and the objects of an object stream are all read when one of
// them is: a small file that declares millions cost minutes and gigabytes.
pdfbound::Limits ReadingLimits(std::uint64_t fileBytes);
// kTooLarge when the cross-reference sections the file's end leads to (by /Prev and /XRefStm)
// declare more, chain more sections than are followed, or give a count only behind a reference;
// read before qpdf reads them. *streams: whether any of them is a cross-reference stream (only
// those place objects in object streams).
Status CheckDeclaredObjects(int fd, bool* streams);
// kTooLarge when the object streams of the table qpdf read declare (/N) more; only their
// dictionaries are read.
Status CheckObjectStreams(QPDF& q, std::uint64_t fileBytes);

// Thrown by a progress reporter inside a qpdf call to stop it.
struct CancelledError : std::runtime_error {
    CancelledError() : std::runtime_error("cancelled") {}
};

// Runs f (returning Status); an exception becomes a Status: a password error gives
// kPasswordRequired, damaged PDF data kDamagedPdf, a cancellation kCancelled, anything else
// `fallback`.
template <typename F>
Status Guarded(std::int32_t fallback, F&& f) {
    try {
        return f();
    } catch (const CancelledError&) {
        return Status::Error(kCancelled, "cancelled");
    } catch (const DeclaresTooMuch& e) {
        return Status::Error(kTooLarge, e.what());
    } catch (const QPDFExc& e) {
        std::int32_t code = e.getErrorCode() == qpdf_e_password      ? kPasswordRequired
                            : e.getErrorCode() == qpdf_e_damaged_pdf ? kDamagedPdf
                                                                     : fallback;
        return Status::Error(code, e.what());
    } catch (const std::bad_alloc&) {
        return Status::Error(kInternal, "out of memory");
    } catch (const std::exception& e) {
        return Status::Error(fallback, e.what());
    } catch (...) {
        return Status::Error(kInternal, "unknown failure");
    }
}

}  // namespace vemra_component
