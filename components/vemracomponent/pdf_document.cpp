// PdfDocument: opening, pages, writing with encryption, overlays, cover and information entries.
#include "components/vemracomponent/pdf_document.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <qpdf/Buffer.hh>
#include <qpdf/Pipeline.hh>
#include <qpdf/Pl_Discard.hh>
#include <qpdf/QPDFCryptoProvider.hh>
#include <qpdf/QPDFMatrix.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>
#include <qpdf/QPDFWriter.hh>
#include <qpdf/QUtil.hh>
#include <set>
#include <string_view>

#include "components/vemracomponent/content_check.h"
#include "components/vemracomponent/decode_limits.h"
#include "components/vemracomponent/pdf_document_internal.h"
#include "components/vemracomponent/pdf_document_inventory.h"
#include "components/vemracomponent/text_overlay.h"
#include "platform/debug.h"

namespace vemra_component {

struct PdfDocument::Source {
    std::string bytes;  // memory the QPDF reads from; must outlive it
    std::unique_ptr<QPDF> qpdf;
    std::unique_ptr<PdfDocument> cover;  // or a document opened from a file
};

namespace {

// The writer's output, into the atomic file. Once the job is past its decoding budget the write
// stops at the next output instead of going through the rest of the document.
class OutputPipeline : public Pipeline {
public:
    OutputPipeline(AtomicOutput& out, const DecodeBudget& budget)
        : Pipeline("output", nullptr), out_(out), budget_(budget) {}
    void write(unsigned char const* data, size_t length) override {
        if (budget_.exceeded()) throw DecodeLimitError();
        out_.Write(data, length);
    }
    void finish() override {}

private:
    AtomicOutput& out_;
    const DecodeBudget& budget_;
};

class Reporter : public QPDFWriter::ProgressReporter {
public:
    explicit Reporter(Progress* progress) : progress_(progress) {}
    void reportProgress(int percent) override {
        if (progress_ != nullptr && !progress_->Report(percent, 100)) throw CancelledError();
    }

private:
    Progress* progress_;
};

bool Bit(std::int32_t word, int oneBased) {
    return ((static_cast<std::uint32_t>(word) >> (oneBased - 1)) & 1u) != 0;
}

// A null in a page's list of content streams draws nothing. qpdf passes over it, poppler draws
// nothing of the page for it, and qpdf adding a stream to the list drops it with a warning of
// damage. Dropped from the list, the page draws in every reader what qpdf reads of it.
void DropNullContents(QPDFObjectHandle page) {
    QPDFObjectHandle contents = page.getKey("/Contents");
    if (!contents.isArray()) return;
    std::vector<QPDFObjectHandle> items = contents.getArrayAsVector();
    auto kept =
        std::remove_if(items.begin(), items.end(), [](QPDFObjectHandle& item) { return item.isNull(); });
    if (kept == items.end()) return;
    items.erase(kept, items.end());
    page.replaceKey("/Contents", QPDFObjectHandle::newArray(items));
}

// Keeping a file's encryption, qpdf's writer takes the key's length from the encryption
// dictionary's /Length again, while the file was read with the key its reading made: a /Length
// that is no whole number of bytes, or out of range, reads as 128 bits. Written with the other
// length, the output opened to no password. The dictionary is given the length of the key the file
// was read with (the encryption of version 5 and later keeps its key as it is).
void KeepKeyLength(QPDF& qpdf) {
    QPDFObjectHandle encrypt = qpdf.getTrailer().getKey("/Encrypt");
    if (!encrypt.isDictionary()) return;
    QPDFObjectHandle version = encrypt.getKey("/V");
    if (!version.isInteger() || version.getIntValue() < 2 || version.getIntValue() >= 5) return;
    const long long bits = static_cast<long long>(qpdf.getEncryptionKey().size()) * 8;
    QPDFObjectHandle length = encrypt.getKey("/Length");
    if (length.isInteger() && length.getIntValue() == bits) return;
    encrypt.replaceKey("/Length", QPDFObjectHandle::newInteger(bits));
}

// Maps the permission word onto qpdf's settings; the written /P then has the same meaningful bits.
Status ApplyEncryption(QPDFWriter& w, const EncryptionParams& e) {
    const char* user = e.userPassword.c_str();
    const char* owner = e.ownerPassword.c_str();
    std::int32_t p = e.permissions;
    qpdf_r3_print_e print = Bit(p, 3) ? (Bit(p, 12) ? qpdf_r3p_full : qpdf_r3p_low) : qpdf_r3p_none;
    bool modify = Bit(p, 4), extract = Bit(p, 5), annotate = Bit(p, 6), fill = Bit(p, 9), access = Bit(p, 10),
         assemble = Bit(p, 11);
    if (e.keyBytes == 5 && !e.aes) {
        w.setR2EncryptionParametersInsecure(user, owner, Bit(p, 3), modify, extract, annotate);
    } else if (e.keyBytes == 16 && !e.aes && e.encryptMetadata) {
        w.setR3EncryptionParametersInsecure(user, owner, access, extract, assemble, annotate, fill, modify,
                                            print);
    } else if (e.keyBytes == 16) {
        w.setR4EncryptionParametersInsecure(user, owner, access, extract, assemble, annotate, fill, modify,
                                            print, e.encryptMetadata, e.aes);
    } else if (e.keyBytes == 32 && e.aes) {
        w.setR6EncryptionParameters(user, owner, access, extract, assemble, annotate, fill, modify, print,
                                    e.encryptMetadata);
    } else {
        return Status::Error(kBadArgument,
                             "unsupported encryption: key " + std::to_string(e.keyBytes) + " bytes");
    }
    return Status::Ok();
}

QPDFObjectHandle::Rectangle Normalized(QPDFObjectHandle::Rectangle r) {
    return {std::min(r.llx, r.urx), std::min(r.lly, r.ury), std::max(r.llx, r.urx), std::max(r.lly, r.ury)};
}

QPDFObjectHandle::Rectangle VisibleBox(QPDFPageObjectHelper& page) {
    QPDFObjectHandle box = page.getCropBox(false, false);
    if (!box.isRectangle()) box = page.getMediaBox(false);
    if (!box.isRectangle()) return {0, 0, 612, 792};
    return Normalized(box.getArrayAsRectangle());
}

int Rotation(QPDFPageObjectHelper& page) {
    QPDFObjectHandle rotate = page.getAttribute("/Rotate", false);
    if (!rotate.isInteger()) return 0;
    long long r = rotate.getIntValue() % 360;
    return static_cast<int>(r < 0 ? r + 360 : r);
}

// Names forms in the resources of pages. A page's resources are changed where they are, even
// when other pages share them: those pages only gain an entry they never use, and a document of
// a thousand pages sharing one resource dictionary keeps one. A shared dictionary gets one name
// per form. Inherited resources are copied into the page first (qpdf's rule for changing them).
class FormNames {
public:
    std::string NameIn(QPDFPageObjectHelper& page, QPDFObjectHandle form, int formIndex) {
        QPDFObjectHandle own = page.getObjectHandle().getKey("/Resources");
        QPDFObjectHandle resources = own.isDictionary() ? own : page.getAttribute("/Resources", true);
        if (!resources.isDictionary()) {
            resources = QPDFObjectHandle::newDictionary();
            page.getObjectHandle().replaceKey("/Resources", resources);
        }
        std::pair<QPDFObjGen, int> key{resources.isIndirect() ? resources.getObjGen() : QPDFObjGen(),
                                       formIndex};
        if (resources.isIndirect()) {
            auto known = names_.find(key);
            if (known != names_.end()) return known->second;
        }
        QPDFObjectHandle xobjects = resources.getKey("/XObject");
        if (!xobjects.isDictionary()) {
            xobjects = QPDFObjectHandle::newDictionary();
            resources.replaceKey("/XObject", xobjects);
        }
        int suffix = 0;
        std::string name = resources.getUniqueResourceName("/VemraFx", suffix);
        xobjects.replaceKey(name, form);
        if (resources.isIndirect()) names_[key] = name;
        return name;
    }

private:
    std::map<std::pair<QPDFObjGen, int>, std::string> names_;
};

// Levels of page tree nodes (/Pages) a document may have. qpdf walks the page tree recursively,
// a call per level, in every function that lists the pages or pushes inherited attributes down
// to them; some 25,000 levels overflow a thread's stack. Real documents have a handful of levels,
// and Qt Pdf, which shows the protected copies, hangs on trees deeper than 1,024.
constexpr size_t kMaxPageTreeDepth = 1000;

// The page tree, read whole: every node a dictionary, every leaf a page (a /Type of /Page or
// none), no node or list of kids reached twice (a page listed twice, or a loop), no more than
// kMaxPageTreeDepth levels of nodes. qpdf itself would read a missing or unparsable page as an empty one,
// copy a repeated page as often as it is listed (a copy each time, and each one inserted in a list) and stop
// only at a loop. It is read here without recursion, before qpdf walks it; a cover's tree too, read as a
// document is.
Status CheckPageTree(QPDF& q) {
    QPDFObjectHandle root = q.getRoot().getKey("/Pages");
    if (!root.isDictionary() || !root.getKey("/Kids").isArray())
        return Status::Error(kDamagedPdf, "no page tree");
    std::set<QPDFObjGen> seen, lists;
    std::vector<QPDFObjectHandle> pending{root};
    std::vector<std::uint16_t> levels{1};  // of each node pending: small, as a node may list many pages
    static_assert(kMaxPageTreeDepth < 0xFFFF);
    size_t pages = 0;
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        size_t level = levels.back();
        pending.pop_back();
        levels.pop_back();
        if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
            return Status::Error(kDamagedPdf, "the page tree lists " + Named(node) + " more than once");
        if (!node.isDictionary())
            return Status::Error(kDamagedPdf, "the page tree lists " + Named(node) + ", which is not a page");
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            // Nodes written in place that share one list of kids make a tree of a few objects
            // with billions of nodes.
            if (kids.isIndirect() && !lists.insert(kids.getObjGen()).second)
                return Status::Error(kDamagedPdf, "the page tree lists " + Named(kids) + " more than once");
            if (level > kMaxPageTreeDepth)
                return Status::Error(kDamagedPdf, "the page tree is more than " +
                                                      std::to_string(kMaxPageTreeDepth) + " levels deep");
            std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
            pending.insert(pending.end(), items.rbegin(), items.rend());
            levels.insert(levels.end(), items.size(), static_cast<std::uint16_t>(level + 1));
            continue;
        }
        QPDFObjectHandle type = node.getKey("/Type");
        if (!type.isNull() && !type.isNameAndEquals("/Page"))
            return Status::Error(kDamagedPdf, "the page tree lists " + Named(node) + ", which is not a page");
        ++pages;
    }
    return pages > 0 ? Status::Ok() : Status::Error(kDamagedPdf, "no pages");
}

