// The built-in system skins: the published index table, their images, and a contact sheet of every
// state of every skin at 100 % and 150 % for a person to look at.
#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "tests/support/run_command.h"
#include "toolkit/ui/skin.h"
#include "toolkit/ui/swindow.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

struct SysSkin {
    int index;
    const wchar_t* name;
    int states;
    SIZE demo;  // size a frame is drawn at on the contact sheet (100 %); {0, 0}: its own size
};

const SysSkin kTable[] = {
    {SKIN_SYS_BTN_NORMAL, L"_skin.sys.btn.normal", 4, {72, 28}},
    {SKIN_SYS_CHECKBOX, L"_skin.sys.checkbox", 8, {0, 0}},
    {SKIN_SYS_RADIO, L"_skin.sys.radio", 8, {0, 0}},
    {SKIN_SYS_EDIT, L"_skin.sys.edit", 4, {96, 28}},
    {SKIN_SYS_COMBO, L"_skin.sys.combo", 4, {96, 28}},
    {SKIN_SYS_DROPBTN, L"_skin.sys.dropbtn", 4, {0, 0}},
    {SKIN_SYS_SCROLLBAR, L"_skin.sys.scrollbar", 4, {0, 0}},
    {SKIN_SYS_HEADER, L"_skin.sys.header", 4, {80, 30}},
    {SKIN_SYS_SORTMARK, L"_skin.sys.sortmark", 2, {0, 0}},
    {SKIN_SYS_SLIDER_RAIL, L"_skin.sys.slider.rail", 1, {96, 4}},
    {SKIN_SYS_SLIDER_THUMB, L"_skin.sys.slider.thumb", 4, {0, 0}},
    {SKIN_SYS_PROG_BKGND, L"_skin.sys.prog.bkgnd", 1, {96, 8}},
    {SKIN_SYS_PROG_BAR, L"_skin.sys.prog.bar", 1, {60, 8}},
    {SKIN_SYS_TAB_PAGE, L"_skin.sys.tab.page", 4, {72, 32}},
    {SKIN_SYS_TOOLTIP, L"_skin.sys.tooltip", 1, {120, 28}},
    {SKIN_SYS_CAL_PREV, L"_skin.sys.cal.prev", 4, {0, 0}},
    {SKIN_SYS_CAL_NEXT, L"_skin.sys.cal.next", 4, {0, 0}},
    {SKIN_SYS_SHADOW, L"_skin.sys.shadow", 1, {120, 72}},
    {SKIN_SYS_MENU_CHECK, L"_skin.sys.menu.check", 3, {0, 0}},
    {SKIN_SYS_MENU_SEP, L"_skin.sys.menu.sep", 1, {120, 9}},
    {SKIN_SYS_MENU_ARROW, L"_skin.sys.menu.arrow", 2, {0, 0}},
    {SKIN_SYS_MENU_BORDER, L"_skin.sys.menu.border", 1, {120, 72}},
    {SKIN_SYS_MENU_SKIN, L"_skin.sys.menu.skin", 3, {120, 24}},
};

// The widget state that picks cell i of a skin (8-state skins: the second half is checked).
DWORD StateForCell(int i) {
    static const DWORD kBase[4] = {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable};
    return kBase[i % 4] | (i >= 4 ? WndState_Check : 0);
}

SSkinImgList* ImageSkin(int index, int scale) {
    return dynamic_cast<SSkinImgList*>(GETBUILTINSKIN(index, scale));
}

TEST(SystemSkins, PublishedTableHasEveryImage) {
    testkit::TestApp env;
    for (const SysSkin& s : kTable) {
        SCOPED_TRACE(testing::Message() << "index " << s.index);
        SSkinImgList* skin = ImageSkin(s.index, 200);
        ASSERT_NE(skin, nullptr);
        EXPECT_STREQ(skin->GetSkinName(), s.name);
        EXPECT_EQ(skin->GetScale(), 200);
        ASSERT_NE(skin->GetImage(), nullptr) << "image missing";
        EXPECT_EQ(skin->GetStates(), s.states);
        const SIZE image = skin->GetImage()->Size();
        const bool scrollbar = s.index == SKIN_SYS_SCROLLBAR;
        const SIZE cell = scrollbar ? SIZE{image.cx / 4, image.cy / 8} : skin->GetSkinSize();
        EXPECT_GT(cell.cx, 0);
        EXPECT_GT(cell.cy, 0);
        // Whole cells, each a whole number of pixels at 150 % (3/4 of the 2x image) when there
        // are several, so that no cell bleeds into its neighbour.
        EXPECT_EQ(image.cx, cell.cx * (scrollbar ? 4 : s.states));
        if (s.states > 1) {
            EXPECT_EQ(cell.cx % 4, 0);
            EXPECT_EQ(cell.cy % 4, 0);
        }
        SSkinImgList* at100 = ImageSkin(s.index, 100);
        ASSERT_NE(at100, nullptr);
        ASSERT_NE(at100->GetImage(), nullptr);
        EXPECT_EQ(at100->GetImage()->Size().cx * 2, image.cx);
        EXPECT_EQ(at100->GetImage()->Size().cy * 2, image.cy);
    }
    // The reserved places keep the numbering; the table ends at 27.
    for (int i = 18; i <= 22; ++i) EXPECT_NE(GETBUILTINSKIN(i), nullptr) << i;
    EXPECT_EQ(GETBUILTINSKIN(SKIN_SYS_COUNT), nullptr);
    EXPECT_EQ(ImageSkin(SKIN_SYS_CHECKBOX, 100)->GetSkinSize().cx, 16);
    EXPECT_EQ(ImageSkin(SKIN_SYS_RADIO, 150)->GetSkinSize().cy, 24);
}

