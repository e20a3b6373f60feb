// The tile view and the item-panel plumbing under it: virtual rows from an adapter, widgets in
// rows firing and reaching the host, hover and capture inside rows, a view nested in a tile, and
// tips of rows in host coordinates. A one-column tile view stands for a list.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "gallery_lists.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// The list layout is a 400 x 300 host with a single tile column (itemWidth 0) of 30 px rows, so
// ten rows fill the view. The label keeps mouse messages (msgTransparent 0) and carries a tip; the
// tip test relies on both. The button and check box use negative x positions, which place them
// from the row's right edge.
const char kListLayout[] = R"(<SOUI width="400" height="300">
  <root>
    <tileview name="rows" pos="0,0,-0,-0" itemWidth="0" itemHeight="30" sbWid="12">
      <template colorHover="#cccccc" colorSelected="#d8e1f2" oddHeight="30">
        <text name="label" pos="4,4,@100,@22" msgTransparent="0" tip="row"/>
        <button name="btn" pos="-80,4,@50,@22" text="Go"/>
        <check name="chk" pos="-160,4" text="c"/>
      </template>
    </tileview>
  </root>
</SOUI>)";

// The nested layout has three tiles, each 120 px tall, in a 400 px host. Each tile holds an inner
// tile view placed from 24 px to 4 px above the tile's bottom, which leaves 120 - 24 - 4 = 92 px.
// That is less than the inner view's 20 rows of 30 px need, so the inner view scrolls.
const char kNestedLayout[] = R"(<SOUI width="400" height="400">
  <root>
    <tileview name="outer" pos="0,0,-0,-0" itemWidth="0" itemHeight="120" marginSize="4">
      <template>
        <text name="title" pos="4,4" text="outer"/>
        <tileview name="inner" pos="20,24,-20,-4" itemWidth="0" itemHeight="30">
          <template>
            <button name="ibtn" pos="4,4,@60,@22" text="In"/>
          </template>
        </tileview>
      </template>
    </tileview>
  </root>
</SOUI>)";

// One event the host heard: its id, and the name of the widget it came from, or an empty name when
// the event carries none.
struct HeardEvent {
    int id;
    std::wstring name;
};

// A host window built from a layout string. It records every event that reaches it and sends mouse
// messages at points given in host client coordinates.
class ListHost : public SHostWnd {
public:
    explicit ListHost(const char* xml) {
        // The layout is parsed into the member document, and the host is initialised from its SOUI
        // element.
        doc_.load_string(xml);
        InitFromXml(doc_.child("SOUI"));
    }
    std::vector<HeardEvent> heard;
    // Every event is recorded. Returning FALSE leaves the event unhandled here.
    BOOL _HandleEvent(EventArgs* e) override {
        heard.push_back({e->GetID(), e->nameFrom ? e->nameFrom : L""});
        return FALSE;
    }
    // True when any recorded event matches both the id and the source name. The row-click event is
    // matched with the empty name.
    bool Heard(int id, const std::wstring& name) const {
        for (const auto& h : heard)
            if (h.id == id && h.name == name) return true;
        return false;
    }
    void Move(CPoint pt) { SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(pt.x, pt.y)); }
    // The press carries MK_LBUTTON; the move and the release carry no buttons.
    void Press(CPoint pt) { SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(pt.x, pt.y)); }
    void Release(CPoint pt) { SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(pt.x, pt.y)); }

private:
    pugi::xml_document doc_;
};

