// Every program layout loads with nothing the toolkit cannot give: no unknown tag, no attribute
// refused, no unknown host attribute, no missing skin (the layout lint).
#include <gtest/gtest.h>

#include <filesystem>

#include "app/composition/program_classes.h"
#include "platform/text.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

TEST(LayoutLintTest, ProgramLayoutsAreClean) {
    SOUI::testkit::TestApp app;
    RegisterProgramSkins(app.App());
    SOUI::SAutoRefPtr<SOUI::IObjRef> obj;
    SOUI::CreateResProvider(SOUI::RES_PE, &obj);
    auto* provider = static_cast<SOUI::IResProvider*>(obj.operator->());
    provider->Init(0, 0);
    app.App().AddResProvider(provider, L"uidef:xml_init");
    RegisterProgramWindows(app.App());

    int layouts = 0;
    for (const auto& e : std::filesystem::directory_iterator(std::string(PROGRAM_RESOURCE_DIR) + "/layout")) {
        const std::string name = e.path().stem().string();
        SCOPED_TRACE(name);
        const std::wstring layout = L"LAYOUT:" + platform::Utf8ToWide(name);
        EXPECT_EQ(SOUI::testkit::Describe(SOUI::testkit::LayoutProblems(layout.c_str())), "");
        ++layouts;
    }
    EXPECT_GT(layouts, 0);
}

}  // namespace
