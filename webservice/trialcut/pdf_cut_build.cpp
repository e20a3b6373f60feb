// The trial cut built from what its walk passed. Each object is copied as a kind (a page, a font, a colour
// space, an annotation...), known by the key it was reached through, never by what it says of itself; the
// copy holds the keys of that kind alone. A value held under a key of plain data (a number, a name, a
// string, an array of them) is copied as direct data, so no reference passes through it. Objects are
// copied one after another from a list (a chain of objects as long as the file costs no stack).
#include "pdf_cut_build.h"

#include <qpdf/QPDFPageDocumentHelper.hh>
#include <qpdf/QPDFPageObjectHelper.hh>

#include <algorithm>
#include <array>
#include <initializer_list>
#include <optional>
#include <utility>

#include "pdf_cut_refs.h"

namespace vemra::webservice {

namespace {

// Set only by CopyEveryKindForTests for its lifetime and read in Copy. While true, a copy skips
// the check that an object has the shape of its kind, though it must still resolve to a kind. It
// is per thread, so a test's flag never reaches a cut running on another thread.
thread_local bool copyEveryKind = false;

// Each kind indexes the schema table, and kCount is both the table's size and the "no map" value
// of Schema::map. Dispatch kinds (font, XObject, pattern, property, optional content, appearance)
// are turned into concrete kinds by Resolve before anything is filled. A kind that no set call
// describes has an empty schema: a dictionary copied as that kind keeps only what Fill or
// FillArray add by hand.
enum class Kind {
    kPage,
    kContent,  // a content stream of a page
    kData,  // a stream of plain data (a ToUnicode map, a CID-to-glyph map, an index's table, JBIG2 globals)
    kResources,
    kFont,  // dispatched on its /Subtype
    kSimpleFont,
    kType3Font,
    kType0Font,
    kCidFont,
    kFontDescriptor,
    kFontProgram,
    kEncoding,
    kCMap,
    kCharProcs,
    kGlyph,
    kXObject,  // dispatched on its /Subtype
    kForm,
    kImage,
    kExtGState,
    kGsFont,
    kSoftMask,
    kFunction,
    kHalftone,
    kColorSpace,
    kIccProfile,
    kCalibration,
    kDeviceNAttributes,
    kColorants,
    kProcess,
    kMixingHints,
    kDotGain,
    kPattern,  // dispatched: a tiling pattern is a stream, a shading pattern a dictionary
    kTilingPattern,
    kShadingPattern,
    kShading,
    kProperty,  // a property list of marked content: optional content, or plain data
    kPropertyList,
    kOptionalContent,  // a group or a membership dictionary
    kOcg,
    kOcmd,
    kVisibility,
    kUsage,
    kCreatorInfo,
    kLanguage,
    kExport,
    kZoom,
    kPrint,
    kView,
    kUser,
    kPageElement,
    kGroup,
    kTransition,
    kAnnot,
    kField,
    kAppearances,
    kAppearance,  // one form, or a dictionary of the states' forms
    kAppearanceStates,
    kMk,
    kIconFit,
    kBorderStyle,
    kBorderEffect,
    kAction,
    kDest,
    kDecodeParms,
    kMetadata,
    kViewerPreferences,
    kAcroForm,
    kDefaultResources,
    kFontMap,
    kEncodingMap,
    kXObjectMap,
    kExtGStateMap,
    kColorSpaceMap,
    kPatternMap,
    kShadingMap,
    kPropertyMap,
    kOcProperties,
    kOcConfig,
    kUsageApplication,
    kOrder,     // nested lists of groups, each perhaps led by a label
    kRbGroups,  // lists of groups
    kOcgRef,    // a group the copy met elsewhere (the catalog's lists of groups copy none of their own)
    kCidSystemInfo,
    kCount
};

// The keys of a kind: those of plain data, and those holding objects of another kind.
struct Schema {
    // Keys whose values are copied through Plain, so only scalars and nested arrays of scalars
    // survive; a dictionary or reference under such a key becomes null or is dropped.
    std::set<std::string> plain;
    // Keys whose values are copied through Value as the named kind, with that kind's own filtering
    // (e.g. a font descriptor's /FontFile as a font program).
    std::map<std::string, Kind> objects;
    // When set, Fill ignores plain and objects and copies every entry as this kind. For example,
    // each /F1, /F2... of a /Font map is copied as kFont.
    Kind map = Kind::kCount;  // a dictionary whose every entry is of this kind (names are the keys)
};

// Splits a space-separated key list into a set. Runs of spaces give no empty word: "/Type  /S"
// gives {"/Type", "/S"}, and "" gives the empty set.
std::set<std::string> Words(const char* text) {
    std::set<std::string> words;
    std::string word;
    for (const char* c = text;; ++c) {
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) words.insert(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return words;
}

// Built once by a function-local static, which C++ initialises once even when several threads call
// it first; afterwards it is only read.
const std::array<Schema, static_cast<std::size_t>(Kind::kCount)>& Schemas() {
    static const auto table = [] {
        std::array<Schema, static_cast<std::size_t>(Kind::kCount)> t;
        // Replaces the whole Schema of a kind, map included. A kind given by map must therefore
        // never be set afterwards, or its map would fall back to kCount; no kind here gets both
        // calls.
        auto set = [&t](Kind k, const char* plain, std::map<std::string, Kind> objects = {}) {
            t[static_cast<std::size_t>(k)] = Schema{Words(plain), std::move(objects)};
        };
        // Touches only the map field, leaving the kind's plain and object keys empty.
        auto map = [&t](Kind k, Kind entries) { t[static_cast<std::size_t>(k)].map = entries; };
        set(Kind::kPage,
            "/Type /MediaBox /CropBox /BleedBox /TrimBox /ArtBox /Rotate /UserUnit /Tabs /Dur /PZ",
            {{"/Contents", Kind::kContent},
             {"/Resources", Kind::kResources},
             {"/Group", Kind::kGroup},
             {"/Annots", Kind::kAnnot},
             {"/Trans", Kind::kTransition}});
        set(Kind::kContent, "");
        set(Kind::kData, "");
        set(Kind::kResources, "/ProcSet",
            {{"/Font", Kind::kFontMap},
             {"/XObject", Kind::kXObjectMap},
             {"/ExtGState", Kind::kExtGStateMap},
             {"/ColorSpace", Kind::kColorSpaceMap},
             {"/Pattern", Kind::kPatternMap},
             {"/Shading", Kind::kShadingMap},
             {"/Properties", Kind::kPropertyMap}});
        // A resource dictionary's categories are name-keyed maps: every entry of /Font is a font,
        // every entry of /XObject an XObject, and so on, each then resolved by Resolve.
        map(Kind::kFontMap, Kind::kFont);
        map(Kind::kXObjectMap, Kind::kXObject);
        map(Kind::kExtGStateMap, Kind::kExtGState);
        map(Kind::kColorSpaceMap, Kind::kColorSpace);
        map(Kind::kPatternMap, Kind::kPattern);
        map(Kind::kShadingMap, Kind::kShading);
        map(Kind::kPropertyMap, Kind::kProperty);
        map(Kind::kEncodingMap, Kind::kEncoding);
        set(Kind::kSimpleFont, "/Type /Subtype /Name /BaseFont /FirstChar /LastChar /Widths",
            {{"/FontDescriptor", Kind::kFontDescriptor},
             {"/Encoding", Kind::kEncoding},
             {"/ToUnicode", Kind::kData}});
        set(Kind::kType3Font, "/Type /Subtype /Name /FontBBox /FontMatrix /FirstChar /LastChar /Widths",
            {{"/CharProcs", Kind::kCharProcs},
             {"/Resources", Kind::kResources},
             {"/FontDescriptor", Kind::kFontDescriptor},
             {"/Encoding", Kind::kEncoding},
             {"/ToUnicode", Kind::kData}});
        // A Type 3 font's /CharProcs maps each glyph name to a glyph stream. Each such stream is
        // kept only if the walk read it (Resolve, kGlyph).
        map(Kind::kCharProcs, Kind::kGlyph);
        set(Kind::kGlyph, "");
        set(Kind::kType0Font, "/Type /Subtype /BaseFont",
            {{"/Encoding", Kind::kCMap}, {"/DescendantFonts", Kind::kCidFont}, {"/ToUnicode", Kind::kData}});
        set(Kind::kCidFont, "/Type /Subtype /BaseFont /DW /W /DW2 /W2",
            {{"/CIDSystemInfo", Kind::kCidSystemInfo},
             {"/FontDescriptor", Kind::kFontDescriptor},
             {"/CIDToGIDMap", Kind::kData}});
        set(Kind::kCidSystemInfo, "/Registry /Ordering /Supplement");
        set(Kind::kCMap, "/Type /CMapName /WMode",
            {{"/CIDSystemInfo", Kind::kCidSystemInfo}, {"/UseCMap", Kind::kCMap}});
        set(Kind::kFontDescriptor,
            "/Type /FontName /FontFamily /FontStretch /FontWeight /Flags /FontBBox /ItalicAngle /Ascent "
            "/Descent /Leading /CapHeight /XHeight /StemV /StemH /AvgWidth /MaxWidth /MissingWidth /Lang",
            {{"/FontFile", Kind::kFontProgram},
             {"/FontFile2", Kind::kFontProgram},
             {"/FontFile3", Kind::kFontProgram}});
        set(Kind::kFontProgram, "/Length1 /Length2 /Length3 /Subtype");
        set(Kind::kEncoding, "/Type /BaseEncoding /Differences");
        set(Kind::kForm, "/Type /Subtype /FormType /BBox /Matrix /Name /LastModified",
            {{"/Resources", Kind::kResources}, {"/Group", Kind::kGroup}, {"/OC", Kind::kOptionalContent}});
        set(Kind::kImage,
            "/Type /Subtype /Width /Height /BitsPerComponent /Intent /ImageMask /Decode /Interpolate "
            "/SMaskInData /Name /Matte",
            {{"/ColorSpace", Kind::kColorSpace},
             {"/Mask", Kind::kImage},
             {"/SMask", Kind::kImage},
             {"/OC", Kind::kOptionalContent}});
        set(Kind::kExtGState,
            "/Type /LW /LC /LJ /ML /D /RI /OP /op /OPM /FL /SM /SA /BM /CA /ca /AIS /TK /UseBlackPtComp /HTO",
            {{"/Font", Kind::kGsFont},
             {"/BG", Kind::kFunction},
             {"/BG2", Kind::kFunction},
             {"/UCR", Kind::kFunction},
             {"/UCR2", Kind::kFunction},
             {"/TR", Kind::kFunction},
             {"/TR2", Kind::kFunction},
             {"/HT", Kind::kHalftone},
             {"/SMask", Kind::kSoftMask}});
        set(Kind::kSoftMask, "/Type /S /BC", {{"/G", Kind::kForm}, {"/TR", Kind::kFunction}});
        set(Kind::kFunction,
            "/FunctionType /Domain /Range /Size /BitsPerSample /Order /Encode /Decode /C0 /C1 /N /Bounds",
            {{"/Functions", Kind::kFunction}});
        set(Kind::kHalftone,
            "/Type /HalftoneType /HalftoneName /Frequency /Angle /AccurateScreens /Width /Height /Width2 "
            "/Height2 /Xsquare /Ysquare",
            {{"/SpotFunction", Kind::kFunction}, {"/TransferFunction", Kind::kFunction}});
        set(Kind::kIccProfile, "/N /Range", {{"/Alternate", Kind::kColorSpace}});
        set(Kind::kCalibration, "/WhitePoint /BlackPoint /Gamma /Matrix /Range");
        set(Kind::kDeviceNAttributes, "/Subtype",
            {{"/Colorants", Kind::kColorants},
             {"/Process", Kind::kProcess},
             {"/MixingHints", Kind::kMixingHints}});
        // A DeviceN attributes /Colorants dictionary maps each colorant name to its colour space.
        map(Kind::kColorants, Kind::kColorSpace);
        set(Kind::kProcess, "/Components", {{"/ColorSpace", Kind::kColorSpace}});
        set(Kind::kMixingHints, "/Solidities /PrintingOrder", {{"/DotGain", Kind::kDotGain}});
        // A mixing hints /DotGain dictionary maps each colorant name to a function.
        map(Kind::kDotGain, Kind::kFunction);
        set(Kind::kTilingPattern, "/Type /PatternType /PaintType /TilingType /BBox /XStep /YStep /Matrix",
            {{"/Resources", Kind::kResources}});
        set(Kind::kShadingPattern, "/Type /PatternType /Matrix",
            {{"/Shading", Kind::kShading}, {"/ExtGState", Kind::kExtGState}});
        set(Kind::kShading,
            "/ShadingType /Background /BBox /AntiAlias /Coords /Domain /Extend /Matrix /BitsPerCoordinate "
            "/BitsPerComponent /BitsPerFlag /Decode /VerticesPerRow",
            {{"/ColorSpace", Kind::kColorSpace}, {"/Function", Kind::kFunction}});
        set(Kind::kPropertyList, "/MCID /ActualText /Alt /E /Lang");
        set(Kind::kOcg, "/Type /Name /Intent", {{"/Usage", Kind::kUsage}});
        set(Kind::kOcmd, "/Type /P", {{"/OCGs", Kind::kOcg}, {"/VE", Kind::kVisibility}});
        set(Kind::kUsage, "",
            {{"/CreatorInfo", Kind::kCreatorInfo},
             {"/Language", Kind::kLanguage},
             {"/Export", Kind::kExport},
             {"/Zoom", Kind::kZoom},
             {"/Print", Kind::kPrint},
             {"/View", Kind::kView},
             {"/User", Kind::kUser},
             {"/PageElement", Kind::kPageElement}});
        set(Kind::kCreatorInfo, "/Creator /Subtype");
        set(Kind::kLanguage, "/Lang /Preferred");
        set(Kind::kExport, "/ExportState");
        set(Kind::kZoom, "/min /max");
        set(Kind::kPrint, "/Subtype /PrintState");
        set(Kind::kView, "/ViewState");
        set(Kind::kUser, "/Type /Name");
        set(Kind::kPageElement, "/Subtype");
        set(Kind::kGroup, "/Type /S /I /K", {{"/CS", Kind::kColorSpace}});
        set(Kind::kTransition, "/Type /S /D /Dm /M /Di /SS /B");
        // An annotation, and a widget's field entries (a widget and its field may be one dictionary).
        set(Kind::kAnnot,
            "/Type /Subtype /Rect /Contents /NM /M /F /AS /Border /C /CA /ca /T /CreationDate /Subj /RT /IT "
            "/QuadPoints /InkList /L /LE /IC /RD /Vertices /LL /LLE /Cap /LLO /CP /CO /DA /Q /DS /CL /Sy "
            "/Name "
            "/Open /State /StateModel /H /BM /Rotate /FT /Ff /TU /TM /V /DV /Opt /TI /I /MaxLen /RV",
            {{"/AP", Kind::kAppearances},
             {"/MK", Kind::kMk},
             {"/BS", Kind::kBorderStyle},
             {"/BE", Kind::kBorderEffect},
             {"/A", Kind::kAction},
             {"/Dest", Kind::kDest},
             {"/OC", Kind::kOptionalContent}});
        set(Kind::kField, "/FT /T /TU /TM /Ff /V /DV /DA /Q /DS /RV /Opt /TI /I /MaxLen");
        set(Kind::kAppearances, "",
            {{"/N", Kind::kAppearance}, {"/R", Kind::kAppearance}, {"/D", Kind::kAppearance}});
        // An appearance of several states, such as /On and /Off of a check box, maps each state
        // name to a form.
        map(Kind::kAppearanceStates, Kind::kForm);
        set(Kind::kMk, "/R /BC /BG /CA /RC /AC /TP",
            {{"/I", Kind::kForm}, {"/RI", Kind::kForm}, {"/IX", Kind::kForm}, {"/IF", Kind::kIconFit}});
        set(Kind::kIconFit, "/SW /S /A /FB");
        set(Kind::kBorderStyle, "/Type /W /S /D");
        set(Kind::kBorderEffect, "/S /I");
        set(Kind::kAction, "/Type /S /URI /IsMap /N", {{"/D", Kind::kDest}, {"/Next", Kind::kAction}});
        set(Kind::kDecodeParms,
            "/Predictor /Colors /BitsPerComponent /Columns /EarlyChange /K /EndOfLine /EncodedByteAlign "
            "/Rows "
            "/EndOfBlock /BlackIs1 /DamagedRowsBeforeError /ColorTransform /Type /Name",
            {{"/JBIG2Globals", Kind::kData}});
        set(Kind::kMetadata, "/Type /Subtype");
        set(Kind::kViewerPreferences,
            "/HideToolbar /HideMenubar /HideWindowUI /FitWindow /CenterWindow /DisplayDocTitle "
            "/NonFullScreenPageMode /Direction /ViewArea /ViewClip /PrintArea /PrintClip /PrintScaling "
            "/Duplex "
            "/PickTrayByPDFSize /NumCopies");
        set(Kind::kAcroForm, "/NeedAppearances /SigFlags /DA /Q", {{"/DR", Kind::kDefaultResources}});
        set(Kind::kDefaultResources, "", {{"/Font", Kind::kFontMap}, {"/Encoding", Kind::kEncodingMap}});
        set(Kind::kOcProperties, "",
            {{"/OCGs", Kind::kOcgRef}, {"/D", Kind::kOcConfig}, {"/Configs", Kind::kOcConfig}});
        set(Kind::kOcConfig, "/Name /Creator /BaseState /Intent /ListMode",
            {{"/ON", Kind::kOcgRef},
             {"/OFF", Kind::kOcgRef},
             {"/Locked", Kind::kOcgRef},
             {"/Order", Kind::kOrder},
             {"/RBGroups", Kind::kRbGroups},
             {"/AS", Kind::kUsageApplication}});
        set(Kind::kUsageApplication, "/Event /Category", {{"/OCGs", Kind::kOcgRef}});
        // The lambda returns the filled table, which becomes the static.
        return t;
    }();
    return table;
}

// The reference stays valid for the program's life, since the table is a static.
const Schema& SchemaOf(Kind kind) { return Schemas()[static_cast<std::size_t>(kind)]; }

bool IsName(QPDFObjectHandle o, const char* name) { return o.isNameAndEquals(name); }

// A stream's dictionary, otherwise the object itself, which may be no dictionary at all; callers
// check isDictionary.
QPDFObjectHandle DictOf(QPDFObjectHandle o) { return o.isStream() ? o.getDict() : o; }

// Whether the integer under `key` of `dict` is one of `values`.
bool IntegerIn(QPDFObjectHandle dict, const char* key, std::initializer_list<long long> values) {
    // Only an integer matches: a missing key, a real such as 3.0, or a name gives false. For
    // example /N 3 against {1, 3, 4} gives true.
    QPDFObjectHandle v = dict.getKey(key);
    return v.isInteger() && std::find(values.begin(), values.end(), v.getIntValue()) != values.end();
}

// Whether a dictionary's /Type, if it has one, is one of `types`.
bool TypedAs(QPDFObjectHandle dict, std::initializer_list<const char*> types) {
    // A missing /Type passes, so untyped dictionaries are accepted. A /Type that is not a name
    // never matches, and with an empty list only the missing case passes.
    QPDFObjectHandle type = dict.getKey("/Type");
    if (type.isNull()) return true;
    for (const char* t : types)
        if (type.isNameAndEquals(t)) return true;
    return false;
}

// Whether `object` is of the kind its key expects (after the kind was told from what it is): a stream where a
// stream is meant and a dictionary where a dictionary is, with the entries that decide its kind. A value of
// another kind is left out, as a reader ignores it. A list (an array) is judged item by item elsewhere.
bool OfItsKind(QPDFObjectHandle object, Kind kind) {
    // An array is accepted here as it stands. FillArray and Value decide its items, because a
    // colour space, a destination or a list of annotations is an array.
    if (object.isArray()) return !object.isStream();
    const bool stream = object.isStream();
    QPDFObjectHandle dict = DictOf(object);
    // A scalar or null where an object of a kind is expected is left out.
    if (!dict.isDictionary()) return false;
    switch (kind) {
        case Kind::kContent:
        case Kind::kData:
        case Kind::kGlyph:
        case Kind::kFontProgram:
        case Kind::kMetadata:
            // These kinds carry their meaning in their bytes, so any stream will do.
            return stream;
        case Kind::kForm:
            return IsForm(object);
        case Kind::kTilingPattern:
            // PatternType 1 marks a tiling pattern, which must be a stream because its cell is
            // drawn from its content.
            return stream && IntegerIn(dict, "/PatternType", {1});
        case Kind::kImage:
            // An image needs integer /Width and /Height. /Subtype may be missing, since Resolve
            // already chose kImage from the XObject's /Subtype.
            return stream &&
                   (dict.getKey("/Subtype").isNull() || IsName(dict.getKey("/Subtype"), "/Image")) &&
                   dict.getKey("/Width").isInteger() && dict.getKey("/Height").isInteger();
        case Kind::kIccProfile:
            // Only 1, 3 or 4 components are taken as an ICC profile; any other /N drops the
            // profile.
            return stream && IntegerIn(dict, "/N", {1, 3, 4});
        case Kind::kCMap:
            return stream;
        case Kind::kFunction:
            // Function types 0 (sampled) and 4 (PostScript calculator) carry data in a stream.
            // Types 2 and 3 are plain dictionaries, so a mismatch of form and type is refused.
            return stream ? IntegerIn(dict, "/FunctionType", {0, 4})
                          : IntegerIn(dict, "/FunctionType", {2, 3});
        case Kind::kShading:
            // Shading types 4 to 7 (meshes) are streams and 1 to 3 are dictionaries; the same
            // split as for functions.
            return stream ? IntegerIn(dict, "/ShadingType", {4, 5, 6, 7})
                          : IntegerIn(dict, "/ShadingType", {1, 2, 3});
        case Kind::kShadingPattern:
            return !stream && IntegerIn(dict, "/PatternType", {2});
        case Kind::kHalftone:
            // Halftone types 6, 10 and 16 hold threshold data in a stream, while types 1 and 5 are
            // dictionaries.
            return stream ? IntegerIn(dict, "/HalftoneType", {6, 10, 16})
                          : IntegerIn(dict, "/HalftoneType", {1, 5});
        case Kind::kOcg:
            return !stream && IsName(dict.getKey("/Type"), "/OCG");
        case Kind::kOcmd:
            return !stream && IsName(dict.getKey("/Type"), "/OCMD");
        case Kind::kAnnot:
            // An annotation must have a name /Subtype, so that its kind (link, widget, popup...)
            // is known.
            return !stream && TypedAs(dict, {"/Annot"}) && dict.getKey("/Subtype").isName();
        case Kind::kCidFont:
            // A descendant of a Type 0 font is accepted only as one of the two CID font subtypes.
            return !stream && TypedAs(dict, {"/Font"}) &&
                   (IsName(dict.getKey("/Subtype"), "/CIDFontType0") ||
                    IsName(dict.getKey("/Subtype"), "/CIDFontType2"));
        case Kind::kSimpleFont:
        case Kind::kType3Font:
        case Kind::kType0Font:
            // Resolve already picked the simple, Type 3 or Type 0 kind from /Subtype; here only
            // the presence of a name subtype is required.
            return !stream && TypedAs(dict, {"/Font"}) && dict.getKey("/Subtype").isName();
        case Kind::kSoftMask:
            // A soft mask needs /S (its type, luminosity or alpha) as a name.
            return !stream && dict.getKey("/S").isName() && TypedAs(dict, {"/Mask"});
        case Kind::kTransition:
            return !stream && TypedAs(dict, {"/Trans"});
        case Kind::kBorderStyle:
            return !stream && TypedAs(dict, {"/Border"});
        case Kind::kAction:
            return !stream && TypedAs(dict, {"/Action"});
        case Kind::kFontDescriptor:
            return !stream && TypedAs(dict, {"/FontDescriptor"});
        case Kind::kEncoding:
            return !stream && TypedAs(dict, {"/Encoding"});
        case Kind::kExtGState:
            return !stream && TypedAs(dict, {"/ExtGState"});
        case Kind::kGroup:
            return !stream && TypedAs(dict, {"/Group"});
        case Kind::kUser:
            // A usage /User dictionary's /Type names an individual, title or organisation, and
            // must be one of these, not merely absent.
            return !stream && TypedAs(dict, {"/Ind", "/Ttl", "/Org"});
        case Kind::kPage:
        case Kind::kPropertyList:
        case Kind::kField:
            // These accept any dictionary; their keys are filtered by the schema, and pages and
            // fields are also filtered by the kept sets in Resolve.
            return !stream;
        default:
            // A dictionary of a kind with no type of its own (a usage entry, an icon fit, a border effect...)
            // is none that says it is of another kind.
            return !stream && TypedAs(dict, {});
    }
}

// Turns a value that may be one object or an array of them (e.g. /Contents, /Annots, /Fields) into
// a list; null gives none.
std::vector<QPDFObjectHandle> Items(QPDFObjectHandle object) {
    if (object.isArray()) return object.getArrayAsVector();
    if (object.isNull()) return {};
    return {object};
}

// One Builder serves one BuildCut call. It first gathers what is kept (pages, annotations, fields)
// and what left-out pages draw, then copies from the kept pages outward through a pending list.
// copies_ makes an object reached twice as the same kind share one copy.
class Builder {
public:
    Builder(QPDF& pdf, const std::vector<QPDFObjectHandle>& kept, const DrawnWalk& walk, BuiltCut& built)
        : pdf_(pdf), kept_(kept), walk_(walk), built_(built) {}

    // The collections must run before any copying, because Resolve and Copy consult them.
    // CollectFields needs the widgets CollectAnnotations gathered.
    bool Run(std::string* why) {
        for (QPDFObjectHandle page : kept_) keptPages_.insert(page.getObjGen());
        CollectAnnotations();
        CollectLeftOutDrawings();
        // The old catalog is taken before the trailer is rewritten at the end of Run, which
        // removes its /Root.
        QPDFObjectHandle oldRoot = pdf_.getRoot();
        CollectFields();

        // The page tree and the catalog, made anew; the pages copied first, so that a reference to one is
        // known wherever it is met.
        QPDFObjectHandle tree = Made(QPDFObjectHandle::parse("<< /Type /Pages >>"));
        QPDFObjectHandle kids = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle page : kept_) {
            // The page is filled later by Drain. /Parent is set here because the page schema lacks
            // it, so Fill never overwrites it.
            QPDFObjectHandle copy = *Copy(page, Kind::kPage, true);
            copy.replaceKey("/Parent", tree);
            kids.appendItem(copy);
            // OnlyWalkedObjects refuses any /Type /Page object not in this set; Fill forces that
            // /Type onto every page copy.
            built_.pages.insert(copy.getObjGen());
        }
        tree.replaceKey("/Kids", kids);
        // The tree is flat: one /Pages node whose /Count is the number of kept pages, so no depth
        // limit applies to the cut.
        tree.replaceKey("/Count", QPDFObjectHandle::newInteger(static_cast<long long>(kept_.size())));
        QPDFObjectHandle root = Made(QPDFObjectHandle::parse("<< /Type /Catalog >>"));
        root.replaceKey("/Pages", tree);
        // The XMP stream is copied as metadata: its bytes as they are, with only /Type and
        // /Subtype from its dictionary.
        if (auto v = Value(oldRoot.getKey("/Metadata"), Kind::kMetadata)) root.replaceKey("/Metadata", *v);
        if (auto v = Plain(oldRoot.getKey("/Lang"))) root.replaceKey("/Lang", *v);
        if (auto v = Value(oldRoot.getKey("/ViewerPreferences"), Kind::kViewerPreferences))
            root.replaceKey("/ViewerPreferences", *v);
        // A form is kept only when a kept page has a widget. Its /Fields and /CO are rebuilt from
        // kept fields and widgets, and each is written, empty or not, only when the source had it.
        QPDFObjectHandle form = oldRoot.getKey("/AcroForm");
        if (form.isDictionary() && !widgets_.empty()) {
            QPDFObjectHandle copy = QPDFObjectHandle::newDictionary();
            // Copies the form's plain keys and its /DR default resources (fonts and encodings) as
            // a direct dictionary.
            Fill(form, copy, Kind::kAcroForm);
            for (const char* key : {"/Fields", "/CO"}) {
                QPDFObjectHandle list = QPDFObjectHandle::newArray();
                for (QPDFObjectHandle field : Items(form.getKey(key)))
                    if (auto f = FieldOrWidget(field)) list.appendItem(*f);
                if (form.hasKey(key)) copy.replaceKey(key, list);
            }
            root.replaceKey("/AcroForm", copy);
        }
        // All pending copies are made before the optional content, so copies_ holds every group
        // the pages, forms and annotations reached.
        if (!Drain(why)) return false;
        // The optional content last, of the groups the copy met.
        std::set<QPDFObjGen> used;
        // The source ids of groups copied as groups. A group met only in the catalog's lists does
        // not count, because kOcgRef never creates a copy.
        for (const auto& [source, copy] : copies_)
            if (source.second == Kind::kOcg) used.insert(source.first);
        // A shallow copy in a holder of its own goes to KeepOnlyLayers with the used groups, so
        // its top-level changes do not reach the source catalog's dictionary.
        QPDFObjectHandle holder = QPDFObjectHandle::newDictionary();
        if (oldRoot.getKey("/OCProperties").isDictionary())
            holder.replaceKey("/OCProperties", oldRoot.getKey("/OCProperties").shallowCopy());
        KeepOnlyLayers(holder, used);
        // Copied as OC properties, every group in /OCGs, /ON, /OFF, /Locked and the order lists
        // resolves through kOcgRef, so only groups copied above appear.
        if (auto v = Value(holder.getKey("/OCProperties"), Kind::kOcProperties))
            root.replaceKey("/OCProperties", *v);
        // The configurations' own entries (usage applications, order lists) were queued by the
        // copy above and are filled here.
        if (!Drain(why)) return false;

        // The information dictionary keeps only scalar values. For example a /Title string stays,
        // while a dictionary or array under a key is dropped. It is made as a builder's own
        // object, so the check accepts it without a source.
        QPDFObjectHandle info = pdf_.getTrailer().getKey("/Info");
        if (info.isDictionary()) {
            // The document information: its text and numbers (a reference under any of its keys is no part of
            // it).
            QPDFObjectHandle copy = Made(QPDFObjectHandle::newDictionary());
            for (const std::string& key : info.getKeys())
                if (QPDFObjectHandle value = info.getKey(key); value.isScalar() && !value.isNull())
                    copy.replaceKey(key, value.shallowCopy());
            built_.info = copy;
        }
        built_.root = root;
        // Every trailer key but /ID, /Encrypt and /Size is removed. The old /Root and /Info, and
        // anything else, then no longer reach source objects, while the encryption and file
        // identity stay.
        QPDFObjectHandle trailer = pdf_.getTrailer();
        for (const std::string& key : trailer.getKeys())
            if (key != "/ID" && key != "/Encrypt" && key != "/Size") trailer.removeKey(key);
        trailer.replaceKey("/Root", root);
        if (built_.info.isDictionary()) trailer.replaceKey("/Info", built_.info);
        return true;
    }

private:
    using Key = std::pair<QPDFObjGen, Kind>;

    // Objects the builder creates itself (page tree, catalog, info) have no source; recording them
    // in made is what lets OnlyWalkedObjects accept them.
    QPDFObjectHandle Made(QPDFObjectHandle object) {
        QPDFObjectHandle made = pdf_.makeIndirectObject(object);
        built_.made.insert(made.getObjGen());
        return made;
    }

    // The kept pages' annotations (less those a left-out page owns) and the pop-ups they open: those the walk
    // read.
    void CollectAnnotations() {
        // Widgets are also gathered in order; they decide whether an AcroForm is kept and which
        // fields CollectFields climbs to.
        for (QPDFObjectHandle annot : KeptAnnotations(pdf_, kept_)) {
            keptAnnots_.insert(annot.getObjGen());
            if (IsName(annot.getKey("/Subtype"), "/Widget")) widgets_.push_back(annot);
        }
    }

    // The streams a left-out page draws: its content, and the forms, images and tiling patterns its resources
    // name (and theirs) and its annotations' appearances. One is copied only as the kind it is drawn as
    // there, never as data of another kind (a map, a profile, a function, a font program, a form), where its
    // bytes would come along whole.
    void CollectLeftOutDrawings() {
        // A depth-first pass over each left-out page's drawings. Streams are recorded in
        // leftOutDrawn_ and dictionaries are followed for /XObject and /Pattern only. Indirect
        // resource dictionaries are visited once, and the loop stops once both sets together reach
        // kMaxCutObjects.
        std::vector<QPDFObjectHandle> pending;
        for (QPDFPageObjectHelper& helper : QPDFPageDocumentHelper(pdf_).getAllPages()) {
            QPDFObjectHandle page = helper.getObjectHandle();
            // Only pages not kept are scanned; a kept page's streams are the walk's concern.
            if (keptPages_.count(page.getObjGen())) continue;
            for (QPDFObjectHandle content : Items(page.getKey("/Contents")))
                if (content.isStream()) leftOutContents_.insert(content.getObjGen());
            pending.push_back(page.getKey("/Resources"));
            for (QPDFObjectHandle annot : Items(page.getKey("/Annots")))
                if (annot.isDictionary())
                    for (QPDFObjectHandle look : AppearanceStreams(annot)) pending.push_back(look);
        }
        std::set<QPDFObjGen> seenResources;
        while (!pending.empty() && leftOutDrawn_.size() + seenResources.size() < kMaxCutObjects) {
            QPDFObjectHandle object = pending.back();
            pending.pop_back();
            // A form, image, pattern or appearance. Its /Resources are pushed so its own forms and
            // patterns are found; for an image that key is null and is skipped below.
            if (object.isStream()) {
                if (!leftOutDrawn_.insert(object.getObjGen()).second) continue;
                pending.push_back(object.getDict().getKey("/Resources"));
                continue;
            }
            // Direct resource dictionaries are not tracked by id. An indirect one is followed
            // once, which also ends cycles through /Resources.
            if (!object.isDictionary() ||
                (object.isIndirect() && !seenResources.insert(object.getObjGen()).second))
                continue;
            for (const char* category : {"/XObject", "/Pattern"}) {
                QPDFObjectHandle entries = object.getKey(category);
                if (entries.isDictionary())
                    for (const std::string& name : entries.getKeys()) pending.push_back(entries.getKey(name));
            }
        }
    }

    // The fields of the kept widgets, up their /Parent chains, the states their widgets show, and which of
    // them are buttons (a field's type is inherited down the chain: each is told once).
    void CollectFields() {
        // Memoises whether each field id is a button, so a parent shared by many widgets is judged
        // once and the same for all of them.
        std::map<QPDFObjGen, bool> button;
        for (QPDFObjectHandle widget : widgets_) {
            std::set<std::string> states;
            // The names under a widget's normal appearance dictionary are its states. For example
            // /N << /On f1 /Off f2 >> gives {/On, /Off}; a single-form /N gives none.
            QPDFObjectHandle normal = DictOf(widget.getKey("/AP")).isDictionary()
                                          ? widget.getKey("/AP").getKey("/N")
                                          : QPDFObjectHandle::newNull();
            if (normal.isDictionary() && !normal.isStream())
                for (const std::string& state : normal.getKeys()) states.insert(state);
            std::vector<QPDFObjectHandle> chain{widget};
            std::set<QPDFObjGen> seen{widget.getObjGen()};
            // The climb stops at a non-indirect or non-dictionary parent, at a repeat (which ends
            // a /Parent cycle), or at kMaxCutObjects entries.
            for (QPDFObjectHandle parent = widget.getKey("/Parent");
                 parent.isDictionary() && parent.isIndirect() && seen.insert(parent.getObjGen()).second &&
                 seen.size() < kMaxCutObjects;
                 parent = parent.getKey("/Parent")) {
                chain.push_back(parent);
            }
            // From the top down: a field's type is its own or its parent's.
            std::optional<bool> above;
            // From the root down, a node takes its memoised value, or its own /FT, or the value
            // above it (false at the top). For example a root with /FT /Btn above a child and a
            // widget without /FT makes all three buttons.
            for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
                const QPDFObjGen id = it->getObjGen();
                if (auto known = button.find(id); known != button.end()) {
                    above = known->second;
                } else {
                    QPDFObjectHandle type = it->getKey("/FT");
                    above = type.isName() ? type.getName() == "/Btn" : above.value_or(false);
                    button[id] = *above;
                }
                if (*above) buttons_.insert(id);
                // Each field on the chain collects the states of all its kept widgets, so a radio
                // group's parent ends with the union of its kept buttons' states.
                statesOf_[id].insert(states.begin(), states.end());
                // The widget itself is an annotation, known through keptAnnots_; only the fields
                // above it go into keptFields_.
                if (id != widget.getObjGen()) keptFields_.insert(id);
            }
        }
    }