// Rows with a label, a button and a check box; counts what it builds and what its buttons do.
class RowAdapter : public SAdapterBase {
public:
    // count can be changed after construction and then announced with notifyDataSetChanged, as the
    // shrink test does.
    explicit RowAdapter(int n) : count(n) {}
    int count;
    // Counts calls to getView, which includes rebinds of recycled panels, not only panels that are
    // built.
    int views = 0;
    std::vector<int> pressed;  // row index of each button click heard by the subscription
    int getCount() override { return count; }
    // A panel with no children is new: it gets the template and one subscription on its button. A
    // recycled panel keeps both, so only its label text and its button's user data are rebound.
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        ++views;
        if (panel->GetChildrenCount() == 0) {
            panel->InitFromXml(tmpl);
            SWindow* btn = panel->FindChildByName(L"btn");
            btn->GetEventSet()->subscribeEvent(
                EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([this](EventArgs* e) {
                    // e->sender is the button. Its user data holds the position from the latest
                    // bind, so a recycled panel reports the row it shows now, not the row it was
                    // first built for.
                    pressed.push_back(static_cast<int>(static_cast<SWindow*>(e->sender)->GetUserData()));
                    return true;
                })));
        }
        SStringW label;
        label.Format(L"row %d", position);
        panel->FindChildByName(L"label")->SetWindowText(label);
        // The row position is stored in the button, which is how the subscription above learns
        // which row was clicked.
        panel->FindChildByName(L"btn")->SetUserData(static_cast<ULONG_PTR>(position));
    }
};

// Wraps a new object with Attach, so the pointer adopts the object's initial reference instead of
// adding a second one.
template <class T, class... Args>
SAutoRefPtr<T> Make(Args&&... args) {
    SAutoRefPtr<T> p;
    p.Attach(new T(std::forward<Args>(args)...));
    return p;
}

class TileViewList : public ::testing::Test {
protected:
    // The host is laid out once before the adapter is set, then again after, so the rows are built
    // at the view's final size.
    void SetUp() override {
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        view = host.FindChildByName2<STileView>(L"rows");
        ASSERT_NE(view, nullptr);
        view->SetAdapter(adapter);
        host.UpdateLayout();
    }
    // A point of a named widget of the row at index, in host coordinates.
    CPoint PointIn(int index, LPCWSTR name) {
        // Rows that are not built have no panel. The EXPECT records the failure, and the origin is
        // returned so the test can go on.
        SItemPanel* p = view->GetItemPanel(index);
        EXPECT_NE(p, nullptr);
        if (!p) return CPoint();
        // The row rectangle is in host coordinates and the child's window rectangle is relative to
        // its row panel, so adding the row's origin maps the centre into the host.
        const CRect row = view->GetItemRect(index);
        CPoint c = p->FindChildByName(name)->GetWindowRect().CenterPoint();
        return CPoint(c.x + row.left, c.y + row.top);
    }
    // env is declared before host, so the application exists when the host is built and is torn
    // down after it.
    testkit::TestApp env;
    ListHost host{kListLayout};
    SAutoRefPtr<RowAdapter> adapter = Make<RowAdapter>(10000);
    STileView* view = nullptr;
};

TEST_F(TileViewList, TenThousandRowsBuildOnlyTheVisibleOnesAndRecycle) {
    EXPECT_EQ(view->GetColumnCount(), 1);
    EXPECT_TRUE(view->HasScrollBar(TRUE));
    const int visible = view->GetVisibleCount();
    // Rows come in whole: 300 / 30 = 10.
    EXPECT_EQ(visible, 10);  // 300 px of 30 px rows
    // Some slack is allowed for binds repeated across the two layouts, but an adapter asked for
    // all 10000 rows would fail this bound.
    EXPECT_LE(adapter->views, 3 * visible) << "rows beyond the view were built";
    const int panels = view->GetPanelCount();
    EXPECT_EQ(panels, visible);

    adapter->views = 0;
    // SB_BOTTOM puts the last row at the bottom of the view, so the first visible row plus the
    // visible count equals the row count. The bound shows that panels were rebound, not rebuilt.
    view->OnScroll(TRUE, SB_BOTTOM, 0);
    EXPECT_EQ(view->GetFirstVisible() + view->GetVisibleCount(), 10000);
    EXPECT_LE(adapter->views, visible + 1);
    view->OnScroll(TRUE, SB_TOP, 0);
    EXPECT_EQ(view->GetFirstVisible(), 0);
    // Wheel and half a page: rows come and go, the number of panels stays.
    testkit::Wheel(host, L"rows", -120);
    // 5015 is not a multiple of 30 (167 * 30 + 5), so a row is cut at the top of the view and
    // another at the bottom.
    view->OnScroll(TRUE, SB_THUMBTRACK, 5015);
    view->OnScroll(TRUE, SB_TOP, 0);
    // 10 + 1 = 11. The panel pool may grow by one for the cut rows, but no further.
    const int most = panels + 1;  // a row cut at the top and one at the bottom
    EXPECT_LE(view->GetPanelCount(), most);

    // The adapter shrinks: the view follows.
    adapter->count = 3;
    // Three rows need 3 * 30 = 90 px, which fits in 300, so the vertical scroll bar goes away.
    adapter->notifyDataSetChanged();
    EXPECT_EQ(view->GetVisibleCount(), 3);
    EXPECT_FALSE(view->HasScrollBar(TRUE));
    EXPECT_LE(view->GetPanelCount(), most);
}

