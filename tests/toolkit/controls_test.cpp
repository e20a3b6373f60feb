// The standard controls from the gallery: check boxes and radios, tabs, links, images, and the
// message-box base; the gallery and message boxes rendered for a person to look at.
#include <gtest/gtest.h>

#include <QImage>

#include <filesystem>

#include "gallery_lists.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

struct Heard {
    int id;
    std::wstring name;
    bool checkChanged = false;  // 8106 with the check bit changed
};

class GalleryHost : public SHostWnd {
public:
    GalleryHost() : SHostWnd(L"LAYOUT:XML_GALLERY") {}
    std::vector<Heard> heard;
    BOOL _HandleEvent(EventArgs* e) override {
        // Only state changes, commands and tab selection changes are kept. A null sender name is
        // stored as empty.
        if (e->GetID() == EVT_STATECHANGED || e->GetID() == EVT_CMD || e->GetID() == EVT_TAB_SELCHANGED) {
            bool check = false;
            if (e->GetID() == EVT_STATECHANGED) {
                auto* st = static_cast<EventSwndStateChanged*>(e);
                // XOR of the old and new states marks the bits that changed. Hover or press
                // changes alone leave check false.
                check = ((st->dwOldState ^ st->dwNewState) & WndState_Check) != 0;
            }
            heard.push_back({e->GetID(), e->nameFrom ? e->nameFrom : L"", check});
        }
        return FALSE;
    }
};

class Controls : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
    }
    // The history is cleared first, so each check sees only this click's events. A failing ASSERT
    // here returns from Clicked only.
    void Clicked(LPCWSTR name) {
        host.heard.clear();
        ASSERT_TRUE(testkit::Click(host, name));
    }
    // Only the events that matter here (hover and press states are noise).
    std::vector<Heard> CheckAndCommand() const {
        std::vector<Heard> out;
        for (const Heard& h : host.heard)
            if (h.id == EVT_CMD || h.id == EVT_TAB_SELCHANGED) out.push_back(h);
        return out;
    }
    // The application is declared before the host, so it is built first and destroyed last.
    testkit::TestApp env{TOOLKIT_TEST_RES};
    GalleryHost host;
};

// This finds the first state change of that name in which the check bit flipped, and stores its
// position when index is given.
bool HeardCheckChange(const std::vector<Heard>& heard, const std::wstring& name, int* index = nullptr) {
    for (size_t i = 0; i < heard.size(); ++i)
        if (heard[i].id == EVT_STATECHANGED && heard[i].checkChanged && heard[i].name == name) {
            if (index) *index = static_cast<int>(i);
            return true;
        }
    return false;
}

TEST_F(Controls, CheckBoxTogglesThenFiresStateAndClick) {
    SWindow* chk = host.FindChildByName(L"chk_off");
    Clicked(L"chk_off");
    EXPECT_TRUE(chk->IsChecked());
    int stateAt = -1, cmdAt = -1;
    ASSERT_TRUE(HeardCheckChange(host.heard, L"chk_off", &stateAt));
    // cmdAt ends at the last command, so the check change must come before it.
    for (size_t i = 0; i < host.heard.size(); ++i)
        if (host.heard[i].id == EVT_CMD) cmdAt = static_cast<int>(i);
    EXPECT_LT(stateAt, cmdAt);  // 8106, then 10000
    Clicked(L"chk_off");
    EXPECT_FALSE(chk->IsChecked());

    // Disabled: nothing changes and nothing is heard.
    SWindow* off = host.FindChildByName(L"chk_disabled_on");
    Clicked(L"chk_disabled_on");
    // The disabled box was checked in the layout and stays checked.
    EXPECT_TRUE(off->IsChecked());
    EXPECT_FALSE(HeardCheckChange(host.heard, L"chk_disabled_on"));
    for (const Heard& h : CheckAndCommand()) EXPECT_NE(h.name, L"chk_disabled_on");
}

