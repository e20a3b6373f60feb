// SSkinImgFrameEx: which cell each widget state draws, read back as pixels.
#include "uicontrol/skin_img_frame_ex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "toolkit/ui/swindow.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

// The test's cell column indexes this array, so a case expecting cell n must read back kCells[n]
// at the centre of the drawn area.
constexpr std::uint32_t kCells[] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF};  // red, green, blue

// A three-cell skin, cells side by side, each a solid colour.
SAutoRefPtr<ISkinObj> MakeSkin(SApplication& app, LPCWSTR stateMap) {
    const int cell = 10;
    // The bitmap is 30 by 10 pixels, row by row; x / cell picks the colour, so x from 0 to 9 is
    // red, 10 to 19 green and 20 to 29 blue.
    std::vector<std::uint32_t> bits(3 * cell * cell);
    for (int y = 0; y < cell; ++y)
        for (int x = 0; x < 3 * cell; ++x) bits[y * 3 * cell + x] = kCells[x / cell];
    SAutoRefPtr<IBitmap> bmp;
    app.GetRenderFactory()->CreateBitmap(&bmp);
    bmp->Init(3 * cell, cell, bits.data());
    SAutoRefPtr<ISkinObj> skin;
    skin.Attach(app.CreateSkinByName(L"imgframeex"));
    // An empty pointer comes back when no skin of that name is made, and the test's ASSERT_TRUE
    // stops there.
    if (!skin) return skin;
    skin->SetAttribute(L"states", L"3", TRUE);
    skin->SetAttribute(L"stateMap", stateMap, TRUE);
    static_cast<SSkinImgFrameEx*>(skin.get())->SetImage(bmp);
    return skin;
}

// Each cell is one solid colour, so the centre pixel of the 20 by 20 target names the cell drawn,
// whatever the stretching.
std::uint32_t Drawn(SApplication& app, ISkinObj* skin, DWORD state) {
    SAutoRefPtr<IRenderTarget> rt;
    app.GetRenderFactory()->CreateRenderTarget(&rt, 20, 20);
    const CRect rc(0, 0, 20, 20);
    skin->Draw(rt, &rc, state);
    rt->Flush();
    return rt->GetPixel(10, 10);
}

TEST(SkinImgFrameEx, DrawsTheCellItsStateMapGives) {
    ProgramUi ui;
    struct Case {
        const char* name;
        const wchar_t* map;
        DWORD state;
        int cell;
    } cases[] = {
        {"normal", L"0-1-2-2-2-2-2-2", WndState_Normal, 0},
        {"hover", L"0-1-2-2-2-2-2-2", WndState_Hover, 1},
        {"checked and hovered (5)", L"0-1-2-2-2-2-2-2", WndState_Check | WndState_Hover, 2},
        {"disabled (3)", L"0-1-2-2-2-2-2-2", WndState_Disable, 2},
        {"a map that gives a pushed look to checked items", L"0-0-0-0-1-1-1-1", WndState_Check, 1},
        {"beyond a short map: the state itself", L"0-1", WndState_PushDown, 2},
        {"beyond a short map: clamped to the last cell", L"0-1", WndState_Check | WndState_Hover, 2},
        {"inside a short map", L"1-0", WndState_Normal, 1},
    };
    // Each case builds its own skin, so one case's stateMap cannot leak into the next; with
    // "0-1-2-2-2-2-2-2", index 5 gives cell 2.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SAutoRefPtr<ISkinObj> skin = MakeSkin(ui.App(), c.map);
        ASSERT_TRUE(skin);
        EXPECT_EQ(Drawn(ui.App(), skin, c.state), kCells[c.cell]);
    }
}

}  // namespace
}  // namespace uicontrol_test
