#include "pdf_cut.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFWriter.hh>

#include <algorithm>
#include <exception>
#include <system_error>

#include "crypto.h"
#include "file_util.h"

namespace vemra::webservice {

namespace {

namespace fs = std::filesystem;

// A copy of `object` of `from` in `to`; direct objects are made indirect in `from` first, as qpdf copies only
// indirect ones.
QPDFObjectHandle CopyAcross(QPDF& from, QPDF& to, QPDFObjectHandle object) {
    if (!object.isIndirect()) object = from.makeIndirectObject(object);
    return to.copyForeignObject(object);
}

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

}  // namespace

CutResult CutPdfPages(const fs::path& source, const std::string& password, int first, int last,
                      const fs::path& target, int* pages) {
    fs::path partial = target;
    partial += ".part-" + RandomHex(6);
    try {
        QPDF in;
        try {
            OpenSource(in, source, password);
        } catch (const std::exception&) {
            return CutResult::kUnreadable;
        }
        std::vector<QPDFPageObjectHelper> all = QPDFPageDocumentHelper(in).getAllPages();
        const int count = static_cast<int>(all.size());
        if (pages) *pages = count;
        QPDFObjectHandle info = in.getTrailer().getKey("/Info");
        int front = 0;
        if (info.isDictionary() && info.getKey("/VemraCoverPages").isInteger()) {
            long long n = info.getKey("/VemraCoverPages").getIntValue();
            front = n > 0 && n < count ? static_cast<int>(n) : 0;
        }
        if (first < 0 || last < first || first >= count - front) return CutResult::kOutOfRange;
        last = std::min(last, count - front - 1);

        QPDF out;
        out.emptyPDF();
        out.setSuppressWarnings(true);
        QPDFPageDocumentHelper outPages(out);
        // Copying a page never crosses into other pages (qpdf leaves references to them null).
        for (int i = 0; i < front; ++i) outPages.addPage(all[static_cast<std::size_t>(i)], false);
        for (int i = front + first; i <= front + last; ++i)
            outPages.addPage(all[static_cast<std::size_t>(i)], false);
        if (info.isDictionary()) out.getTrailer().replaceKey("/Info", CopyAcross(in, out, info));
        QPDFObjectHandle root = in.getRoot();
        for (const char* key : {"/Metadata", "/Lang", "/ViewerPreferences"}) {
            QPDFObjectHandle value = root.getKey(key);
            if (value.isNull()) continue;
            out.getRoot().replaceKey(key, CopyAcross(in, out, value));
        }

        QPDFWriter writer(out, partial.c_str());
        writer.copyEncryptionParameters(in);
        writer.write();
    } catch (const std::exception&) {
        std::error_code ec;
        fs::remove(partial, ec);
        return CutResult::kWriteFailed;
    }
    if (!SyncFile(partial)) {
        std::error_code ec;
        fs::remove(partial, ec);
        return CutResult::kWriteFailed;
    }
    std::error_code ec;
    fs::rename(partial, target, ec);
    if (ec) {
        fs::remove(partial, ec);
        return CutResult::kWriteFailed;
    }
    return CutResult::kOk;
}

}  // namespace vemra::webservice
