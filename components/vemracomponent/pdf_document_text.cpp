// PdfDocument: text overlays written as forms, with their fonts embedded as cut down (a Type 0
// font over a CID font: TrueType programs by glyph index, CID-keyed CFF programs by CID).
#include <cmath>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QUtil.hh>

#include "components/vemracomponent/pdf_document.h"
#include "components/vemracomponent/pdf_document_internal.h"

namespace vemra_component {

namespace {

using Handle = QPDFObjectHandle;

// The number is built by parsing the text PdfNumber gives for v, so the stored value carries
// whatever precision and form that formatting produces.
Handle Number(double v) { return Handle::parse(PdfNumber(v)); }

Handle Array(std::initializer_list<double> values) {
    Handle array = Handle::newArray();
    for (double v : values) array.appendItem(Number(v));
    return array;
}

// Six capitals naming the subset, from its bytes (the same cut gets the same name).
std::string SubsetTag(const std::string& program) {
    // Each byte is folded in by xor and then multiply, wrapping modulo 2^32. The six letters are
    // the hash's base-26 digits, lowest first: a hash of 27 gives 'B' (27 % 26 = 1), then 'B' (1 %
    // 26 = 1), then 'A' four times, which is "BBAAAA".
    std::uint32_t hash = 2166136261u;
    for (unsigned char c : program) hash = (hash ^ c) * 16777619u;
    std::string tag;
    for (int i = 0; i < 6; ++i, hash /= 26) tag.push_back(static_cast<char>('A' + hash % 26));
    return tag;
}

Handle EmbedFont(QPDF& q, const ShapedFont& f) {
    // k turns font units into the 1000-per-em units of PDF font metrics: with unitsPerEm 2048, a
    // width of 1024 becomes 500.
    double k = 1000.0 / f.unitsPerEm;
    bool trueType = f.kind == ShapedFont::Kind::kTrueType;
    // The descriptor, the CID font and the Type 0 font all carry this one name.
    std::string name = "/" + SubsetTag(f.program) + "+" + f.postScriptName;
    Handle program = Handle::newStream(&q, f.program);
    // A TrueType program gets Length1, its byte count. A CFF program gets the CIDFontType0C
    // subtype instead, and the descriptor lists it under FontFile3 rather than FontFile2.
    if (trueType)
        program.getDict().replaceKey("/Length1",
                                     Handle::newInteger(static_cast<long long>(f.program.size())));
    else
        program.getDict().replaceKey("/Subtype", Handle::newName("/CIDFontType0C"));
    Handle descriptor = q.makeIndirectObject(Handle::newDictionary({
        {"/Type", Handle::newName("/FontDescriptor")},
        {"/FontName", Handle::newName(name)},
        {"/Flags", Handle::newInteger(4)},
        {"/FontBBox", Array({f.box[0] * k, f.box[1] * k, f.box[2] * k, f.box[3] * k})},
        {"/ItalicAngle", Number(f.italicAngle)},
        {"/Ascent", Number(f.ascender * k)},
        {"/Descent", Number(f.descender * k)},
        {"/CapHeight", Number(f.capHeight * k)},
        {"/StemV", Handle::newInteger(80)},
        {trueType ? "/FontFile2" : "/FontFile3", program},
    }));
    // Each width becomes its own /W entry, the code followed by a one-element array. Widths are
    // scaled to 1000 units and rounded to four decimals, so 600.123456 becomes 600.1235.
    Handle widths = Handle::newArray();
    for (const auto& [code, width] : f.widths) {
        widths.appendItem(Handle::newInteger(code));
        widths.appendItem(Array({std::round(width * k * 1e4) / 1e4}));
    }
    // The Identity ordering together with the Identity-H encoding below makes each two-byte code
    // in a content stream the CID itself.
    Handle cidFont = Handle::newDictionary({
        {"/Type", Handle::newName("/Font")},
        {"/Subtype", Handle::newName(trueType ? "/CIDFontType2" : "/CIDFontType0")},
        {"/BaseFont", Handle::newName(name)},
        {"/CIDSystemInfo", Handle::parse("<< /Registry (Adobe) /Ordering (Identity) /Supplement 0 >>")},
        {"/FontDescriptor", descriptor},
        {"/W", widths},
    });
    // For TrueType the Identity map makes each CID equal to a glyph index. CFF programs are keyed
    // by CID, so they get no map.
    if (trueType) cidFont.replaceKey("/CIDToGIDMap", Handle::newName("/Identity"));
    Handle descendants = Handle::newArray();
    descendants.appendItem(q.makeIndirectObject(cidFont));
    // The ToUnicode stream built by ToUnicodeCMap maps codes back to text for copying and
    // searching.
    return q.makeIndirectObject(Handle::newDictionary({
        {"/Type", Handle::newName("/Font")},
        {"/Subtype", Handle::newName("/Type0")},
        {"/BaseFont", Handle::newName(name)},
        {"/Encoding", Handle::newName("/Identity-H")},
        {"/DescendantFonts", descendants},
        {"/ToUnicode", Handle::newStream(&q, ToUnicodeCMap(f))},
    }));
}

// Wraps content as a form XObject with the given bounding box and resources. The stream is not
// made indirect here.
Handle Form(QPDF& q, const std::string& content, std::initializer_list<double> box, Handle resources) {
    Handle form = Handle::newStream(&q, content);
    Handle dict = form.getDict();
    dict.replaceKey("/Type", Handle::newName("/XObject"));
    dict.replaceKey("/Subtype", Handle::newName("/Form"));
    dict.replaceKey("/BBox", Array(box));
    dict.replaceKey("/Resources", resources);
    return form;
}

}  // namespace

// Every shaped font is embedded once. Each text then becomes a form (VT0, VT1, ...) that sees its
// font as VF0, and each alpha becomes a graphics state (VG0, ...) that sets fill and stroke
// opacity alike. PlaceForms asks for the page forms by index, and all of them share one resource
// dictionary.
Status PdfDocument::PlaceTextOverlay(const TextOverlay& overlay, const std::vector<OverlayUse>& uses,
                                     Progress* progress) {
    return CheckedChange(kRenderFailed, [&] {
        std::vector<Handle> fonts;
        for (const ShapedFont& f : overlay.shaped->fonts) fonts.push_back(EmbedFont(*qpdf_, f));
        Handle texts = Handle::newDictionary();
        for (size_t i = 0; i < overlay.texts.size(); ++i) {
            const TextOverlay::Text& t = overlay.texts[i];
            Handle resources = Handle::newDictionary(
                {{"/Font", Handle::newDictionary({{"/VF0", fonts.at(static_cast<size_t>(t.font))}})}});
            texts.replaceKey("/VT" + std::to_string(i),
                             Form(*qpdf_, t.content, {t.box[0], t.box[1], t.box[2], t.box[3]}, resources));
        }
        Handle states = Handle::newDictionary();
        for (size_t i = 0; i < overlay.alphas.size(); ++i)
            states.replaceKey("/VG" + std::to_string(i),
                              Handle::newDictionary({{"/Type", Handle::newName("/ExtGState")},
                                                     {"/ca", Number(overlay.alphas[i])},
                                                     {"/CA", Number(overlay.alphas[i])}}));
        // The dictionary is indirect and shared by every page form, so the text forms and fonts
        // are written once however many pages use them.
        Handle resources =
            qpdf_->makeIndirectObject(Handle::newDictionary({{"/XObject", texts}, {"/ExtGState", states}}));
        return PlaceForms(
            overlay.pages.size(),
            [&](int index) {
                const TextOverlay::Page& page = overlay.pages[static_cast<size_t>(index)];
                // Each page form's box is the whole page, from the origin to the page's width and
                // height.
                return Form(*qpdf_, page.content, {0, 0, page.width, page.height}, resources);
            },
            uses, progress);
    });
}

}  // namespace vemra_component
