#include "pdf_cut.h"

#include <qpdf/Pipeline.hh>
#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <new>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "file_util.h"
#include "pdf_cut_fonts.h"
#include "pdf_cut_refs.h"
#include "pdf_pages.h"

namespace vemra::webservice {

namespace {

namespace fs = std::filesystem;

// Every name a content stream mentions: the resources it may draw are among them.
class NameCollector final : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit NameCollector(std::set<std::string>& names) : names_(names) {}
    void handleObject(QPDFObjectHandle object) override {
        if (object.isName()) names_.insert(object.getName());
    }
    void handleEOF() override {}

private:
    std::set<std::string>& names_;
};

// Keeps, of what a page or a form draws with, only what its content names. Pages (and forms,
// patterns and Type 3 fonts) may share one resource dictionary for the whole document, or inherit
// it from the page tree, as office exporters write them: copied as it is, the cut of two pages
// would carry every image and form of the others.
class ResourcePruner {
public:
    // Gives the page a resource dictionary of its own with only what its content (and its annotations'
    // appearances) use. Throws when a content stream cannot be read.
    void PrunePage(QPDFPageObjectHelper page) {
        QPDFObjectHandle dict = page.getObjectHandle();
        std::set<std::string> names;
        NameCollector collector(names);
        page.parseContents(&collector);
        Prune(dict, names);
        QPDFObjectHandle annots = dict.getKey("/Annots");
        if (annots.isArray()) {
            for (QPDFObjectHandle annot : annots.getArrayAsVector()) {
                if (!annot.isDictionary()) continue;
                QPDFObjectHandle appearances = annot.getKey("/AP");
                if (!appearances.isDictionary()) continue;
                for (const std::string& key : appearances.getKeys()) {
                    QPDFObjectHandle state = appearances.getKey(key);
                    if (state.isStream()) pending_.push_back(state);
                    if (!state.isDictionary()) continue;
                    for (const std::string& name : state.getKeys())
                        if (state.getKey(name).isStream()) pending_.push_back(state.getKey(name));
                }
            }
        }
        // Forms drawing forms are pruned one after another, not one inside another: a chain of them may be
        // as long as the file allows.
        while (!pending_.empty()) {
            QPDFObjectHandle next = pending_.back();
            pending_.pop_back();
            PruneStream(next);
        }
    }

private:
    // A form, a tiling pattern or a Type 3 font: pruned by its own content, once. What it draws with is
    // queued.
    void PruneStream(QPDFObjectHandle stream) {
        if (stream.isIndirect() && !done_.insert(stream.getObjGen()).second) return;
        QPDFObjectHandle dict = stream.isStream() ? stream.getDict() : stream;
        std::set<std::string> names;
        NameCollector collector(names);
        if (stream.isStream()) {
            stream.parseAsContents(&collector);
        } else {
            // A Type 3 font draws with its glyph procedures.
            QPDFObjectHandle procs = dict.getKey("/CharProcs");
            if (procs.isDictionary())
                for (const std::string& key : procs.getKeys())
                    if (procs.getKey(key).isStream()) procs.getKey(key).parseAsContents(&collector);
        }
        Prune(stream, names);
    }

    // Replaces the /Resources of `holder` (a page, or a stream's dictionary) by one with only the named
    // entries, and queues those entries that draw with resources of their own.
    void Prune(QPDFObjectHandle holder, std::set<std::string>& names) {
        QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
        QPDFObjectHandle resources = dict.getKey("/Resources");
        if (!resources.isDictionary()) {
            dict.removeKey("/Resources");
            return;
        }
        // A form without resources of its own draws with those of the page it is drawn on (as PDF 1.1 had
        // it): the names it uses are kept here too.
        AddNamesOfBareForms(resources, names);
        QPDFObjectHandle kept = QPDFObjectHandle::newDictionary();
        std::vector<QPDFObjectHandle> drawn;
        for (const std::string& category : resources.getKeys()) {
            QPDFObjectHandle entries = resources.getKey(category);
            if (!entries.isDictionary()) {
                kept.replaceKey(category, entries);  // /ProcSet
                continue;
            }
            QPDFObjectHandle subset = QPDFObjectHandle::newDictionary();
            for (const std::string& name : entries.getKeys()) {
                if (!names.count(name)) continue;
                QPDFObjectHandle entry = entries.getKey(name);
                subset.replaceKey(name, entry);
                drawn.push_back(entry);
            }
            if (!subset.getKeys().empty()) kept.replaceKey(category, subset);
        }
        dict.replaceKey("/Resources", kept);
        for (QPDFObjectHandle entry : drawn) {
            if (entry.isStream() && entry.getDict().getKey("/Resources").isDictionary()) {
                pending_.push_back(entry);  // a form or a tiling pattern
            } else if (entry.isDictionary() && entry.getKey("/Subtype").isNameAndEquals("/Type3")) {
                pending_.push_back(entry);
            }
        }
    }

    void AddNamesOfBareForms(QPDFObjectHandle resources, std::set<std::string>& names) {
        QPDFObjectHandle forms = resources.getKey("/XObject");
        if (!forms.isDictionary()) return;
        std::set<QPDFObjGen> read;
        for (bool grew = true; grew;) {
            grew = false;
            for (const std::string& name : forms.getKeys()) {
                QPDFObjectHandle form = forms.getKey(name);
                if (!names.count(name) || !form.isFormXObject() || form.getDict().hasKey("/Resources") ||
                    (form.isIndirect() && !read.insert(form.getObjGen()).second))
                    continue;
                std::size_t before = names.size();
                NameCollector collector(names);
                form.parseAsContents(&collector);
                grew = grew || names.size() != before;
            }
        }
    }

    std::set<QPDFObjGen> done_;
    std::vector<QPDFObjectHandle> pending_;
};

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
            ResourcePruner pruner;
            for (QPDFPageObjectHelper& page : kept) pruner.PrunePage(page);
            if (!KeepOnlyPages(in, kept)) return CutResult::kUnreadable;
        } catch (const std::exception&) {
            return CutResult::kUnreadable;  // a damaged object of the pages kept
        }
        // A font that cannot be cut down would carry the glyphs of the pages left out.
        if (!SubsetCutFonts(in, kept).refused.empty()) return CutResult::kUnreadable;
        return Write(in, target);
    } catch (const std::bad_alloc&) {
        return CutResult::kUnreadable;  // more than the cut may use
    } catch (const std::exception&) {
        return CutResult::kWriteFailed;
    }
}

}  // namespace vemra::webservice