// The pages in order, from a page tree CheckPageTree has passed. qpdf's own page list is not
// used for the document itself: it lives as long as the document, and a document of thousands
// of pages made its release markedly slower (the list is one large block, freed last, after the
// many small ones, so the allocator sorts them all again).
std::vector<QPDFPageObjectHelper> PageList(QPDF& q) {
    std::vector<QPDFPageObjectHelper> pages;
    std::vector<QPDFObjectHandle> pending{q.getRoot().getKey("/Pages")};
    while (!pending.empty()) {
        QPDFObjectHandle node = pending.back();
        pending.pop_back();
        if (!node.isDictionary()) continue;
        QPDFObjectHandle kids = node.getKey("/Kids");
        if (kids.isArray()) {
            std::vector<QPDFObjectHandle> items = kids.getArrayAsVector();
            pending.insert(pending.end(), items.rbegin(), items.rend());
        } else {
            pages.emplace_back(node);
        }
    }
    return pages;
}

QPDFObjectHandle Info(QPDF& q, bool create) {
    QPDFObjectHandle trailer = q.getTrailer();
    QPDFObjectHandle info = trailer.getKey("/Info");
    if (!info.isDictionary() && create) {
        info = q.makeIndirectObject(QPDFObjectHandle::newDictionary());
        trailer.replaceKey("/Info", info);
    }
    return info;
}

