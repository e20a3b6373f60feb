#include "pdf_pages.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>

#include <exception>

namespace vemra::webservice {

std::optional<long long> CountPdfPages(const std::filesystem::path& path,
                                       const std::vector<std::string>& passwords) {
    for (const std::string& password : passwords) {
        try {
            QPDF pdf;
            pdf.setSuppressWarnings(true);
            pdf.setAttemptRecovery(false);
            pdf.processFile(path.c_str(), password.c_str());
            QPDFObjectHandle pages = pdf.getRoot().getKey("/Pages");
            QPDFObjectHandle count =
                pages.isDictionary() ? pages.getKey("/Count") : QPDFObjectHandle::newNull();
            if (count.isInteger() && count.getIntValue() >= 0) return count.getIntValue();
            return static_cast<long long>(pdf.getAllPages().size());
        } catch (const std::exception&) {
            // The next password, or no count.
        }
    }
    return std::nullopt;
}

}  // namespace vemra::webservice
