#include "tests/resources/skin_checks.h"

#include <pugixml.hpp>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <regex>

namespace resource_checks {

namespace {

namespace fs = std::filesystem;

// Attributes whose value is a skin name, in layouts, menus and style classes.
const std::set<std::string> kSkinAttributes = {
    "skin",       "ncSkin",     "itemSkin", "sortSkin",  "dividerSkin", "thumbSkin",
    "switchSkin", "selectSkin", "iconSkin", "icon",      "defIcon",     "posSkin",
    "bkgndSkin",  "btnSkin",    "daySkin",  "checkSkin", "arrowSkin",   "sepSkin",
};

bool IsSkinName(const std::string& v) {
    // Numbers (a menu item's "icon" is a state index), references and the toolkit's own skins are not
    // the program's names.
    if (v.empty() || v[0] == '@' || v.rfind("_skin.sys.", 0) == 0) return false;
    return v.find_first_not_of("0123456789-") != std::string::npos;
}

void CollectFromXml(pugi::xml_node node, std::set<std::string>& out) {
    for (pugi::xml_node n = node; n; n = n.next_sibling()) {
        if (n.type() != pugi::node_element) continue;
        for (pugi::xml_attribute a : n.attributes()) {
            // Attribute names compare without case in the toolkit.
            for (const std::string& known : kSkinAttributes)
                if (strcasecmp(a.name(), known.c_str()) == 0 && IsSkinName(a.value())) out.insert(a.value());
        }
        CollectFromXml(n.first_child(), out);
    }
}

std::string ReadFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Width and height of a PNG from its header.
std::optional<std::pair<int, int>> PngSize(const fs::path& p) {
    const std::string head = ReadFile(p).substr(0, 24);
    if (head.size() < 24 || head.compare(1, 3, "PNG") != 0) return std::nullopt;
    auto be32 = [&](size_t at) {
        return (static_cast<unsigned char>(head[at]) << 24) |
               (static_cast<unsigned char>(head[at + 1]) << 16) |
               (static_cast<unsigned char>(head[at + 2]) << 8) | static_cast<unsigned char>(head[at + 3]);
    };
    return std::make_pair(static_cast<int>(be32(16)), static_cast<int>(be32(20)));
}

// Image files by upper-cased name.
std::map<std::string, fs::path> ImageFiles(const std::vector<std::string>& dirs) {
    std::map<std::string, fs::path> files;
    for (const auto& dir : dirs) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::directory_iterator(dir))
            if (e.is_regular_file()) files[Upper(e.path().stem().string())] = e.path();
    }
    return files;
}

}  // namespace