// glibc starts by giving every block above 128 KiB its own mapping and moves that line up only
// after such a block is freed, so how fast a write ran depended on what the process had freed
// before: the writer's stream buffers (a few hundred KiB each) were mapped and unmapped once per
// stream, each time faulting their pages in afresh. The lines are set once, where glibc's own
// rule would put them after a 4 MiB block came and went; nothing is restored, and larger blocks
// are still mapped.
void SetAllocatorThresholdsOnce() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, 4 << 20);
        mallopt(M_TRIM_THRESHOLD, 8 << 20);
    });
}

// A stream compressed with Flate alone and no parameters: what ContentCheck inflates.
bool PlainFlate(QPDFObjectHandle stream) {
    QPDFObjectHandle dict = stream.getDict();
    QPDFObjectHandle filter = dict.getKey("/Filter");
    if (filter.isArray() && filter.getArrayNItems() == 1) filter = filter.getArrayItem(0);
    QPDFObjectHandle parms = dict.getKey("/DecodeParms");
    return filter.isNameAndEquals("/FlateDecode") && parms.isNull();
}

// The writer writes the document's XMP metadata decoded where the output leaves it in the clear.
// Metadata that does not decode whole (no page needs it) is written as it is instead.
void KeepBrokenMetadata(QPDF& q, DecodeBudget& budget) {
    QPDFObjectHandle metadata = q.getRoot().getKey("/Metadata");
    if (!metadata.isStream() || metadata.getDict().getKey("/Filter").isNull()) return;
    const bool clean = budget.damage().empty();
    Pl_Discard discard;
    bool whole = metadata.pipeStreamData(&discard, 0, qpdf_dl_generalized);
    if (clean && !budget.damage().empty()) {
        whole = false;
        budget.ClearDamage();
    }
    if (!whole) metadata.setFilterOnWrite(false);
}

}  // namespace

SourceFile::~SourceFile() { ::close(fd_); }

PdfDocument::PdfDocument() = default;
PdfDocument::~PdfDocument() = default;

Status PdfDocument::Open(const std::string& path, const std::string& password,
                         std::unique_ptr<PdfDocument>* out,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    if (path.empty()) return Status::Error(kBadArgument, "empty path");
    // Not a file (a FIFO, a device): refused before it is opened, which would wait for a writer.
    struct stat before {};
    if (::stat(path.c_str(), &before) == 0 && !S_ISREG(before.st_mode))
        return Status::Error(kFileUnreadable, "not a file: " + path);
    // Without waiting all the same, should the path change in between.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return Status::Error(kFileUnreadable, "cannot read " + path + ": " + std::strerror(errno));
    auto source = std::make_shared<const SourceFile>(fd, path);
    struct stat info {};
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode))
        return Status::Error(kFileUnreadable, "not a file: " + path);
    return Open(std::move(source), password, out, OpenMode::kAsWritten, deadline);
}

