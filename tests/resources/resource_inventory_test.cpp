#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/text.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

namespace fs = std::filesystem;

std::string Upper(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// The names of the program's interface resources, upper-cased.
std::set<std::string> KnownNames() {
    std::set<std::string> names;
    std::ifstream in(RESOURCE_NAMES_FILE);
    std::string line;
    while (std::getline(in, line))
        if (!line.empty() && line[0] != '#') names.insert(Upper(line));
    return names;
}

TEST(ResourceInventoryTest, EveryResourceFileIsKnownAndResolves) {
    SOUI::testkit::TestApp app;
    SOUI::SAutoRefPtr<SOUI::IObjRef> obj;
    SOUI::CreateResProvider(SOUI::RES_PE, &obj);
    auto* provider = static_cast<SOUI::IResProvider*>(obj.operator->());
    provider->Init(0, 0);

    const std::set<std::string> known = KnownNames();
    std::set<std::string> present;
    for (const auto& e : fs::recursive_directory_iterator(PROGRAM_RESOURCE_DIR)) {
        if (!e.is_regular_file()) continue;
        const fs::path rel = fs::relative(e.path(), PROGRAM_RESOURCE_DIR);
        const std::string type = Upper(rel.begin()->string());
        const std::string name = Upper(rel.filename().replace_extension().string());
        SCOPED_TRACE(rel.string());
        // Binary resources that the program writes out carry numeric names; the others are listed.
        const bool numeric = name.find_first_not_of("0123456789") == std::string::npos;
        if (!numeric) EXPECT_TRUE(known.count(type + ":" + name)) << "not one of the program's resources";
        EXPECT_TRUE(provider->HasResource(platform::Utf8ToWide(type).c_str(), platform::Utf8ToWide(name).c_str()));
        present.insert(type + ":" + name);
    }
    std::string missing;
    int count = 0;
    for (const auto& n : known)
        if (!present.count(n)) ++count, missing += " " + n;
    std::printf("interface resources without a file yet (%d):%s\n", count, missing.c_str());
}

}  // namespace
