// Drop-down host, combo box and list box, driven through the gallery's controls.
#include <gtest/gtest.h>

#include <algorithm>

#include <QCoreApplication>
#include <QEvent>
#include <QWidget>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/qt_host_bridge.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// One recorded event: its id, the sender's name, and two event-specific numbers. For a combo box a
// is the new selection; for a list box a is the old selection and b the new one.
struct Heard {
    int id;
    std::wstring name;
    int a = 0, b = 0;
};

class Host : public SHostWnd {
public:
    Host() : SHostWnd(L"LAYOUT:XML_GALLERY") {}
    std::vector<Heard> heard;
    // Records combo selection changes, list selection changes and commands, and ignores all other
    // events. Every path returns FALSE, so recording never claims an event.
    BOOL _HandleEvent(EventArgs* e) override {
        // nameFrom can be null for unnamed senders, in which case it is stored as empty.
        Heard h{e->GetID(), e->nameFrom ? e->nameFrom : L""};
        if (e->GetID() == EVT_CB_SELCHANGE)
            h.a = static_cast<EventCBSelChange*>(e)->nCurSel;
        else if (e->GetID() == EVT_LB_SELCHANGED) {
            h.a = static_cast<EventLBSelChanged*>(e)->nOldSel;
            h.b = static_cast<EventLBSelChanged*>(e)->nNewSel;
        } else if (e->GetID() != EVT_CMD) {
            return FALSE;
        }
        heard.push_back(h);
        return FALSE;
    }
    // Filters the record by event id and keeps the arrival order.
    std::vector<Heard> Of(int id) const {
        std::vector<Heard> out;
        for (const Heard& h : heard)
            if (h.id == id) out.push_back(h);
        return out;
    }
};

// env is declared before host, so the application exists while the host window is built. Members
// are destroyed in reverse order, so the application also outlives the host.
class DropDowns : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        // Every test below starts from the gallery's font box, created and laid out here.
        combo = host.FindChildByName2<SComboBox>(L"cbx_font");
        ASSERT_NE(combo, nullptr);
    }
    // Opens the font box with a click; the drop-down's layout is done.
    SDropDownWnd* Open() {
        // Clearing the record first lets a test count only what the opening and its own steps
        // raise.
        host.heard.clear();
        testkit::Click(host, L"cbx_font");
        SDropDownWnd* drop = combo->GetDropDown();
        // Laid out now so the item rectangles are valid before a test clicks them.
        if (drop) drop->UpdateLayout();
        return drop;
    }
    testkit::TestApp env{TOOLKIT_TEST_RES};
    Host host;
    SComboBox* combo = nullptr;
};

TEST(DropDownRect, BelowAboveAndInsideTheWorkArea) {
    const CRect work(0, 0, 1000, 800);
    struct Case {
        const char* name;
        CRect owner;
        CRect expected;
    } cases[] = {
        {"room below: right edges aligned", CRect(300, 100, 500, 128), CRect(350, 128, 500, 328)},
        {"no room below: above", CRect(300, 700, 500, 728), CRect(350, 500, 500, 700)},
        {"at the right edge: moved in", CRect(900, 100, 1100, 128), CRect(850, 128, 1000, 328)},
        {"at the left edge: moved in", CRect(-120, 100, 80, 128), CRect(0, 128, 150, 328)},
    };
    // The popup is 150 wide and 200 high in a 1000 by 800 work area. Under (300,100,500,128) its
    // right edge meets 500, so it spans 350 to 500 and 128 to 328. An owner ending at 728 leaves
    // less than 200 below, so the popup ends at the owner's top 700 and starts at 500.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The right-edge owner would put the popup at 950-1100, so it is shifted to end at 1000.
        // The left-edge owner would give -70 to 80, so the popup is moved to start at 0.
        EXPECT_EQ(SDropDownWnd::CalcPopupRect(c.owner, 150, 200, work), c.expected);
    }
    // Left edges aligned: a popup wider than its field opens under the field, moved in as well.
    EXPECT_EQ(SDropDownWnd::CalcPopupRect(CRect(300, 100, 400, 128), 150, 200, work, true),
              CRect(300, 128, 450, 328));
    // With left alignment from 900 the popup would end at 1050, past 1000, so it moves left to
    // 850.
    EXPECT_EQ(SDropDownWnd::CalcPopupRect(CRect(900, 100, 980, 128), 150, 200, work, true),
              CRect(850, 128, 1000, 328));
}

