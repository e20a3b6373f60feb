// Result codes of the VemraComponent library. 0 is success; every failing operation returns one of
// these and leaves nothing behind (no output file, no half-written file).
#pragma once

#include <cstdint>
#include <exception>
#include <new>
#include <string>
#include <utility>

namespace vemra_component {

enum Code : std::int32_t {
    kOk = 0,
    kFileUnreadable = 1,      // a source file is missing or cannot be read
    kDamagedPdf = 2,          // not a PDF, or damaged beyond use (truncated, broken cross-references)
    kPasswordRequired = 3,    // encrypted and the password is missing or wrong; also the state of an
                              // encrypted document (see security state below)
    kNoDocument = 4,          // the operation needs an open document and none is open
    kBadArgument = 5,         // null pointer, empty path or name, unsupported key length
    kWriteFailed = 6,         // the output could not be written (folder missing, no rights, or any
                              // other refusal but a full disk)
    kCancelled = 7,           // the progress callback returned false
    kAttachmentNotFound = 8,  // no attachment of that name
    kBadImage = 9,            // an image file that is missing or cannot be decoded
    kFontMissing = 10,        // a font family that is not installed
    kBadCover = 11,           // the cover PDF cannot be opened
    kRenderFailed = 12,       // a page could not be rendered or drawn
    kInternal = 13,           // an unexpected failure inside a library
    kTooLarge = 14,           // the document needs more decoding than the job's limit allows (a
                              // decompression bomb); see decode_limits.h
    kTimedOut = 15,           // a preview took longer than its time limit (decode_limits.h)
    kDiskFull = 16,           // the output could not be written: no space left on its disk, or the
                              // user's quota there used up (added after kWriteFailed, which a full
                              // disk gave before)
    kNoDocumentId = 714,      // no document id could be read or made
};

// Security state (slot 10): the state receives 3 for an encrypted document and the page count
// otherwise; the result is kPasswordRequired (3) for an encrypted document, 0 otherwise.
constexpr std::int32_t kStateEncrypted = 3;

// A result with a message for the log; code 0 means success.
struct [[nodiscard]] Status {
    std::int32_t code = kOk;
    std::string message;

    static Status Ok() { return {}; }
    static Status Error(std::int32_t c, std::string m) { return {c, std::move(m)}; }
    bool ok() const { return code == kOk; }
};

// Runs f (which returns a Status) at a module's entry point, where nothing may leave the library
// as an exception: whatever it throws becomes kInternal with the exception's text.
template <typename F>
Status Shielded(F&& f) {
    try {
        return f();
    } catch (const std::bad_alloc&) {
        return Status::Error(kInternal, "out of memory");
    } catch (const std::exception& e) {
        return Status::Error(kInternal, e.what());
    } catch (...) {
        return Status::Error(kInternal, "unknown failure");
    }
}

}  // namespace vemra_component