    // A field or widget of the kept pages (a widget as the annotation it is).
    std::optional<QPDFObjectHandle> FieldOrWidget(QPDFObjectHandle object) {
        // A widget is tried first because a widget merged with its field is one dictionary, and
        // the annotation schema also lists the field keys.
        if (!object.isIndirect()) return std::nullopt;
        if (keptAnnots_.count(object.getObjGen())) return Copy(object, Kind::kAnnot, false);
        if (keptFields_.count(object.getObjGen())) return Copy(object, Kind::kField, false);
        return std::nullopt;
    }

    // The value of plain data: a scalar, or an array of them (an array in it too); nothing else.
    static std::optional<QPDFObjectHandle> Plain(QPDFObjectHandle value, int depth = 0) {
        // Past 32 nested levels a value is dropped. Items that are not plain become null, keeping
        // positions: [1 /N << >>] gives [1 /N null]. An array, even an indirect one, is copied as
        // a direct one.
        if (value.isNull() || depth > 32) return std::nullopt;
        if (value.isScalar()) return value.shallowCopy();
        if (!value.isArray()) return std::nullopt;
        QPDFObjectHandle copy = QPDFObjectHandle::newArray();
        for (QPDFObjectHandle item : value.getArrayAsVector()) {
            auto v = Plain(item, depth + 1);
            copy.appendItem(v ? *v : QPDFObjectHandle::newNull());
        }
        return copy;
    }

