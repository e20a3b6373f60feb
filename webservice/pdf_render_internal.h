// The cairo PDF surface both renderers draw on, streaming into a FileWriter.
#pragma once

#include <cairo-pdf.h>
#include <cairo.h>

#include "file_util.h"
#include "pdf_render.h"

namespace vemra::webservice {

// A4 in points (1/72 inch): 210 mm × 72 / 25.4 ≈ 595.276 and 297 mm ≈ 841.89.
inline constexpr double kA4Width = 595.276, kA4Height = 841.89;  // points

class CairoPdf {
public:
    // The writer is the stream closure that cairo hands to Write with each block of PDF bytes, so
    // it must outlive this object.
    CairoPdf(FileWriter& out, double width, double height)
        : surface_(cairo_pdf_surface_create_for_stream(Write, &out, width, height)),
          cr_(cairo_create(surface_)) {}
    // The context is destroyed before the surface it draws on.
    ~CairoPdf() {
        cairo_destroy(cr_);
        cairo_surface_destroy(surface_);
    }
    CairoPdf(const CairoPdf&) = delete;
    CairoPdf& operator=(const CairoPdf&) = delete;

    cairo_t* cr() { return cr_; }
    cairo_surface_t* surface() { return surface_; }

    // Finishes the document: the last bytes reach the writer here. kWriteFailed when any write failed.
    RenderResult Finish() {
        // The context's status is read first, so a drawing error is reported ahead of one from the
        // surface; finishing then flushes the last bytes through Write.
        cairo_status_t status = cairo_status(cr_);
        cairo_surface_finish(surface_);
        if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
        if (status == CAIRO_STATUS_SUCCESS) return {};
        // Every other cairo error is reported as kUnreadable.
        return {status == CAIRO_STATUS_WRITE_ERROR ? RenderCode::kWriteFailed : RenderCode::kUnreadable,
                cairo_status_to_string(status)};
    }

private:
    // When FileWriter::Write returns false, this returns CAIRO_STATUS_WRITE_ERROR, which Finish
    // turns into kWriteFailed.
    static cairo_status_t Write(void* closure, const unsigned char* data, unsigned int length) {
        auto* out = static_cast<FileWriter*>(closure);
        return out->Write(std::string_view(reinterpret_cast<const char*>(data), length))
                   ? CAIRO_STATUS_SUCCESS
                   : CAIRO_STATUS_WRITE_ERROR;
    }

    cairo_surface_t* surface_;
    cairo_t* cr_;
};

}  // namespace vemra::webservice
