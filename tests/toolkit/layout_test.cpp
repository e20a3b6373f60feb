/*
 * Tests how pos and offset strings place widgets at scales 100 and 150, mostly against hosts built
 * from the XML_LAYOUT_TABLE resource. It also covers the rejection of malformed pos, hidden
 * siblings with and without display, a scale sent to one subtree, vbox stacking, a host sized by
 * its content up to maxWidth, and elements that their class refuses. The parameterized table
 * rewrites t's pos and offset for each case and relays out t's parent, so the cases do not depend
 * on each other's order.
 */
#include <gtest/gtest.h>

#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// The expected window rect of t at scale 100 and at scale 150.
struct Expect {
    CRect at100;
    CRect at150;
};

class LayoutTable : public ::testing::TestWithParam<int> {};

// Every pos value the program writes at run time, at scale 100 and 150. The parent is the root
// (400dp x 300dp); "prev" sits at 20dp,30dp,@50dp,@40dp; "t" is 20dp x 10dp when pos gives two values.
TEST_P(LayoutTable, PosExamples) {
    const int scale = GetParam();
    testkit::TestApp env(TOOLKIT_TEST_RES, scale);
    SHostWnd host(L"LAYOUT:XML_LAYOUT_TABLE");
    ASSERT_TRUE(host.Create(nullptr));
    host.UpdateLayout();
    // Values in dp grow by half at 150, so the 400 x 300 dp root becomes 600 x 450 px.
    ASSERT_EQ(host.GetClientRect(), scale == 100 ? CRect(0, 0, 400, 300) : CRect(0, 0, 600, 450));
    SWindow* t = host.FindChildByName(L"t");
    ASSERT_NE(t, nullptr);

    // Worked cases: "[10dp,-50dp" puts t 10 after prev's right edge (70), so left 80, and 50 up
    // from the bottom (300), so top 250, with the default 20 x 10 size. With
    // "{-10dp,|,@60dp,@32dp" and offset "-1,-0.5", the left is prev's left 20 - 10 = 10, moved
    // back by the whole width 60 to -50, and the top is the centre 150 minus half of 32, so 134.
    // Plain numbers are px and keep their value, as 33 in "0,0,-0,33" does.
    struct Case {
        const wchar_t* pos;
        const wchar_t* offset;
        Expect expect;
    } cases[] = {
        {L"|22dp,|", L"0,0", {{222, 150, 242, 160}, {333, 225, 363, 240}}},
        {L"|-36dp,-50dp", L"0,0", {{164, 250, 184, 260}, {246, 375, 276, 390}}},
        {L"[10dp,-50dp", L"0,0", {{80, 250, 100, 260}, {120, 375, 150, 390}}},
        {L"40dp,18dp", L"0,0", {{40, 18, 60, 28}, {60, 27, 90, 42}}},
        {L"0,0,-0,-0", L"0,0", {{0, 0, 400, 300}, {0, 0, 600, 450}}},
        {L"0,0,-0,33", L"0,0", {{0, 0, 400, 33}, {0, 0, 600, 33}}},
        {L"10dp,20dp,-10dp,-10dp", L"0,0", {{10, 20, 390, 290}, {15, 30, 585, 435}}},
        {L"|,-50dp,@79dp,@34dp", L"0,0", {{200, 250, 279, 284}, {300, 375, 419, 426}}},
        {L"|,-50dp,@79dp,@34dp", L"-0.5,0", {{160, 250, 239, 284}, {240, 375, 359, 426}}},
        {L"40dp,[10dp,-0,@40dp", L"0,0", {{40, 80, 400, 120}, {60, 120, 600, 180}}},
        {L"{-10dp,|,@60dp,@32dp", L"-1,-0.5", {{-50, 134, 10, 166}, {-75, 201, 15, 249}}},
        {L"{-10dp,3dp,@60dp,@30dp", L"-1,-0.5", {{-50, -12, 10, 18}, {-75, -18, 15, 27}}},
        {L"|, 0, @100dp,@34dp", L"0,0", {{200, 0, 300, 34}, {300, 0, 450, 51}}},
        {L"0dp,53dp,@120dp,@-1", L"0,0", {{0, 53, 120, 78}, {0, 80, 180, 118}}},
        {L"265dp,50dp,@10dp,@24", L"0,0", {{265, 50, 275, 74}, {398, 75, 413, 99}}},
        {L"|,|,@100,@20", L"-0.5,-0.5", {{150, 140, 250, 160}, {250, 215, 350, 235}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "pos=" << SOUI::S_CW2A(c.pos).c_str() << " offset="
                                        << SOUI::S_CW2A(c.offset).c_str() << " scale=" << scale);
        ASSERT_EQ(t->SetAttribute(L"pos", c.pos, FALSE), S_OK);
        ASSERT_EQ(t->SetAttribute(L"offset", c.offset, FALSE), S_OK);
        t->GetParent()->UpdateLayout();
        const CRect want = scale == 100 ? c.expect.at100 : c.expect.at150;
        EXPECT_EQ(t->GetWindowRect(), want) << t->GetWindowRect().left << "," << t->GetWindowRect().top << ","
                                            << t->GetWindowRect().right << "," << t->GetWindowRect().bottom;
    }
}

INSTANTIATE_TEST_SUITE_P(Scales, LayoutTable, ::testing::Values(100, 150));

// Starts from the rect given by "5,6,@7,@8". Each bad string, whether it has too few fields, an
// "@" in the first field, text, is empty, has a bad size or an empty field, must return
// E_INVALIDARG and leave the rect unchanged after relayout.
TEST(Layout, MalformedPosIsRefusedAndKeepsThePlacement) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_LAYOUT_TABLE");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* t = host.FindChildByName(L"t");
    ASSERT_EQ(t->SetAttribute(L"pos", L"5,6,@7,@8", FALSE), S_OK);
    host.UpdateLayout();
    const CRect before = t->GetWindowRect();
    for (const wchar_t* bad : {L"1,2,3", L"@5,0", L"abc,1", L"", L"1,2,@x,4", L"1,,3,4"}) {
        SCOPED_TRACE(SOUI::S_CW2A(bad).c_str());
        EXPECT_EQ(t->SetAttribute(L"pos", bad, FALSE), E_INVALIDARG);
        host.UpdateLayout();
        EXPECT_EQ(t->GetWindowRect(), before);
    }
}