    // The kind an object reached as `kind` is, from what it is (an XObject, a font, a pattern...); nullopt
    // when it is none the walk passed as that.
    std::optional<Kind> Resolve(QPDFObjectHandle object, Kind kind) {
        // A direct object gets the null id 0 0, so walk lookups and kept sets see it as unnamed.
        QPDFObjectHandle dict = DictOf(object);
        const QPDFObjGen id = object.isIndirect() ? object.getObjGen() : QPDFObjGen();
        switch (kind) {
            case Kind::kXObject:
                // A form XObject must also pass the walk's check for forms. An image needs only to
                // be a stream, and any other subtype drops the XObject.
                if (IsName(dict.getKey("/Subtype"), "/Form")) return Resolve(object, Kind::kForm);
                if (IsName(dict.getKey("/Subtype"), "/Image") && object.isStream()) return Kind::kImage;
                return std::nullopt;
            case Kind::kForm:
            case Kind::kGlyph:
                // Only what the walk read.
                if (!object.isStream() || !walk_.Read(id)) return std::nullopt;
                return kind;
            case Kind::kImage:
                return object.isStream() ? std::optional<Kind>(kind) : std::nullopt;
            case Kind::kFont: {
                // A font is kept only if the walk drew with it. /Type0 and /Type3 are told apart,
                // and every other subtype (Type1, TrueType...) is copied as a simple font.
                if (!dict.isDictionary() || !walk_.DrawnFont(id)) return std::nullopt;
                QPDFObjectHandle subtype = dict.getKey("/Subtype");
                if (IsName(subtype, "/Type0")) return Kind::kType0Font;
                if (IsName(subtype, "/Type3")) return Kind::kType3Font;
                return Kind::kSimpleFont;
            }
            case Kind::kPattern:
                // A pattern stream is a tiling pattern and kept only if the walk read it. A
                // dictionary is taken as a shading pattern, and OfItsKind then requires its
                // PatternType 2.
                if (object.isStream())
                    return walk_.Read(id) ? std::optional<Kind>(Kind::kTilingPattern) : std::nullopt;
                return Kind::kShadingPattern;
            case Kind::kProperty:
                // Marked content properties typed as a group or membership dictionary become
                // optional content; anything else is a plain property list of MCID, ActualText and
                // similar.
                if (IsName(dict.getKey("/Type"), "/OCG") || IsName(dict.getKey("/Type"), "/OCMD"))
                    return Resolve(object, Kind::kOptionalContent);
                return Kind::kPropertyList;
            case Kind::kOptionalContent:
                // Any dictionary not typed /OCMD is tried as a group, and OfItsKind then refuses
                // it unless typed /OCG.
                return IsName(dict.getKey("/Type"), "/OCMD") ? Kind::kOcmd : Kind::kOcg;
            case Kind::kAppearance:
                // An appearance of one look is a form; one of several states is a dictionary of forms.
                if (object.isStream()) return Resolve(object, Kind::kForm);
                return dict.isDictionary() ? std::optional<Kind>(Kind::kAppearanceStates) : std::nullopt;
            case Kind::kPage:
                // A reference to a left-out page resolves to nothing, so the key holding it, such
                // as an annotation's /P, is dropped.
                return keptPages_.count(id) ? std::optional<Kind>(kind) : std::nullopt;
            case Kind::kAnnot:
                // Popups and in-reply-to links to annotations of left-out pages resolve to
                // nothing.
                return keptAnnots_.count(id) ? std::optional<Kind>(kind) : std::nullopt;
            case Kind::kField:
                // A field reached through /Parent or /Kids that is itself a kept widget is copied
                // as the annotation it is, sharing one copy with the page's /Annots.
                if (keptAnnots_.count(id)) return Kind::kAnnot;
                return keptFields_.count(id) ? std::optional<Kind>(kind) : std::nullopt;
            case Kind::kDest:
                // Only an explicit destination whose first item is a kept page survives. A named
                // destination is a scalar and is copied earlier by Value as plain data.
                return KeptDestination(object) ? std::optional<Kind>(kind) : std::nullopt;
            case Kind::kOcgRef:
                // Only a group already copied as a group is referred to, so the catalog's lists
                // name the same copy the pages use and add no group of their own.
                return copies_.count({id, Kind::kOcg}) ? std::optional<Kind>(Kind::kOcg) : std::nullopt;
            case Kind::kAction: {
                QPDFObjectHandle s = dict.getKey("/S");
                // URI and named actions are kept; a go-to only when its /D is an explicit
                // destination on a kept page. Every other action type (e.g. JavaScript, launch)
                // resolves to nothing, as does a /Next chain entry of such a type.
                if (IsName(s, "/URI") || IsName(s, "/Named")) return kind;
                // A go-to action only to a kept page.
                if (IsName(s, "/GoTo") && KeptDestination(dict.getKey("/D"))) return kind;
                return std::nullopt;
            }
            default:
                return kind;
        }
    }

