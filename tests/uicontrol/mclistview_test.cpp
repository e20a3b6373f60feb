// The program's multi-column list from a layout, offscreen: virtual rows over 10,000 items, the
// multi-selection by mouse and keys, the data-set change that shrinks the list, the rubber band
// on the fake clock, the sort path, and a list nested in a row.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/ui/controls.h"
#include "uicontrol/header_ex.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace {

// Wraps a freshly made object so the adapters below can be handed to the list as reference-counted
// pointers. Attach adopts the pointer without adding a reference, so the starting count from new
// is not taken twice.
template <class T, class... Args>
SAutoRefPtr<T> Make(Args&&... args) {
    SAutoRefPtr<T> p;
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}

// Column names are one-based, so i = 0 gives "col1" and i = 2 gives "col3".
SStringW ColumnName(int i) {
    SStringW s;
    s.Format(L"col%d", i + 1);
    return s;
}

// N rows, each with a name, a size and a "check" box; counts the rows it fills and the row buttons
// pressed (their user data is the row).
class FileRows : public SMcAdapterBase {
public:
    explicit FileRows(int n) : count(n) {}
    int count;
    // Counts every getView call, first fills and refills alike. The ten-thousand-row test uses it
    // to show that rows out of view were never filled.
    int views = 0;
    std::vector<int> opened;
    // OnSort refuses to sort until a test sets this, so a header click changes nothing by default.
    bool sortable = false;

    int getCount() override { return count; }
    SStringW GetColumnName(int i) const override { return ColumnName(i); }
    // A panel arrives empty only on its first use. It is built from the template and its button
    // gets a handler just then, so a reused panel never collects a second handler. The texts and
    // the row number in the button's user data are rewritten on every fill, because a reused panel
    // now shows another row.
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        ++views;
        if (panel->GetChildrenCount() == 0) {
            panel->InitFromXml(tmpl);
            panel->FindChildByName(L"btn_row")
                ->GetEventSet()
                ->subscribeEvent(
                    EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([this](EventArgs* e) {
                        // The row comes from the sender's user data at press time, not from a
                        // captured position. A panel reused for row 40 therefore reports 40, not
                        // the row it was first built for.
                        opened.push_back(static_cast<int>(static_cast<SWindow*>(e->sender)->GetUserData()));
                        return true;
                    })));
        }
        SStringW text;
        text.Format(L"文件 %d", position);
        panel->FindChildByName(L"txt_name")->SetWindowText(text);
        // The size is a fake value that stays under 1000; row 400 gives 400 * 3 % 1000 = 200, so
        // "200 KB".
        text.Format(L"%d KB", position * 3 % 1000);
        panel->FindChildByName(L"txt_size")->SetWindowText(text);
        panel->FindChildByName(L"btn_row")->SetUserData(static_cast<ULONG_PTR>(position));
    }
    // The sort flag toggles: ST_UP becomes ST_DOWN, and any other flag, including an unsorted
    // column, becomes ST_UP. Returning false leaves the flags as they were.
    bool OnSort(int iCol, SHDSORTFLAG* flags, int) override {
        if (!sortable) return false;
        flags[iCol] = flags[iCol] == ST_UP ? ST_DOWN : ST_UP;
        return true;
    }
    // The count is updated before the notification, so the list reads the new count when it asks
    // again.
    void SetCount(int n) {
        count = n;
        notifyDataSetChanged();
    }
};

// What the host hears from the list: (event id, value): the row of 13024 (-1 for none), the count
// of 13025, 0 for 13026.
using Heard = std::vector<std::pair<int, int>>;