// a, b and c sit in a row, each placed after the previous one, so c's place shows whether b still
// takes room.
TEST(Layout, HiddenSiblingsWithAndWithoutDisplay) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_LAYOUT_TABLE");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* b = host.FindChildByName(L"b");
    SWindow* c = host.FindChildByName(L"c");
    host.UpdateLayout();
    EXPECT_EQ(c->GetWindowRect(), CRect(35, 200, 45, 210));  // a: 5-15, b: 20-30, c: 35-45

    b->SetVisible(FALSE);  // hidden but still taking its room
    host.UpdateLayout();
    EXPECT_EQ(c->GetWindowRect(), CRect(35, 200, 45, 210));

    b->SetAttribute(L"display", L"0", FALSE);  // hidden and taking no room: c follows a
    host.UpdateLayout();
    EXPECT_EQ(c->GetWindowRect(), CRect(20, 200, 30, 210));

    b->SetVisible(TRUE);  // shown again: back in the row even with display="0"
    host.UpdateLayout();
    EXPECT_EQ(c->GetWindowRect(), CRect(35, 200, 45, 210));
}

TEST(Layout, ScaleSentToASubtree) {
    testkit::TestApp env(TOOLKIT_TEST_RES, 100);
    SHostWnd host(L"LAYOUT:XML_LAYOUT_TABLE");
    ASSERT_TRUE(host.Create(nullptr));
    SWindow* t = host.FindChildByName(L"t");
    ASSERT_EQ(t->SetAttribute(L"pos", L"40dp,18dp", FALSE), S_OK);
    // Only t and its subtree get 150, so "40dp,18dp" becomes 60,27 with a size of 30 x 15; a child
    // inserted later takes the same scale.
    t->SDispatchMessage(UM_SETSCALE, 150);  // the subtree alone, as openers do with a toast root
    host.UpdateLayout();
    EXPECT_EQ(t->GetWindowRect(), CRect(60, 27, 90, 42));
    EXPECT_EQ(host.FindChildByName(L"inner")->GetScale(), 150);
    EXPECT_EQ(host.FindChildByName(L"prev")->GetWindowRect(), CRect(20, 30, 70, 70));  // siblings keep 100
    auto* added = new SWindow();
    t->InsertChild(added);
    EXPECT_EQ(added->GetScale(), 150);
}