// Counts pixels that differ between two states of a skin drawn at its own size.
int DifferingPixels(IRenderFactory* rf, ISkinObj* skin, DWORD a, DWORD b) {
    const SIZE sz = skin->GetSkinSize();
    SAutoRefPtr<IRenderTarget> one, two;
    if (!rf->CreateRenderTarget(&one, sz.cx, sz.cy) || !rf->CreateRenderTarget(&two, sz.cx, sz.cy)) return -1;
    CRect rc(0, 0, sz.cx, sz.cy);
    one->Clear(&rc, RGBA(255, 255, 255, 255));
    two->Clear(&rc, RGBA(255, 255, 255, 255));
    skin->Draw(one, &rc, a);
    skin->Draw(two, &rc, b);
    int n = 0;
    for (int y = 0; y < sz.cy; ++y)
        for (int x = 0; x < sz.cx; ++x) n += one->GetPixel(x, y) != two->GetPixel(x, y);
    return n;
}

TEST(SystemSkins, CheckedCellsDifferFromUnchecked) {
    testkit::TestApp env;
    IRenderFactory* rf = env.App().GetRenderFactory();
    for (int index : {SKIN_SYS_CHECKBOX, SKIN_SYS_RADIO}) {
        for (DWORD base : {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable}) {
            SCOPED_TRACE(testing::Message() << "index " << index << " state " << base);
            ISkinObj* skin = GETBUILTINSKIN(index, 100);
            ASSERT_NE(skin, nullptr);
            // A mark, not a tint: a good part of the box changes.
            EXPECT_GT(DifferingPixels(rf, skin, base, base | WndState_Check), 12);
        }
    }
    // The menu's check and radio marks and the empty radio cell are three different pictures.
    ISkinObj* menu = GETBUILTINSKIN(SKIN_SYS_MENU_CHECK, 100);
    ASSERT_NE(menu, nullptr);
    EXPECT_GT(DifferingPixels(rf, menu, WndState_Normal, WndState_Hover), 12);
    EXPECT_GT(DifferingPixels(rf, menu, WndState_Hover, WndState_PushDown), 12);
}

// The contact sheet: one row per skin, every state side by side.
class ContactSheet {
public:
    ContactSheet(IRenderFactory* rf, int scale) : rf_(rf), scale_(scale) {
        rf_->CreateRenderTarget(&rt_, Px(1000), Px(1500));
        CRect all(0, 0, Px(1000), Px(1500));
        rt_->Clear(&all, RGBA(255, 255, 255, 255));
        LOGFONT lf = SApplication::GetInstance()->GetDefaultFont();
        lf.lfHeight = -Px(12);
        rf_->CreateFont(&font_, lf);
        rt_->SelectObject(font_);
        rt_->SetTextColor(RGBA(0x33, 0x33, 0x33, 0xFF));
    }

    int Px(int dp) const { return dp * scale_ / 100; }