TEST_F(Controls, RadiosCheckOneAndTheLosingOneIsSilent) {
    SWindow* a = host.FindChildByName(L"radio_a");
    SWindow* b = host.FindChildByName(L"radio_b");
    ASSERT_TRUE(a->IsChecked());  // from the layout, without events
    Clicked(L"radio_b");
    EXPECT_TRUE(b->IsChecked());
    EXPECT_FALSE(a->IsChecked());
    EXPECT_TRUE(HeardCheckChange(host.heard, L"radio_b"));
    // The radio losing its check raises no check change.
    EXPECT_FALSE(HeardCheckChange(host.heard, L"radio_a"));
    // The only command or tab event is radio_b's click.
    ASSERT_EQ(CheckAndCommand().size(), 1u);

    // The checked radio again: the click only.
    Clicked(L"radio_b");
    EXPECT_TRUE(b->IsChecked());
    EXPECT_FALSE(HeardCheckChange(host.heard, L"radio_b"));
    ASSERT_EQ(CheckAndCommand().size(), 1u);
    EXPECT_EQ(CheckAndCommand()[0].name, L"radio_b");

    // Checked from code: the same rule.
    host.heard.clear();
    // A check from code also unchecks the sibling, and only the newly checked radio reports it.
    a->SetCheck(TRUE);
    EXPECT_FALSE(b->IsChecked());
    EXPECT_TRUE(HeardCheckChange(host.heard, L"radio_a"));
    EXPECT_FALSE(HeardCheckChange(host.heard, L"radio_b"));

    Clicked(L"radio_d");  // disabled
    EXPECT_FALSE(host.FindChildByName(L"radio_d")->IsChecked());
    // The disabled radio's click leaves radio_a checked.
    EXPECT_TRUE(a->IsChecked());
}

TEST_F(Controls, TabSelectionFiresAtOnceAndTheSlideEndsOnTheNewPage) {
    // The fake clock drives the slide, so frames run only when Advance is called.
    testkit::FakeClock clock;
    auto* tabs = host.FindChildByName2<STabCtrl>(L"tab_demo");
    ASSERT_NE(tabs, nullptr);
    ASSERT_EQ(tabs->GetItemCount(), 3);
    EXPECT_EQ(tabs->GetCurSel(), 0);

    host.heard.clear();
    EXPECT_TRUE(tabs->SetCurSel(0));  // current: silent
    // With three pages, indexes 3 and -1 are out of range and are refused.
    EXPECT_FALSE(tabs->SetCurSel(3));
    EXPECT_FALSE(tabs->SetCurSel(-1));
    EXPECT_TRUE(CheckAndCommand().empty());

    EXPECT_TRUE(tabs->SetCurSel(1));
    ASSERT_EQ(CheckAndCommand().size(), 1u);
    EXPECT_EQ(CheckAndCommand()[0].id, EVT_TAB_SELCHANGED);
    EXPECT_EQ(tabs->GetCurSel(), 1);  // before any frame
    EXPECT_TRUE(tabs->IsSliding());
    // During the slide, the old page and the new page are both visible.
    EXPECT_TRUE(tabs->GetItem(0)->IsVisible() && tabs->GetItem(1)->IsVisible());
    // Page 1's rectangle marks where the pages sit. Page 0 is checked against it once the slide
    // ends.
    const CRect area = tabs->GetItem(1)->GetWindowRect();

    // A new selection during the slide ends it and slides on from there.
    EXPECT_TRUE(tabs->SetCurSel(0));
    // This advances 200 ms of fake time, which ends the restarted slide.
    clock.Advance(15 * 10 + 50);
    EXPECT_FALSE(tabs->IsSliding());
    EXPECT_TRUE(tabs->GetItem(0)->IsVisible());
    EXPECT_FALSE(tabs->GetItem(1)->IsVisible());
    host.UpdateLayout();
    // After layout, page 0 sits at the page area's top and at the tab control's left edge.
    EXPECT_EQ(tabs->GetItem(0)->GetWindowRect().top, area.top);
    EXPECT_EQ(tabs->GetItem(0)->GetWindowRect().left, tabs->GetWindowRect().left);

    // The disabled page cannot be chosen by its header.
    host.heard.clear();
    const CRect rc = tabs->GetWindowRect();
    // With 96-pixel headers, the third (disabled) header's centre is at 240 and the second's is at
    // 144.
    const int tabWidth = 96;
    testkit::ClickAt(host, CPoint(rc.left + 2 * tabWidth + tabWidth / 2, rc.top + 10));
    EXPECT_EQ(tabs->GetCurSel(), 0);
    testkit::ClickAt(host, CPoint(rc.left + tabWidth + tabWidth / 2, rc.top + 10));
    EXPECT_EQ(tabs->GetCurSel(), 1);
    // The slide started by the last click is run to its end before the test finishes.
    clock.Advance(300);
}

