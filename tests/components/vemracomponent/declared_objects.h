// Small files that declare millions of objects: a table built of what they declare, or an object
// stream read whole for one object, once cost minutes and gigabytes.
#pragma once

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tests/support/pdf_bomb.h"

namespace component_test {

// `data` deflated at the fastest level (an object stream of millions of small objects).
inline std::string QuicklyDeflated(const std::string& data) {
    uLongf size = compressBound(data.size());
    std::string deflated(size, '\0');
    compress2(reinterpret_cast<Bytef*>(deflated.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
              data.size(), 1);
    deflated.resize(size);
    return deflated;
}

// Objects 1 to 5 of a one-page document: catalog (with `catalogKeys` more), pages, font, page and
// its content.
inline std::vector<std::string> OnePage(const std::string& catalogKeys) {
    return {"<< /Type /Catalog /Pages 2 0 R" + catalogKeys + " >>",
            "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
            "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
            "/Contents 5 0 R >>",
            testing_support::StreamObject("", "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET")};
}

// The start of a file: its header, and `padding` bytes more in an object nothing refers to (which
// makes a file large, and its reading budget with it, without making it declare more).
inline std::string Start(size_t padding) {
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n";
    if (padding > 0)
        pdf += "99 0 obj\n" + testing_support::StreamObject("", std::string(padding, 'x')) + "\nendobj\n";
    return pdf;
}

// One page whose cross-reference stream declares some 30 million objects (its rows, two bytes
// each, all leading to one misplaced offset, deflated from `megabytes` of spaces): a file of some
// tens of kilobytes, and `padding` bytes more.
inline std::string CrossReferencesDeclaringMillions(int megabytes = 57, size_t padding = 0) {
    const std::vector<std::string> bodies = OnePage("");
    std::string pdf = Start(padding), rows;
    for (int n = 1; n <= 5; ++n) {
        rows += static_cast<char>((pdf.size() >> 8) & 0xFF);
        rows += static_cast<char>(pdf.size() & 0xFF);
        pdf += std::to_string(n) + " 0 obj\n" + bodies[n - 1] + "\nendobj\n";
    }
    const size_t xref = pdf.size();
    const long long declared =
        static_cast<long long>((rows.size() + (static_cast<size_t>(megabytes) << 20)) / 2);
    return pdf + "6 0 obj\n" +
           testing_support::StreamObject("/Type /XRef /Size " + std::to_string(declared + 1) + " /Index [1 " +
                                             std::to_string(declared) +
                                             "] /W [0 2 0] /Root 1 0 R /Filter /FlateDecode",
                                         testing_support::DeflateBomb(rows, megabytes)) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// One page whose catalog, page tree, font and page sit in an object stream that holds `count`
// small objects more; its cross-reference stream lists only the page's. `padding`: bytes more.
inline std::string ObjectStreamHoldingMillions(int count = 2000000, size_t padding = 0) {
    const std::string content = "BT /F1 18 Tf 40 400 Td (Page 1) Tj ET";
    const std::string own[] = {
        "<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [4 0 R] /Count 1 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 5 0 R >>"};
    std::string index, data;
    for (int i = 0; i < 4 + count; ++i) {
        index += std::to_string(i < 4 ? i + 1 : i + 6) + " " + std::to_string(data.size()) + " ";
        data += (i < 4 ? own[i] : "0") + std::string("\n");
    }
    const std::string deflated = QuicklyDeflated(index + data);
    std::string pdf = Start(padding);
    const size_t contentAt = pdf.size();
    pdf += "5 0 obj\n" + testing_support::StreamObject("", content) + "\nendobj\n";
    const size_t streamAt = pdf.size();
    pdf += "6 0 obj\n" +
           testing_support::StreamObject("/Type /ObjStm /N " + std::to_string(4 + count) + " /First " +
                                             std::to_string(index.size()) + " /Filter /FlateDecode",
                                         deflated) +
           "\nendobj\n";
    const size_t xref = pdf.size();
    std::string rows;
    auto row = [&](int type, size_t field2, int field3) {
        rows += static_cast<char>(type);
        for (int shift = 24; shift >= 0; shift -= 8) rows += static_cast<char>((field2 >> shift) & 0xFF);
        rows += static_cast<char>((field3 >> 8) & 0xFF);
        rows += static_cast<char>(field3 & 0xFF);
    };
    row(0, 0, 65535);
    for (int i = 0; i < 4; ++i) row(2, 6, i);
    row(1, contentAt, 0);
    row(1, streamAt, 0);
    row(1, xref, 0);
    return pdf + "7 0 obj\n" +
           testing_support::StreamObject("/Type /XRef /Size 8 /W [1 4 2] /Root 1 0 R", rows) +
           "\nendobj\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

// One page written plainly (a classic table) whose catalog refers to object 9, which the table
// leaves out: the body holds it in an object stream no entry leads to, among `count` small objects
// more. Only the reading that looks for what the table leaves out reads that stream.
inline std::string UnlistedObjectStreamHoldingMillions(int count = 2000000) {
    const std::vector<std::string> bodies = OnePage(" /Extra 9 0 R");
    std::string index, data;
    for (int i = 0; i < 1 + count; ++i) {
        index += std::to_string(i == 0 ? 9 : i + 9) + " " + std::to_string(data.size()) + " ";
        data += (i == 0 ? "<< /Title (Extra) >>" : "0") + std::string("\n");
    }
    const std::string deflated = QuicklyDeflated(index + data);
    std::string pdf = "%PDF-1.5\n%\xE2\xE3\xCF\xD3\n", rows;
    for (int n = 1; n <= 6; ++n) {
        char row[32];
        std::snprintf(row, sizeof row, "%010zu 00000 n \n", pdf.size());
        rows += row;
        pdf += std::to_string(n) + " 0 obj\n" +
               (n <= 5 ? bodies[n - 1]
                       : testing_support::StreamObject("/Type /ObjStm /N " + std::to_string(1 + count) +
                                                           " /First " + std::to_string(index.size()) +
                                                           " /Filter /FlateDecode",
                                                       deflated)) +
               "\nendobj\n";
    }
    const size_t xref = pdf.size();
    return pdf + "xref\n0 7\n0000000000 65535 f \n" + rows +
           "trailer\n<< /Size 7 /Root 1 0 R >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
}

}  // namespace component_test
