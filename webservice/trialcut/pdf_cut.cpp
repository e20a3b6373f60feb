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
#include "pdf_cut_build.h"
#include "pdf_cut_check.h"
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
        if (!file_.Write(buffer_)) {
            failed_ = true;
            throw std::runtime_error("cannot write the trial cut");
        }
        buffer_.clear();
    }
    // Whether a write to the file failed (a full disk), rather than the writer on what it writes.
    bool failed() const { return failed_; }

private:
    static constexpr std::size_t kChunk = 256 * 1024;
    FileWriter& file_;
    std::string buffer_;
    bool failed_ = false;
};

// The password the source opened with.
std::string OpenSource(QPDF& pdf, const fs::path& source, const std::string& password) {
    pdf.setSuppressWarnings(true);
    try {
        pdf.processFile(source.c_str(), password.c_str());
        return password;
    } catch (const std::exception&) {
        if (password.empty()) throw;
        // Documents without an open password open with the empty one.
        pdf.processFile(source.c_str(), "");
        return "";
    }
}

// Whether the document at `source` opens with the empty password.
bool OpensWithoutPassword(const fs::path& source) {
    try {
        QPDF pdf;
        pdf.setSuppressWarnings(true);
        pdf.processFile(source.c_str(), "");
        return true;
    } catch (const std::exception&) {
        return false;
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

// Builds the cut of the kept pages from what one walk over what they draw passes: each holder's resources,
// each font and the optional content cut down to it, every object a copy of one the walk passed. False (the
// cut refused) when the walk cannot tell what is drawn, a font cannot be cut down, or the document as built
// holds what the walk did not pass. `reached` receives the objects of the cut as built, `passed` the streams
// the walk passed (for the final check on the bytes written).
bool BuildWhatIsDrawn(QPDF& pdf, const std::vector<QPDFObjectHandle>& kept,
                      const std::vector<QPDFObjectHandle>& leftOut,
                      const std::function<void(QPDF&)>& afterBuild, std::vector<QPDFObjGen>* reached,
                      PassedStreams* passed) {
    DrawnWalk walk;
    std::string why;
    if (!walk.Run(pdf, kept, pdf.getRoot().getKey("/AcroForm"))) {
        Refused(walk.failure());
        return false;
    }
    walk.PruneResources();
    if (!SubsetCutFonts(pdf, walk, nullptr, &why)) {
        Refused(why);
        return false;
    }
    passed->Collect(pdf, kept, leftOut, walk);
    BuiltCut built;
    if (!BuildCut(pdf, kept, walk, &built, &why)) {
        Refused(why);
        return false;
    }
    if (afterBuild) afterBuild(pdf);
    if (!OnlyWalkedObjects(pdf, built, walk, reached, &why)) {
        Refused(why);
        return false;
    }
    return true;
}

// Writes the cut with the source's encryption, whole or not at all; before it is put in place, its bytes are
// read back and must hold the objects `reached` alone (as the writer numbered them), and pass the final check
// against the streams the walk of the source `passed`.
CutResult Write(QPDF& pdf, const std::string& password, const std::vector<QPDFObjGen>& reached,
                const PassedStreams& passed, const fs::path& target) {
    FileWriter file;  // the cut appears at target only whole
    if (!file.Open(target)) return CutResult::kWriteFailed;
    CheckedFilePipeline pipeline(file);
    QPDFWriter writer(pdf);
    writer.setOutputPipeline(&pipeline);
    writer.copyEncryptionParameters(pdf);
    // New object streams: kept ones would carry every object that shared a stream with a kept object.
    writer.setObjectStreamMode(qpdf_o_disable);
    try {
        writer.write();
        pipeline.Flush();
    } catch (const std::bad_alloc&) {
        throw;
    } catch (const std::exception& e) {
        if (pipeline.failed() || file.failed()) return CutResult::kWriteFailed;
        // The writer failed on the document's own content: it fails so whatever the load, as an unreadable
        // document does.
        Refused(std::string("the cut cannot be written: ") + e.what());
        return CutResult::kUnreadable;
    }
    if (file.failed()) return CutResult::kWriteFailed;
    std::set<QPDFObjGen> expected;
    for (const QPDFObjGen& id : reached) expected.insert(writer.getRenumberedObjGen(id));
    std::string why;
    bool clean = false;
    try {
        clean = OnlyExpectedObjectsWritten(file.tempPath(), password, expected, &why) &&
                WrittenCutIsWalked(file.tempPath(), password, passed, &why);
    } catch (const std::exception& e) {
        why = std::string("the cut as written does not read back: ") + e.what();
    }
    if (!clean) {
        Refused(why);
        return CutResult::kUnreadable;
    }
    if (!file.Finish() || !file.Publish(target)) return CutResult::kWriteFailed;
    return CutResult::kOk;
}

}  // namespace

CutResult CutPdfPages(const fs::path& source, const std::string& password, int first, int last,
                      const fs::path& target, int* pages, const std::function<void(QPDF&)>& afterBuild,
                      bool* needsPassword, const std::function<void(QPDF&)>& beforeWrite) {
    bool needed = true;
    if (!needsPassword) needsPassword = &needed;
    *needsPassword = true;
    try {
        // A file whose cross-reference declares more than the cut may read is refused before it is read.
        if (std::string why; !CrossReferenceWithinBound(source, &why)) {
            *needsPassword = false;
            Refused(why);
            return CutResult::kUnreadable;
        }
        QPDF in;
        std::string opened;
        try {
            opened = OpenSource(in, source, password);
        } catch (const std::exception&) {
            return CutResult::kUnreadable;
        }
        *needsPassword = !opened.empty() && in.isEncrypted() && !OpensWithoutPassword(source);
        if (!PageTreeWithinDepth(in)) return CutResult::kUnreadable;
        std::vector<QPDFObjectHandle> kept;
        std::vector<QPDFObjGen> reached;
        PassedStreams passed;
        try {
            QPDFPageDocumentHelper(in).pushInheritedAttributesToPage();
            std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(in).getAllPages();
            const int count = static_cast<int>(all.size());
            if (pages) *pages = count;
            const int front = CoverPages(in, count);
            if (first < 0 || last < first || first >= count - front) return CutResult::kOutOfRange;
            last = std::min(last, count - front - 1);
            std::vector<QPDFObjectHandle> pageObjects, leftOut;
            std::set<QPDFObjGen> keptIds;
            for (int i = 0; i < count; ++i) {
                pageObjects.push_back(all[static_cast<std::size_t>(i)].getObjectHandle());
                if (i < front || (i >= front + first && i <= front + last)) {
                    kept.push_back(pageObjects.back());
                    keptIds.insert(pageObjects.back().getObjGen());
                } else {
                    leftOut.push_back(pageObjects.back());
                }
            }
            if (SharesContentWithALeftOutPage(pageObjects, keptIds)) {
                Refused(
                    "a kept page shares a content stream with a left-out page that shows another part of it");
                return CutResult::kUnreadable;
            }
            if (!BuildWhatIsDrawn(in, kept, leftOut, afterBuild, &reached, &passed))
                return CutResult::kUnreadable;
        } catch (const std::exception&) {
            return CutResult::kUnreadable;  // a damaged object of the pages kept
        }
        if (beforeWrite) beforeWrite(in);
        return Write(in, opened, reached, passed, target);
    } catch (const std::bad_alloc&) {
        return CutResult::kUnreadable;  // more than the cut may use
    } catch (const std::exception&) {
        return CutResult::kWriteFailed;
    }
}

}  // namespace vemra::webservice