class ListHost : public SHostWnd {
public:
    explicit ListHost(LPCWSTR layout) : SHostWnd(layout) {}
    Heard heard;
    // Records only the three list events the tests compare, in arrival order. It returns FALSE, so
    // the events are not reported as handled here.
    BOOL _HandleEvent(EventArgs* e) override {
        switch (e->GetID()) {
            case EVT_MCLV_MENU: {
                SItemPanel* p = static_cast<EventMCMenu*>(e)->pItem;
                // The menu event carries no panel when it is raised over empty space; that case is
                // kept as -1.
                heard.push_back({e->GetID(), p ? static_cast<int>(p->GetItemIndex()) : -1});
                break;
            }
            case EVT_MCLV_ITEM_COUNT_CHANGE:
                heard.push_back({e->GetID(), static_cast<EventMCItemCountChange*>(e)->nCount});
                break;
            case EVT_MCLV_SELLIST_CHANGED:
                heard.push_back({e->GetID(), 0});
                break;
            default:
                break;
        }
        return FALSE;
    }
};

// One list window with its adapter.
struct ListFixture {
    // Runs create, show, layout, then sets the adapter and lays out again so that panels exist for
    // the rows in view. The pump lets posted work finish before any test looks.
    explicit ListFixture(int rows, LPCWSTR layout = L"LAYOUT:XML_MCLISTVIEW_TEST")
        : host(layout), adapter(Make<FileRows>(rows)) {
        EXPECT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        view = host.FindChildByName2<SMCListViewEx>(L"mclv_test");
        EXPECT_NE(view, nullptr);
        // Without the view there is nothing to attach; the tests then stop at their own ASSERT on
        // view.
        if (!view) return;
        EXPECT_TRUE(view->SetAdapter(adapter));
        host.UpdateLayout();
        testkit::Pump();
    }
    // Item rectangles are in host coordinates here, so the centre can go straight to a click on
    // the host.
    CPoint RowPoint(int row) const { return view->GetItemRect(row).CenterPoint(); }
    // A point of a named widget of a visible row, in host coordinates.
    CPoint PointIn(int row, LPCWSTR name) const {
        // A widget's window rectangle is relative to its row panel, so the row rectangle's corner
        // is added to reach host coordinates. The row must be visible, or there is no panel.
        SItemPanel* p = view->GetItemPanel(row);
        EXPECT_NE(p, nullptr);
        if (!p) return CPoint();
        const CRect rc = view->GetItemRect(row);
        const CPoint c = p->FindChildByName(name)->GetWindowRect().CenterPoint();
        return CPoint(c.x + rc.left, c.y + rc.top);
    }
    // Counts the panels the list made: those showing rows plus those kept for reuse. Virtual rows
    // should keep this near the visible count, whatever the row count.
    int Panels() const { return view->GetVisibleCount() + view->GetBinnedCount(); }
    ListHost host;
    SAutoRefPtr<FileRows> adapter;
    SMCListViewEx* view = nullptr;
};

TEST(McListView, TenThousandRowsHavePanelsOnlyInView) {
    uicontrol_test::ProgramUi ui;
    ListFixture f(10000);
    ASSERT_NE(f.view, nullptr);
    const int visible = f.view->GetVisibleCount();
    EXPECT_GE(visible, 9);  // 300 px of 31 px lines
    EXPECT_LE(visible, 11);
    // Only the rows in view may have panels; two spare are allowed for rows cut off at the edges.
    EXPECT_LE(f.Panels(), visible + 2);
    // Layout passes may refill the same rows a few times, hence the allowance of four fills per
    // visible row.
    EXPECT_LE(f.adapter->views, 4 * visible) << "rows out of view were filled";
    EXPECT_TRUE(f.view->HasScrollBar(TRUE));

    // Jumping to the last row must recycle the existing panels; the check below it fails if new
    // ones were made.
    f.view->EnsureVisible(9999);
    SItemPanel* last = f.view->GetItemPanel(9999);
    ASSERT_NE(last, nullptr);
    EXPECT_LE(f.view->GetItemRect(9999).bottom, f.view->GetListRect().bottom);
    EXPECT_LE(f.Panels(), visible + 2) << "a jump to the end made panels instead of reusing them";

    // Keys reach the list only while it has focus. Home and End must move both the selection and
    // the scroll position.
    f.view->SetFocus();
    testkit::SendKey(f.host, VK_HOME);
    EXPECT_EQ(f.view->GetSel(), 0);
    EXPECT_EQ(f.view->GetFirstVisible(), 0);
    testkit::SendKey(f.host, VK_END);
    EXPECT_EQ(f.view->GetSel(), 9999);
    ASSERT_NE(f.view->GetItemPanel(9999), nullptr);
    EXPECT_LE(f.view->GetItemRect(9999).bottom, f.view->GetListRect().bottom);
    EXPECT_LE(f.Panels(), visible + 2);
}