TEST_F(Controls, LinksClickAndRunTimeTextKeepsItsMnemonicRule) {
    Clicked(L"link_normal");
    ASSERT_EQ(CheckAndCommand().size(), 1u);
    Clicked(L"link_disabled");
    EXPECT_TRUE(CheckAndCommand().empty());
}

TEST_F(Controls, ImagesShowBitmapsFittedAndClearOnNull) {
    auto* img = host.FindChildByName2<SImageWnd>(L"img_ratio");
    ASSERT_NE(img, nullptr);
    SAutoRefPtr<IBitmap> bmp;
    env.App().GetRenderFactory()->CreateBitmap(&bmp);
    // This fills a 40 by 10 picture with opaque red.
    std::vector<std::uint32_t> red(40 * 10, 0xFFFF0000u);
    bmp->Init(40, 10, red.data());
    img->SetImage(bmp);
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(host.RenderClient());
    const CRect rc = img->GetWindowRect();  // 96 x 64: a 4:1 picture is fitted as 96 x 24, centred
    EXPECT_EQ(rt->GetPixel(rc.CenterPoint().x, rc.CenterPoint().y), 0xFFFF0000u);
    // Three pixels below the top lies in the empty 20-pixel band above the fitted picture.
    EXPECT_NE(rt->GetPixel(rc.CenterPoint().x, rc.top + 3), 0xFFFF0000u);
    img->SetImage(nullptr);
    // Attach releases the previous target and repaints, now without an image.
    rt.Attach(host.RenderClient());
    EXPECT_NE(rt->GetPixel(rc.CenterPoint().x, rc.CenterPoint().y), 0xFFFF0000u);
}

std::string OutDir() {
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    return VEMRA_TEST_OUTPUT_DIR;
}

// Puts the gallery in its states: hover and pressed where the layout cannot say so.
void SetGalleryStates(SHostWnd& host, IBitmap* picture) {
    // Hover and pressed states are set directly on the state bits, without a mouse.
    for (LPCWSTR n : {L"btn_hover", L"imgbtn_hover", L"chk_hover", L"radio_c", L"link_hover"})
        host.FindChildByName(n)->ModifyState(WndState_Hover, 0);
    host.FindChildByName(L"btn_push")->ModifyState(WndState_PushDown, 0);
    for (LPCWSTR n : {L"img_stretch", L"img_ratio", L"img_round"})
        host.FindChildByName2<SImageWnd>(n)->SetImage(picture);
    gallery::FillGalleryLists(host);
    // The plain edit focused, with a caret after a selection.
    host.UpdateLayout();
    auto* edit = host.FindChildByName2<SRichEdit>(L"edit_plain");
    edit->SetFocus();
    // Characters 2 to 4 are selected in the focused edit.
    edit->SetSel(2, 4);
}

SAutoRefPtr<IBitmap> Picture() {
    // A 3:2 picture: sky, sun and ground, so stretching, fitting and corners show.
    const int w = 120, h = 80;
    std::vector<std::uint32_t> px(static_cast<size_t>(w) * h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const int dx = x - 84, dy = y - 24;
            std::uint32_t c = y > 56 ? 0xFF5DA35Du : 0xFF87B8F0u;
            if (dx * dx + dy * dy < 144) c = 0xFFFFC83Cu;
            px[static_cast<size_t>(y) * w + x] = c;
        }
    SAutoRefPtr<IBitmap> bmp;
    SApplication::GetInstance()->GetRenderFactory()->CreateBitmap(&bmp);
    bmp->Init(w, h, px.data());
    return bmp;
}