    // True only for an explicit destination array, e.g. [page /XYZ 0 792 null], whose page is an
    // indirect kept page.
    bool KeptDestination(QPDFObjectHandle dest) {
        return dest.isArray() && dest.getArrayNItems() > 0 && dest.getArrayItem(0).isIndirect() &&
               keptPages_.count(dest.getArrayItem(0).getObjGen()) != 0;
    }

    // The copy of `value` reached as `kind`; nullopt when there is none (the key holding it is left out).
    std::optional<QPDFObjectHandle> Value(QPDFObjectHandle value, Kind kind) {
        // A null or missing value gives no copy, so the caller leaves the key out.
        if (value.isNull()) return std::nullopt;
        // Kinds that must be references to a kept page, annotation, field or group refuse a
        // scalar. For others, a name such as /DeviceRGB under /ColorSpace or /Identity under /TR
        // is plain data.
        if (value.isScalar()) {
            // A name or a number where an object may be (a colour space's name, a function's /Identity).
            if (kind == Kind::kOcgRef || kind == Kind::kPage || kind == Kind::kAnnot || kind == Kind::kField)
                return std::nullopt;
            return Plain(value);
        }
        // The excluded kinds are those whose array is a single object: a colour space's family
        // array, an explicit destination, a visibility expression, an ExtGState /Font [font size],
        // and the order lists. Copy and FillArray handle those whole.
        if (value.isArray() && kind != Kind::kColorSpace && kind != Kind::kDest &&
            kind != Kind::kVisibility && kind != Kind::kGsFont && kind != Kind::kOrder &&
            kind != Kind::kRbGroups) {
            // A list of objects of the kind (an indirect list is copied as a direct one).
            QPDFObjectHandle copy = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle item : value.getArrayAsVector()) {
                // A list inside a list of objects is dropped, since no kind here expects one.
                if (item.isArray()) continue;  // no list of lists
                auto v = Value(item, kind);
                if (v) {
                    copy.appendItem(*v);
                } else if (kind == Kind::kDecodeParms || kind == Kind::kFunction) {
                    copy.appendItem(QPDFObjectHandle::newNull());  // positions count
                }
            }
            return copy;
        }
        return Copy(value, kind, false);
    }