TEST(McListView, SelectionGestures) {
    using Step = std::function<void(ListFixture&)>;
    // Returns a step that clicks the centre of a row with the given modifier keys held.
    auto click = [](int row, UINT mods = testkit::kNoMods) {
        return [row, mods](ListFixture& f) { testkit::ClickAt(f.host, f.RowPoint(row), mods); };
    };
    // Joins several steps into one, run in order. A case's setup can then be a sequence of clicks.
    auto steps = [](std::vector<Step> all) {
        return [all](ListFixture& f) {
            for (const Step& s : all) s(f);
        };
    };
    // Each key step takes focus first, or the host would not route the key to the list.
    auto key = [](UINT vk) {
        return [vk](ListFixture& f) {
            f.view->SetFocus();
            testkit::SendKey(f.host, vk);
        };
    };
    const int kSel = EVT_MCLV_SELLIST_CHANGED, kMenu = EVT_MCLV_MENU, kCount = EVT_MCLV_ITEM_COUNT_CHANGE;
    struct Case {
        const char* name;
        int rows;
        Step start;
        Step gesture;
        std::vector<int> selection;
        int selItem;
        Heard events;
    };
    const Step nothing = [](ListFixture&) {};
    // Per case, rows is the list length, start builds the state and gesture is the action tested.
    // selection is the expected GetSelList, selItem the expected GetSel, and events what the host
    // heard during the gesture only. In "shift-click ranges from the last added row", row 6 is
    // clicked, then row 2 is ctrl-added; a shift-click on 4 selects 2 to 4 counted from row 2,
    // while the current row stays 6.
    const Case cases[] = {
        {"ctrl-click on a selected row removes it",
         20,
         steps({click(2), click(4, testkit::kCtrl)}),
         click(4, testkit::kCtrl),
         {2},
         2,
         {{kSel, 0}}},
        {"removing the last selected row clears the current row",
         20,
         click(2),
         click(2, testkit::kCtrl),
         {},
         -1,
         {{kSel, 0}}},
        {"shift-click with nothing selected", 20, nothing, click(5, testkit::kShift), {}, -1, {}},
        {"shift-click ranges from the last added row",
         20,
         steps({click(6), click(2, testkit::kCtrl)}),
         click(4, testkit::kShift),
         {2, 3, 4},
         6,
         {{kSel, 0}}},
        {"right-click inside a multi-selection keeps it",
         20,
         steps({click(1), click(3, testkit::kCtrl)}),
         [](ListFixture& f) { testkit::RightClickAt(f.host, f.RowPoint(3)); },
         {1, 3},
         1,
         {{kMenu, 3}}},
        {"right-click on empty space",
         3,
         click(1),
         [](ListFixture& f) {
             // With only three rows the list ends well above its own bottom, so a point 10 px
             // above that bottom lies under no row. The click clears the selection, then the menu
             // event reports -1.
             testkit::RightClickAt(f.host, CPoint(100, f.view->GetListRect().bottom - 10));
         },
         {},
         -1,
         {{kSel, 0}, {kMenu, -1}}},
        {"a click on the row's check box",
         20,
         click(1),
         [](ListFixture& f) { testkit::ClickAt(f.host, f.PointIn(3, L"check")); },
         {1},
         1,
         {}},
        {"Down from no row", 20, nothing, key(VK_DOWN), {0}, 0, {{kSel, 0}}},
        {"Up on row 0", 20, click(0), key(VK_UP), {0}, 0, {}},
        {"the list shrinks below the selection",
         20,
         steps({click(8), click(3, testkit::kCtrl)}),
         [](ListFixture& f) { f.adapter->SetCount(5); },
         {3},
         -1,
         {{kCount, 5}}},
    };
    uicontrol_test::ProgramUi ui;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new list per case, so no selection or event from an earlier case carries over.
        ListFixture f(c.rows);
        ASSERT_NE(f.view, nullptr);
        c.start(f);
        // Events raised while setting up are dropped; only the gesture's events are compared.
        f.host.heard.clear();
        c.gesture(f);
        EXPECT_EQ(f.view->GetSelList(), c.selection);
        EXPECT_EQ(f.view->GetSel(), c.selItem);
        EXPECT_EQ(f.host.heard, c.events);
    }
}