TEST_F(DropDowns, ItemsFromTheLayoutAndFromCode) {
    // The gallery layout gives eight fonts with the first one current.
    EXPECT_EQ(combo->GetCount(), 8);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_EQ(combo->GetWindowText(), L"微软雅黑");
    EXPECT_EQ(combo->GetLBText(6), L"Times New Roman");
    EXPECT_EQ(combo->GetItemData(1), 2);
    EXPECT_EQ(host.FindChildByName2<SComboBox>(L"cbv_size")->GetWindowText(), L"大");  // the alias

    SStringW text;
    // Index 8 is one past the last of the eight items, so the lookup fails.
    EXPECT_FALSE(combo->GetLBText(8, text));
    // Inserting at 0 returns that index and pushes every item down by one, the current one
    // included.
    EXPECT_EQ(combo->InsertItem(0, L"新字体", 99), 0);
    EXPECT_EQ(combo->GetCurSel(), 1);  // the current item moved down with it
    EXPECT_EQ(combo->GetItemData(0), 99);
    EXPECT_TRUE(combo->SetItemData(0, 7));
    EXPECT_EQ(combo->GetItemData(0), 7);
    // Deleting the current item, now at 1, clears the selection and the box's text instead of
    // choosing a neighbour.
    EXPECT_TRUE(combo->DeleteString(1));
    EXPECT_EQ(combo->GetCurSel(), -1);
    EXPECT_EQ(combo->GetWindowText(), L"");
    // Eight, plus one inserted, minus one deleted, leaves eight items, so the append lands at
    // index 8.
    EXPECT_EQ(combo->AddString(L"末尾"), 8);
    combo->ResetContent();
    EXPECT_EQ(combo->GetCount(), 0);
    EXPECT_TRUE(host.Of(EVT_CB_SELCHANGE).empty());  // none of these are selection changes
}

TEST_F(DropDowns, SetCurSelFiresForNewSelectionsOnly) {
    struct Case {
        int index;
        BOOL ok;
        int events;
        const wchar_t* text;
    } cases[] = {
        {3, TRUE, 1, L"楷体"},   {3, TRUE, 0, L"楷体"}, {8, FALSE, 0, L"楷体"},
        {-2, FALSE, 0, L"楷体"}, {-1, TRUE, 1, L""},    {-1, TRUE, 0, L""},
    };
    // The rows run in order on the same box. Choosing 3 fires once and choosing it again fires
    // nothing. The out-of-range 8 and -2 fail and keep the text. -1 clears with one event, and a
    // second -1 is silent.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        host.heard.clear();
        EXPECT_EQ(combo->SetCurSel(c.index), c.ok);
        const auto fired = host.Of(EVT_CB_SELCHANGE);
        ASSERT_EQ(static_cast<int>(fired.size()), c.events);
        if (c.events) {
            // The event carries the new index and names the box as its sender.
            EXPECT_EQ(fired[0].a, c.index);
            EXPECT_EQ(fired[0].name, L"cbx_font");
        }
        EXPECT_EQ(combo->GetWindowText(), c.text);
    }
}

TEST_F(DropDowns, AClickOnAnItemChoosesAndCloses) {
    SDropDownWnd* drop = Open();
    ASSERT_NE(drop, nullptr);
    EXPECT_TRUE(drop->IsWindowVisible());
    SListBox* list = combo->GetListBox();
    // While the drop-down is open the inner list lives under its root. It is detached again after
    // closing, as the last check shows.
    EXPECT_EQ(list->GetParent(), drop->GetRoot());
    EXPECT_TRUE(list->IsFocused());
    // Below the box (or above it), from its left edge, as wide as it or as its widest item needs.
    const CRect box = SDropDownWnd::ScreenRectOf(combo);
    CRect rc;
    drop->GetWindowRect(&rc);
    // The two checks allow either placement, since the test screen's size decides which one is
    // used.
    EXPECT_TRUE(rc.top == box.bottom || rc.bottom == box.top);  // above when the screen ends
    EXPECT_EQ(rc.left, box.left);
    EXPECT_GE(rc.Width(), box.Width());
    EXPECT_GT(rc.Width(), list->GetWidestItemWidth());  // no item is cut

    // A click in the centre of item 2 of the open list both chooses the item and closes the
    // drop-down.
    testkit::ClickAt(*drop, list->GetItemRect(2).CenterPoint());
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetCurSel(), 2);
    ASSERT_EQ(host.Of(EVT_CB_SELCHANGE).size(), 1u);
    EXPECT_EQ(host.Of(EVT_CB_SELCHANGE)[0].a, 2);
    EXPECT_TRUE(host.Of(EVT_LB_SELCHANGED).empty());  // the inner list is not the host's business
    EXPECT_EQ(list->GetParent(), nullptr);
}