    // The copy of a dictionary, stream or array reached as `kind`: an indirect one once per kind, filled from
    // the list; a direct one now.
    std::optional<QPDFObjectHandle> Copy(QPDFObjectHandle object, Kind kind, bool) {
        // The kind is resolved first, because the shape check depends on the concrete kind (a
        // font's subtype, an XObject's subtype).
        auto resolved = Resolve(object, kind);
        if (!resolved || (!OfItsKind(object, *resolved) && !copyEveryKind)) return std::nullopt;
        kind = *resolved;
        // A stream a left-out page uses as content may enter only as content of a kept page
        // sharing it, never as a form or data of another kind.
        if (object.isStream() && leftOutContents_.count(object.getObjGen()) && kind != Kind::kContent)
            return std::nullopt;
        // A stream a left-out page draws may come in only as the same kind of drawing. For example
        // a form drawn there cannot come in as a font program or a ToUnicode map here.
        if (object.isStream() && leftOutDrawn_.count(object.getObjGen()) && kind != Kind::kForm &&
            kind != Kind::kImage && kind != Kind::kTilingPattern)
            return std::nullopt;
        // Direct dictionaries and arrays are filled at once, as they have no identity to share. A
        // direct stream is refused.
        if (!object.isIndirect()) {
            if (object.isStream()) return std::nullopt;
            QPDFObjectHandle copy =
                object.isArray() ? QPDFObjectHandle::newArray() : QPDFObjectHandle::newDictionary();
            if (!Fill(object, copy, kind)) return std::nullopt;
            return copy;
        }
        // Keyed by source and kind, so one object reached as two kinds gets two copies, each with
        // its own kind's keys. A repeat of the same pair returns the existing copy, which also
        // ends cycles.
        const Key key{object.getObjGen(), kind};
        if (auto it = copies_.find(key); it != copies_.end()) return it->second;
        QPDFObjectHandle copy;
        // The copy keeps the stream's bytes. Its dictionary is emptied and given back only /Filter
        // and /DecodeParms, and Fill then adds the kind's keys; /Length is left to the writer.
        if (object.isStream()) {
            // Its bytes as they are, with the filters that read them (the writer gives its length).
            QPDFObjectHandle filter = object.getDict().getKey("/Filter");
            // A filter other than a name or an array of names leaves the stream out, because the
            // bytes could not be told how to be read.
            if (!filter.isNull() && !PlainFilter(filter)) return std::nullopt;
            copy = object.copyStream();
            QPDFObjectHandle dict = copy.getDict();
            for (const std::string& k : dict.getKeys()) dict.removeKey(k);
            if (auto v = Plain(filter)) dict.replaceKey("/Filter", *v);
            if (auto v = Value(object.getDict().getKey("/DecodeParms"), Kind::kDecodeParms))
                dict.replaceKey("/DecodeParms", *v);
        } else if (object.isArray()) {
            // Arrays and dictionaries are made as empty indirect objects now and filled later by
            // Drain. A reference back to them (a field's /Kids and a kid's /Parent) then finds the
            // entry in copies_ instead of recursing.
            copy = pdf_.makeIndirectObject(QPDFObjectHandle::newArray());
        } else if (object.isDictionary()) {
            copy = pdf_.makeIndirectObject(QPDFObjectHandle::newDictionary());
        } else {
            return std::nullopt;
        }
        copies_.emplace(key, copy);
        // built_.copied maps each copy back to its source, and built_.passed collects the sources.
        // OnlyWalkedObjects uses both to accept every object of the cut.
        built_.copied[copy.getObjGen()] = object.getObjGen();
        built_.passed.insert(object.getObjGen());
        pending_.push_back({object, copy, kind});
        return copy;
    }