TEST_F(TileViewList, RowWidgetsFireTheirSubscriptionsAndReachTheHost) {
    host.heard.clear();
    // The click reaches row 2's button. Its own subscription reports row 2, its EVT_CMD bubbles to
    // the host under the name "btn", and the row panel's click selects the row.
    testkit::ClickAt(host, PointIn(2, L"btn"));
    EXPECT_EQ(adapter->pressed, (std::vector<int>{2}));
    EXPECT_TRUE(host.Heard(EVT_CMD, L"btn"));
    EXPECT_TRUE(host.Heard(EVT_ITEMPANEL_CLICK, L""));  // 10007 from the row on the press
    EXPECT_EQ(view->GetSel(), 2);
    // The selected row's panel carries the Check state.
    EXPECT_TRUE(view->GetItemPanel(2)->GetState() & WndState_Check);

    host.heard.clear();
    // The check box is looked up before the click, so the test can verify that the click toggled
    // this very widget.
    SWindow* chk = view->GetItemPanel(4)->FindChildByName(L"chk");
    testkit::ClickAt(host, PointIn(4, L"chk"));
    EXPECT_TRUE(chk->IsChecked());
    EXPECT_TRUE(host.Heard(EVT_CMD, L"chk"));
    EXPECT_TRUE(host.Heard(EVT_STATECHANGED, L"chk"));
    EXPECT_EQ(view->GetSel(), 4);
    // Selecting row 4 takes the Check state away from row 2, so only one row is marked as
    // selected.
    EXPECT_FALSE(view->GetItemPanel(2)->GetState() & WndState_Check);
}

TEST_F(TileViewList, HoverBitsFollowThePointerAcrossRows) {
    host.Move(PointIn(3, L"label"));
    // The row panel and the widget under the pointer are both hovered.
    EXPECT_TRUE(view->GetItemPanel(3)->GetState() & WndState_Hover);
    EXPECT_TRUE(view->GetItemPanel(3)->FindChildByName(L"label")->GetState() & WndState_Hover);
    const CRect row3 = view->GetItemRect(3);
    // x 200 lies past the label, which spans 4 to 104, and before the check box, which sits 160 px
    // from the row's right edge, so the point hits no child of the row.
    host.Move(CPoint(row3.left + 200, row3.top + 2));  // the row's own background
    EXPECT_TRUE(view->GetItemPanel(3)->GetState() & WndState_Hover);
    host.Move(PointIn(4, L"btn"));
    // Moving to another row clears hover on the old row and on its child.
    EXPECT_FALSE(view->GetItemPanel(3)->GetState() & WndState_Hover);
    EXPECT_FALSE(view->GetItemPanel(3)->FindChildByName(L"label")->GetState() & WndState_Hover);
    EXPECT_TRUE(view->GetItemPanel(4)->GetState() & WndState_Hover);
    EXPECT_TRUE(view->GetItemPanel(4)->FindChildByName(L"btn")->GetState() & WndState_Hover);
    // Leaving the host clears hover on the last row.
    host.SendMessage(WM_MOUSELEAVE);
    EXPECT_FALSE(view->GetItemPanel(4)->GetState() & WndState_Hover);
}