Status PdfDocument::Open(std::shared_ptr<const SourceFile> source, const std::string& password,
                         std::unique_ptr<PdfDocument>* out, OpenMode mode,
                         std::optional<std::chrono::steady_clock::time_point> deadline) {
    const std::string& path = source->path();
    SetAllocatorThresholdsOnce();
    struct stat info {};
    std::uint64_t limit = DecodeLimitFor(::fstat(source->fd(), &info) == 0 ? info.st_size : 0);
    // First as the file says; only a file whose cross-reference data qpdf finds damaged is read a
    // second time with qpdf rebuilding it.
    std::unique_ptr<PdfDocument> doc;
    Status s;
    for (bool repair : {false, true}) {
        if (mode == OpenMode::kRepair && !repair) continue;
        doc.reset(new PdfDocument());
        doc->qpdf_ = std::make_unique<QPDF>();
        doc->qpdf_->setSuppressWarnings(true);
        doc->qpdf_->setAttemptRecovery(repair);
        doc->repairing_ = repair;
        doc->repaired_ = repair;
        doc->budget_ = std::make_unique<DecodeBudget>(limit);
        if (deadline) doc->budget_->SetDeadline(*deadline);
        doc->source_ = source;
        doc->password_ = password;
        PdfDocument& d = *doc;
        d.pageTreeChecked_ = true;  // not before the file is read
        s = doc->Checked(kDamagedPdf, [&] {
            // Repairing, the table is rebuilt from what the file's body holds first: qpdf rebuilds
            // it only when it cannot read it at all.
            std::string rebuilt = repair ? RebuiltTable(source->fd(), path, password) : std::string();
            if (!rebuilt.empty())
                platform::OutputDebugStringA("VemraComponent: " + path +
                                             ": objects the cross-reference table leaves out or misplaces "
                                             "are read where the file holds them\n");
            // What the file declares is bounded before qpdf builds a table of it.
            bool streams = false;
            Status declared = CheckDeclaredObjects(source->fd(), &streams);
            if (!declared.ok()) return declared;
            // The rebuilt section may place objects in object streams too.
            streams = streams || !rebuilt.empty();
            d.qpdf_->processInputSource(MakeFileInput(source->fd(), path, std::move(rebuilt)),
                                        password.c_str());
            if (streams) declared = CheckObjectStreams(*d.qpdf_, static_cast<std::uint64_t>(info.st_size));
            if (!declared.ok()) return declared;
            if (repair) {
                Status whole = CheckNothingLost(*d.qpdf_, source->fd(), path, password);
                if (!whole.ok()) return whole;
            }
            // A document without pages is of no use here. The rest of the page tree is read by
            // the first call that needs the document, so that a protection shapes its texts
            // while the process is small.
            QPDFObjectHandle kids = d.qpdf_->getRoot().getKey("/Pages").getKey("/Kids");
            if (!kids.isArray() || kids.getArrayNItems() == 0) return Status::Error(kDamagedPdf, "no pages");
            return Status::Ok();
        });
        d.pageTreeChecked_ = false;
        if (repair && s.ok()) {
            platform::OutputDebugStringA("VemraComponent: " + path + ": opened after repair\n");
            // Everything the document reaches is read now; any later damage fails loudly.
            doc->qpdf_->setAttemptRecovery(false);
            doc->repairing_ = false;
        } else if (repair) {
            platform::OutputDebugStringA("VemraComponent: " + path + ": not opened after repair, " +
                                         s.message + "\n");
        }
        if (s.code != kDamagedPdf) break;
    }
    if (!s.ok()) return s;
    *out = std::move(doc);
    return Status::Ok();
}

Status PdfDocument::Checked(std::int32_t fallback, const std::function<Status()>& f, Use use) const {
    DecodeScope scope(budget_.get());
    Status s = Guarded(fallback, [&] {
        if (!pageTreeChecked_ && use != Use::kPreview) {
            // Once, before the document's first use: no page is lost or listed twice.
            Status tree = CheckPageTree(*qpdf_);
            // A page the table leaves out is read where the file holds it, repairing.
            if (!tree.ok() && !repaired_ && !HeldButLeftOut().empty()) repairable_ = true;
            if (!tree.ok()) return tree;
            pageTreeChecked_ = true;
        }
        if (use == Use::kChanges) {
            // qpdf reads every object of the file before it adds one or writes. That reading is
            // done and judged here, while the pages are still as read: a change may drop what it
            // finds lost (a page's content read as null is left out when content is added).
            qpdf_->fixDanglingReferences();
            Status read = JudgeWarnings(true);
            if (read.ok()) read = JudgeReadAsNull();
            // Whatever needed a repair to be read whole is read again repairing, whoever needs it.
            if (read.ok() && Repairable())
                read = Status::Error(kDamagedPdf, "some objects read whole only when repaired");
            if (!read.ok()) return read;
            if (!budget_->damage().empty()) return Status::Error(kDamagedPdf, budget_->damage());
            if (!inventory_) {
                auto taken = std::make_unique<Inventory>();
                TakeInventory(*qpdf_, budget_.get(), taken.get());
                inventory_ = std::move(taken);
            }
        }
        return f();
    });
    Status judged = JudgeWarnings(!budget_->exceeded() && !budget_->timedOut());
    if (budget_->timedOut()) return TimedOut();
    if (budget_->exceeded())
        return Status::Error(kTooLarge, "decoding the document needs more than " +
                                            std::to_string(budget_->limit() >> 20) + " MB");
    if (s.ok()) s = judged;
    if (s.ok() && !budget_->damage().empty()) s = Status::Error(kDamagedPdf, budget_->damage());
    budget_->ClearDamage();
    return s;
}

void PdfDocument::StartJob() {
    budget_ = std::make_unique<DecodeBudget>(budget_->limit());
    repairable_ = false;
}

void PdfDocument::SetDeadline(std::chrono::steady_clock::time_point deadline) {
    budget_->SetDeadline(deadline);
}

