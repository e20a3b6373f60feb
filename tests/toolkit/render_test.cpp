#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

TEST(RenderTarget, PixelWordsAndColourValues) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SAutoRefPtr<IRenderTarget> rt;
    ASSERT_TRUE(env.App().GetRenderFactory()->CreateRenderTarget(&rt, 10, 10));
    CRect all(0, 0, 10, 10);
    rt->Clear(&all, RGBA(0, 0, 0, 0));
    rt->FillSolidRect(&all, RGBA(255, 0, 0, 255));
    EXPECT_EQ(rt->GetPixel(5, 5), 0xFFFF0000u);  // colour value red-low in, pixel word red-high out
    CRect half(0, 0, 5, 10);
    rt->Clear(&half, RGBA(0, 0, 255, 128));
    EXPECT_EQ(rt->GetPixel(0, 0) & 0xFF0000FFu, 0x800000FFu);  // un-premultiplied blue at half alpha

    // Clipping and the viewport origin.
    rt->Clear(&all, RGBA(255, 255, 255, 255));
    CRect clip(2, 2, 4, 4);
    rt->PushClipRect(&clip);
    rt->FillSolidRect(&all, RGBA(0, 255, 0, 255));
    rt->PopClip();
    EXPECT_EQ(rt->GetPixel(3, 3), 0xFF00FF00u);
    EXPECT_EQ(rt->GetPixel(5, 5), 0xFFFFFFFFu);
    rt->OffsetViewportOrg(6, 6);
    CRect one(0, 0, 1, 1);
    rt->FillSolidRect(&one, RGBA(0, 0, 0, 255));
    rt->OffsetViewportOrg(-6, -6);
    EXPECT_EQ(rt->GetPixel(6, 6), 0xFF000000u);

    // Gradients end on their colours exactly: the first row is `from`, the last `to` (a palette
    // whose top left must read pure white relies on it).
    CRect column(0, 0, 3, 10);
    rt->GradientFill(&column, TRUE, RGBA(255, 255, 255, 255), RGBA(0, 0, 0, 255));
    EXPECT_EQ(rt->GetPixel(1, 0), 0xFFFFFFFFu);
    EXPECT_EQ(rt->GetPixel(1, 9), 0xFF000000u);
    CRect row(0, 0, 10, 2);
    rt->GradientFill(&row, FALSE, RGBA(255, 0, 0, 255), RGBA(0, 0, 255, 255));
    EXPECT_EQ(rt->GetPixel(0, 1), 0xFFFF0000u);
    EXPECT_EQ(rt->GetPixel(9, 1), 0xFF0000FFu);
}

TEST(RenderTarget, TextMeasuringAndFonts) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SAutoRefPtr<IRenderTarget> rt;
    ASSERT_TRUE(env.App().GetRenderFactory()->CreateRenderTarget(&rt, 10, 10));
    CRect one(0, 0, 1000, 1000), two = one, wrapped(0, 0, 60, 1000);
    rt->DrawText(L"维朗文盾", -1, &one, DT_SINGLELINE | DT_CALCRECT);
    rt->DrawText(L"维朗文盾维朗文盾", -1, &two, DT_SINGLELINE | DT_CALCRECT);
    EXPECT_GT(one.Width(), 20);
    EXPECT_NEAR(two.Width(), 2 * one.Width(), 2);
    rt->DrawText(L"维朗文盾维朗文盾维朗文盾", -1, &wrapped, DT_WORDBREAK | DT_CALCRECT);
    EXPECT_LE(wrapped.Width(), 60);
    EXPECT_GE(wrapped.Height(), 2 * one.Height());  // wrapped onto several lines
    // A word longer than its line (an address with a token) is broken as well: it once ran past both
    // edges of a centred message, which showed only its middle.
    const wchar_t* address =
        L"http://127.0.0.1:8931/web/wendang?token=AbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefg";
    CRect longWord(0, 0, 100, 1000);
    rt->DrawText(address, -1, &longWord, DT_WORDBREAK | DT_CENTER | DT_CALCRECT);
    EXPECT_LE(longWord.Width(), 100);
    EXPECT_GE(longWord.Height(), 4 * one.Height());
    SAutoRefPtr<IRenderTarget> page;
    ASSERT_TRUE(env.App().GetRenderFactory()->CreateRenderTarget(&page, 200, 400));
    CRect whole(0, 0, 200, 400), box(50, 0, 150, 400);
    page->FillSolidRect(&whole, RGBA(255, 255, 255, 255));
    page->SetTextColor(RGBA(0, 0, 0, 255));
    page->DrawText(address, -1, &box, DT_WORDBREAK | DT_CENTER);
    int inside = 0, outside = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 200; ++x)
            if (page->GetPixel(x, y) != 0xFFFFFFFFu) ++(box.PtInRect(CPoint(x, y)) ? inside : outside);
    EXPECT_EQ(outside, 0);
    int lowest = 0;
    for (int y = 0; y < 400; ++y)
        for (int x = 50; x < 150; ++x)
            if (page->GetPixel(x, y) != 0xFFFFFFFFu) lowest = y;
    EXPECT_GE(lowest, 3 * one.Height()) << "the address goes on over several lines";
    EXPECT_GT(inside, 0);
    CRect amp(0, 0, 1000, 100), amp2 = amp;
    rt->DrawText(L"A&&B", -1, &amp, DT_SINGLELINE | DT_CALCRECT);  // "&&" shows one "&"
    rt->DrawText(L"A&&B", -1, &amp2, DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX);
    EXPECT_LT(amp.Width(), amp2.Width());

    // A widget's font text scales with its host and keeps the face of the UI definition.
    SWindow w;
    ASSERT_EQ(w.SetAttribute(L"font", L"size:12,bold:1", FALSE), S_OK);
    IFont* f100 = w.GetStyle().GetTextFont(0, 100);
    ASSERT_NE(f100, nullptr);
    EXPECT_EQ(f100->TextSize(), 12);
    EXPECT_TRUE(f100->IsBold());
    EXPECT_EQ(w.GetStyle().GetTextFont(0, 150)->TextSize(), 18);
    ASSERT_EQ(w.SetAttribute(L"font", L"adding:2", FALSE), S_OK);  // relative to the default 14
    EXPECT_EQ(w.GetStyle().GetTextFont(0, 100)->TextSize(), 16);
    EXPECT_STREQ(w.GetStyle().GetTextFont(0, 100)->FamilyName(), L"微软雅黑");
}