std::set<std::string> UsedSkinNames(const std::string& folder, const std::vector<std::string>& sourceDirs) {
    std::set<std::string> names;
    for (const auto& e : fs::recursive_directory_iterator(folder)) {
        if (!e.is_regular_file() || e.path().extension() != ".xml") continue;
        if (fs::relative(e.path(), folder).begin()->string() == "values") continue;
        pugi::xml_document doc;
        if (doc.load_file(e.path().c_str())) CollectFromXml(doc.first_child(), names);
    }
    const std::regex literal(R"re(L"(skin_[A-Za-z0-9_]+)")re");
    for (const auto& dir : sourceDirs) {
        if (!fs::is_directory(dir)) continue;
        for (const auto& e : fs::recursive_directory_iterator(dir)) {
            const auto ext = e.path().extension();
            if (!e.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
            const std::string text = ReadFile(e.path());
            for (std::sregex_iterator it(text.begin(), text.end(), literal), end; it != end; ++it)
                names.insert((*it)[1].str());
        }
    }
    return names;
}

std::set<std::string> DeclaredSkinNames(const std::string& folder) {
    std::set<std::string> names;
    pugi::xml_document doc;
    if (!doc.load_file((fs::path(folder) / "values" / "skin.xml").c_str())) return names;
    for (pugi::xml_node n : doc.child("skin").children())
        if (n.type() == pugi::node_element) names.insert(n.attribute("name").value());
    return names;
}

std::vector<std::string> MissingSkins(const std::string& folder, const std::vector<std::string>& sourceDirs) {
    const std::set<std::string> declared = DeclaredSkinNames(folder);
    std::vector<std::string> problems;
    for (const auto& name : UsedSkinNames(folder, sourceDirs))
        if (!declared.count(name)) problems.push_back("skin " + name + " is used but not in values/skin.xml");
    return problems;
}

std::vector<std::string> ImageProblems(const std::string& folder,
                                       const std::vector<std::string>& extraImageDirs) {
    std::vector<std::string> dirs{(fs::path(folder) / "img").string()};
    dirs.insert(dirs.end(), extraImageDirs.begin(), extraImageDirs.end());
    const auto files = ImageFiles(dirs);
    std::set<std::string> sources;
    std::vector<std::string> problems;
    pugi::xml_document doc;
    if (!doc.load_file((fs::path(folder) / "values" / "skin.xml").c_str()))
        return {"values/skin.xml does not load"};
    for (pugi::xml_node n : doc.child("skin").children()) {
        if (n.type() != pugi::node_element) continue;
        const std::string skin = n.attribute("name").value();
        std::string src = n.attribute("src").value();
        if (src.empty()) continue;
        const auto colon = src.find(':');
        if (colon != std::string::npos) {
            if (Upper(src.substr(0, colon)) != "IMG") continue;  // only images are checked here
            src = src.substr(colon + 1);
        }
        const std::string image = Upper(src);
        sources.insert(image);
        const auto file = files.find(image);
        if (file == files.end()) {
            problems.push_back("skin " + skin + ": image " + src + " is missing");
            continue;
        }
        const auto size = PngSize(file->second);
        if (!size) continue;  // not a PNG (an animation): its frames are its own
        const std::string kind = n.name();
        int across = n.attribute("states").as_int(1), down = 1;
        if (kind == "scrollbar") across = 4, down = 8;
        if (n.attribute("vertical").as_bool()) std::swap(across, down);
        if (across < 1 || size->first % across != 0 || size->second % down != 0) {
            problems.push_back("skin " + skin + ": image " + src + " (" + std::to_string(size->first) +
                               " x " + std::to_string(size->second) + ") does not divide into its states");
        } else if (across * down > 1 && n.attribute("scale").as_int(100) == 200 &&
                   ((size->first / across) % 4 != 0 || (size->second / down) % 4 != 0)) {
            // A 2x cell drawn at 150 % is 3/4 of itself: anything but whole pixels bleeds into the
            // next cell.
            problems.push_back("skin " + skin + ": cells of " + std::to_string(size->first / across) + " x " +
                               std::to_string(size->second / down) + " are not whole at 150 %");
        }
    }
    for (const auto& [name, path] : files)
        if (!sources.count(name))
            problems.push_back("image " + path.filename().string() + " is no skin's source");
    return problems;
}

std::vector<std::string> ArtProblems(const std::string& folder, const std::string& artDir,
                                     const std::string& generatedDir) {
    std::vector<std::string> problems;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file() && e.path().extension() == ".svg")
            problems.push_back(fs::relative(e.path(), folder).string() +
                               " is an SVG inside the compiled folder");
    if (fs::is_directory(generatedDir))
        for (const auto& e : fs::directory_iterator(generatedDir))
            if (e.is_regular_file() && !fs::exists(fs::path(artDir) / (e.path().stem().string() + ".svg")) &&
                !(e.path().extension() == ".gif" &&
                  fs::is_directory(fs::path(artDir) / "anim" / e.path().stem())))
                problems.push_back(e.path().filename().string() + " has no source in " + artDir);
    return problems;
}

std::set<std::string> ReadNameList(const std::string& path) {
    std::set<std::string> names;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        while (!line.empty() && (line.back() == '\r' || line.back() == ' ')) line.pop_back();
        if (!line.empty() && line[0] != '#') names.insert(line);
    }
    return names;
}

}  // namespace resource_checks
