// The setup library's own resources pass the program's checks: every skin used is declared, its
// images exist (rendered from the SVGs kept outside the resource folder) and divide into their
// states, and both layouts load with nothing the toolkit cannot give.
#include <gtest/gtest.h>

#include "tests/resources/skin_checks.h"
#include "tests/setup/setup_fixture.h"

namespace setup_test {
namespace {

std::string Lines(const std::vector<std::string>& problems) {
    std::string out;
    for (const auto& p : problems) out += p + "\n";
    return out;
}

TEST(SetupResourcesTest, SkinsAndImages) {
    const std::vector<std::string> sources = {VEMRA_SOURCE_DIR "/setup"};
    EXPECT_EQ(Lines(resource_checks::MissingSkins(SETUP_RESOURCE_DIR, sources)), "");
    EXPECT_EQ(Lines(resource_checks::ImageProblems(SETUP_RESOURCE_DIR, {SETUP_ART_IMG_DIR})), "");
    EXPECT_EQ(Lines(resource_checks::ArtProblems(SETUP_RESOURCE_DIR, SETUP_ART_DIR, SETUP_ART_IMG_DIR)), "");
    EXPECT_EQ(resource_checks::DeclaredSkinNames(SETUP_RESOURCE_DIR).size(), 35u);
}

class SetupLayoutTest : public SetupTest {};

TEST_F(SetupLayoutTest, LayoutsAreClean) {
    ASSERT_TRUE(SetupInit(0, 1));
    std::string problems;
    Ui([&](CSetupWizardDlg&) {
        for (LPCWSTR layout : {L"LAYOUT:XML_MAINWND", L"LAYOUT:XML_TIP"})
            problems += SOUI::testkit::Describe(SOUI::testkit::LayoutProblems(layout));
    });
    EXPECT_EQ(problems, "");
}

}  // namespace
}  // namespace setup_test
