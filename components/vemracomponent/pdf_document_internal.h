// Shared by the files of PdfDocument: turning qpdf exceptions into results, and the damage
// judgement's helpers the other files use.
#pragma once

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

#include "components/vemracomponent/component_codes.h"

namespace vemra_component {

// A qpdf input reading the open file `fd` (not owned) by position; `name` names it in messages.
std::shared_ptr<InputSource> MakeFileInput(int fd, const std::string& name);

// kTimedOut: a job with a deadline (a preview's) went past it while the document was read.
Status TimedOut();

// "object 12 0" (or "a direct object"), for messages.
std::string Named(QPDFObjGen og);
std::string Named(QPDFObjectHandle object);

// The objects the pages need (pdf_document_damage.cpp): the catalog, the page tree, every page
// and all it reaches, and the object streams they are stored in.
std::set<QPDFObjGen> PageNeeds(QPDF& q);

// After qpdf rebuilt a damaged file's cross-reference table: kDamagedPdf when an object the pages
// need is lost; other losses are logged (pdf_document_damage.cpp). Past the deadline of the job in
// force on this thread (DecodeScope), kTimedOut.
Status CheckNothingLost(QPDF& q, const std::string& path);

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
