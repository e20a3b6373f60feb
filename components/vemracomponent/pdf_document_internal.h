// Shared by the files of PdfDocument: turning qpdf exceptions into results.
#pragma once

#include <memory>
#include <new>
#include <qpdf/InputSource.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFExc.hh>
#include <stdexcept>
#include <string>

#include "components/vemracomponent/component_codes.h"

namespace vemra_component {

// A qpdf input reading the open file `fd` (not owned) by position; `name` names it in messages.
std::shared_ptr<InputSource> MakeFileInput(int fd, const std::string& name);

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
