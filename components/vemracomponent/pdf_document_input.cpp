// PdfDocument: reading the source file. qpdf's own file input seeks and reads through stdio for
// every object (two system calls each); this one reads with pread through a block cache, and
// needs no file position of its own, so documents opened from one file do not disturb each other.
// Zero bytes and white space after the last end-of-file marker (padding some copies and downloads
// add) are not part of the document: qpdf looks for the cross-reference offset near the end of
// the file and, with padding in the way, rebuilds the table, which it cannot do for a file whose
// cross-references are streams.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <qpdf/InputSource.hh>
#include <stdexcept>

#include "components/vemracomponent/decode_limits.h"
#include "components/vemracomponent/pdf_document_internal.h"

namespace vemra_component {

namespace {

class FileInput final : public InputSource {
public:
    FileInput(int fd, std::string name, std::string tail)
        : fd_(fd), name_(std::move(name)), tail_(std::move(tail)) {
        end_ = DocumentEnd();
    }

    std::string const& getName() const override { return name_; }
    qpdf_offset_t tell() override { return position_; }
    void rewind() override { position_ = 0; }
    void unreadCh(char) override {
        if (position_ > 0) --position_;
    }

    void seek(qpdf_offset_t offset, int whence) override {
        qpdf_offset_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? position_ : Size();
        if (offset < 0 && -offset > base)
            throw std::runtime_error(name_ + ": seek before the start of the file");
        position_ = base + offset;
    }

    size_t read(char* buffer, size_t length) override {
        last_offset = position_;
        size_t done = 0;
        while (done < length) {
            if (position_ >= end_) {
                // Past the document: the text added after it, then nothing.
                if (position_ - end_ >= static_cast<qpdf_offset_t>(tail_.size())) break;
                size_t at = static_cast<size_t>(position_ - end_);
                size_t n = std::min(length - done, tail_.size() - at);
                std::memcpy(buffer + done, tail_.data() + at, n);
                done += n;
                position_ += static_cast<qpdf_offset_t>(n);
            } else if (position_ >= blockStart_ &&
                       position_ < blockStart_ + static_cast<qpdf_offset_t>(blockLength_)) {
                size_t at = static_cast<size_t>(position_ - blockStart_);
                size_t n = std::min(length - done, blockLength_ - at);
                std::memcpy(buffer + done, block_ + at, n);
                done += n;
                position_ += static_cast<qpdf_offset_t>(n);
            } else if (length - done >= kBlock) {
                // Large reads (stream data) go straight to the caller.
                size_t n = Pread(buffer + done, length - done, position_);
                if (n == 0) break;
                done += n;
                position_ += static_cast<qpdf_offset_t>(n);
            } else {
                blockStart_ = position_ - position_ % static_cast<qpdf_offset_t>(kBlock);
                blockLength_ = Pread(block_, kBlock, blockStart_);
                if (position_ >= blockStart_ + static_cast<qpdf_offset_t>(blockLength_))
                    break;  // end of file
            }
        }
        return done;
    }

    // As qpdf's file input does: the offset of the next end of line, positioned after it.
    qpdf_offset_t findAndSkipNextEOL() override {
        char buffer[4096];
        if (CurrentJobPastDeadline()) throw TimeLimitError();
        for (;;) {
            qpdf_offset_t start = position_;
            size_t n = read(buffer, sizeof buffer);
            if (n == 0) return position_;
            char* cr = static_cast<char*>(std::memchr(buffer, '\r', n));
            char* lf = static_cast<char*>(std::memchr(buffer, '\n', n));
            char* eol = cr && lf ? std::min(cr, lf) : cr ? cr : lf;
            if (eol == nullptr) continue;
            qpdf_offset_t result = start + (eol - buffer);
            seek(result + 1, SEEK_SET);
            char ch;
            while (read(&ch, 1) == 1) {
                if (ch != '\r' && ch != '\n') {
                    unreadCh(ch);
                    break;
                }
            }
            return result;
        }
    }

private:
    // Under 64 KiB with the rest of the object: a block that large, freed as the document is,
    // has glibc sort every small block freed before it.
    static constexpr size_t kBlock = 32 * 1024;
    static constexpr size_t kMaxPadding = 16 << 20;

    // Reads end at the document's end.
    size_t Pread(char* to, size_t length, qpdf_offset_t at) {
        // A job with a deadline (a preview) stops reading there, also inside qpdf's own long
        // reads: rebuilding the cross-references of a large file reads all of it, line by line.
        if (CurrentJobPastDeadline()) throw TimeLimitError();
        if (at >= end_) return 0;
        length = static_cast<size_t>(std::min<qpdf_offset_t>(static_cast<qpdf_offset_t>(length), end_ - at));
        for (;;) {
            ssize_t n = ::pread(fd_, to, length, at);
            if (n >= 0) return static_cast<size_t>(n);
            if (errno != EINTR) throw std::runtime_error("reading " + name_ + ": " + std::strerror(errno));
        }
    }

    qpdf_offset_t Size() { return end_ + static_cast<qpdf_offset_t>(tail_.size()); }

    // The file's size, less padding after a last "%%EOF" (looked for up to kMaxPadding back).
    qpdf_offset_t DocumentEnd() {
        off_t size = ::lseek(fd_, 0, SEEK_END);
        if (size < 0) throw std::runtime_error("reading " + name_ + ": " + std::strerror(errno));
        auto padding = [](char c) {
            return c == 0 || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f';
        };
        qpdf_offset_t end = size;
        while (end > 0 && size - end <= static_cast<qpdf_offset_t>(kMaxPadding)) {
            qpdf_offset_t from = std::max<qpdf_offset_t>(0, end - static_cast<qpdf_offset_t>(kBlock));
            size_t n = Pread(block_, static_cast<size_t>(end - from), from);
            if (n != static_cast<size_t>(end - from)) return size;
            size_t i = n;
            while (i > 0 && padding(block_[i - 1])) --i;
            end = from + static_cast<qpdf_offset_t>(i);
            if (i == 0) continue;
            if (end == size) return size;
            // The marker, read again in case it straddles two blocks.
            char tail[8] = {};
            if (end < 5 || ::pread(fd_, tail, 5, end - 5) != 5 || std::memcmp(tail, "%%EOF", 5) != 0)
                return size;
            return end;
        }
        return size;
    }

    int fd_;
    std::string name_;
    std::string tail_;
    qpdf_offset_t position_ = 0;
    char block_[kBlock];
    qpdf_offset_t blockStart_ = 0;
    size_t blockLength_ = 0;
    qpdf_offset_t end_ = std::numeric_limits<qpdf_offset_t>::max();
};

}  // namespace

std::shared_ptr<InputSource> MakeFileInput(int fd, const std::string& name, std::string tail) {
    return std::make_shared<FileInput>(fd, name, std::move(tail));
}

}  // namespace vemra_component