bool PdfDocument::IsEncrypted() const { return qpdf_->isEncrypted(); }

Status PdfDocument::PageCount(int* count) const {
    return Checked(kDamagedPdf, [&] {
        *count = static_cast<int>(PageList(*qpdf_).size());
        return *count > 0 ? Status::Ok() : Status::Error(kDamagedPdf, "no pages");
    });
}

Status PdfDocument::PageGeometries(std::vector<PageGeometry>* out) const {
    return Checked(kDamagedPdf, [&] {
        out->clear();
        for (QPDFPageObjectHelper& page : PageList(*qpdf_)) {
            PageGeometry g{612, 792};
            try {
                QPDFObjectHandle::Rectangle r = VisibleBox(page);
                g = {r.urx - r.llx, r.ury - r.lly};
                if (Rotation(page) % 180 == 90) std::swap(g.width, g.height);
            } catch (const std::exception&) {
            }
            if (!(g.width > 1) || !(g.height > 1)) g = {612, 792};
            out->push_back(g);
        }
        return out->empty() ? Status::Error(kDamagedPdf, "no pages") : Status::Ok();
    });
}

Status PdfDocument::CheckPage(int index) const {
    return Checked(kDamagedPdf, [&] {
        std::vector<QPDFPageObjectHelper> pages = PageList(*qpdf_);
        if (index < 0 || static_cast<size_t>(index) >= pages.size())
            return Status::Error(kBadArgument, "no page " + std::to_string(index));
        return ReadPages({pages[index].getObjectHandle()});
    });
}

Status PdfDocument::PreviewPageCount(int* count) const {
    bool plausible = false;
    Status s = Checked(
        kDamagedPdf,
        [&] {
            // The objects the cross-reference data declares (qpdf's own object count reads every
            // object stream).
            QPDFObjectHandle n = qpdf_->getRoot().getKey("/Pages").getKey("/Count");
            QPDFObjectHandle objects = qpdf_->getTrailer().getKey("/Size");
            plausible = n.isInteger() && objects.isInteger() && n.getIntValue() >= 1 &&
                        n.getIntValue() <= objects.getIntValue();
            if (plausible) *count = static_cast<int>(n.getIntValue());
            return Status::Ok();
        },
        Use::kPreview);
    if (!s.ok() || plausible) return s;
    return PageCount(count);
}

Status PdfDocument::CheckPreviewPage(int index) const {
    return Checked(
        kDamagedPdf,
        [&] {
            // In order, as a renderer finds its pages: every node up to the page is read, none after.
            QPDFObjectHandle root = qpdf_->getRoot().getKey("/Pages");
            if (!root.isDictionary() || !root.getKey("/Kids").isArray())
                return Status::Error(kDamagedPdf, "no page tree");
            std::set<QPDFObjGen> seen;
            if (root.isIndirect()) seen.insert(root.getObjGen());
            std::vector<std::pair<QPDFObjectHandle, int>> path{{root.getKey("/Kids"), 0}};
            int pages = 0;
            for (unsigned steps = 0; !path.empty(); ++steps) {
                if (steps % 1024 == 0 && budget_->PastDeadline()) return TimedOut();
                QPDFObjectHandle kids = path.back().first;
                int next = path.back().second++;
                if (next >= kids.getArrayNItems()) {
                    path.pop_back();
                    continue;
                }
                QPDFObjectHandle node = kids.getArrayItem(next);
                if (node.isIndirect() && !seen.insert(node.getObjGen()).second)
                    return Status::Error(kDamagedPdf,
                                         "the page tree lists " + Named(node) + " more than once");
                if (!node.isDictionary())
                    return Status::Error(kDamagedPdf,
                                         "the page tree lists " + Named(node) + ", which is not a page");
                QPDFObjectHandle below = node.getKey("/Kids");
                if (below.isArray()) {
                    path.emplace_back(below, 0);
                    continue;
                }
                QPDFObjectHandle type = node.getKey("/Type");
                if (!type.isNull() && !type.isNameAndEquals("/Page"))
                    return Status::Error(kDamagedPdf,
                                         "the page tree lists " + Named(node) + ", which is not a page");
                if (pages++ == index) return ReadPages({node});
            }
            return Status::Error(
                kDamagedPdf, "the page tree has no page " + std::to_string(index) + ", fewer than it counts");
        },
        Use::kPreview);
}

Status PdfDocument::ReadPages(std::vector<QPDFObjectHandle> pages) const {
    // What rendering the pages reads: their content, their resources (inherited ones too) and
    // everything they reach, and their annotations' appearances, each object once. Links back up
    // the tree (/Parent, an annotation's /P) are not followed.
    std::vector<QPDFObjectHandle> pending;
    for (QPDFObjectHandle& page : pages) {
        pending.push_back(page.getKey("/Contents"));
        pending.push_back(QPDFPageObjectHelper(page).getAttribute("/Resources", false));
        QPDFObjectHandle annots = page.getKey("/Annots");
        if (annots.isArray())
            for (QPDFObjectHandle& annot : annots.getArrayAsVector())
                if (annot.isDictionary()) pending.push_back(annot.getKey("/AP"));
    }
    std::set<QPDFObjGen> seen;
    for (unsigned steps = 0; !pending.empty(); ++steps) {
        if (steps % 1024 == 0 && budget_->PastDeadline()) return TimedOut();
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        if (object.isIndirect() && !seen.insert(object.getObjGen()).second) continue;
        if (object.isArray()) {
            for (QPDFObjectHandle& item : object.getArrayAsVector()) pending.push_back(item);
            continue;
        }
        if (!object.isDictionary() && !object.isStream()) continue;
        QPDFObjectHandle dictionary = object.isStream() ? object.getDict() : object;
        if (dictionary.isDictionaryOfType("/Page") || dictionary.isDictionaryOfType("/Pages")) continue;
        for (auto& [key, value] : dictionary.getDictAsMap())
            if (key != "/Parent" && key != "/P") pending.push_back(value);
        if (object.isStream()) {
            Pl_Discard discard;
            object.pipeStreamData(&discard, 0, qpdf_dl_generalized);
        }
    }
    return Status::Ok();
}

