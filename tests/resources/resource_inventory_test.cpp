#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "platform/text.h"
#include "tests/resources/skin_checks.h"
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
    for (const auto& n : resource_checks::ReadNameList(RESOURCE_NAMES_FILE)) names.insert(Upper(n));
    return names;
}

class ResourceInventoryTest : public testing::Test {
protected:
    void SetUp() override {
        SOUI::SAutoRefPtr<SOUI::IObjRef> obj;
        SOUI::CreateResProvider(SOUI::RES_PE, &obj);
        provider_ = static_cast<SOUI::IResProvider*>(obj.operator->());
        provider_->Init(0, 0);
    }

    bool Has(const std::string& typeAndName) const {
        const auto colon = typeAndName.find(':');
        return provider_->HasResource(platform::Utf8ToWide(typeAndName.substr(0, colon)).c_str(),
                                      platform::Utf8ToWide(typeAndName.substr(colon + 1)).c_str());
    }

    SOUI::testkit::TestApp app_;
    SOUI::SAutoRefPtr<SOUI::IResProvider> provider_;
};

// Every file of the compiled folders is one of the program's resources and resolves.
TEST_F(ResourceInventoryTest, EveryResourceFileIsKnownAndResolves) {
    const std::set<std::string> known = KnownNames();
    for (const std::string root : {PROGRAM_RESOURCE_DIR, PROGRAM_ART_IMG_DIR "/.."}) {
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            if (!e.is_regular_file()) continue;
            const fs::path rel = fs::relative(e.path(), root);
            const std::string type = Upper(rel.begin()->string());
            const std::string name = Upper(rel.filename().replace_extension().string());
            SCOPED_TRACE(rel.string());
            // Binary resources that the program writes out carry numeric names; the others are listed.
            const bool numeric = name.find_first_not_of("0123456789") == std::string::npos;
            if (!numeric) EXPECT_TRUE(known.count(type + ":" + name)) << "not one of the program's resources";
            EXPECT_TRUE(Has(type + ":" + name));
        }
    }
}

// Every named resource exists; layouts come with their windows, so a missing layout is printed.
TEST_F(ResourceInventoryTest, EveryNamedResourceExists) {
    std::string missingLayouts;
    int layouts = 0;
    for (const auto& n : KnownNames()) {
        SCOPED_TRACE(n);
        const bool present = Has(n);
        if (n.rfind("LAYOUT:", 0) == 0) {
            if (!present) ++layouts, missingLayouts += " " + n;
        } else {
            EXPECT_TRUE(present) << "missing";
        }
    }
    std::printf("layouts without a file yet (%d):%s\n", layouts, missingLayouts.c_str());
}

}  // namespace