TEST_F(DropDowns, OutsidePressEscapeAndDeactivationCloseWithoutChoosing) {
    QWidget* native = NativeWidgetOf(host);
    struct Case {
        const char* name;
        // Each row closes an open drop-down in a different way. Every row must leave the box's
        // choice at 0 and raise no selection change.
        std::function<void()> close;
    } cases[] = {
        {"press on another widget", [&] { testkit::Click(host, L"chk_off"); }},
        {"press on the box itself", [&] { testkit::Click(host, L"cbx_font"); }},
        {"escape", [&] { testkit::SendKey(host, VK_ESCAPE); }},
        {"owner deactivated",
         [&] {
             // Sent synchronously to the host's Qt widget. Pending events are then pumped so that
             // whatever the deactivation queued gets to run.
             QEvent e(QEvent::WindowDeactivate);
             QCoreApplication::sendEvent(native, &e);
             testkit::Pump();
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Open clears the record each round, so every row is checked on its own.
        SDropDownWnd* drop = Open();
        ASSERT_NE(drop, nullptr);
        // The keys go to the open list: its selection moves, the box's does not yet.
        testkit::SendKey(host, VK_DOWN);
        EXPECT_EQ(combo->GetListBox()->GetCurSel(), 1);
        c.close();
        EXPECT_FALSE(combo->IsDroppedDown());
        EXPECT_EQ(combo->GetCurSel(), 0);
        EXPECT_TRUE(host.Of(EVT_CB_SELCHANGE).empty());
    }
    // The press on another widget still reached it.
    EXPECT_TRUE(host.FindChildByName(L"chk_off")->IsChecked());
}

TEST_F(DropDowns, KeysAndEnterChoose) {
    ASSERT_NE(Open(), nullptr);
    // From item 0, two Down keys reach item 2 in the open list, and only Return commits it, as one
    // event.
    testkit::SendKey(host, VK_DOWN);
    testkit::SendKey(host, VK_DOWN);
    testkit::SendKey(host, VK_RETURN);
    EXPECT_FALSE(combo->IsDroppedDown());
    EXPECT_EQ(combo->GetCurSel(), 2);
    EXPECT_EQ(host.Of(EVT_CB_SELCHANGE).size(), 1u);
}

TEST_F(DropDowns, ClosedBoxStepsWithArrowsOpensWithF4AndIgnoresTheWheel) {
    combo->SetFocus();
    host.heard.clear();
    // With the box closed and focused, each arrow changes the choice and fires: 0 to 1 to 2 and
    // back to 1 makes three events.
    testkit::SendKey(host, VK_DOWN);
    testkit::SendKey(host, VK_DOWN);
    testkit::SendKey(host, VK_UP);
    EXPECT_EQ(combo->GetCurSel(), 1);
    EXPECT_EQ(host.Of(EVT_CB_SELCHANGE).size(), 3u);
    // Up from 1 reaches 0 as the fourth event. The next Up has no item above it.
    testkit::SendKey(host, VK_UP);
    testkit::SendKey(host, VK_UP);  // already the first: nothing
    EXPECT_EQ(host.Of(EVT_CB_SELCHANGE).size(), 4u);

    host.heard.clear();
    // One notch down and one up would end at 0 anyway, so only the empty record shows that the
    // wheel was ignored.
    testkit::Wheel(host, L"cbx_font", -120);
    testkit::Wheel(host, L"cbx_font", 120);
    EXPECT_EQ(combo->GetCurSel(), 0);
    EXPECT_TRUE(host.heard.empty());

    // VK_F1 + 3 is F4, which opens the list.
    testkit::SendKey(host, VK_F1 + 3);
    EXPECT_TRUE(combo->IsDroppedDown());
    testkit::SendKey(host, VK_ESCAPE);
    EXPECT_FALSE(combo->IsDroppedDown());
    combo->SetFocus();
    // Alt+Down is the other key that opens the list. The focus is handed back to the box just
    // before it.
    testkit::SendKey(host, VK_DOWN, testkit::kAlt);
    EXPECT_TRUE(combo->IsDroppedDown());
    testkit::SendKey(host, VK_ESCAPE);
}

TEST_F(DropDowns, HundredsOfItemsScrollInTheDropDown) {
    combo->ResetContent();
    for (int i = 0; i < 300; ++i) {
        SStringW text;
        text.Format(L"字体 %d", i);
        // Each item's data is its index, so a later click can be checked against the data.
        combo->AddString(text, i);
    }
    // Chosen before opening, so the drop-down has to scroll item 250 into view.
    combo->SetCurSel(250);
    SDropDownWnd* drop = Open();
    ASSERT_NE(drop, nullptr);
    SListBox* list = combo->GetListBox();
    // At most dropHeight high; the current item is scrolled into view.
    EXPECT_LE(drop->GetClientRect().Height(), 160);
    const CRect client = list->GetClientRect();
    const CRect item = list->GetItemRect(250);
    EXPECT_GE(item.top, client.top);
    EXPECT_LE(item.bottom, client.bottom);
    const int before = list->GetScrollOffset();
    EXPECT_GT(before, 0);
    EXPECT_TRUE(list->HasScrollBar(TRUE));
    EXPECT_LT(client.right, list->GetWindowRect().right - 10);  // the bar's room
    // Named so testkit::Wheel can find the list inside the drop-down.
    list->SetName(L"drop_list");
    // A positive delta scrolls toward the top, which lowers the offset.
    testkit::Wheel(*drop, L"drop_list", 120);
    EXPECT_LT(list->GetScrollOffset(), before);
    // The top item of the scrolled list is chosen by a click.
    const int top = list->HitTest(CPoint(client.CenterPoint().x, client.top + 2));
    testkit::ClickAt(*drop, list->GetItemRect(top).CenterPoint());
    EXPECT_EQ(combo->GetCurSel(), top);
    EXPECT_EQ(combo->GetItemData(top), top);
}

TEST_F(DropDowns, HidingOrDestroyingTheOwnerClosesIt) {
    ASSERT_NE(Open(), nullptr);
    // Hiding the owner and letting events run must close the open list.
    host.ShowWindow(SW_HIDE);
    testkit::Pump();
    EXPECT_FALSE(combo->IsDroppedDown());
    host.ShowWindow(SW_SHOW);
    ASSERT_NE(Open(), nullptr);
    // Kept as a handle because the combo box goes away with the host. IsWindow then shows whether
    // the drop-down window was destroyed too.
    const HWND drop = combo->GetDropDown()->m_hWnd;
    host.DestroyWindow();
    testkit::Pump();
    EXPECT_FALSE(IsWindow(drop));
}

TEST_F(DropDowns, ListBoxTellsOnlyTheUsersChanges) {
    auto* list = host.FindChildByName2<SListBox>(L"lb_pages");
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->GetCount(), 6);
    EXPECT_EQ(list->GetCurSel(), 1);
    host.heard.clear();
    // With six items, 6 and -2 are out of range. A valid call from code moves the choice without
    // an event.
    EXPECT_FALSE(list->SetCurSel(6));
    EXPECT_FALSE(list->SetCurSel(-2));
    EXPECT_TRUE(list->SetCurSel(4));
    EXPECT_EQ(list->GetCurSel(), 4);
    EXPECT_TRUE(host.Of(EVT_LB_SELCHANGED).empty());

    // A user click is reported with old 4 and new 2.
    testkit::ClickAt(host, list->GetItemRect(2).CenterPoint());
    auto fired = host.Of(EVT_LB_SELCHANGED);
    ASSERT_EQ(fired.size(), 1u);
    EXPECT_EQ(fired[0].a, 4);
    EXPECT_EQ(fired[0].b, 2);
    EXPECT_EQ(list->GetText(2), L"联系客服");
    // Keys while focused; the same item again is no change.
    testkit::SendKey(host, VK_DOWN);
    testkit::SendKey(host, VK_END);
    testkit::SendKey(host, VK_END);
    fired = host.Of(EVT_LB_SELCHANGED);
    ASSERT_EQ(fired.size(), 3u);
    EXPECT_EQ(fired[2].b, 5);
    // Clicking the item that is already chosen is no change either.
    testkit::ClickAt(host, list->GetItemRect(5).CenterPoint());
    EXPECT_EQ(host.Of(EVT_LB_SELCHANGED).size(), 3u);
}

}  // namespace
