#include "pdf_cut.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_util.h"
#include "pdf_cut_fonts.h"
#include "pdf_cut_refs.h"
#include "pdf_cut_walk.h"
#include "pdf_pages.h"

namespace vemra::webservice {

namespace {

namespace fs = std::filesystem;

// A pipeline into a FileWriter, whose writes, sync and close are all checked: the writer's own file output
// passes over an error the buffered stream reports only at its close (a full disk).
class CheckedFilePipeline final : public Pipeline {
public:
    explicit CheckedFilePipeline(FileWriter& file) : Pipeline("trial cut", nullptr), file_(file) {}
    void write(unsigned char const* data, size_t length) override {
        buffer_.append(reinterpret_cast<const char*>(data), length);
        if (buffer_.size() >= kChunk) Flush();
    }
    // The writer finishes its pipelines also while it unwinds from a failure: nothing is thrown here.
    void finish() override {
        // A failed write fails the file's Finish.
        [[maybe_unused]] bool written = file_.Write(buffer_);
        buffer_.clear();
    }
    void Flush() {
        if (!file_.Write(buffer_)) throw std::runtime_error("cannot write the trial cut");
        buffer_.clear();
    }

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    FileWriter& file_;
    std::string buffer_;
};

void OpenSource(QPDF& pdf, const fs::path& source, const std::string& password) {
    pdf.setSuppressWarnings(true);
    try {
        pdf.processFile(source.c_str(), password.c_str());
    } catch (const std::exception&) {
        if (password.empty()) throw;
        // Documents without an open password open with the empty one.
        pdf.processFile(source.c_str(), "");
    }
}

// Pages the program put in front of the author's document (/VemraCoverPages of the information).
int CoverPages(QPDF& pdf, int count) {
    QPDFObjectHandle info = pdf.getTrailer().getKey("/Info");
    if (!info.isDictionary() || !info.getKey("/VemraCoverPages").isInteger()) return 0;
    long long n = info.getKey("/VemraCoverPages").getIntValue();
    return n > 0 && n < count ? static_cast<int>(n) : 0;
}

void Refused(const std::string& why) {
    std::fprintf(stderr, "vemra-webservice: trial cut refused: %s\n", why.c_str());
}

// Cuts what stays of the document (once it holds the kept pages alone) down to what those pages draw, in one
// walk: each holder's resources, each font, the optional content; false (the cut refused) when the walk
// cannot tell what is drawn or the cut would still reach what it did not walk.
bool CutToWhatIsDrawn(QPDF& pdf, const std::vector<QPDFPageObjectHelper>& kept) {
    std::vector<QPDFObjectHandle> pages;
    std::set<QPDFObjGen> ids;
    for (const QPDFPageObjectHelper& page : kept) {
        pages.push_back(page.getObjectHandle());
        ids.insert(page.getObjectHandle().getObjGen());
    }
    QPDFObjectHandle root = pdf.getRoot();
    DrawnWalk walk;
    std::string why;
    if (!walk.Run(pdf, pages, root.getKey("/AcroForm"))) {
        Refused(walk.failure());
        return false;
    }
    walk.PruneResources();
    if (!SubsetCutFonts(pdf, walk, nullptr, &why)) {
        Refused(why);
        return false;
    }
    std::set<QPDFObjGen> layers;
    if (!walk.OnlyWalkedReachable(root, pdf.getTrailer().getKey("/Info"), ids, &layers, &why)) {
        Refused(why);
        return false;
    }
    KeepOnlyLayers(root, layers);
    return true;
}

// Writes the document (once it holds the kept pages alone) with the source's encryption, whole or not at all.
CutResult Write(QPDF& pdf, const fs::path& target) {
    FileWriter file;  // the cut appears at target only whole
    if (!file.Open(target)) return CutResult::kWriteFailed;
    CheckedFilePipeline pipeline(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    writer.copyEncryptionParameters(pdf);
    // New object streams: kept ones would carry every object that shared a stream with a kept object.
    writer.setObjectStreamMode(qpdf_o_disable);
    writer.write();
    pipeline.Flush();
    if (!file.Finish() || !file.Publish(target)) return CutResult::kWriteFailed;
    return CutResult::kOk;
}

}  // namespace

CutResult CutPdfPages(const fs::path& source, const std::string& password, int first, int last,
                      const fs::path& target, int* pages) {
    try {
        QPDF in;
        try {
            OpenSource(in, source, password);
        } catch (const std::exception&) {
            return CutResult::kUnreadable;
        }
        if (!PageTreeWithinDepth(in)) return CutResult::kUnreadable;
        std::vector<QPDFPageObjectHelper> kept;
        try {
            QPDFPageDocumentHelper(in).pushInheritedAttributesToPage();
            std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(in).getAllPages();
            const int count = static_cast<int>(all.size());
            if (pages) *pages = count;
            const int front = CoverPages(in, count);
            if (first < 0 || last < first || first >= count - front) return CutResult::kOutOfRange;
            last = std::min(last, count - front - 1);
            kept.assign(all.begin(), all.begin() + front);
            kept.insert(kept.end(), all.begin() + front + first, all.begin() + front + last + 1);
            if (!KeepOnlyPages(in, kept)) return CutResult::kUnreadable;
            if (!CutToWhatIsDrawn(in, kept)) return CutResult::kUnreadable;
        } catch (const std::exception&) {
            return CutResult::kUnreadable;  // a damaged object of the pages kept
        }
        return Write(in, target);
    } catch (const std::bad_alloc&) {
        return CutResult::kUnreadable;  // more than the cut may use
    } catch (const std::exception&) {
        return CutResult::kWriteFailed;
    }
}

}  // namespace vemra::webservice
