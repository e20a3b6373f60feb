// The list header: columns read from the layout, fitted to the header's width at every scale, and
// refused without its items.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "uicontrol/header_ex.h"
#include "uicontrol_fixture.h"

using namespace SOUI;

namespace {

// The pugi document is a member, so the XML read by InitFromXml lives as long as the host. The
// caller still has to call Create.
class XmlHost : public SHostWnd {
public:
    explicit XmlHost(const std::string& xml) {
        doc_.load_string(xml.c_str());
        InitFromXml(doc_.child("SOUI"));
    }

private:
    pugi::xml_document doc_;
};

// The header sits in a 3000 px wide window with one item per width, given in dp. For example,
// {100, 300} gives two items of 100dp and 300dp.
std::string HeaderLayout(const std::vector<int>& widthsDp) {
    std::string items;
    for (int w : widthsDp) items += "<item width=\"" + std::to_string(w) + "dp\">列</item>";
    return "<SOUI width=\"3000\" height=\"100\"><root><headerEx name=\"h\" pos=\"0,0,@100,@30\" "
           "matchParent=\"1\">"
           "<items>" +
           items + "</items></headerEx></root></SOUI>";
}

TEST(HeaderEx, FitsItsColumnsAtEveryScale) {
    struct Step {
        int width;                  // header width in pixels at scale 100
        std::vector<int> expected;  // column widths in pixels at scale 100
        int events;                 // 18001 fired by this step
    };
    struct Case {
        const char* name;
        std::vector<int> declared;  // dp
        std::vector<Step> steps;
    };
    // First case: at 1000, the fixed columns take 400+200+100+150 = 850, so the 0dp column gets
    // 150 and one change fires. At 800 there is nothing left over, so it keeps 150 and nothing
    // fires. Second case: 100:300 shares 800 as 200 and 600, which is two changes.
    const Case cases[] = {
        {"a 0dp column takes the rest, and keeps it when there is none",
         {400, 200, 100, 150, 0},
         {{1000, {400, 200, 100, 150, 150}, 1}, {800, {400, 200, 100, 150, 150}, 0}}},
        {"without a 0dp column the width is shared in proportion", {100, 300}, {{800, {200, 600}, 2}}},
    };
    for (int scale : {100, 150, 200}) {
        // Each scale gets its own app, so item widths in dp become pixels at that scale.
        uicontrol_test::ProgramUi ui(scale);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + " at " + std::to_string(scale));
            XmlHost host(HeaderLayout(c.declared));
            ASSERT_TRUE(host.Create(nullptr));
            host.UpdateLayout();
            auto* header = host.FindChildByName2<SHeaderCtrlEx>(L"h");
            ASSERT_NE(header, nullptr);
            // Records each EventHeaderItemChanging as an (item, new width) pair.
            std::vector<std::pair<int, int>> fired;
            header->GetEventSet()->subscribeEvent(
                EventHeaderItemChanging::EventID,
                Subscriber(std::function<bool(EventArgs*)>([&fired](EventArgs* e) {
                    auto* ev = static_cast<EventHeaderItemChanging*>(e);
                    fired.push_back({ev->iItem, ev->nWidth});
                    return true;
                })));
            for (const Step& s : c.steps) {
                fired.clear();
                // The step width is converted to pixels at the current scale. For example, 800 at
                // scale 150 moves the header to 1200 px.
                header->Move(0, 0, s.width * scale / 100, 30);
                std::vector<int> widths;
                for (int i = 0; i < header->GetItemCount(); ++i)
                    widths.push_back(header->GetItemWidth(i) * 100 / scale);
                EXPECT_EQ(widths, s.expected);
                EXPECT_EQ(static_cast<int>(fired.size()), s.events);
            }
        }
    }
}

TEST(HeaderEx, ReadsItsItemsAndIsRefusedWithoutThem) {
    uicontrol_test::ProgramUi ui;
    // The first header has a check box beside its items and an item with no width. The second
    // header has no items at all.
    XmlHost host(
        "<SOUI width=\"600\" height=\"100\"><root>"
        "<headerEx name=\"h\" pos=\"0,0,-0,@30\"><check name=\"all\" pos=\"4,4\"/><items>"
        "<item userData=\"7\" sortFlag=\"2\" visible=\"0\"> 名称 </item><item "
        "width=\"80dp\">大小</item></items></headerEx>"
        "<headerEx name=\"bare\" pos=\"0,40,-0,@30\"/></root></SOUI>");
    ASSERT_TRUE(host.Create(nullptr));
    host.UpdateLayout();
    auto* header = host.FindChildByName2<SHeaderCtrlEx>(L"h");
    ASSERT_NE(header, nullptr);
    ASSERT_EQ(header->GetItemCount(), 2);
    SHDITEM first;
    header->GetItem(0, &first);
    // The item without a width attribute comes out as 50 px at scale 100.
    EXPECT_EQ(first.cx.toPixelSize(100), 50);
    // The spaces around the item's text are trimmed.
    EXPECT_EQ(std::wstring(first.text.c_str()), L"名称");
    EXPECT_EQ(first.lParam, 7);
    // sortFlag="2" reads as ST_DOWN.
    EXPECT_EQ(first.stFlag, ST_DOWN);
    EXPECT_FALSE(first.bVisible);
    SHDITEM second;
    header->GetItem(1, &second);
    // Each item's order is its position among the items, so the second item reports 1.
    EXPECT_EQ(second.iOrder, 1);
    EXPECT_NE(header->FindChildByName(L"all"), nullptr) << "the header's other children are widgets";
    // The header declared without items is never created, so looking it up by name returns null.
    EXPECT_EQ(host.FindChildByName(L"bare"), nullptr);
}

}  // namespace