Status PdfDocument::Write(const std::string& outPath, Security security, const EncryptionParams* enc,
                          Progress* progress) {
    if (security == Security::kApply && enc == nullptr)
        return Status::Error(kBadArgument, "no encryption given");
    if (security == Security::kNone && IsEncrypted())
        return Status::Error(kPasswordRequired, "an encrypted document is not written decrypted");
    AtomicOutput out;
    Status s = out.Begin(outPath);
    if (!s.ok()) return s;
    s = CheckedChange(kWriteFailed, [&] {
        // qpdf copies compressed streams as they are; the pages' own content is read through
        // too, so a page whose text stops short is not written as if it were whole. Streams in
        // plain Flate are inflated by ContentCheck; any other kind is decoded here, as is any
        // stream the check found broken, so that qpdf's decoders judge it.
        ContentCheck check(budget_->limit() > budget_->used() ? budget_->limit() - budget_->used() : 0);
        KeepBrokenMetadata(*qpdf_, *budget_);
        std::vector<QPDFObjectHandle> queued;
        for (QPDFPageObjectHelper& page : PageList(*qpdf_)) {
            DropNullContents(page.getObjectHandle());
            QPDFObjectHandle contents = page.getObjectHandle().getKey("/Contents");
            std::vector<QPDFObjectHandle> streams =
                contents.isArray() ? contents.getArrayAsVector() : std::vector<QPDFObjectHandle>{contents};
            for (QPDFObjectHandle& stream : streams) {
                if (!stream.isStream()) continue;
                if (PlainFlate(stream)) {
                    std::shared_ptr<Buffer> raw = stream.getRawStreamData();
                    check.Add(static_cast<int>(queued.size()), raw->getBuffer(), raw->getSize());
                    queued.push_back(stream);
                    continue;
                }
                Pl_Discard discard;
                stream.pipeStreamData(&discard, 0, qpdf_dl_generalized);
            }
        }
        std::vector<int> broken;
        std::uint64_t inflated = 0;
        check.Finish(&broken, &inflated);
        budget_->Spend(inflated);
        for (int index : broken) {
            Pl_Discard discard;
            queued[index].pipeStreamData(&discard, 0, qpdf_dl_generalized);
        }
        if (budget_->exceeded() || !budget_->damage().empty()) return Status::Ok();  // judged by Checked
        // Every part of the document as read is still there after this job's changes to its
        // pages, page by page; what is written is then read back at the top level (below), which
        // is enough to see the writer left none out.
        if (pagesChanged_) {
            // A test seam: a page's entry lost by the job's changes to the pages, as a fault of a
            // watermark, header and footer or cover would lose it; the comparison must refuse the job.
            if (const char* key = std::getenv("VEMRA_COMPONENT_TEST_LOSE_PAGE_KEY")) {
                std::vector<QPDFPageObjectHelper> pages = QPDFPageDocumentHelper(*qpdf_).getAllPages();
                if (!pages.empty()) pages.back().getObjectHandle().removeKey(key);
            }
            Inventory now;
            TakeInventory(*qpdf_, budget_.get(), &now);
            TakePageInventory(*qpdf_, &now);
            Status kept = CompareInventory(*inventory_, now);
            if (!kept.ok()) return kept;
        }
        // A test seam: a catalog entry lost between the inventory and the writing, as a fault of
        // the writing would lose it; the read-back below must refuse the job.
        if (const char* key = std::getenv("VEMRA_COMPONENT_TEST_LOSE_CATALOG_KEY"))
            qpdf_->getRoot().removeKey(key);
        if (security == Security::kKeep) KeepKeyLength(*qpdf_);
        QPDFWriter writer(*qpdf_);
        OutputPipeline pipeline(out, *budget_);
        writer.setOutputPipeline(&pipeline);
        if (security == Security::kNone) writer.setPreserveEncryption(false);
        if (security == Security::kApply) {
            Status e = ApplyEncryption(writer, *enc);
            if (!e.ok()) return e;
        }
        if (progress != nullptr) writer.registerProgressReporter(std::make_shared<Reporter>(progress));
        writer.write();
        if (budget_->exceeded() || !budget_->damage().empty()) return Status::Ok();  // judged by Checked
        // What was written, read back as a reader would, holds the document's parts.
        int written = out.FlushedForReading();
        if (written < 0) return Status::Ok();  // Commit reports the failed write
        QPDF back;
        back.setSuppressWarnings(true);
        const std::string& password = security == Security::kApply  ? enc->userPassword
                                      : security == Security::kKeep ? password_
                                                                    : std::string();
        back.processInputSource(MakeFileInput(written, outPath), password.c_str());
        Inventory got;
        TakeInventory(back, budget_.get(), &got, InventoryDepth::kTopLevel);
        return CompareInventory(*inventory_, got);
    });
    if (!s.ok()) return s;
    return out.Commit();
}

