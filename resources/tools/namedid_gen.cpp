// Build tool: generates the program's named-id table from its layouts.
//
//   namedid_gen <output.cpp> <layout.xml>...
//
// Every distinct value of a "name" attribute gets one id. A name whose first occurrence carries
// an "id" attribute keeps that id; every other name gets the next id from 65536 up, in the order
// the layouts are given (the main window first) and the names met. The partners of the fixed
// pairs below get consecutive ids, as event handlers take each pair as one id range. The marker
// "_name_start" is 65535. Entries are sorted by UTF-16 code units for the toolkit's halving search.
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

constexpr int kNameStart = 65535;
constexpr int kFirstGenerated = 65536;
constexpr size_t kMaxNameChars = 51;

const std::pair<const char*, const char*> kConsecutivePairs[] = {
    {"btn_document", "btn_pay"},
    {"btn_use_info", "btn_faq"},
    {"btn_version", "btn_about"},
};

struct Entry {
    std::string name;
    int id;
};

std::u16string Utf16(const std::string& s) {
    // Names are ASCII in practice; decode UTF-8 fully anyway so the order is exact.
    std::u16string out;
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        char32_t cp = c;
        int len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : 4;
        if (len > 1) cp = c & (0xFF >> (len + 1));
        for (int k = 1; k < len && i + k < s.size(); ++k) cp = (cp << 6) | (s[i + k] & 0x3F);
        i += len;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (cp >> 10));
            out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

void Collect(pugi::xml_node node, std::vector<std::string>& order, std::map<std::string, int>& explicitIds,
             std::set<std::string>& seen) {
    for (pugi::xml_node child : node.children()) {
        if (child.type() != pugi::node_element) continue;
        const pugi::xml_attribute name = child.attribute("name");
        if (name && *name.value() && seen.insert(name.value()).second) {
            order.push_back(name.value());
            if (const pugi::xml_attribute id = child.attribute("id")) {
                int value = 0;
                const char* text = id.value();
                auto [ptr, ec] = std::from_chars(text, text + std::char_traits<char>::length(text), value);
                if (ec == std::errc() && *ptr == '\0') explicitIds[name.value()] = value;
            }
        }
        Collect(child, order, explicitIds, seen);
    }
}

std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '\\' || c == '"') out += '\\';
        out += c;
    }
    return out;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: namedid_gen <output.cpp> <layout.xml>...\n");
        return 2;
    }
    std::vector<std::string> order;
    std::map<std::string, int> explicitIds;
    std::set<std::string> seen;
    for (int i = 2; i < argc; ++i) {
        pugi::xml_document doc;
        const pugi::xml_parse_result parsed = doc.load_file(argv[i]);
        if (!parsed) {
            std::fprintf(stderr, "namedid_gen: %s: %s\n", argv[i], parsed.description());
            return 1;
        }
        Collect(doc, order, explicitIds, seen);
    }

    std::set<int> used;
    for (const auto& [name, id] : explicitIds) used.insert(id);
    used.insert(kNameStart);
    std::map<std::string, int> ids(explicitIds.begin(), explicitIds.end());
    int next = kFirstGenerated;
    auto take = [&] {
        while (used.count(next)) ++next;
        used.insert(next);
        return next++;
    };
    for (const auto& name : order) {
        if (ids.count(name)) continue;
        ids[name] = take();
        // Give the partner of a fixed pair the very next id.
        for (const auto& [first, second] : kConsecutivePairs) {
            if (name == first && !ids.count(second)) {
                if (used.count(next)) {
                    std::fprintf(stderr, "namedid_gen: no consecutive id for %s\n", second);
                    return 1;
                }
                ids[second] = take();
            }
        }
    }

    std::vector<Entry> entries;
    for (const auto& [name, id] : ids) {
        if (name.size() > kMaxNameChars) {
            std::fprintf(stderr, "namedid_gen: name longer than %zu characters: %s\n", kMaxNameChars, name.c_str());
            return 1;
        }
        entries.push_back({name, id});
    }
    entries.push_back({"_name_start", kNameStart});
    std::sort(entries.begin(), entries.end(),
              [](const Entry& a, const Entry& b) { return Utf16(a.name) < Utf16(b.name); });

    std::ofstream out(argv[1], std::ios::trunc);
    out << "// generated by resources/tools/namedid_gen from the program's layouts; do not edit.\n"
        << "#include \"resources/named_ids.h\"\n\n"
        << "const SOUI::SNamedID::NAMEDVALUE kProgramNamedIds[] = {\n";
    for (const auto& e : entries) out << "    {L\"" << Escape(e.name) << "\", " << e.id << "},\n";
    out << "};\n"
        << "const int kProgramNamedIdCount = " << entries.size() << ";\n";
    return out ? 0 : 1;
}
