// The header control: widths in pixels at the header's scale, hidden items, and the click event
// that only a sorting header fires.
#include <gtest/gtest.h>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

const char kHeaderLayout[] = R"(<SOUI width="500" height="200">
  <root>
    <header name="sorting" pos="0,0,@400,@30" sortHeader="1">
      <items>
        <item width="100dp">名称</item>
        <item>大小</item>
        <item width="30dp" visible="0">隐藏</item>
        <item width="20px" sortFlag="2" userData="7">状态</item>
      </items>
      <check name="hdr_check" pos="-20,4"/>
    </header>
    <header name="plain" pos="0,40,@400,@30" sortHeader="0">
      <items><item width="100">名称</item><item width="100">大小</item></items>
    </header>
  </root>
</SOUI>)";

class HeaderHost : public SHostWnd {
public:
    HeaderHost() {
        doc_.load_string(kHeaderLayout);
        InitFromXml(doc_.child("SOUI"));
    }
    std::vector<std::pair<std::wstring, int>> clicks;  // header name, item
    BOOL _HandleEvent(EventArgs* e) override {
        if (e->GetID() == EVT_HEADER_CLICK)
            clicks.push_back({e->nameFrom ? e->nameFrom : L"", static_cast<EventHeaderClick*>(e)->iItem});
        return FALSE;
    }

private:
    pugi::xml_document doc_;
};

class HeaderAtScale : public ::testing::TestWithParam<int> {};

TEST_P(HeaderAtScale, WidthsArePixelsAtTheHeadersScale) {
    const int scale = GetParam();
    testkit::TestApp env("", scale);
    HeaderHost host;
    ASSERT_TRUE(host.Create(nullptr));
    host.UpdateLayout();
    auto* hdr = host.FindChildByName2<SHeaderCtrl>(L"sorting");
    ASSERT_NE(hdr, nullptr);
    ASSERT_EQ(hdr->GetItemCount(), 4);
    EXPECT_NE(hdr->FindChildByName(L"hdr_check"), nullptr);  // other children stay widgets

    // 100dp, the default 50 (px), a hidden 30dp, 20px.
    EXPECT_EQ(hdr->GetItemWidth(0), 100 * scale / 100);
    EXPECT_EQ(hdr->GetItemWidth(1), 50);
    EXPECT_EQ(hdr->GetItemWidth(2), 30 * scale / 100);
    EXPECT_EQ(hdr->GetTotalWidth(), 100 * scale / 100 + 50 + 20);
    EXPECT_EQ(hdr->GetItemRect(2).Width(), 0);
    EXPECT_EQ(hdr->GetItemRect(3).left, hdr->GetItemRect(1).right);

    // Widths written in code are pixels: what is set is what the total sums.
    hdr->SetItemWidth(0, 120);
    EXPECT_EQ(hdr->GetItemWidth(0), 120);
    EXPECT_EQ(hdr->GetTotalWidth(), 120 + 50 + 20);

    SHDITEM item;
    item.mask = SHDI_LPARAM | SHDI_SORTFLAG | SHDI_ORDER | SHDI_TEXT;
    ASSERT_TRUE(hdr->GetItem(3, &item));
    EXPECT_EQ(item.lParam, 7);
    EXPECT_EQ(item.stFlag, ST_DOWN);
    EXPECT_EQ(item.iOrder, 3);
    EXPECT_EQ(item.text, L"状态");
    EXPECT_FALSE(hdr->GetItem(4, &item));
    host.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Scales, HeaderAtScale, ::testing::Values(100, 150));

TEST(Header, ClickFiresOnlyWithSortHeader) {
    testkit::TestApp env;
    HeaderHost host;
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    auto* sorting = host.FindChildByName2<SHeaderCtrl>(L"sorting");
    auto* plain = host.FindChildByName2<SHeaderCtrl>(L"plain");
    testkit::ClickAt(host, sorting->GetItemRect(1).CenterPoint());
    testkit::ClickAt(host, plain->GetItemRect(1).CenterPoint());
    EXPECT_EQ(host.clicks, (std::vector<std::pair<std::wstring, int>>{{L"sorting", 1}}));

    // Pressed on one item and released on another: no click.
    testkit::Drag(host, sorting->GetItemRect(0).CenterPoint(), sorting->GetItemRect(1).CenterPoint());
    EXPECT_EQ(host.clicks.size(), 1u);
    // Hover shows on the item under the pointer.
    host.SendMessage(WM_MOUSEMOVE, 0, MAKELPARAM(sorting->GetItemRect(0).CenterPoint().x, 10));
    SHDITEM item;
    sorting->GetItem(0, &item);
    EXPECT_EQ(item.state, 1u);
    host.DestroyWindow();
}

}  // namespace