TEST(McListView, RubberBandScrollsBelowTheListAndExtends) {
    uicontrol_test::ProgramUi ui;
    ListFixture f(200);
    ASSERT_NE(f.view, nullptr);
    // Set before the press, so the drag below is expected to select by band rather than start a
    // drag of row 1.
    f.view->SetAttribute(L"dropSelect", L"1");
    // With the fake clock, the band's timer fires only when the test advances it.
    testkit::FakeClock clock;
    const CPoint start = f.RowPoint(1);
    const CPoint row3 = f.RowPoint(3);
    // The pointer first moves onto row 1 so the press lands on a hovered row. The short 10 px move
    // then starts the band before it reaches row 3.
    testkit::MouseAt(f.host, WM_MOUSEMOVE, start);
    testkit::MouseAt(f.host, WM_LBUTTONDOWN, start, MK_LBUTTON);
    testkit::MouseAt(f.host, WM_MOUSEMOVE, CPoint(start.x + 10, start.y + 10), MK_LBUTTON);
    testkit::MouseAt(f.host, WM_MOUSEMOVE, CPoint(start.x + 20, row3.y), MK_LBUTTON);
    EXPECT_EQ(f.view->GetSelList(), (std::vector<int>{1, 2, 3}));

    // Held below the list: one line every 10 ms, the selection following the last row in view.
    const CPoint below(start.x + 20, f.view->GetWindowRect().bottom + 20);
    // Held 20 px below the list's window, the band keeps scrolling by timer; the pointer does not
    // move again.
    testkit::MouseAt(f.host, WM_MOUSEMOVE, below, MK_LBUTTON);
    const int pos0 = f.view->GetScrollPos(TRUE);
    // 100 ms at one line per 10 ms is 10 lines. For lines of 31 px that means a 310 px scroll,
    // checked against the measured line height.
    clock.Advance(100);
    const int line = f.view->GetItemRect(1).Height();
    EXPECT_EQ(f.view->GetScrollPos(TRUE) - pos0, 10 * line);
    // The band's far edge follows the scrolling, so the selection runs from the pressed row 1 to
    // the last row now in view.
    const int lastInView = f.view->GetFirstVisible() + f.view->GetVisibleCount() - 1;
    std::vector<int> range;
    for (int i = 1; i <= lastInView; ++i) range.push_back(i);
    EXPECT_EQ(f.view->GetSelList(), range);
    testkit::MouseAt(f.host, WM_LBUTTONUP, below);
    const int stopped = f.view->GetScrollPos(TRUE);
    // After the release, 50 more fake milliseconds must not scroll: the timer has to stop with the
    // button.
    clock.Advance(50);
    EXPECT_EQ(f.view->GetScrollPos(TRUE), stopped) << "the band's timer outlived the drag";

    // A band narrower than 5 px selects nothing beyond the row pressed.
    f.view->EnsureVisible(0);
    const CPoint a = f.RowPoint(2);
    testkit::MouseAt(f.host, WM_LBUTTONDOWN, a, MK_LBUTTON);
    // The pointer drifts only 3 px sideways while moving over four rows. This band is under the 5
    // px width, so it selects nothing beyond row 2.
    for (int row = 3; row <= 6; ++row)
        testkit::MouseAt(f.host, WM_MOUSEMOVE, CPoint(a.x + 3, f.RowPoint(row).y), MK_LBUTTON);
    testkit::MouseAt(f.host, WM_LBUTTONUP, CPoint(a.x + 3, f.RowPoint(6).y));
    EXPECT_EQ(f.view->GetSelList(), std::vector<int>{2});
}