TEST_F(TileViewList, ADragThatStartsInARowKeepsTheCaptureThere) {
    const CPoint start = PointIn(1, L"btn");
    const CPoint away = PointIn(6, L"btn");
    SWindow* btn = view->GetItemPanel(1)->FindChildByName(L"btn");
    SWindow* other = view->GetItemPanel(6)->FindChildByName(L"btn");
    host.Move(start);
    host.Press(start);
    // The capture is layered: the host captures the view, and the row panel captures its button.
    EXPECT_EQ(host.OnGetSwndCapture(), view->GetSwnd());
    EXPECT_EQ(view->GetItemPanel(1)->OnGetSwndCapture(), btn->GetSwnd());
    host.Move(away);
    // While the capture holds, moves over row 6 go to row 1, and row 1's button stays pushed down.
    EXPECT_FALSE(other->GetState() & WndState_Hover) << "the captured row alone is hovered";
    EXPECT_TRUE(btn->GetState() & WndState_PushDown);
    host.Release(away);
    EXPECT_EQ(host.OnGetSwndCapture(), 0u);
    EXPECT_EQ(view->GetItemPanel(1)->OnGetSwndCapture(), 0u);
    // The release clears both levels of capture. It happened off the button, so no EVT_CMD fires.
    EXPECT_TRUE(adapter->pressed.empty()) << "released outside the button: no click";
    host.Move(away);
    // With the capture gone, the same move now hovers row 6's button.
    EXPECT_TRUE(other->GetState() & WndState_Hover);
}

// Tiles that each hold a list; the inner lists' buttons report (outer, inner) indexes.
class InnerAdapter : public SAdapterBase {
public:
    // clicks points into the outer adapter's vector, which must outlive every inner adapter that
    // writes to it.
    InnerAdapter(int outer, std::vector<std::pair<int, int>>* clicks) : outer_(outer), clicks_(clicks) {}
    int getCount() override { return 20; }
    // Same pattern as RowAdapter: the template and the subscription are set up once per new panel,
    // and the user data is rebound on every bind.
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        if (panel->GetChildrenCount() == 0) {
            panel->InitFromXml(tmpl);
            panel->FindChildByName(L"ibtn")->GetEventSet()->subscribeEvent(
                EVT_CMD, Subscriber(std::function<bool(EventArgs*)>([this](EventArgs* e) {
                    clicks_->push_back(
                        {outer_, static_cast<int>(static_cast<SWindow*>(e->sender)->GetUserData())});
                    return true;
                })));
        }
        // The inner position is stored in the button; the subscription pairs it with the tile's
        // outer index.
        panel->FindChildByName(L"ibtn")->SetUserData(static_cast<ULONG_PTR>(position));
    }

private:
    int outer_;
    std::vector<std::pair<int, int>>* clicks_;
};

class OuterAdapter : public SAdapterBase {
public:
    std::vector<std::pair<int, int>> clicks;
    int getCount() override { return 3; }
    // Every bind gives the tile's inner view a new InnerAdapter that carries the tile's position,
    // so a recycled tile reports its current outer index.
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        auto* inner = panel->FindChildByName2<STileView>(L"inner");
        inner->SetAdapter(Make<InnerAdapter>(position, &clicks));
    }
};