TEST(Skins, StatesAndScaledCopies) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SAutoRefPtr<IRenderTarget> rt;
    ASSERT_TRUE(env.App().GetRenderFactory()->CreateRenderTarget(&rt, 16, 16));
    CRect rc(0, 0, 16, 16);
    struct Case {
        const wchar_t* skin;
        DWORD state;
        COLORREF pixel;
    } cases[] = {
        {L"skin_states", WndState_Normal, 0xFFFF0000u},
        {L"skin_states", WndState_Hover, 0xFF00FF00u},
        {L"skin_states", WndState_PushDown, 0xFF0000FFu},
        {L"skin_states", WndState_Disable, 0xFF808080u},
        {L"skin_task_res_view", WndState_Normal, 0xFFFFFFFFu},
        {L"skin_task_res_view", WndState_Hover, 0xFFECF5FFu},
        {L"skin_task_res_view", WndState_PushDown, 0xFFECF5FFu},
        {L"skin_task_res_view", WndState_Disable, 0xFFFFFFFFu},  // unset state falls back to normal
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << S_CW2A(c.skin).c_str() << " state " << c.state);
        ISkinObj* skin = GETSKIN(c.skin, 100);
        ASSERT_NE(skin, nullptr);
        rt->Clear(&rc, RGBA(0, 0, 0, 0));
        skin->Draw(rt, &rc, c.state);
        EXPECT_EQ(rt->GetPixel(8, 8), c.pixel);
    }
    ISkinObj* base = GETSKIN(L"skin_states", 100);
    ISkinObj* big = GETSKIN(L"skin_states", 150);
    ASSERT_NE(big, nullptr);
    EXPECT_NE(big, base);
    EXPECT_EQ(GETSKIN(L"skin_states", 150), big);  // cached
    EXPECT_EQ(big->GetSkinSize().cx, 12);
    EXPECT_EQ(base->GetSkinSize().cx, 8);
    EXPECT_NE(GETBUILTINSKIN(SKIN_SYS_BTN_NORMAL), nullptr);
}

// The demo layout, rendered for a person to look at (build folder), and checked at a few points
// that do not depend on fonts.
TEST(Demo, LayoutRendersToPng) {
    testkit::TestApp env(TOOLKIT_TEST_RES, 100);
    SHostWnd host(L"LAYOUT:XML_DEMO");
    ASSERT_TRUE(host.Create(nullptr));
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    const std::string out = std::string(VEMRA_TEST_OUTPUT_DIR) + "/toolkit_demo.png";
    ASSERT_TRUE(testkit::RenderToPng(host, out));
    QImage img(QString::fromStdString(out));
    ASSERT_EQ(img.size(), QSize(480, 320));
    EXPECT_EQ(img.pixel(2, 2), 0xFF2A7DF4u);      // caption
    EXPECT_EQ(img.pixel(470, 300), 0xFFF2F4F7u);  // root background
    const CRect center = host.FindChildByName(L"center")->GetWindowRect();
    EXPECT_EQ(center, CRect(160, 50, 470, 260));
    EXPECT_EQ(img.pixel(center.right - 5, center.bottom - 5), 0xFFFFB020u);  // corner_rb, offset -1,-1
    EXPECT_EQ(img.pixel(center.left + 5, center.top + 5), 0xFF20C080u);      // corner_lt
    // chain2 follows chain1 directly: the hidden display="0" sibling takes no room.
    EXPECT_EQ(host.FindChildByName(L"chain2")->GetWindowRect().left,
              host.FindChildByName(L"chain1")->GetWindowRect().right + 6);
}

}  // namespace
