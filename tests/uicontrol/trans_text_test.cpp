// STransText draws through its own smooth copy of the font and leaves the shared font alone.
#include "uicontrol/trans_text.h"

#include <gtest/gtest.h>

#include "event_host.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using namespace SOUI;

TEST(TransText, DrawsWithoutChangingTheSharedFont) {
    ProgramUi ui;
    EventHost host;
    ASSERT_TRUE(host.Build(
        "<window pos=\"0,0,-0,-0\" colorBkgnd=\"#333333\">"
        "<transtext name=\"t\" pos=\"10,10\" colorText=\"#ffffff\" font=\"adding:2\" text=\"链接已复制\"/>"
        "<text name=\"plain\" pos=\"10,40\" font=\"adding:2\" text=\"同一字体\"/></window>"));
    auto* t = host.Get<STransText>(L"t");
    ASSERT_NE(t, nullptr);
    // The font comes from the control's style at its scale. Its lfQuality is saved so the test can
    // show DrawText leaves the shared font unchanged.
    IFont* shared = t->GetStyle().GetTextFont(0, t->GetScale());
    ASSERT_NE(shared, nullptr);
    const BYTE quality = shared->LogFont()->lfQuality;

    SAutoRefPtr<IRenderTarget> rt;
    ui.App().GetRenderFactory()->CreateRenderTarget(&rt, 200, 60);
    // The shared font is selected first, so the test can check that DrawText selects it again
    // afterwards.
    rt->SelectObject(shared);
    CRect rc(0, 0, 200, 60);
    t->DrawText(rt, L"链接已复制", -1, &rc, DT_LEFT | DT_SINGLELINE);
    EXPECT_EQ(rt->GetCurrentObject(OT_FONT), static_cast<IRenderObj*>(shared));  // selected again
    EXPECT_EQ(shared->LogFont()->lfQuality, quality);
    // Something was drawn.
    bool inked = false;
    // A pixel counts as ink when its top byte, the alpha of the ARGB value, is nonzero; both loops
    // stop at the first such pixel.
    for (int x = 0; x < 200 && !inked; ++x)
        for (int y = 0; y < 60 && !inked; ++y) inked = (rt->GetPixel(x, y) >> 24) != 0;
    EXPECT_TRUE(inked);
}

}  // namespace
}  // namespace uicontrol_test
