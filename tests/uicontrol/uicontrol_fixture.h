// The program's controls under test: an application with the program's resources, named ids and
// classes (as the program registers them), plus this folder's own test layouts.
#pragma once

#include <functional>
#include <string>

#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/testkit/testkit.h"

namespace uicontrol_test {

class ProgramUi {
public:
    explicit ProgramUi(int scale = 100);
    SOUI::SApplication& App() { return app_.App(); }

private:
    SOUI::testkit::TestApp app_;
};

// The gallery's sections put their controls in the states a layout cannot give (hover, pressed,
// filled lists) through one function each, registered at start-up:
//   GALLERY_STATES(buttons) { host.FindChildByName(L"btnex_hover")->ModifyState(...); }
using GalleryStates = std::function<void(SOUI::SHostWnd& host)>;
bool AddGalleryStates(const char* section, GalleryStates fn);

#define GALLERY_STATES(section)                                                \
    static void GalleryStates_##section(SOUI::SHostWnd& host);                 \
    [[maybe_unused]] static const bool galleryStatesAdded_##section =          \
        ::uicontrol_test::AddGalleryStates(#section, GalleryStates_##section); \
    static void GalleryStates_##section(SOUI::SHostWnd& host)

std::string OutDir();

}  // namespace uicontrol_test