Status PdfDocument::PlaceOverlays(std::string overlayPdf, const std::vector<OverlayUse>& uses,
                                  Progress* progress) {
    auto source = std::make_unique<Source>();
    source->bytes = std::move(overlayPdf);
    source->qpdf = std::make_unique<QPDF>();
    source->qpdf->setSuppressWarnings(true);
    Status s = CheckedChange(kRenderFailed, [&] {
        source->qpdf->processMemoryFile("overlay", source->bytes.data(), source->bytes.size());
        std::vector<QPDFPageObjectHelper> overlayPages = QPDFPageDocumentHelper(*source->qpdf).getAllPages();
        return PlaceForms(
            overlayPages.size(),
            [&](int index) { return qpdf_->copyForeignObject(overlayPages[index].getFormXObjectForPage()); },
            uses, progress);
    });
    sources_.push_back(std::move(source));
    return s;
}

Status PdfDocument::PlaceForms(size_t formCount, const std::function<QPDFObjectHandle(int)>& formFor,
                               const std::vector<OverlayUse>& uses, Progress* progress) {
    TakePagesAsRead();
    std::vector<QPDFPageObjectHelper> pages = PageList(*qpdf_);
    std::vector<QPDFObjectHandle> forms(formCount);
    std::map<std::string, QPDFObjectHandle> streams;  // equal content is stored once
    auto streamFor = [&](const std::string& text) {
        auto it = streams.find(text);
        if (it == streams.end())
            it = streams.emplace(text, QPDFObjectHandle::newStream(qpdf_.get(), text)).first;
        return it->second;
    };
    std::vector<bool> wrapped(pages.size(), false);
    for (const OverlayUse& use : uses)
        if (use.page >= 0 && static_cast<size_t>(use.page) < pages.size())
            DropNullContents(pages[use.page].getObjectHandle());
    FormNames formNames;
    long long done = 0;
    for (const OverlayUse& use : uses) {
        if (use.page < 0 || static_cast<size_t>(use.page) >= pages.size() || use.overlayPage < 0 ||
            static_cast<size_t>(use.overlayPage) >= formCount)
            return Status::Error(kInternal, "overlay index out of range");
        QPDFObjectHandle& form = forms[use.overlayPage];
        if (!form.isInitialized()) form = formFor(use.overlayPage);
        QPDFPageObjectHelper& page = pages[use.page];
        std::string name = formNames.NameIn(page, form, use.overlayPage);
        // qpdf's placement, written out here: its own text of the matrix took most of the time
        // a watermark adds to a document of thousands of pages.
        QPDFMatrix cm = page.getMatrixForFormXObjectPlacement(form, VisibleBox(page), true, true, true);
        std::string content = "q\n" + PdfNumber(cm.a) + " " + PdfNumber(cm.b) + " " + PdfNumber(cm.c) + " " +
                              PdfNumber(cm.d) + " " + PdfNumber(cm.e) + " " + PdfNumber(cm.f) + " cm\n" +
                              name + " Do\nQ\n";
        if (use.onTop) {
            if (!wrapped[use.page]) {
                // Keep whatever graphics state the page leaves behind away from the overlay.
                page.addPageContents(streamFor("q\n"), true);
                wrapped[use.page] = true;
            }
            page.addPageContents(streamFor("\nQ\n" + content), false);
        } else {
            page.addPageContents(streamFor(content), true);
        }
        if (progress != nullptr && !progress->Report(++done, static_cast<long long>(uses.size())))
            return Status::Error(kCancelled, "cancelled");
    }
    return Status::Ok();
}

void PdfDocument::TakePagesAsRead() {
    if (!pagesChanged_) TakePageInventory(*qpdf_, inventory_.get());
    pagesChanged_ = true;
}

Status PdfDocument::OpenCover(const std::string& path, std::unique_ptr<PdfDocument>* cover) {
    // Read as a document is, within the same limits (its page tree, its own decoding budget, what
    // its pages need judged), and its pages read whole before they are copied; read again
    // repairing when only a repair mends it.
    auto readPages = [](PdfDocument& doc) {
        return doc.Checked(
            kDamagedPdf,
            [&] {
                std::vector<QPDFObjectHandle> pages;
                for (QPDFPageObjectHelper& page : PageList(*doc.qpdf_))
                    pages.push_back(page.getObjectHandle());
                return doc.ReadPages(pages);
            },
            Use::kChanges);
    };
    Status s = Open(path, "", cover);
    if (s.ok()) s = readPages(**cover);
    if (s.code == kDamagedPdf && *cover && (*cover)->Repairable()) {
        std::shared_ptr<const SourceFile> file = (*cover)->source();
        s = Open(file, "", cover, OpenMode::kRepair);
        if (s.ok()) s = readPages(**cover);
    }
    return s;
}