TEST(TileViewNested, AViewInsideATileIsAContainerOfItsOwn) {
    testkit::TestApp env;
    ListHost host(kNestedLayout);
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    auto outerAdapter = Make<OuterAdapter>();
    auto* outer = host.FindChildByName2<STileView>(L"outer");
    outer->SetAdapter(outerAdapter);
    host.UpdateLayout();
    // Three tiles of 120 px plus 4 px margins fit in the 400 px host, so all three are visible.
    ASSERT_EQ(outer->GetVisibleCount(), 3);

    SItemPanel* tile = outer->GetItemPanel(1);
    auto* inner = tile->FindChildByName2<STileView>(L"inner");
    ASSERT_NE(inner, nullptr);
    ASSERT_TRUE(inner->HasScrollBar(TRUE));  // 20 rows in a 92 px tile
    const CRect tileRc = outer->GetItemRect(1);
    auto hostPoint = [&](int innerIndex) {
        // GetItemRect gives the inner row in tile coordinates, and the button's window rectangle
        // is relative to that row, so three origins are added to reach host coordinates.
        const CRect row = inner->GetItemRect(innerIndex);  // in the tile's coordinates
        const CRect b = inner->GetItemPanel(innerIndex)->FindChildByName(L"ibtn")->GetWindowRect();
        return CPoint(tileRc.left + row.left + b.CenterPoint().x, tileRc.top + row.top + b.CenterPoint().y);
    };

    // A nested button: its subscription fires and the host hears it.
    const CPoint p = hostPoint(1);
    host.Move(p);
    host.Press(p);
    // The capture runs host -> outer view -> tile -> inner view -> inner row -> button.
    SWindow* ibtn = inner->GetItemPanel(1)->FindChildByName(L"ibtn");
    // Each level captures the next level down, so the release finds its way back to the same
    // button.
    EXPECT_EQ(host.OnGetSwndCapture(), outer->GetSwnd());
    EXPECT_EQ(tile->OnGetSwndCapture(), inner->GetSwnd());
    EXPECT_EQ(inner->GetItemPanel(1)->OnGetSwndCapture(), ibtn->GetSwnd());
    host.Release(p);
    // The pair reads tile 1, inner row 1: the outer index comes from the adapter the tile was
    // bound with, and the inner index from the button's user data.
    EXPECT_EQ(outerAdapter->clicks, (std::vector<std::pair<int, int>>{{1, 1}}));
    EXPECT_TRUE(host.Heard(EVT_CMD, L"ibtn"));
    EXPECT_EQ(host.OnGetSwndCapture(), 0u);
    EXPECT_EQ(tile->OnGetSwndCapture(), 0u);

    // The wheel over the inner list scrolls it, not the outer view.
    const int outerPos = outer->GetScrollPos(TRUE);
    host.Move(p);
    POINT screen{p.x, p.y};
    // The wheel message carries screen coordinates in lParam, so the host point is converted
    // first.
    host.ClientToScreen(&screen);
    host.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, -120), MAKELPARAM(screen.x, screen.y));
    EXPECT_GT(inner->GetScrollPos(TRUE), 0);
    EXPECT_EQ(outer->GetScrollPos(TRUE), outerPos);
    // Tile 0's inner list did not move either: the wheel went only to the list under the pointer.
    EXPECT_EQ(outer->GetItemPanel(0)->FindChildByName2<STileView>(L"inner")->GetScrollPos(TRUE), 0);
}

// Records the tips the host shows.
class RecordingTip : public IToolTip {
public:
    // Each entry holds the low part of the tip id, used as a cookie, and the target rectangle the
    // host passed in.
    std::vector<std::pair<DWORD, CRect>> shown;  // cookie, target rectangle
    void UpdateTip(const TIPID& id, CRect rc, LPCWSTR, int) override { shown.push_back({id.dwLow, rc}); }
    void ClearTip() override {}
    void RelayEvent(const MSG*) override {}
    BOOL PreTranslateMessage(MSG*) override { return FALSE; }
};

class RecordingTipFactory : public TObjRefImpl<IToolTipFactory> {
public:
    RecordingTip tip;
    // Every host gets the same member tip, which belongs to the factory. That is why
    // DestroyToolTip does nothing.
    IToolTip* CreateToolTip(HWND) override { return &tip; }
    void DestroyToolTip(IToolTip*) override {}
};