    // These keys describe how a stream's bytes are stored, including keys of external file
    // streams. Copy sets the first three itself, and the rest never enter a copy.
    static bool StreamKey(const std::string& key) {
        static const std::set<std::string> kKeys = {"/Length",  "/Filter",       "/DecodeParms", "/F",
                                                    "/FFilter", "/FDecodeParms", "/DL"};
        return kKeys.count(key) != 0;
    }

    static bool PlainFilter(QPDFObjectHandle filter) {
        if (filter.isName()) return true;
        if (!filter.isArray()) return false;
        for (QPDFObjectHandle f : filter.getArrayAsVector())
            if (!f.isName()) return false;
        return true;
    }

    // Fills pending copies last in, first out; each fill may queue more. The bound on copies_
    // stops a document whose objects would exceed kMaxCutObjects, with the reason in why.
    bool Drain(std::string* why) {
        while (!pending_.empty()) {
            auto [source, copy, kind] = pending_.back();
            pending_.pop_back();
            if (copies_.size() > kMaxCutObjects) {
                *why = "the cut holds more objects than it copies";
                return false;
            }
            Fill(source, copy, kind);
        }
        return true;
    }

    // Fills `copy` with what the walk knows of `source` as `kind`; false when nothing of it may be kept.
    bool Fill(QPDFObjectHandle source, QPDFObjectHandle copy, Kind kind) {
        // Per source key, a map kind copies every value as its entry kind. Otherwise a plain key
        // is copied as data and an object key as its kind; any other key is dropped. For example
        // an unknown /PieceInfo on a page never reaches the copy.
        if (source.isArray()) return FillArray(source, copy, kind);
        QPDFObjectHandle from = DictOf(source), to = DictOf(copy);
        if (!from.isDictionary()) return false;
        const Schema& schema = SchemaOf(kind);
        for (const std::string& key : from.getKeys()) {
            // How a stream's bytes are read is the copy's own (Copy), never one of its kind's entries.
            if (source.isStream() && StreamKey(key)) continue;
            QPDFObjectHandle value = from.getKey(key);
            std::optional<QPDFObjectHandle> v;
            if (schema.map != Kind::kCount) {
                v = Value(value, schema.map);
            } else if (schema.plain.count(key)) {
                v = Plain(value);
            } else if (auto o = schema.objects.find(key); o != schema.objects.end()) {
                v = Value(value, o->second);
            } else if (kind == Kind::kHalftone && from.getKey("/HalftoneType").isInteger() &&
                       from.getKey("/HalftoneType").getIntValue() == 5 &&
                       (value.isDictionary() || value.isStream())) {
                v = Value(value, Kind::kHalftone);  // a colourant's halftone
            }
            if (v) to.replaceKey(key, *v);
        }
        switch (kind) {
            case Kind::kAnnot:
                FillAnnotation(from, to);
                break;
            case Kind::kField:
                FillField(source, from, to);
                break;
            case Kind::kTilingPattern:
            case Kind::kForm:
            case Kind::kType3Font:
                // Resources only of a holder the walk read them for.
                if (!walk_.Walked(source.getObjGen())) to.removeKey("/Resources");
                break;
            case Kind::kPage:
                // Every page copy is typed /Page whatever the source had; the check then knows
                // pages by this type.
                to.replaceKey("/Type", QPDFObjectHandle::newName("/Page"));
                break;
            default:
                break;
        }
        return true;
    }