TEST(Layout, VBoxStacksAtFullWidthAndWrapsItsContent) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd host(L"LAYOUT:XML_LAYOUT_TABLE");
    ASSERT_TRUE(host.Create(nullptr));
    host.UpdateLayout();
    // Children span the box's width minus 2 px on each side and stack downward, so v2 starts where
    // v1 ends at 12; the box ends at v2's bottom 32 plus 2.
    EXPECT_EQ(host.FindChildByName(L"v1")->GetWindowRect(), CRect(2, 2, 98, 12));
    EXPECT_EQ(host.FindChildByName(L"v2")->GetWindowRect(), CRect(2, 12, 98, 32));
    EXPECT_EQ(host.FindChildByName(L"box")->GetWindowRect(),
              CRect(0, 0, 100, 34));  // "@-1": content + padding
}

TEST(Layout, HostSizeFromContentBoundedByMaxWidth) {
    testkit::TestApp env(TOOLKIT_TEST_RES);
    // The toast host takes its size from its text: short text keeps it between 40 and 200 px, and
    // 300 characters stop it at 500.
    SHostWnd toast(L"LAYOUT:XML_TOAST");
    ASSERT_TRUE(toast.Create(nullptr));
    SWindow* text = toast.FindChildByName(L"toast_text");
    const CRect small = toast.GetClientRect();
    EXPECT_GT(small.Width(), 40);
    EXPECT_LT(small.Width(), 200);
    text->SetWindowText(std::wstring(300, L'长').c_str());
    toast.UpdateLayout();
    EXPECT_EQ(toast.GetClientRect().Width(), 500);  // maxWidth 500dp
}

}  // namespace

namespace {

// A widget that cannot work without its <part> child, as a list without its header.
class NeedsPart : public SWindow {
    SOUI_CLASS_NAME(NeedsPart, L"needspart")
public:
    // Returns FALSE, refusing the whole element, when no <part> child is present.
    BOOL CreateChildren(pugi::xml_node node) override {
        return node.child("part") ? SWindow::CreateChildren(node) : FALSE;
    }
    // Treats "part" as a tag this class handles, in addition to any tag the base class handles.
    BOOL IsConsumedChild(const char* tag) const override {
        return strcmp(tag, "part") == 0 || SWindow::IsConsumedChild(tag);
    }
};

TEST(Layout, AnElementItsClassRefusesIsLeftOutAndReported) {
    testkit::TestApp env;
    env.App().RegisterWindowClass<NeedsPart>();
    pugi::xml_document doc;
    doc.load_string(R"(<SOUI width="100" height="100"><root>
        <needspart name="whole"><part/><text name="inside"/></needspart><needspart name="refused"><text name="lost"/></needspart>
      </root></SOUI>)");
    // Drains earlier problems so that only those from building this host are counted.
    layout_lint::TakeProblems();
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    EXPECT_NE(host.FindChildByName(L"inside"), nullptr);
    EXPECT_EQ(host.FindChildByName(L"refused"), nullptr);
    EXPECT_EQ(host.FindChildByName(L"lost"), nullptr);
    // The refused element and its child should be left out, with exactly one problem whose path
    // names needspart.
    const auto problems = layout_lint::TakeProblems();
    ASSERT_EQ(problems.size(), 1u);
    EXPECT_NE(problems[0].path.find(L"needspart"), std::wstring::npos);
}

}  // namespace