// Row 4 is selected first so the clearing of the selection by the sort can be seen.
TEST(McListView, HeaderClickSortsThroughTheAdapter) {
    uicontrol_test::ProgramUi ui;
    ListFixture f(20);
    ASSERT_NE(f.view, nullptr);
    f.adapter->sortable = true;
    SHeaderCtrl* header = f.view->GetHeaderCtrl();
    // Column 1 is clicked unsorted, so the adapter's toggle sets ST_UP. The list then drops its
    // selection and reports the unchanged count of 20.
    header->SetAttribute(L"sortHeader", L"1");
    testkit::ClickAt(f.host, f.RowPoint(4));
    f.host.heard.clear();
    testkit::ClickAt(f.host, header->GetItemRect(1).CenterPoint());
    // Only the sort flag is asked for, so the item's other fields stay unread.
    SHDITEM item;
    item.mask = SHDI_SORTFLAG;
    header->GetItem(1, &item);
    EXPECT_EQ(item.stFlag, ST_UP);
    EXPECT_EQ(f.view->GetSel(), -1);
    EXPECT_EQ(f.host.heard, (Heard{{EVT_MCLV_SELLIST_CHANGED, 0}, {EVT_MCLV_ITEM_COUNT_CHANGE, 20}}));
    EXPECT_TRUE(f.view->GetEventSet()->isEventPresent(EVT_MCLV_ITEM_DELETE));
}

// The list without a header is not created at all. The list with a header but no row template
// stays, but refuses an adapter: it keeps none and leaves no observer registered on the refused
// one.
TEST(McListView, RefusedWithoutHeaderAndEmptyWithoutTemplate) {
    uicontrol_test::ProgramUi ui;
    pugi::xml_document doc;
    doc.load_string(R"(<SOUI width="300" height="200"><root>
        <mclistviewEx name="headless" pos="0,0,-0,@90"><template itemHeight="30"/></mclistviewEx>
        <mclistviewEx name="untemplated" pos="0,100,-0,-0" headerHeight="20">
          <headerEx matchParent="1"><items><item width="0dp"/></items></headerEx>
        </mclistviewEx></root></SOUI>)");
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    ASSERT_TRUE(host.Create(nullptr));
    EXPECT_EQ(host.FindChildByName(L"headless"), nullptr);
    auto* view = host.FindChildByName2<SMCListViewEx>(L"untemplated");
    ASSERT_NE(view, nullptr);
    SAutoRefPtr<FileRows> rows = Make<FileRows>(3);
    EXPECT_FALSE(view->SetAdapter(rows));
    EXPECT_EQ(view->GetAdapter(), nullptr);
    EXPECT_EQ(rows->GetObserverCount(), 0u);
}

// Attachments of one container row: a name and a download button each.
class AnnexRows : public SMcAdapterBase {
public:
    // The container sets count before each refill. pressed points at the container's list; a null
    // pointer drops the presses.
    int count = 0;
    std::vector<int>* pressed = nullptr;
    int getCount() override { return count; }
    SStringW GetColumnName(int i) const override { return ColumnName(i); }
    // As in FileRows, the template and the button handler are set up only on a panel's first fill.
    // The row number goes into user data on every fill.
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        if (panel->GetChildrenCount() == 0) {
            panel->InitFromXml(tmpl);
            panel->FindChildByName(L"btn_annex")
                ->GetEventSet()
                ->subscribeEvent(EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([this](EventArgs* e) {
                                     if (pressed)
                                         pressed->push_back(static_cast<int>(
                                             static_cast<SWindow*>(e->sender)->GetUserData()));
                                     return true;
                                 })));
        }
        SStringW text;
        text.Format(L"附件 %d.pdf", position);
        panel->FindChildByName(L"txt_annex")->SetWindowText(text);
        panel->FindChildByName(L"btn_annex")->SetUserData(static_cast<ULONG_PTR>(position));
    }
};

