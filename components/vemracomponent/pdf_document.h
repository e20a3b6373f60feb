// One PDF opened with qpdf: the only place that calls qpdf. Every qpdf exception is caught here
// and becomes a Status; nothing throws out of this class.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "components/vemracomponent/component_codes.h"
#include "components/vemracomponent/component_util.h"
#include "components/vemracomponent/text_overlay.h"

class QPDF;
class QPDFObjectHandle;

namespace vemra_component {

class DecodeBudget;
struct Inventory;

struct EncryptionParams {
    std::string userPassword;
    std::string ownerPassword;
    std::int32_t permissions = -4;  // the PDF permission word
    bool aes = true;
    int keyBytes = 16;  // 5 (RC4-40), 16 (AES-128, or RC4-128 without AES), 32 (AES-256)
    bool encryptMetadata = true;
};

struct AttachmentInfo {
    std::string name;      // key in the document's embedded-file tree
    std::string fileName;  // file name of the file specification
    std::uint64_t size = 0;
    std::string modDate;  // PDF date text, may be empty
};

// A page as the reader sees it: crop box size in points with /Rotate applied.
struct PageGeometry {
    double width = 0;
    double height = 0;
};

// Puts page overlayPage of an overlay PDF on page `page`, above or below its content.
struct OverlayUse {
    int page = 0;
    int overlayPage = 0;
    bool onTop = true;
};

// The file a document was opened from, held open: reading it again reads the same file, even
// once its path names another (a protection may write over its own source).
class SourceFile {
public:
    SourceFile(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    ~SourceFile();
    SourceFile(const SourceFile&) = delete;
    SourceFile& operator=(const SourceFile&) = delete;

    const std::string& path() const { return path_; }
    int fd() const { return fd_; }
    // A path that opens this very file while the object lives.
    std::string HeldPath() const { return "/proc/self/fd/" + std::to_string(fd_); }

private:
    int fd_;
    std::string path_;
};

class PdfDocument {
public:
    // kFileUnreadable, kPasswordRequired (encrypted, password missing or wrong), kDamagedPdf or
    // kTooLarge. A file whose cross-reference data is damaged is opened when qpdf rebuilds it,
    // every object the pages need is still there and readable, and nothing but cross-references
    // and stream lengths needed mending (the repair's warnings go to the debug output); a file
    // that lost pages or objects the pages need, or whose such objects are damaged, is refused.
    // The page tree is read whole before the document's first use (every call below but a
    // preview's, which reads it only as far as its page): an entry that is not a page, one that
    // appears twice (or in a loop), or a tree more than 1,000 levels deep fails that call with
    // kDamagedPdf.
    //
    // Every later call is held to the same rule: what qpdf reports lost on the way (an object it
    // could not parse and read as null, a stream that does not decode) fails the call with
    // kDamagedPdf when the pages need it (the page tree, a page, and all a page reaches: its
    // content, resources and annotations), or when the report names nothing; a write then leaves
    // nothing. Damage elsewhere (an object nothing refers to, the information dictionary, XMP
    // metadata) is logged, and the document written as qpdf read it. An object the pages need that
    // qpdf read as null, where the file holds something else, counts as lost whatever qpdf's
    // reports named (it names the object it was reading, which may be one that object's
    // dictionary refers to). A stream that stops short
    // (qpdf's report of it names no stream) fails the call wherever it is, the document's XMP
    // metadata aside, which is then written as it is. All streams the document's calls decode
    // count against one decoding budget (decode_limits.h); past it a call fails with kTooLarge.
    //
    // A change (or write) on a document read as the file says fails with kDamagedPdf, and
    // Repairable(), when qpdf read any object as null where the file holds something (not
    // "null", nor nothing at all: "12 0 obj endobj"), when a reference leads to an object the
    // cross-reference table leaves out or marks free that the file's body holds (looked for only
    // when there is such a reference), or reported damage that only a repair mends, whoever needs
    // the object: the job runs again on the document read repairing, which reads every object the
    // table leaves out, marks free or misplaces where the body holds it, as readers that rebuild
    // the table show it. There what is still lost is judged as above, but for an object the
    // document refers to that the file holds and that still reads as null: that fails the call,
    // whoever needs it. A write then reads back what it wrote and compares the parts
    // of the document (Inventory, pdf_document_inventory.h) with the document as read: a part
    // missing or changed fails it with kDamagedPdf and leaves nothing.
    // With a deadline (a preview's), the opening stops there with kTimedOut, as the reading below
    // does, and gives no document.
    static Status Open(const std::string& path, const std::string& password,
                       std::unique_ptr<PdfDocument>* out,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    // Opens the document again from a file it was opened from before; kRepair reads it with qpdf
    // repairing from the start (as the first reading's failure would), for a job that failed on
    // damage only a repair mends (Repairable()). With a deadline (a preview's), the reading stops
    // there with kTimedOut: the file's reads, qpdf's rebuilding of its cross-references and the
    // walks through what it reaches.
    enum class OpenMode { kAsWritten, kRepair };
    static Status Open(std::shared_ptr<const SourceFile> source, const std::string& password,
                       std::unique_ptr<PdfDocument>* out, OpenMode mode = OpenMode::kAsWritten,
                       std::optional<std::chrono::steady_clock::time_point> deadline = std::nullopt);
    ~PdfDocument();

    const std::shared_ptr<const SourceFile>& source() const { return source_; }
    // A new job on the open document (a save, a protection, a preview): its decoding budget
    // starts anew.
    void StartJob();
    // A time limit for the current job (a preview's): past it, a call fails with kTimedOut, and a
    // walk through the document stops with kTimedOut where it is.
    void SetDeadline(std::chrono::steady_clock::time_point deadline);
    const std::string& password() const { return password_; }
    // Whether the current job failed only on damage that qpdf repairs (a stream's length, an
    // object the cross-reference data misplaces) in a document read as the file says: the job
    // then runs again on the document opened with OpenMode::kRepair.
    bool Repairable() const { return repairable_ && !repaired_; }
    bool IsEncrypted() const;
    // The pages, read from the page tree on first use; kDamagedPdf when it cannot be read.
    Status PageCount(int* count) const;
    Status PageGeometries(std::vector<PageGeometry>* out) const;
    // Reads page `index` (0-based) as a renderer would: its content, the streams its resources
    // and annotation appearances reach, decoded within the budget. kDamagedPdf when something
    // does not read whole, kTooLarge past the budget, kBadArgument for an index out of range.
    Status CheckPage(int index) const;
    // The same two for a preview, which shows one page and reads no more of the page tree than
    // that page needs (the exception to the rule above), as the renderer reads it: the count the
    // tree's root gives (/Count; when that is no number, below 1 or above the objects the trailer
    // declares, the tree is read whole as by PageCount), and the page found by going through the
    // tree in order only as far as it. A node on the way that is not a page or is reached twice,
    // or a tree that ends before the page, fails with kDamagedPdf.
    Status PreviewPageCount(int* count) const;
    Status CheckPreviewPage(int index) const;

    enum class Security { kKeep, kNone, kApply };
    // Writes the document atomically to outPath: keeping the document's own encryption (its
    // method, passwords and permissions), without encryption, or with enc (kApply). kNone on an
    // encrypted document is refused with kPasswordRequired: it is never written decrypted.
    // kCancelled when the progress callback refuses.
    Status Write(const std::string& outPath, Security security, const EncryptionParams* enc,
                 Progress* progress);

    // Places overlay pages (drawn elsewhere, given as PDF bytes) as form XObjects, so the pages'
    // own content is kept as it is.
    Status PlaceOverlays(std::string overlayPdf, const std::vector<OverlayUse>& uses, Progress* progress);
    // The same for overlay pages written as forms here: the texts' fonts embedded as they were
    // cut down, each text a form, each overlay page a form placing them.
    Status PlaceTextOverlay(const TextOverlay& overlay, const std::vector<OverlayUse>& uses,
                            Progress* progress);
    // Puts all pages of another (unencrypted) PDF in front; kBadCover when it cannot be read. The
    // cover is held to the same rules and limits as a document (see Open), its pages read whole.
    Status PrependDocument(const std::string& path);

    // Entries of the document information dictionary.
    Status SetInfoText(const std::string& key, const std::string& utf8);
    Status SetInfoInteger(const std::string& key, long long value);
    Status SetInfoBool(const std::string& key, bool value);
    Status SetInfoIntegers(const std::string& key, const std::vector<int>& values);

    // The id stored by protection (/VemraDocId), else the first file identifier in hex, else the
    // MD5 of the file. kNoDocumentId when none can be had.
    Status DocumentId(std::string* id) const;

    Status AddAttachment(const std::string& filePath, const std::string& name, Progress* progress);
    Status RemoveAttachment(const std::string& name);
    Status ListAttachments(std::vector<AttachmentInfo>* out) const;
    Status SaveAttachment(const std::string& name, const std::string& targetPath) const;

private:
    PdfDocument();
    struct Source;

    // Runs f against the document's qpdf with the decoding budget in force, exceptions turned
    // into results as Guarded does; then the budget and what qpdf reported on the way decide:
    // kTooLarge past the budget, kDamagedPdf when something the pages need was lost. The page
    // tree is read whole first, once per document, unless the call is one of a preview's.
    enum class Use { kReads, kChanges, kPreview };
    Status Checked(std::int32_t fallback, const std::function<Status()>& f, Use use = Use::kReads) const;
    // The same for a call that changes the document (or writes it): qpdf reads the whole file
    // before, and what it reports is judged while the pages are still as they were read.
    Status CheckedChange(std::int32_t fallback, const std::function<Status()>& f) {
        return Checked(fallback, f, Use::kChanges);
    }
    // Logs what qpdf reported since the last call and, when `judge`, gives kDamagedPdf for a loss
    // that touches the pages (see Open).
    Status JudgeWarnings(bool judge) const;
    // Once the whole file is read: kDamagedPdf when an object the pages need was read as null
    // though the file holds something else there (see Open).
    Status JudgeReadAsNull() const;
    // The objects a reference leads to that the table leaves out or marks free, and that the file
    // holds (read by going through it, only when there are such references).
    std::set<int> HeldButLeftOut() const;
    // What CheckPage and CheckPreviewPage read of a page, and a cover of all its pages.
    Status ReadPages(std::vector<QPDFObjectHandle> pages) const;
    // The document at `path` opened as a cover (PrependDocument), its pages read.
    static Status OpenCover(const std::string& path, std::unique_ptr<PdfDocument>* cover);

    // Places form formFor(use.overlayPage) on each use's page (inside a qpdf guard).
    Status PlaceForms(size_t formCount, const std::function<QPDFObjectHandle(int)>& formFor,
                      const std::vector<OverlayUse>& uses, Progress* progress);

    std::unique_ptr<QPDF> qpdf_;
    std::unique_ptr<DecodeBudget> budget_;
    // The parts of the document as read (less those a call removed or replaced), taken at its
    // first change; what is written must hold them all.
    mutable std::unique_ptr<Inventory> inventory_;
    bool pagesChanged_ = false;  // overlays placed or a cover put in front since it was taken
    // Before the pages first change: their parts, page by page, into the inventory (inside a guard).
    void TakePagesAsRead();
    mutable bool pageTreeChecked_ = false;
    mutable bool nullsJudged_ = false;  // JudgeReadAsNull found nothing lost
    bool repaired_ = false;             // read with qpdf repairing
    bool repairing_ = false;            // qpdf repairs what it reads now (while the repairing reading opens)
    mutable bool repairable_ = false;   // see Repairable()
    std::vector<std::unique_ptr<Source>> sources_;  // documents whose objects were copied in
    std::shared_ptr<const SourceFile> source_;
    std::string password_;
};

}  // namespace vemra_component
