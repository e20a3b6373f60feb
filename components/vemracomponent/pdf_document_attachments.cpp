// PdfDocument: attachments as the document's embedded files.
#include <sys/stat.h>

#include <fstream>
#include <qpdf/QPDFEFStreamObjectHelper.hh>
#include <qpdf/QPDFEmbeddedFileDocumentHelper.hh>
#include <qpdf/QPDFFileSpecObjectHelper.hh>
#include <qpdf/QUtil.hh>

#include "components/vemracomponent/pdf_document.h"
#include "components/vemracomponent/pdf_document_internal.h"
#include "components/vemracomponent/pdf_document_inventory.h"

namespace vemra_component {

namespace {

// Reads a whole file, reporting progress as it goes.
Status ReadFile(const std::string& path, Progress* progress, std::string* out) {
    // Not a file (a FIFO would wait for a writer for ever): refused before it is opened.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return Status::Error(kFileUnreadable, "not a file: " + path);
    // Opened at its end so that tellg() gives the file's size, which sizes the reservation and is
    // the total that progress reports against.
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return Status::Error(kFileUnreadable, "cannot read " + path);
    // tellg() gives -1 when the size cannot be had, and a negative total would wrap round in the
    // size_t conversions below.
    std::streamoff total = in.tellg();
    if (total < 0) return Status::Error(kFileUnreadable, "cannot read " + path);
    in.seekg(0);
    out->clear();
    out->reserve(static_cast<size_t>(total));
    // Progress comes once per 1 MiB chunk: a 2.5 MiB file reports 1 MiB, 2 MiB, then 2.5 MiB, the
    // last read being short and ending the loop.
    constexpr size_t kChunk = 1 << 20;
    std::string chunk(kChunk, '\0');
    while (in) {
        in.read(chunk.data(), kChunk);
        out->append(chunk.data(), static_cast<size_t>(in.gcount()));
        // A refusal from the callback stops at once; the partial data left in out is not used by
        // AddAttachment.
        if (progress != nullptr && !progress->Report(static_cast<long long>(out->size()), total))
            return Status::Error(kCancelled, "cancelled");
    }
    // Reaching the end of the file sets failbit, which is expected; only bad() or a byte count
    // unlike the size taken at opening (a file that changed meanwhile) fails.
    if (in.bad() || out->size() != static_cast<size_t>(total))
        return Status::Error(kFileUnreadable, "cannot read " + path);
    return Status::Ok();
}

}  // namespace

Status PdfDocument::AddAttachment(const std::string& filePath, const std::string& name, Progress* progress) {
    if (filePath.empty() || name.empty()) return Status::Error(kBadArgument, "empty attachment path or name");
    std::string data;
    // The file is read before the qpdf guard, so its own codes (kFileUnreadable, kCancelled) come
    // back unchanged.
    Status s = ReadFile(filePath, progress, &data);
    if (!s.ok()) return s;
    return CheckedChange(kInternal, [&] {
        std::string now = QUtil::qpdf_time_to_pdf_time(QUtil::get_current_qpdf_time());
        QPDFEFStreamObjectHelper stream = QPDFEFStreamObjectHelper::createEFStream(*qpdf_, data);
        stream.setCreationDate(now).setModDate(now);
        QPDFFileSpecObjectHelper spec = QPDFFileSpecObjectHelper::createFileSpec(*qpdf_, name, stream);
        // A name already in the embedded-file tree is replaced rather than added twice.
        QPDFEmbeddedFileDocumentHelper(*qpdf_).replaceEmbeddedFile(name, spec);
        inventory_->attachments.erase(name);  // replaced: its new bytes are the ones to write
        return Status::Ok();
    });
}

Status PdfDocument::RemoveAttachment(const std::string& name) {
    return CheckedChange(kDamagedPdf, [&] {
        // A false result means no such name, reported as kAttachmentNotFound rather than as
        // damage.
        if (!QPDFEmbeddedFileDocumentHelper(*qpdf_).removeEmbeddedFile(name))
            return Status::Error(kAttachmentNotFound, "no attachment " + name);
        // Dropped from the inventory so the write's read-back comparison no longer demands the
        // removed file.
        inventory_->attachments.erase(name);
        return Status::Ok();
    });
}

Status PdfDocument::ListAttachments(std::vector<AttachmentInfo>* out) const {
    return Checked(kDamagedPdf, [&] {
        QPDFEmbeddedFileDocumentHelper helper(*qpdf_);
        // The helper's map is keyed by name, so entries come out in name order.
        for (auto& [name, spec] : helper.getEmbeddedFiles()) {
            AttachmentInfo info;
            info.name = name;
            info.fileName = spec->getFilename();
            QPDFObjectHandle streamHandle = spec->getEmbeddedFileStream();
            // A specification without a stream is still listed, with size 0 and an empty date.
            if (streamHandle.isStream()) {
                QPDFEFStreamObjectHelper stream(streamHandle);
                info.size = stream.getSize();
                if (info.size == 0) {
                    // No recorded size: measure the data; an undecodable one stays 0 rather than
                    // hiding the rest of the list.
                    try {
                        // qpdf_dl_all decodes every filter, so the measured size is that of the
                        // decoded data.
                        info.size = streamHandle.getStreamData(qpdf_dl_all)->getSize();
                    } catch (const std::exception&) {
                    }
                }
                info.modDate = stream.getModDate();
                if (info.modDate.empty()) info.modDate = stream.getCreationDate();
            }
            // Entries are appended; out is not cleared first.
            out->push_back(std::move(info));
        }
        return Status::Ok();
    });
}

Status PdfDocument::SaveAttachment(const std::string& name, const std::string& targetPath) const {
    std::string data;
    // Only the decoded bytes are taken inside the guard; the target is written after it, so output
    // errors keep AtomicOutput's own codes.
    Status s = Checked(kDamagedPdf, [&] {
        auto spec = QPDFEmbeddedFileDocumentHelper(*qpdf_).getEmbeddedFile(name);
        if (!spec) return Status::Error(kAttachmentNotFound, "no attachment " + name);
        QPDFObjectHandle stream = spec->getEmbeddedFileStream();
        if (!stream.isStream()) return Status::Error(kDamagedPdf, "attachment without data");
        auto buffer = stream.getStreamData(qpdf_dl_all);
        data.assign(reinterpret_cast<const char*>(buffer->getBuffer()), buffer->getSize());
        return Status::Ok();
    });
    if (!s.ok()) return s;
    AtomicOutput out;
    s = out.Begin(targetPath);
    if (!s.ok()) return s;
    out.Write(data.data(), data.size());
    // The commit's status is the call's result.
    return out.Commit();
}

}  // namespace vemra_component