    void FillAnnotation(QPDFObjectHandle from, QPDFObjectHandle to) {
        // /P is kept only when it names a kept page. That page was copied first in Run, so Copy
        // returns its existing copy.
        if (from.getKey("/P").isIndirect() && keptPages_.count(from.getKey("/P").getObjGen()))
            to.replaceKey("/P", *Copy(from.getKey("/P"), Kind::kPage, false));
        // An in-reply-to or popup link is kept only to a kept annotation; links to annotations of
        // left-out pages are dropped.
        for (const char* key : {"/IRT", "/Popup"})
            if (auto v = Value(from.getKey(key), Kind::kAnnot)) to.replaceKey(key, *v);
        if (IsName(from.getKey("/Subtype"), "/Popup")) {
            // A popup's /Parent is its annotation, and a widget's /Parent is its field; each
            // resolves through its own set of kept objects.
            if (auto v = Value(from.getKey("/Parent"), Kind::kAnnot)) to.replaceKey("/Parent", *v);
        } else if (IsName(from.getKey("/Subtype"), "/Widget")) {
            if (auto v = FieldRef(from.getKey("/Parent"))) to.replaceKey("/Parent", *v);
            FillButtonState(from, from, to);
        }
    }

    std::optional<QPDFObjectHandle> FieldRef(QPDFObjectHandle parent) {
        // Only fields above a kept widget are kept; a /Parent outside keptFields_ is dropped.
        if (!parent.isIndirect() || !keptFields_.count(parent.getObjGen())) return std::nullopt;
        return Copy(parent, Kind::kField, false);
    }

    void FillField(QPDFObjectHandle source, QPDFObjectHandle from, QPDFObjectHandle to) {
        // /Kids keeps only kept fields and widgets, and keptKid records for each source kid
        // whether it stayed, for /Opt below.
        if (auto v = FieldRef(from.getKey("/Parent"))) to.replaceKey("/Parent", *v);
        QPDFObjectHandle kids = from.getKey("/Kids");
        std::vector<bool> keptKid;
        if (kids.isArray()) {
            QPDFObjectHandle copy = QPDFObjectHandle::newArray();
            for (QPDFObjectHandle kid : kids.getArrayAsVector()) {
                auto v = FieldOrWidget(kid);
                keptKid.push_back(v.has_value());
                if (v) copy.appendItem(*v);
            }
            to.replaceKey("/Kids", copy);
        }
        // A button group's /Opt gives each kid's export value by its position: a left-out kid's is blanked.
        QPDFObjectHandle opt = from.getKey("/Opt");
        // For a button group, /Opt is rebuilt position by position from the source kids. For
        // example kids [a b c] with b left out and /Opt [(x) (y) (z)] give [(x) () (z)]. A
        // non-button's /Opt stays as plain data from the schema.
        if (buttons_.count(source.getObjGen()) && opt.isArray() && kids.isArray()) {
            QPDFObjectHandle copy = QPDFObjectHandle::newArray();
            for (int i = 0; i < opt.getArrayNItems(); ++i) {
                const bool kept =
                    static_cast<std::size_t>(i) < keptKid.size() && keptKid[static_cast<std::size_t>(i)];
                auto v = kept ? Plain(opt.getArrayItem(i)) : std::nullopt;
                copy.appendItem(v ? *v : QPDFObjectHandle::newString(""));
            }
            to.replaceKey("/Opt", copy);
        }
        FillButtonState(source, from, to);
    }

    // A button's value names the state of the widget that is on: one of a left-out page's widgets is off
    // here.
    void FillButtonState(QPDFObjectHandle source, QPDFObjectHandle from, QPDFObjectHandle to) {
        // Only buttons are touched. The states are those of the kept widgets under this field,
        // gathered by CollectFields.
        if (!buttons_.count(source.getObjGen())) return;
        const std::set<std::string>& states = statesOf_[source.getObjGen()];
        for (const char* key : {"/V", "/DV"}) {
            QPDFObjectHandle v = from.getKey(key);
            // A radio group's /V naming a state no kept widget shows, say /Choice2 whose widget is
            // on a left-out page, becomes /Off. A value already /Off, or a shown state, stays.
            if (v.isName() && v.getName() != "/Off" && !states.count(v.getName()))
                to.replaceKey(key, QPDFObjectHandle::newName("/Off"));
        }
    }

    bool FillArray(QPDFObjectHandle source, QPDFObjectHandle copy, Kind kind) {
        std::vector<QPDFObjectHandle> items = source.getArrayAsVector();
        // Every item, kept or not, takes its position, with null for a dropped one; the return
        // tells the caller whether it was kept.
        auto add = [&](std::optional<QPDFObjectHandle> v) {
            copy.appendItem(v ? *v : QPDFObjectHandle::newNull());
            return v.has_value();
        };
        // An empty array is nothing of any kind.
        if (items.empty()) return false;
        switch (kind) {
            case Kind::kColorSpace: {
                QPDFObjectHandle family = items[0];
                // The family is the first item, and only a name family is known.
                if (!family.isName()) return false;
                const std::string f = family.getName();
                auto at = [&](std::size_t i) {
                    return i < items.size() ? items[i] : QPDFObjectHandle::newNull();
                };
                add(family.shallowCopy());
                if (f == "/ICCBased") return add(Value(at(1), Kind::kIccProfile));
                // [/Indexed base hival lookup]: the lookup is data when a stream and plain when a
                // string. The chain stops at the first item refused.
                if (f == "/Indexed")
                    return add(Value(at(1), Kind::kColorSpace)) && add(Plain(at(2))) &&
                           add(at(3).isStream() ? Value(at(3), Kind::kData) : Plain(at(3)));
                if (f == "/Separation" || f == "/DeviceN") {
                    // [/Separation name alternate tint] and [/DeviceN names alternate tint
                    // attributes]. The optional attributes dictionary does not decide the result.
                    bool ok = add(Plain(at(1))) && add(Value(at(2), Kind::kColorSpace)) &&
                              add(Value(at(3), Kind::kFunction));
                    if (f == "/DeviceN" && items.size() > 4) add(Value(at(4), Kind::kDeviceNAttributes));
                    return ok;
                }
                if (f == "/Pattern") {
                    // A pattern space may carry an underlying space for uncoloured patterns;
                    // without one it is complete.
                    if (items.size() > 1) add(Value(at(1), Kind::kColorSpace));
                    return true;
                }
                if (f == "/CalRGB" || f == "/CalGray" || f == "/Lab")
                    return add(Value(at(1), Kind::kCalibration));
                // Only a one-item array, such as [/DeviceRGB], is accepted among the other
                // families.
                return items.size() == 1;  // a device space written as an array
            }
            case Kind::kDest:
                // The page becomes its copy and the rest stays plain: [page /FitH 700] gives [copy
                // /FitH 700].
                if (!KeptDestination(source)) return false;
                add(Copy(items[0], Kind::kPage, false));
                for (std::size_t i = 1; i < items.size(); ++i) add(Plain(items[i]));
                return true;
            case Kind::kVisibility:
                // [/And|/Or|/Not operands...], each a group or an expression.
                if (!items[0].isName()) return false;
                add(items[0].shallowCopy());
                for (std::size_t i = 1; i < items.size(); ++i)
                    add(Value(items[i], items[i].isArray() ? Kind::kVisibility : Kind::kOcg));
                return true;
            case Kind::kOrder:
                // Order lists nest: an array is a sublist, a string its label, and anything else a
                // group already copied.
                for (QPDFObjectHandle item : items)
                    add(item.isArray()    ? Value(item, Kind::kOrder)
                        : item.isString() ? Plain(item)
                                          : Value(item, Kind::kOcgRef));
                return true;
            case Kind::kRbGroups:
                // Each radio button group is a list of groups; items of the outer list that are
                // not lists are dropped.
                for (QPDFObjectHandle item : items)
                    if (item.isArray()) add(Value(item, Kind::kOcgRef));
                return true;
            case Kind::kGsFont:
                // An ExtGState /Font is [font size]; it is kept only if the font itself is kept.
                return add(Value(items[0], Kind::kFont)) &&
                       add(Plain(items.size() > 1 ? items[1] : QPDFObjectHandle::newNull()));
            default: {
                // An indirect list of objects of the kind.
                auto v = Value(source.isIndirect() ? source.shallowCopy() : source, kind);
                if (!v || !v->isArray()) return false;
                for (QPDFObjectHandle item : v->getArrayAsVector()) copy.appendItem(item);
                return true;
            }
        }
    }