TEST(TileViewTips, RowsGiveTheirTipsInHostCoordinates) {
    testkit::TestApp env;
    auto factory = Make<RecordingTipFactory>();
    // The factory is installed before the host is created, so the host takes its tip from the
    // factory.
    env.App().SetToolTipFactory(factory);
    {
        ListHost host(kListLayout);
        ASSERT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        auto* view = host.FindChildByName2<STileView>(L"rows");
        view->SetAdapter(Make<RowAdapter>(50));
        // A position of 45 is one and a half rows, so row origins are not multiples of 30, and a
        // tip rectangle missing the row offset would show.
        view->OnScroll(TRUE, SB_THUMBPOSITION, 45);  // rows start mid-way: offsets show
        host.UpdateLayout();
        auto labelIn = [&](int index) {
            CRect rc = view->GetItemPanel(index)->FindChildByName(L"label")->GetWindowRect();
            const CRect row = view->GetItemRect(index);
            rc.OffsetRect(row.left, row.top);
            return rc;
        };
        host.Move(labelIn(2).CenterPoint());
        host.Move(labelIn(3).CenterPoint());
        // One tip per row entered, each with a cookie of its own, and with a rectangle equal to
        // the label's rectangle in host coordinates.
        ASSERT_EQ(factory->tip.shown.size(), 2u);
        EXPECT_NE(factory->tip.shown[0].first, factory->tip.shown[1].first);
        EXPECT_EQ(factory->tip.shown[0].second, labelIn(2));
        EXPECT_EQ(factory->tip.shown[1].second, labelIn(3));
        // The host is destroyed while the factory is still installed, and the factory is cleared
        // afterwards so later tests do not get the recording tip.
        host.DestroyWindow();
    }
    env.App().SetToolTipFactory(nullptr);
}

// The gallery's lists section driven as a user would: wheel, thumb drag, clicks and hover.
TEST(GalleryLists, PanelHeaderAndViewsWorkThroughTheTestHelpers) {
    // The test resources supply the gallery layout that the host below loads.
    testkit::TestApp env(TOOLKIT_TEST_RES);
    SHostWnd gallery(L"LAYOUT:XML_GALLERY");
    ASSERT_TRUE(gallery.Create(nullptr));
    gallery.ShowWindow(SW_SHOW);
    gallery::FillGalleryLists(gallery);
    auto* list = gallery.FindChildByName2<STileView>(L"list_demo");
    auto* tiles = gallery.FindChildByName2<STileView>(L"tiles_demo");
    auto* pnl = gallery.FindChildByName2<SPanel>(L"pnl_bars");
    auto* hdr = gallery.FindChildByName2<SHeaderCtrl>(L"hdr_demo");

    // Wheel returns false when the named widget cannot take the wheel, hence the ASSERT.
    ASSERT_TRUE(testkit::Wheel(gallery, L"list_demo", -120));
    EXPECT_GT(list->GetScrollPos(TRUE), 0);
    EXPECT_GT(list->GetFirstVisible(), 0);

    const int before = pnl->GetScrollPos(TRUE);
    // Dragging the thumb's centre 20 px down must increase the panel's scroll position.
    const CPoint thumb = pnl->GetPartRect(TRUE, SPanel::kSbThumb).CenterPoint();
    testkit::Drag(gallery, thumb, CPoint(thumb.x, thumb.y + 20));
    EXPECT_GT(pnl->GetScrollPos(TRUE), before);

    int clicked = -1;
    hdr->GetEventSet()->subscribeEvent(EVT_HEADER_CLICK,
                                       Subscriber(std::function<bool(EventArgs*)>([&](EventArgs* e) {
                                           clicked = static_cast<EventHeaderClick*>(e)->iItem;
                                           return true;
                                       })));
    // The header reports the clicked item's index through EVT_HEADER_CLICK.
    testkit::ClickAt(gallery, hdr->GetItemRect(2).CenterPoint());
    EXPECT_EQ(clicked, 2);

    const CRect tile = tiles->GetItemRect(3);
    // A click at a tile's centre selects that tile.
    testkit::ClickAt(gallery, tile.CenterPoint());
    EXPECT_EQ(tiles->GetSel(), 3);
    tiles->OnScroll(TRUE, SB_THUMBPOSITION, 10);  // the view's centre then falls on a tile, not a gap
    ASSERT_TRUE(testkit::Hover(gallery, L"tiles_demo"));
    // HitTest gives the panel under the view's centre, which the hover above must have reached.
    SItemPanel* hovered = tiles->HitTest(tiles->GetWindowRect().CenterPoint());
    ASSERT_NE(hovered, nullptr);
    EXPECT_TRUE(hovered->GetState() & WndState_Hover);
    gallery.DestroyWindow();
}

}  // namespace
