// Item locators: row positions with dividers for fixed and flexible heights, at the list's scale.
#include <gtest/gtest.h>

#include "toolkit/ui/item_locator.h"

using namespace SOUI;

namespace {

class CountAdapter : public SAdapterBase {
public:
    explicit CountAdapter(int n) : n_(n) {}
    int getCount() override { return n_; }
    void getView(int, SWindow*, pugi::xml_node) override {}
    void SetCount(int n) { n_ = n; }

private:
    int n_;
};

SAutoRefPtr<CountAdapter> Adapter(int n) {
    SAutoRefPtr<CountAdapter> a;
    a.Attach(new CountAdapter(n));
    return a;
}

TEST(ItemLocator, FixedHeightsWithADivider) {
    struct Case {
        const char* name;
        int count, scale;
        int total;                // GetTotalHeight
        int item, position;       // Item2Position(item) == position
        int probe, expectedItem;  // Position2Item(probe)
    } cases[] = {
        // 30dp rows, 2dp divider: a line is 32 px at 100.
        {"empty", 0, 100, 0, 0, 0, 10, -1},
        {"first row", 10, 100, 318, 0, 0, 0, 0},
        {"inside the first divider", 10, 100, 318, 1, 32, 31, 0},
        {"second row starts", 10, 100, 318, 1, 32, 32, 1},
        {"last row", 10, 100, 318, 9, 288, 317, 9},
        {"past the end clamps", 10, 100, 318, 10, 320, 5000, 9},
        {"before the start clamps", 10, 100, 318, 0, 0, -40, 0},
        // At 150 a line is 45 + 3 px.
        {"scale 150", 10, 150, 477, 3, 144, 143, 2},
        {"scale 150, last", 10, 150, 477, 9, 432, 476, 9},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SAutoRefPtr<IListViewItemLocator> loc;
        loc.Attach(
            new SListViewItemLocatorFix(SLayoutSize(30, SLayoutSize::dp), SLayoutSize(2, SLayoutSize::dp)));
        loc->SetAdapter(Adapter(c.count));
        loc->SetScale(c.scale);
        EXPECT_TRUE(loc->IsFixHeight());
        EXPECT_EQ(loc->GetTotalHeight(), c.total);
        EXPECT_EQ(loc->Item2Position(c.item), c.position);
        EXPECT_EQ(loc->Position2Item(c.probe), c.expectedItem);
        EXPECT_EQ(loc->GetItemHeight(c.item), 30 * c.scale / 100);
        EXPECT_EQ(loc->GetDividerSize(), 2 * c.scale / 100);
    }
}

TEST(ItemLocator, FlexibleHeightsFollowEachRow) {
    auto adapter = Adapter(5);
    SAutoRefPtr<IListViewItemLocator> loc;
    loc.Attach(
        new SListViewItemLocatorFlex(SLayoutSize(20, SLayoutSize::dp), SLayoutSize(1, SLayoutSize::px)));
    loc->SetAdapter(adapter);
    EXPECT_FALSE(loc->IsFixHeight());
    EXPECT_EQ(loc->GetTotalHeight(), 5 * 21 - 1);  // the default until told
    loc->SetItemHeight(1, 50);
    loc->SetItemHeight(3, 5);
    // Rows: 20, 50, 20, 5, 20 with 1 px between: tops 0, 21, 72, 93, 99.
    struct Case {
        int item, top;
    } tops[] = {{0, 0}, {1, 21}, {2, 72}, {3, 93}, {4, 99}};
    for (const Case& c : tops) EXPECT_EQ(loc->Item2Position(c.item), c.top) << c.item;
    EXPECT_EQ(loc->GetTotalHeight(), 119);
    struct Probe {
        int position, item;
    } probes[] = {{-3, 0}, {0, 0},  {20, 0}, {21, 1},  {71, 1},
                  {72, 2}, {98, 3}, {99, 4}, {119, 4}, {10000, 4}};
    for (const Probe& p : probes) EXPECT_EQ(loc->Position2Item(p.position), p.item) << p.position;

    // Scale 150: default rows grow, rows set in pixels keep theirs, the divider is px.
    loc->SetScale(150);
    EXPECT_EQ(loc->GetItemHeight(0), 30);
    EXPECT_EQ(loc->GetItemHeight(1), 50);
    EXPECT_EQ(loc->GetTotalHeight(), 30 + 50 + 30 + 5 + 30 + 4);

    // A data-set change starts from the default again; an empty list has nothing.
    adapter->SetCount(0);
    loc->OnDataSetChanged();
    EXPECT_EQ(loc->GetTotalHeight(), 0);
    EXPECT_EQ(loc->Position2Item(0), -1);
    adapter->SetCount(10000);
    loc->OnDataSetChanged();
    loc->SetItemHeight(9999, 100);
    EXPECT_EQ(loc->GetTotalHeight(), 9999 * 31 + 100);
    EXPECT_EQ(loc->Position2Item(9999 * 31 + 50), 9999);
    EXPECT_EQ(loc->Position2Item(9998 * 31 + 30), 9998);
}

}  // namespace