Status PdfDocument::PrependDocument(const std::string& path) {
    // The document's own damage is its own, not the cover's.
    Status read = CheckedChange(kDamagedPdf, [&] {
        TakePagesAsRead();
        return Status::Ok();
    });
    if (!read.ok()) return read;
    auto source = std::make_unique<Source>();
    Status s = OpenCover(path, &source->cover);
    if (s.ok()) {
        s = CheckedChange(kBadCover, [&] {
            // One new list of pages, made at once: qpdf's addPage renumbers every page already
            // listed at each insertion, which made a cover of thousands of pages take many times
            // what the same pages took as a document. The pages take what they inherit along, as
            // addPage has them do, and hang from the root of the page tree.
            QPDF& from = *source->cover->qpdf_;
            from.pushInheritedAttributesToPage();
            qpdf_->pushInheritedAttributesToPage();
            std::vector<QPDFPageObjectHelper> cover = PageList(from), own = PageList(*qpdf_);
            QPDFObjectHandle root = qpdf_->getRoot().getKey("/Pages");
            std::vector<QPDFObjectHandle> kids(cover.size());
            for (size_t i = cover.size(); i-- > 0;) {
                kids[i] = qpdf_->copyForeignObject(cover[i].getObjectHandle());
                // Keys into the cover's own structure tree, which is not copied: in the document
                // they would name entries of its tree (two pages claiming one key).
                kids[i].removeKey("/StructParents");
                QPDFObjectHandle annots = kids[i].getKey("/Annots");
                if (annots.isArray())
                    for (QPDFObjectHandle& annot : annots.getArrayAsVector())
                        if (annot.isDictionary()) annot.removeKey("/StructParent");
            }
            for (QPDFPageObjectHelper& page : own) kids.push_back(page.getObjectHandle());
            for (QPDFObjectHandle& page : kids) page.replaceKey("/Parent", root);
            root.replaceKey("/Kids", QPDFObjectHandle::newArray(kids));
            root.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kids.size())));
            qpdf_->updateAllPagesCache();
            return Status::Ok();
        });
    }
    if (s.code == kPasswordRequired || s.code == kDamagedPdf || s.code == kFileUnreadable ||
        s.code == kBadArgument)
        s.code = kBadCover;
    // The copied pages' stream data is read from the cover as the document is written.
    if (source->cover) sources_.push_back(std::move(source));
    return s;
}

Status PdfDocument::SetInfoText(const std::string& key, const std::string& utf8) {
    return CheckedChange(kInternal, [&] {
        Info(*qpdf_, true).replaceKey(key, QPDFObjectHandle::newUnicodeString(utf8));
        return Status::Ok();
    });
}

Status PdfDocument::SetInfoInteger(const std::string& key, long long value) {
    return CheckedChange(kInternal, [&] {
        Info(*qpdf_, true).replaceKey(key, QPDFObjectHandle::newInteger(value));
        return Status::Ok();
    });
}

Status PdfDocument::SetInfoBool(const std::string& key, bool value) {
    return CheckedChange(kInternal, [&] {
        Info(*qpdf_, true).replaceKey(key, QPDFObjectHandle::newBool(value));
        return Status::Ok();
    });
}

Status PdfDocument::SetInfoIntegers(const std::string& key, const std::vector<int>& values) {
    return CheckedChange(kInternal, [&] {
        QPDFObjectHandle array = QPDFObjectHandle::newArray();
        for (int v : values) array.appendItem(QPDFObjectHandle::newInteger(v));
        Info(*qpdf_, true).replaceKey(key, array);
        return Status::Ok();
    });
}

Status PdfDocument::DocumentId(std::string* id) const {
    Status s = Guarded(kNoDocumentId, [&] {
        QPDFObjectHandle info = Info(*qpdf_, false);
        if (info.isDictionary()) {
            QPDFObjectHandle own = info.getKey("/VemraDocId");
            if (own.isString() && !own.getUTF8Value().empty()) {
                *id = own.getUTF8Value();
                return Status::Ok();
            }
        }
        QPDFObjectHandle fileId = qpdf_->getTrailer().getKey("/ID");
        if (fileId.isArray() && fileId.getArrayNItems() > 0 && fileId.getArrayItem(0).isString()) {
            std::string bytes = fileId.getArrayItem(0).getStringValue();
            if (!bytes.empty()) {
                *id = QUtil::hex_encode(bytes);
                return Status::Ok();
            }
        }
        return Status::Error(kNoDocumentId, "no stored id");
    });
    if (s.code != kNoDocumentId) return s;
    // A document without identifiers is still named stably by its bytes.
    return Guarded(kNoDocumentId, [&] {
        FILE* file = std::fopen(source_->HeldPath().c_str(), "rb");
        if (file == nullptr) return Status::Error(kNoDocumentId, "cannot read " + source_->path());
        std::shared_ptr<QPDFCryptoImpl> md5 = QPDFCryptoProvider::getImpl();
        md5->MD5_init();
        unsigned char buffer[1 << 16];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) md5->MD5_update(buffer, n);
        bool failed = std::ferror(file) != 0;
        std::fclose(file);
        if (failed) return Status::Error(kNoDocumentId, "cannot read " + source_->path());
        md5->MD5_finalize();
        QPDFCryptoImpl::MD5_Digest digest;
        md5->MD5_digest(digest);
        *id = QUtil::hex_encode(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
        return Status::Ok();
    });
}

}  // namespace vemra_component