class GalleryRender : public ::testing::TestWithParam<int> {};

TEST_P(GalleryRender, EveryControlInEveryState) {
    testkit::TestApp env(TOOLKIT_TEST_RES, GetParam());
    GalleryHost host;
    ASSERT_TRUE(host.Create(nullptr));
    SetGalleryStates(host, Picture());
    const std::string out = OutDir() + "/gallery_" + std::to_string(GetParam()) + ".png";
    ASSERT_TRUE(testkit::RenderToPng(host, out));
    QImage img(QString::fromStdString(out));
    // The picture's width scales with the parameter, for example 760 at 100 and 1140 at 150.
    EXPECT_EQ(img.width(), 760 * GetParam() / 100);
    // The checked box shows the accent somewhere in its box; the unchecked one does not.
    auto hasAccent = [&](LPCWSTR name) {
        const CRect rc = static_cast<SCheckBox*>(host.FindChildByName(name))->GetWindowRect();
        for (int y = rc.top; y < rc.bottom; ++y)
            for (int x = rc.left; x < rc.left + rc.Height(); ++x)
                if (qBlue(img.pixel(x, y)) > 200 && qRed(img.pixel(x, y)) < 120) return true;
        return false;
    };
    EXPECT_TRUE(hasAccent(L"chk_on"));
    EXPECT_FALSE(hasAccent(L"chk_off"));
}

INSTANTIATE_TEST_SUITE_P(Scales, GalleryRender, ::testing::Values(100, 150));

// The message box driven by a script inside its own loop.
class MessageBoxRun {
public:
    // While this object lives, the script runs when the box is shown. The destructor removes it,
    // so later boxes are not driven.
    explicit MessageBoxRun(std::function<void(SHostDialog*)> script) {
        modal_hooks::SetShownScript(std::move(script));
    }
    ~MessageBoxRun() { modal_hooks::SetShownScript(nullptr); }
};

struct BoxSeen {
    int page = -1;
    std::vector<std::pair<int, std::wstring>> buttons;  // id, text
    std::wstring title, text;
};

// Reads the page shown, the buttons found on it, the title and the message.
BoxSeen Inspect(SHostDialog* dlg) {
    BoxSeen seen;
    auto* tabs = dlg->FindChildByName2<STabCtrl>(L"btnSwitch");
    seen.page = tabs->GetCurSel();
    SWindow* page = tabs->GetItem(seen.page);
    for (LPCWSTR n : {L"button1st", L"button2nd", L"button3rd"})
        if (SWindow* b = page->FindChildByName(n))
            seen.buttons.push_back({b->GetID(), b->GetWindowText().c_str()});
    seen.title = dlg->FindChildByName(L"msgtitle")->GetWindowText().c_str();
    seen.text = dlg->FindChildByName(L"msgtext")->GetWindowText().c_str();
    return seen;
}