// Container rows: row 1 is open and lists two attachments in its own list.
class ContainerRows : public SMcAdapterBase {
public:
    std::vector<int> pressed;
    int getCount() override { return 3; }
    SStringW GetColumnName(int i) const override { return ColumnName(i); }
    // Only row 1 has attachments, two of them; rows 0 and 2 have none.
    static int Attachments(int row) { return row == 1 ? 2 : 0; }
    // Each container panel gets its inner adapter once. The count and the notification repeat on
    // every fill, because a reused panel may now show a row with a different number of
    // attachments.
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        SStringW text;
        text.Format(L"保险箱 %d", position);
        panel->FindChildByName(L"txt_title")->SetWindowText(text);
        auto* inner = panel->FindChildByName2<SMCListViewEx>(L"mclv_inner");
        if (!inner->GetAdapter()) {
            SAutoRefPtr<AnnexRows> annex = Make<AnnexRows>();
            // Every inner adapter reports into the one vector of this container, so a test reads
            // all presses in one place.
            annex->pressed = &pressed;
            inner->SetAdapter(annex);
        }
        auto* annex = static_cast<AnnexRows*>(inner->GetAdapter());
        annex->count = Attachments(position);
        annex->notifyDataSetChanged();
    }
    // Row height is 42 dp plus 30 dp per attachment, converted at the panel's scale. At 100 %, row
    // 1 is 42 + 2 * 30 = 102 px and the other rows are 42 px.
    SIZE getViewDesiredSize(int position, SWindow* panel, LPCRECT) override {
        const int scale = panel->GetScale();
        const int h = SLayoutSize(42, SLayoutSize::dp).toPixelSize(scale) +
                      Attachments(position) * SLayoutSize(30, SLayoutSize::dp).toPixelSize(scale);
        return SIZE{0, h};
    }
};

TEST(McListView, NestedListButtonFiresAndKeepsTheOuterSelection) {
    uicontrol_test::ProgramUi ui;
    ListHost host(L"LAYOUT:XML_MCLISTVIEW_NESTED");
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    auto* outer = host.FindChildByName2<SMCListViewEx>(L"mclv_outer");
    ASSERT_NE(outer, nullptr);
    SAutoRefPtr<ContainerRows> rows = Make<ContainerRows>();
    outer->SetAdapter(rows);
    host.UpdateLayout();
    testkit::Pump();

    // The outer selection is set first so the test can show that a press inside the nested list
    // leaves it alone.
    testkit::ClickAt(host, outer->GetItemRect(0).CenterPoint());
    ASSERT_EQ(outer->GetSel(), 0);
    SItemPanel* row = outer->GetItemPanel(1);
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(outer->GetItemRect(1).Height(), 42 + 2 * 30);
    auto* inner = row->FindChildByName2<SMCListViewEx>(L"mclv_inner");
    ASSERT_NE(inner, nullptr);
    // Lays out the outer row so the inner list has placed its own panels before they are asked
    // for.
    row->UpdateLayout();
    SItemPanel* annex = inner->GetItemPanel(1);
    ASSERT_NE(annex, nullptr);
    // The button's centre: annex row, inner list row, outer row offsets added up.
    CPoint pt = annex->FindChildByName(L"btn_annex")->GetWindowRect().CenterPoint();
    const CRect innerRow = inner->GetItemRect(1), outerRow = outer->GetItemRect(1);
    pt.Offset(innerRow.left + outerRow.left, innerRow.top + outerRow.top);
    testkit::ClickAt(host, pt);
    // The button pressed is on annex row 1, whose user data is 1.
    EXPECT_EQ(rows->pressed, std::vector<int>{1});
    EXPECT_EQ(outer->GetSel(), 0);
    EXPECT_EQ(outer->GetSelList(), std::vector<int>{0});
}

}  // namespace
