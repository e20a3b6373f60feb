// The program's controls gallery: it loads with nothing the lint refuses, and renders at 100 and
// 150 for a person to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "tests/support/program_ui.h"
#include "toolkit/ui/res_provider.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {

// The app is built at the given scale and the program's own UI is added. A file resource provider
// over UICONTROL_TEST_RES is then registered, so the test layouts are found by name.
ProgramUi::ProgramUi(int scale) : app_("", scale) {
    testing_support::AddProgramUi(App());
    SOUI::SAutoRefPtr<SOUI::IObjRef> files;
    SOUI::CreateResProvider(SOUI::RES_FILE, &files);
    // CreateResProvider hands back an IObjRef, and it is cast to IResProvider so Init can be
    // called.
    auto* own = static_cast<SOUI::IResProvider*>(files.operator->());
    const SOUI::SStringW folder = SOUI::S_CA2W(UICONTROL_TEST_RES, CP_UTF8);
    // Init receives the folder as a pointer packed into a WPARAM. The SStringW stays alive for the
    // whole call.
    own->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
    App().AddResProvider(own, nullptr);
}

namespace {
// A function-local static is constructed on first use, so AddGalleryStates works even when it is
// called during the static initialisation of another file.
std::map<std::string, GalleryStates>& States() {
    static std::map<std::string, GalleryStates> states;
    return states;
}
}  // namespace

bool AddGalleryStates(const char* section, GalleryStates fn) {
    // A section registered twice keeps only its last function.
    States()[section] = std::move(fn);
    return true;
}

// create_directories does nothing when the folder already exists.
std::string OutDir() {
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    return VEMRA_TEST_OUTPUT_DIR;
}

namespace {

class UicontrolGalleryRender : public ::testing::TestWithParam<int> {};

TEST(UicontrolGallery, LoadsClean) {
    ProgramUi ui;
    // Passes only when the gallery layout's problem list is described as an empty string.
    EXPECT_EQ(SOUI::testkit::Describe(SOUI::testkit::LayoutProblems(L"LAYOUT:XML_UICONTROL_GALLERY")), "");
}

TEST_P(UicontrolGalleryRender, EveryControlInEveryState) {
    ProgramUi ui(GetParam());
    SOUI::SHostWnd host(L"LAYOUT:XML_UICONTROL_GALLERY");
    ASSERT_TRUE(host.Create(nullptr));
    host.UpdateLayout();
    // The window grows to hold every section, however many there are.
    SOUI::SWindow* root = host.GetRoot();
    int bottom = 0;
    // Finds the lowest bottom edge among the root's direct children.
    for (SOUI::SWindow* c = root->GetWindow(SOUI::GSW_FIRSTCHILD); c; c = c->GetWindow(SOUI::GSW_NEXTSIBLING))
        bottom = std::max(bottom, static_cast<int>(c->GetWindowRect().bottom));
    const SOUI::CRect rc = host.GetClientRect();
    // The margin scales: 12 px at 100 and 18 px at 150.
    const int pad = 12 * GetParam() / 100;
    // For example, a bottom of 900 with an 18 px margin in an 800 px client grows the window to
    // 918 px high, keeping its width and position.
    if (bottom + pad > rc.Height()) {
        host.SetWindowPos(nullptr, 0, 0, rc.Width(), bottom + pad, SWP_NOMOVE | SWP_NOZORDER);
        host.UpdateLayout();
    }
    // std::map runs the sections in key order, so "mclistview" comes before "pickers_color".
    for (auto& [section, fn] : States()) {
        SCOPED_TRACE(section);
        fn(host);
    }
    // Layout runs again because the state functions change contents and selection.
    host.UpdateLayout();
    EXPECT_TRUE(SOUI::testkit::RenderToPng(
        host, OutDir() + "/uicontrol_gallery_" + std::to_string(GetParam()) + ".png"));
}

INSTANTIATE_TEST_SUITE_P(Scales, UicontrolGalleryRender, ::testing::Values(100, 150));

}  // namespace
}  // namespace uicontrol_test
