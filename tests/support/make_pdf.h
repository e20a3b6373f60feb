// Small PDF documents made by hand for tests: pages of a chosen size with the text "<label> <n>".
#pragma once

#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

namespace testing_support {

// A PDF of the given objects (object n + 1 at index n, object 1 the catalog) with a
// cross-reference table; trailerExtra goes into the trailer dictionary after /Size and /Root.
inline std::string PdfOfObjects(const std::vector<std::string>& objects,
                                const std::string& trailerExtra = "") {
    std::string pdf = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
    std::vector<size_t> offsets;
    for (size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (size_t offset : offsets) {
        char line[32];
        std::snprintf(line, sizeof line, "%010zu 00000 n \n", offset);
        pdf += line;
    }
    return pdf + "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// A PDF made by hand (Helvetica text "<label> <n>" on page n, n from 1), optionally rotated.
struct PdfSpec {
    int pages = 1;
    double width = 595;
    double height = 842;
    int rotate = 0;
    std::string label = "Page";
    bool withId = true;
    int padding = 0;  // bytes of a comment added to each page's content, to make the file big
};
inline std::string MakePdf(const PdfSpec& spec) {
    std::vector<std::string> objects;  // object n+1 at index n
    std::string kids;
    for (int i = 0; i < spec.pages; ++i) kids += std::to_string(4 + 2 * i) + " 0 R ";
    objects.push_back("<< /Type /Catalog /Pages 2 0 R >>");
    objects.push_back("<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(spec.pages) + " >>");
    objects.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>");
    std::ostringstream box;
    box << "[0 0 " << spec.width << " " << spec.height << "]";
    for (int i = 0; i < spec.pages; ++i) {
        objects.push_back("<< /Type /Page /Parent 2 0 R /MediaBox " + box.str() + " /Rotate " +
                          std::to_string(spec.rotate) + " /Resources << /Font << /F1 3 0 R >> >> /Contents " +
                          std::to_string(5 + 2 * i) + " 0 R >>");
        std::string content = "BT /F1 18 Tf 40 " + std::to_string(static_cast<int>(spec.height / 2)) +
                              " Td (" + spec.label + " " + std::to_string(i + 1) + ") Tj ET";
        if (spec.padding > 0) content += "\n%" + std::string(static_cast<size_t>(spec.padding), 'x');
        objects.push_back("<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content +
                          "\nendstream");
    }
    return PdfOfObjects(
        objects,
        spec.withId ? " /ID [<00112233445566778899AABBCCDDEEFF> <00112233445566778899AABBCCDDEEFF>]" : "");
}

}  // namespace testing_support