    void Row(const SysSkin& s) {
        ISkinObj* skin = GETBUILTINSKIN(s.index, scale_);
        CRect label(Px(8), y_, Px(150), y_ + Px(20));
        SStringW text;
        text.Format(L"%d %s", s.index, s.name + 10);  // without "_skin.sys."
        rt_->DrawText(text.c_str(), -1, &label, DT_LEFT | DT_SINGLELINE | DT_VCENTER);
        int x = Px(160), height = Px(20);
        if (s.index == SKIN_SYS_SCROLLBAR) {
            height = std::max(height, ScrollbarStates(static_cast<SSkinScrollbar*>(skin), x));
        } else {
            const SIZE own = skin->GetSkinSize();
            const SIZE size = s.demo.cx ? SIZE{Px(s.demo.cx), Px(s.demo.cy)} : own;
            for (int i = 0; i < s.states; ++i) {
                CRect rc(x, y_, x + size.cx, y_ + size.cy);
                skin->Draw(rt_, &rc, StateForCell(i));
                x += size.cx + Px(12);
            }
            height = std::max(height, static_cast<int>(size.cy));
        }
        y_ += height + Px(14);
        right_ = std::max(right_, x);
    }

    bool Save(const std::string& path) {
        const QImage* img = static_cast<const QImage*>(rt_->GetNativeSurface());
        return img && img->copy(0, 0, std::min(right_ + Px(8), img->width()), std::min(y_, img->height()))
                          .save(QString::fromStdString(path), "PNG");
    }

private:
    // Per state: a vertical bar (arrow, rail with thumb, arrow) and a horizontal one below it.
    int ScrollbarStates(SSkinScrollbar* sb, int& x) {
        const int w = Px(16), len = Px(48);
        for (DWORD st : {WndState_Normal, WndState_Hover, WndState_PushDown, WndState_Disable}) {
            int y = y_;
            CRect r(x, y, x + w, y + w);
            sb->DrawPart(rt_, &r, SSkinScrollbar::kArrowUp, st);
            r.OffsetRect(0, w);
            CRect rail(r.left, r.top, r.right, r.top + len);
            sb->DrawPart(rt_, &rail, SSkinScrollbar::kRailV, st);
            CRect thumb(rail.left, rail.top + Px(8), rail.right, rail.top + Px(32));
            sb->DrawPart(rt_, &thumb, SSkinScrollbar::kThumbV, st);
            CRect down(r.left, rail.bottom, r.right, rail.bottom + w);
            sb->DrawPart(rt_, &down, SSkinScrollbar::kArrowDown, st);
            y = down.bottom + Px(8);
            CRect left(x, y, x + w, y + w);
            sb->DrawPart(rt_, &left, SSkinScrollbar::kArrowLeft, st);
            CRect railH(left.right, y, left.right + len, y + w);
            sb->DrawPart(rt_, &railH, SSkinScrollbar::kRailH, st);
            CRect thumbH(railH.left + Px(8), y, railH.left + Px(32), y + w);
            sb->DrawPart(rt_, &thumbH, SSkinScrollbar::kThumbH, st);
            CRect right(railH.right, y, railH.right + w, y + w);
            sb->DrawPart(rt_, &right, SSkinScrollbar::kArrowRight, st);
            x = right.right + Px(16);
        }
        return 2 * w + len + Px(8) + w;
    }

    IRenderFactory* rf_;
    int scale_;
    SAutoRefPtr<IRenderTarget> rt_;
    SAutoRefPtr<IFont> font_;
    int y_ = 8;
    int right_ = 0;
};

TEST(SystemSkins, ContactSheetAtEachScale) {
    testkit::TestApp env;
    const std::string dir = VEMRA_TEST_OUTPUT_DIR;
    std::filesystem::create_directories(dir);
    for (int scale : {100, 150}) {
        SCOPED_TRACE(scale);
        ContactSheet sheet(env.App().GetRenderFactory(), scale);
        for (const SysSkin& s : kTable) sheet.Row(s);
        const std::string path = dir + "/system_skins_" + std::to_string(scale) + ".png";
        ASSERT_TRUE(sheet.Save(path));
        QImage img(QString::fromStdString(path));
        EXPECT_GT(img.height(), sheet.Px(400));
    }
}

// A library with its own static copy of the toolkit (as the setup library has) finds the images
// in its copy's compiled-in resources, with nothing of the toolkit in the process but that copy.
TEST(SystemSkins, StaticCopyInASharedLibraryHasItsImages) {
    // The runner makes a Qt application, which makes a runtime folder in /tmp when the environment
    // names none: it gets one of its own.
    char runtime[] = "/tmp/vemra-sysskin-XXXXXX";
    ASSERT_NE(::mkdtemp(runtime), nullptr);
    const auto run =
        testing_support::RunShellCommand("XDG_RUNTIME_DIR=" + testing_support::ShellQuote(runtime) + " " +
                                             testing_support::ShellQuote(SYSSKIN_COPY_RUNNER) + " " +
                                             testing_support::ShellQuote(SYSSKIN_COPY_LIB),
                                         false);
    std::error_code ec;
    std::filesystem::remove_all(runtime, ec);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "23\n");
}

}  // namespace