    QPDF& pdf_;
    // A reference to the caller's list of kept pages, which must outlive the Builder; BuildCut
    // keeps it alive for the whole call.
    const std::vector<QPDFObjectHandle>& kept_;
    const DrawnWalk& walk_;
    BuiltCut& built_;
    // Filled by the collectors before copying and only read afterwards: kept pages, annotations
    // and fields; buttons; and streams a left-out page uses.
    std::set<QPDFObjGen> keptPages_, keptAnnots_, keptFields_, buttons_, leftOutContents_, leftOutDrawn_;
    std::vector<QPDFObjectHandle> widgets_;
    std::map<QPDFObjGen, std::set<std::string>>
        statesOf_;  // a field or widget -> states its kept widgets show
    // Copies by (source, kind). Run also scans it for the groups copied as groups.
    std::map<Key, QPDFObjectHandle> copies_;
    struct Pending {
        QPDFObjectHandle source, copy;
        Kind kind;
    };
    // Copies made but not yet filled; Drain empties it.
    std::vector<Pending> pending_;
};

// The box a page shows: its crop box within its media box.
std::optional<std::array<double, 4>> VisibleBox(QPDFObjectHandle page) {
    // Reads a four-number rectangle and orders its corners, so [612 792 0 0] becomes [0 0 612
    // 792]. A wrong length or a non-number gives nothing.
    auto box = [](QPDFObjectHandle a) -> std::optional<std::array<double, 4>> {
        if (!a.isArray() || a.getArrayNItems() != 4) return std::nullopt;
        std::array<double, 4> r{};
        for (int i = 0; i < 4; ++i) {
            if (!a.getArrayItem(i).getValueAsNumber(r[static_cast<std::size_t>(i)])) return std::nullopt;
        }
        return std::array<double, 4>{std::min(r[0], r[2]), std::min(r[1], r[3]), std::max(r[0], r[2]),
                                     std::max(r[1], r[3])};
    };
    // Only the page's own keys are read, not values inherited from the page tree.
    auto media = box(page.getKey("/MediaBox"));
    auto crop = box(page.getKey("/CropBox"));
    if (!media) return crop;
    if (!crop) return media;
    // Both present: their intersection. For example a media box [0 0 612 792] with a crop box [50
    // 50 700 700] gives [50 50 612 700].
    return std::array<double, 4>{std::max((*media)[0], (*crop)[0]), std::max((*media)[1], (*crop)[1]),
                                 std::min((*media)[2], (*crop)[2]), std::min((*media)[3], (*crop)[3])};
}

}  // namespace

bool BuildCut(QPDF& pdf, const std::vector<QPDFObjectHandle>& kept, const DrawnWalk& walk, BuiltCut* built,
              std::string* why) {
    // The builder rewrites pdf's own trailer, so pdf afterwards holds the cut, and built gets the
    // sets the final check needs.
    return Builder(pdf, kept, walk, *built).Run(why);
}

// The flag is set on this thread only while the object lives, so a test's scope bounds it.
CopyEveryKindForTests::CopyEveryKindForTests() { copyEveryKind = true; }
CopyEveryKindForTests::~CopyEveryKindForTests() { copyEveryKind = false; }

// Depth-first from the new trailer's /Root and /Info. Every indirect object reached must be a made
// object or a copy of one the walk passed, and it must also meet the page, resource, form and Type
// 3 rules; reached collects their ids.
bool OnlyWalkedObjects(QPDF& pdf, const BuiltCut& built, const DrawnWalk& walk,
                       std::vector<QPDFObjGen>* reached, std::string* why) {
    std::vector<QPDFObjectHandle> pending{pdf.getTrailer().getKey("/Root"), pdf.getTrailer().getKey("/Info")};
    std::set<QPDFObjGen> seen;
    std::size_t visited = 0;
    auto fail = [why](const std::string& what, QPDFObjectHandle object) {
        *why = what + " (" + object.getObjGen().unparse(' ') + ")";
        return false;
    };
    // Only the five keys the builder leaves or sets may be in the trailer; any other could reach
    // objects the walk never saw.
    for (const std::string& key : pdf.getTrailer().getKeys())
        if (key != "/Root" && key != "/Info" && key != "/ID" && key != "/Encrypt" && key != "/Size")
            return fail("the trailer holds " + key, pdf.getTrailer());
    while (!pending.empty()) {
        QPDFObjectHandle object = pending.back();
        pending.pop_back();
        // Visits count direct values and repeats before they are skipped, hence the wide bound.
        if (++visited > kMaxCutObjects * 8) return fail("the cut holds more than it checks", object);
        if (object.isIndirect()) {
            if (!seen.insert(object.getObjGen()).second) continue;
            // An object owned by another QPDF would be copied in by the writer unchecked, so it is
            // refused.
            if (object.getOwningQPDF() != &pdf) return fail("an object of another document", object);
            const QPDFObjGen id = object.getObjGen();
            const bool made = built.made.count(id) != 0;
            auto copied = built.copied.find(id);
            if (!made && (copied == built.copied.end() || !built.passed.count(copied->second)))
                return fail("an object the walk did not pass", object);
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            // A made object has no source, so it is looked up in the walk under the null id.
            const QPDFObjGen source = made ? QPDFObjGen() : copied->second;
            if (dict.isDictionary()) {
                // Only the copies Run put in the tree may carry /Type /Page.
                if (IsName(dict.getKey("/Type"), "/Page") && !built.pages.count(id))
                    return fail("a page that is not a kept page", object);
                if (dict.hasKey("/Resources") && !walk.Walked(source))
                    return fail("a holder of resources the walk did not read", object);
                if (object.isStream() && IsName(dict.getKey("/Subtype"), "/Form") && !walk.Read(source))
                    return fail("a form the walk did not read", object);
                if (dict.hasKey("/CharProcs") && !walk.DrawnFont(source))
                    return fail("a Type 3 font the walk did not read", object);
            }
            reached->push_back(id);
        }
        // Arrays are walked item by item. A dictionary's or stream dictionary's values are all
        // pushed, whatever the key, so a stray reference under any key is found.
        if (object.isArray()) {
            for (QPDFObjectHandle item : object.getArrayAsVector()) pending.push_back(item);
            continue;
        }
        QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
        if (!dict.isDictionary()) continue;
        for (const std::string& key : dict.getKeys()) pending.push_back(dict.getKey(key));
    }
    return true;
}

bool OnlyExpectedObjectsWritten(const std::string& written, const std::string& password,
                                const std::set<QPDFObjGen>& expected, std::string* why) {
    // The written file is read back as its own document with the same password, so what is checked
    // is what another reader will see.
    QPDF pdf;
    pdf.setSuppressWarnings(true);
    pdf.processFile(written.c_str(), password.c_str());
    // A warning means the bytes did not parse cleanly, and the cut is refused.
    if (pdf.anyWarnings()) {
        *why = "the cut as written does not read back cleanly";
        return false;
    }
    QPDFObjectHandle encrypt = pdf.getTrailer().getKey("/Encrypt");
    // Every object in the written cross-reference table must be one the check reached in the built
    // cut or the encryption dictionary; the writer must add nothing else.
    for (const auto& [id, entry] : pdf.getXRefTable()) {
        if (expected.count(id) || (encrypt.isIndirect() && encrypt.getObjGen() == id)) continue;
        *why = "the cut as written holds an object it was not built with (" + id.unparse(' ') + ")";
        return false;
    }
    return true;
}

// Maps each content stream to the indices of the pages drawing it. A stream drawn by a kept page
// and by a left-out page whose visible boxes differ means the left-out page shows another part of
// it, so the answer is true.
bool SharesContentWithALeftOutPage(std::vector<QPDFObjectHandle> all, const std::set<QPDFObjGen>& kept) {
    std::map<QPDFObjGen, std::vector<std::size_t>> pagesOf;  // content stream -> pages drawing it
    for (std::size_t i = 0; i < all.size(); ++i)
        for (QPDFObjectHandle stream : Items(all[i].getKey("/Contents")))
            if (stream.isIndirect()) pagesOf[stream.getObjGen()].push_back(i);
    for (const auto& [stream, pages] : pagesOf) {
        bool anyKept = false;
        // Streams no kept page draws are skipped, since only a kept page brings a stream into the
        // cut.
        for (std::size_t i : pages) anyKept = anyKept || kept.count(all[i].getObjGen());
        if (!anyKept) continue;
        // For example one stream on two pages with crop boxes [0 0 300 400] and [300 0 600 400],
        // one kept and one not, gives true. With equal boxes, or both missing (nothing equals
        // nothing), sharing is allowed.
        for (std::size_t i : pages)
            for (std::size_t j : pages)
                if (kept.count(all[i].getObjGen()) && !kept.count(all[j].getObjGen()) &&
                    VisibleBox(all[i]) != VisibleBox(all[j]))
                    return true;
    }
    return false;
}

}  // namespace vemra::webservice
