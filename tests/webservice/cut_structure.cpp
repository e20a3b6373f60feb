// The trial cut's structural rule, read independently of the cut's own walk: a content stream is tokenised
// here and only the operators that draw a resource count as a use of its name.
#include "cut_structure.h"

#include <qpdf/QPDF.hh>
#include <qpdf/QPDFObjectHandle.hh>
#include <qpdf/QPDFPageDocumentHelper.hh>

#include <exception>
#include <map>
#include <memory>
#include <set>
#include <sstream>

namespace vemra::webservice::test {

namespace {

using Uses = std::map<std::string, std::set<std::string>>;  // category -> names drawn

class UseCollector final : public QPDFObjectHandle::ParserCallbacks {
public:
    explicit UseCollector(Uses& uses) : uses_(uses) {}
    void handleObject(QPDFObjectHandle object) override {
        if (!object.isOperator()) {
            operands_.push_back(object);
            return;
        }
        const std::string op = object.getOperatorValue();
        auto last = [&](const char* category) {
            if (!operands_.empty() && operands_.back().isName())
                uses_[category].insert(operands_.back().getName());
        };
        if (op == "Tf" && !operands_.empty() && operands_.front().isName())
            uses_["/Font"].insert(operands_.front().getName());
        if (op == "Do") last("/XObject");
        if (op == "gs") last("/ExtGState");
        if (op == "sh") last("/Shading");
        if (op == "scn" || op == "SCN") last("/Pattern");
        if (op == "cs" || op == "CS") last("/ColorSpace");
        if ((op == "BDC" || op == "DP") && operands_.size() == 2 && operands_[1].isName())
            uses_["/Properties"].insert(operands_[1].getName());
        if (op == "ID")
            for (std::size_t i = 0; i + 1 < operands_.size(); ++i)
                if ((operands_[i].isNameAndEquals("/CS") || operands_[i].isNameAndEquals("/ColorSpace")) &&
                    operands_[i + 1].isName())
                    uses_["/ColorSpace"].insert(operands_[i + 1].getName());
        operands_.clear();
    }
    void handleEOF() override {}

private:
    Uses& uses_;
    std::vector<QPDFObjectHandle> operands_;
};

// The keys through which a cut may reach an object: those a reader follows to draw, fill in or link its
// pages (one list for every kind of object, written apart from the cut's own). An object of the cut reached
// only through another key (an application's private key, document parts, media, threads) is one the cut's
// walk did not pass.
const std::set<std::string>& KnownKeys() {
    static const std::set<std::string> keys = {
        // pages, content and resources
        "/Kids", "/Contents", "/Resources", "/Group", "/Annots", "/Font", "/XObject", "/ExtGState",
        "/ColorSpace", "/Pattern", "/Shading", "/Properties", "/CS",
        // fonts
        "/FontDescriptor", "/Encoding", "/ToUnicode", "/DescendantFonts", "/CIDToGIDMap", "/FontFile",
        "/FontFile2", "/FontFile3", "/CharProcs", "/UseCMap", "/Widths", "/W", "/W2",
        // images, forms, graphics states, colour
        "/SMask", "/Mask", "/G", "/TR", "/TR2", "/BG", "/BG2", "/UCR", "/UCR2", "/HT", "/SpotFunction",
        "/TransferFunction", "/Function", "/Functions", "/Alternate", "/Colorants", "/Process",
        "/MixingHints", "/DotGain", "/DecodeParms", "/JBIG2Globals", "/OC", "/OCGs", "/VE", "/Usage",
        // annotations and fields
        "/AP", "/N", "/R", "/D", "/MK", "/I", "/RI", "/IX", "/A", "/Next", "/Dest", "/P", "/Parent", "/IRT",
        "/Popup", "/Fields", "/CO", "/DR",
        // catalog parts a cut may hold
        "/Metadata", "/ViewerPreferences", "/AcroForm", "/OCProperties", "/Configs", "/ON", "/OFF", "/Locked",
        "/Order", "/RBGroups", "/AS",
        // entries of a kind the cut copies as plain data, which may yet be objects of their own
        "/Trans", "/BS", "/BE", "/IF", "/CreatorInfo", "/Language", "/Export", "/Zoom", "/Print", "/View",
        "/User", "/PageElement"};
    return keys;
}

std::string Describe(QPDFObjectHandle object) {
    return object.isIndirect() ? object.getObjGen().unparse(' ') : object.unparse().substr(0, 60);
}

// What a holder's content draws: its own content, and that of the forms without resources it draws.
Uses UsesOf(QPDFObjectHandle holder) {
    Uses uses;
    UseCollector collector(uses);
    QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
    if (dict.getKey("/Type").isNameAndEquals("/Page")) {
        QPDFPageObjectHelper(holder).parseContents(&collector);
    } else if (holder.isStream()) {
        holder.parseAsContents(&collector);
    } else if (dict.getKey("/CharProcs").isDictionary()) {
        QPDFObjectHandle procs = dict.getKey("/CharProcs");
        for (const std::string& key : procs.getKeys())
            if (procs.getKey(key).isStream()) procs.getKey(key).parseAsContents(&collector);
    }
    QPDFObjectHandle forms = dict.getKey("/Resources").isDictionary()
                                 ? dict.getKey("/Resources").getKey("/XObject")
                                 : QPDFObjectHandle::newNull();
    std::set<std::string> read;
    for (bool grew = true; grew && forms.isDictionary();) {
        grew = false;
        for (const std::string& name : std::set<std::string>(uses["/XObject"])) {
            QPDFObjectHandle form = forms.getKey(name);
            if (!form.isFormXObject() || form.getDict().hasKey("/Resources") || !read.insert(name).second)
                continue;
            form.parseAsContents(&collector);
            grew = true;
        }
    }
    return uses;
}

}  // namespace

std::string CutStructureFaults(const std::string& bytes, const std::vector<std::string>& passwords) {
    std::ostringstream faults;
    try {
        // A QPDF that failed to open a file is not used again.
        std::unique_ptr<QPDF> opened;
        for (const std::string& password : passwords) {
            try {
                auto attempt = std::make_unique<QPDF>();
                attempt->setSuppressWarnings(true);
                attempt->processMemoryFile("cut", bytes.data(), bytes.size(), password.c_str());
                opened = std::move(attempt);
                break;
            } catch (const std::exception&) {
            }
        }
        if (!opened) return "the cut does not open\n";
        QPDF& pdf = *opened;
        QPDFObjectHandle root = pdf.getRoot(), trailer = pdf.getTrailer();
        // /Extensions: the developer extension the writer declares for AES-256 encryption.
        static const std::set<std::string> kCatalog = {
            "/Type",     "/Pages",        "/Metadata",  "/Lang", "/ViewerPreferences",
            "/AcroForm", "/OCProperties", "/Extensions"};
        std::set<QPDFObjGen> pages;
        std::vector<QPDFObjectHandle> pending;
        for (QPDFPageObjectHelper& page : QPDFPageDocumentHelper(pdf).getAllPages()) {
            pages.insert(page.getObjectHandle().getObjGen());
            pending.push_back(page.getObjectHandle());
        }
        for (const std::string& key : root.getKeys()) {
            if (!kCatalog.count(key)) faults << "the catalog holds " << key << "\n";
            if (key != "/Pages") pending.push_back(root.getKey(key));
        }
        for (const char* key : {"/Info", "/Encrypt"}) pending.push_back(trailer.getKey(key));
        // Reachable from the kept pages and the catalog parts a cut may hold.
        std::set<QPDFObjGen> reached{root.getObjGen()};
        if (root.getKey("/Pages").isIndirect()) reached.insert(root.getKey("/Pages").getObjGen());
        std::vector<QPDFObjectHandle> holders;
        while (!pending.empty()) {
            QPDFObjectHandle object = pending.back();
            pending.pop_back();
            if (object.isIndirect() && !reached.insert(object.getObjGen()).second) continue;
            if (object.isArray()) {
                for (QPDFObjectHandle item : object.getArrayAsVector()) pending.push_back(item);
                continue;
            }
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary()) continue;
            if (dict.getKey("/Type").isNameAndEquals("/Page") && !pages.count(object.getObjGen()))
                faults << "page " << Describe(object) << " is not a kept page\n";
            if (dict.getKey("/Resources").isDictionary()) holders.push_back(object);
            for (const std::string& key : dict.getKeys())
                if (key != "/Parent" || !dict.getKey("/Type").isNameAndEquals("/Page"))
                    pending.push_back(dict.getKey(key));
        }
        for (QPDFObjectHandle object : pdf.getAllObjects())
            if (!reached.count(object.getObjGen()))
                faults << "object " << Describe(object) << " is reached by nothing a cut keeps\n";
        // The same walk through the known keys alone: every object of the cut is one it passes (its
        // encryption dictionary aside).
        // Dictionaries whose keys are names the document gives (resources by name, appearance states, glyph
        // procedures, colourants), reached through these keys: every entry is followed.
        static const std::set<std::string> kNameMaps = {
            "/Font",      "/XObject", "/ExtGState", "/ColorSpace", "/Pattern",   "/Shading", "/Properties",
            "/CharProcs", "/N",       "/R",         "/D",          "/Colorants", "/DotGain", "/Encoding"};
        std::set<QPDFObjGen> known;
        std::vector<std::pair<QPDFObjectHandle, std::string>> next{{root, ""}, {trailer.getKey("/Info"), ""}};
        while (!next.empty()) {
            auto [object, via] = next.back();
            next.pop_back();
            if (object.isIndirect() && !known.insert(object.getObjGen()).second) continue;
            if (object.isArray()) {
                for (QPDFObjectHandle item : object.getArrayAsVector()) next.emplace_back(item, via);
                continue;
            }
            QPDFObjectHandle dict = object.isStream() ? object.getDict() : object;
            if (!dict.isDictionary()) continue;
            const bool map = kNameMaps.count(via) && !object.isStream();
            for (const std::string& key : dict.getKeys())
                if (map || KnownKeys().count(key) || (key == "/Pages" && object.isSameObjectAs(root)))
                    next.emplace_back(dict.getKey(key), map ? std::string() : key);
        }
        QPDFObjectHandle encrypt = trailer.getKey("/Encrypt");
        for (QPDFObjectHandle object : pdf.getAllObjects())
            if (!known.count(object.getObjGen()) && reached.count(object.getObjGen()) &&
                !(encrypt.isIndirect() && encrypt.getObjGen() == object.getObjGen()))
                faults << "object " << Describe(object)
                       << " is reached only through a key the walk does not know\n";
        // Every resource dictionary names only what its content draws.
        for (QPDFObjectHandle holder : holders) {
            QPDFObjectHandle dict = holder.isStream() ? holder.getDict() : holder;
            const bool known = dict.getKey("/Type").isNameAndEquals("/Page") || holder.isStream() ||
                               dict.getKey("/CharProcs").isDictionary();
            if (!known) {
                faults << "resources held by " << Describe(holder) << ", which draws nothing\n";
                continue;
            }
            Uses uses = UsesOf(holder);
            QPDFObjectHandle resources = dict.getKey("/Resources");
            for (const std::string& category : resources.getKeys()) {
                QPDFObjectHandle entries = resources.getKey(category);
                if (category == "/ProcSet") continue;
                if (!entries.isDictionary()) {
                    faults << Describe(holder) << ": resources " << category << " are no dictionary\n";
                    continue;
                }
                for (const std::string& name : entries.getKeys())
                    if (!uses[category].count(name))
                        faults << Describe(holder) << ": " << category << " " << name
                               << " is named, not drawn\n";
            }
        }
        // The form's default resources name only the fonts of the kept fields' appearance strings.
        QPDFObjectHandle fonts = root.getKey("/AcroForm").isDictionary()
                                     ? root.getKey("/AcroForm").getKey("/DR")
                                     : QPDFObjectHandle::newNull();
        fonts = fonts.isDictionary() ? fonts.getKey("/Font") : QPDFObjectHandle::newNull();
        if (fonts.isDictionary()) {
            std::string das;
            for (QPDFObjectHandle object : pdf.getAllObjects())
                if (object.isDictionary() && object.getKey("/DA").isString())
                    das += object.getKey("/DA").getStringValue() + "\n";
            if (root.getKey("/AcroForm").getKey("/DA").isString())
                das += root.getKey("/AcroForm").getKey("/DA").getStringValue();
            for (const std::string& name : fonts.getKeys())
                if (das.find(name + " ") == std::string::npos)
                    faults << "the form's /DR names font " << name << ", which no field's /DA draws with\n";
        }
    } catch (const std::exception& e) {
        faults << "the cut cannot be read: " << e.what() << "\n";
    }
    return faults.str();
}

}  // namespace vemra::webservice::test