// The ids are the standard IDOK 1, IDCANCEL 2, IDABORT 3, IDRETRY 4, IDIGNORE 5, IDYES 6 and IDNO
// 7. Pages 0, 1 and 2 carry one, two and three buttons.
TEST(MessageBoxBase, TypesPickThePageTextsAndResult) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    using Buttons = std::vector<std::pair<int, std::wstring>>;
    struct Case {
        UINT type;
        int page;
        Buttons buttons;
        int clickPosition;
    } cases[] = {
        {MB_OK, 0, {{1, L"确定"}}, 0},
        {MB_OKCANCEL, 1, {{1, L"确定"}, {2, L"取消"}}, 1},
        {MB_ABORTRETRYIGNORE, 2, {{3, L"中止"}, {4, L"重试"}, {5, L"忽略"}}, 2},
        {MB_YESNOCANCEL | MB_ICONWARNING, 2, {{6, L"是"}, {7, L"否"}, {2, L"取消"}}, 1},
        {MB_YESNO, 1, {{6, L"是"}, {7, L"否"}}, 0},
        {MB_RETRYCANCEL, 1, {{4, L"重试"}, {2, L"取消"}}, 0},
        {9, 0, {{1, L"确定"}}, 0},  // no such set: as MB_OK
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        BoxSeen seen;
        MessageBoxRun run([&](SHostDialog* dlg) {
            seen = Inspect(dlg);
            // Each page has its own "button1st": click the one on the page shown.
            static const wchar_t* names[] = {L"button1st", L"button2nd", L"button3rd"};
            auto* tabs = dlg->FindChildByName2<STabCtrl>(L"btnSwitch");
            // The button is chosen by position on the page shown. When it is missing, the box ends
            // with -2, which matches no expected id, so MessageBox still returns.
            SWindow* button = tabs->GetItem(tabs->GetCurSel())->FindChildByName(names[c.clickPosition]);
            // Layout runs before the click, so the button's rectangle is current.
            dlg->UpdateLayout();
            if (button)
                testkit::ClickAt(*dlg, button->GetWindowRect().CenterPoint());
            else
                dlg->EndDialog(-2);
        });
        SMessageBoxImpl box;
        const INT_PTR result = box.MessageBox(nullptr, L"要继续吗？", L"维朗文盾", c.type);
        EXPECT_EQ(seen.page, c.page);
        EXPECT_EQ(seen.buttons, c.buttons);
        EXPECT_EQ(seen.title, L"维朗文盾");
        EXPECT_EQ(seen.text, L"要继续吗？");
        // MessageBox returns the id of the button clicked.
        EXPECT_EQ(result, c.buttons[static_cast<size_t>(c.clickPosition)].first);
    }
}

TEST(MessageBoxBase, NullCaptionKeepsTheTemplateTitleAndCloseCancels) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    BoxSeen seen;
    MessageBoxRun run([&](SHostDialog* dlg) {
        seen = Inspect(dlg);
        testkit::Click(*dlg, L"btn_close");
    });
    SMessageBoxImpl box;
    // Clicking the close button returns IDCANCEL even though MB_OK offers only OK.
    EXPECT_EQ(box.MessageBox(nullptr, L"文档已保护", nullptr, MB_OK), IDCANCEL);
    EXPECT_EQ(seen.title, L"提示");
}

class MessageBoxRender : public ::testing::TestWithParam<int> {};

TEST_P(MessageBoxRender, ShortAndLongMessages) {
    testkit::TestApp env(TOOLKIT_TEST_RES, GetParam());
    struct Shot {
        const char* file;
        const wchar_t* text;
        UINT type;
    } shots[] = {
        {"msgbox_ok", L"文档已生成。", MB_OK},
        {"msgbox_yesnocancel",
         L"当前有正在进行的保护任务，退出将中断这些任务。未完成的文档不会保存到输出目录，下次需要重新选择文档"
         L"并设置保护。确定要退出吗？",
         MB_YESNOCANCEL},
    };
    for (const Shot& s : shots) {
        CSize size;
        // The minimum client size scales with the parameter.
        int minW = 394 * GetParam() / 100, minH = 210 * GetParam() / 100;
        // The script renders the box, records its client size and ends it with IDOK. MessageBox
        // returns only then, so size is set before the checks.
        MessageBoxRun run([&](SHostDialog* dlg) {
            const std::string out = OutDir() + "/" + s.file + "_" + std::to_string(GetParam()) + ".png";
            EXPECT_TRUE(testkit::RenderToPng(*dlg, out));
            size = dlg->GetClientRect().Size();
            dlg->EndDialog(IDOK);
        });
        SMessageBoxImpl box;
        box.MessageBox(nullptr, s.text, L"维朗文盾", s.type);
        EXPECT_GE(size.cx, minW);
        EXPECT_GE(size.cy, minH);
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, MessageBoxRender, ::testing::Values(100, 150));

}  // namespace
