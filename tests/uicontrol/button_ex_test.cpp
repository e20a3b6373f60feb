// SButtonEx: where icon and text go in each draw mode, the push offset, and its attributes.
#include "uicontrol/button_ex.h"

#include <gtest/gtest.h>

#include "event_host.h"
#include "uicontrol_fixture.h"

namespace uicontrol_test {
namespace {

using SOUI::CPoint;
using SOUI::CRect;
using SOUI::CSize;

// A one-cell icon of a known size in the skin pool, as "test_icon".
void AddTestIcon(SOUI::SApplication& app, int w, int h) {
    // The ASSERT macros return from this void helper on failure, so no skin is added when creation
    // fails.
    SOUI::SAutoRefPtr<SOUI::IBitmap> bmp;
    ASSERT_TRUE(app.GetRenderFactory()->CreateBitmap(&bmp));
    // Null pixel data: only the bitmap's size matters for placement.
    bmp->Init(w, h, nullptr);
    auto* skin = static_cast<SOUI::SSkinImgList*>(app.CreateSkinByName(L"imglist"));
    ASSERT_NE(skin, nullptr);
    skin->SetAttribute(L"name", L"test_icon", TRUE);
    skin->SetImage(bmp);
    // The icon is registered under the name "test_icon", which the buttonex's icon attribute
    // refers to.
    SOUI::SSkinPoolMgr::Instance().AddSkin(skin);
    skin->Release();
}

// Prints a rectangle as "left,top WxH", so a failed comparison shows both rectangles readably.
std::string Str(const CRect& r) {
    return std::to_string(r.left) + "," + std::to_string(r.top) + " " + std::to_string(r.Width()) + "x" +
           std::to_string(r.Height());
}

// Measures the text with the control's font at scale 100 on a 1x1 target, giving the size the
// button is expected to use for the text.
CSize TextSize(SOUI::SWindow* w, const SOUI::SStringW& text) {
    SOUI::SAutoRefPtr<SOUI::IRenderTarget> rt;
    SOUI::SApplication::GetInstance()->GetRenderFactory()->CreateRenderTarget(&rt, 1, 1);
    rt->SelectObject(w->GetStyle().GetTextFont(0, 100));
    SIZE sz{};
    rt->MeasureText(text, text.GetLength(), &sz);
    return sz;
}

TEST(ButtonEx, EachDrawModePlacesIconAndText) {
    ProgramUi ui;
    AddTestIcon(ui.App(), 20, 16);
    EventHost host;
    ASSERT_TRUE(
        host.Build("<buttonex name=\"b\" pos=\"10,10,@200,@80\" padding=\"6,4,2,0\" icon=\"test_icon\" "
                   "iconPos=\"4,6\" textPos=\"2,3\" sepSize=\"5\" pushOffset=\"3,2\" text=\"确定保护\"/>"));
    auto* b = host.Get<SOUI::SButtonEx>(L"b");
    ASSERT_NE(b, nullptr);
    const CSize S = TextSize(b, L"确定保护"), I(20, 16);
    // Content box: the client rectangle less the padding.
    const int L = 16, T = 14, W = 192, H = 76, P = 5;
    // vertH is the height of icon and text stacked with the gap; horzW is their width side by
    // side. Each stacked or side-by-side mode centres that block in the content box.
    const int vertH = I.cy + S.cy + P, horzW = I.cx + S.cx + P;
    // In freeDraw the icon sits at the content origin plus iconPos (4,6), and the text at the
    // content origin plus textPos (2,3), plus the centring offset of the text in the full 200x80
    // size rather than the content box.
    struct Case {
        const char* name;
        const wchar_t* mode;
        bool icon;
        bool pushed;
        CPoint iconAt;
        CPoint textAt;
    } cases[] = {
        {"free",
         L"freeDraw",
         true,
         false,
         {L + 4, T + 6},
         {L + 2 + (200 - S.cx) / 2, T + 3 + (80 - S.cy) / 2}},
        {"icon above text",
         L"vertIconText",
         true,
         false,
         {L + (W - I.cx) / 2, T + (H - vertH) / 2},
         {L + (W - S.cx) / 2, T + (H - vertH) / 2 + I.cy + P}},
        {"text above icon",
         L"vertTextIcon",
         true,
         false,
         {L + (W - I.cx) / 2, T + (H - vertH) / 2 + S.cy + P},
         {L + (W - S.cx) / 2, T + (H - vertH) / 2}},
        {"icon left of text",
         L"horzIconText",
         true,
         false,
         {L + (W - horzW) / 2, T + (H - I.cy) / 2},
         {L + (W - horzW) / 2 + I.cx + P, T + (H - S.cy) / 2}},
        {"text left of icon",
         L"horzTextIcon",
         true,
         false,
         {L + (W - horzW) / 2 + S.cx + P, T + (H - I.cy) / 2},
         {L + (W - horzW) / 2, T + (H - S.cy) / 2}},
        {"no icon: the text centred alone",
         L"horzIconText",
         false,
         false,
         {},
         {L + (W - S.cx) / 2, T + (H - S.cy) / 2}},
        {"pushed: moved by the offset",
         L"horzIconText",
         true,
         true,
         {L + 3 + (W - horzW) / 2, T + 2 + (H - I.cy) / 2},
         {L + 3 + (W - horzW) / 2 + I.cx + P, T + 2 + (H - S.cy) / 2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Modes are set by name, so each case can switch mode on the same button.
        EXPECT_EQ(b->SetAttribute(L"drawMode", c.mode), S_OK);
        EXPECT_EQ(b->SetAttribute(L"icon", c.icon ? L"test_icon" : L""), S_OK);
        // ModifyState takes the bits to add and then the bits to remove. Pushed cases set
        // PushDown, others clear it; the pushed case expects both rectangles moved by pushOffset
        // (3,2).
        b->ModifyState(c.pushed ? SOUI::WndState_PushDown : 0, c.pushed ? 0 : SOUI::WndState_PushDown);
        const SOUI::SButtonEx::Placement p = b->GetPlacement();
        EXPECT_EQ(Str(p.text), Str(CRect(c.textAt, S)));
        // With no icon, only the empty size of the icon rectangle is checked, since its own
        // top-left is reused.
        EXPECT_EQ(Str(p.icon), Str(c.icon ? CRect(c.iconAt, I) : CRect(p.icon.TopLeft(), CSize(0, 0))));
    }
}

TEST(ButtonEx, RefusedAttributesKeepTheirValues) {
    ProgramUi ui;
    EventHost host;
    ASSERT_TRUE(host.Build(
        "<buttonex name=\"b\" pos=\"10,10,@120,@40\" drawMode=\"vertIconText\" iconPos=\"4,6\"/>"));
    auto* b = host.Get<SOUI::SButtonEx>(L"b");
    ASSERT_NE(b, nullptr);
    // Modes are names: the number of the default mode is not one.
    EXPECT_EQ(b->SetAttribute(L"drawMode", L"3"), E_FAIL);
    EXPECT_EQ(b->GetDrawMode(), SOUI::SButtonEx::kVertIconText);
    // iconPos needs two numbers: a single one returns E_INVALIDARG and leaves (4,6). pushOffset
    // refuses a single number the same way.
    EXPECT_EQ(b->SetAttribute(L"iconPos", L"5"), E_INVALIDARG);
    EXPECT_EQ(b->GetIconPos(), CPoint(4, 6));
    EXPECT_EQ(b->SetAttribute(L"pushOffset", L"2"), E_INVALIDARG);
}

}  // namespace
}  // namespace uicontrol_test
