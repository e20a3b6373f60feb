// Where a window without a position of its own appears: over its owner, else on the work area,
// and always inside the work area, at every scale the program runs at.
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "toolkit/core/placement.h"

namespace {

using SOUI::CPoint;
using SOUI::CRect;
using SOUI::CSize;

TEST(PlacementTest, CentredOverTheOwnerInsideTheWorkArea) {
    const CRect work(0, 30, 1600, 1000);  // a panel at the top
    struct Case {
        const char* what;
        CSize size;
        std::optional<CRect> owner;
        CPoint expected;
    };
    for (int scale : {100, 150}) {
        const auto px = [scale](int dp) { return dp * scale / 100; };
        const CSize dialog(px(394), px(314));
        const Case cases[] = {
            {"over a centred owner", dialog, CRect(300, 200, 300 + px(1014), 200 + px(654)),
             CPoint(300 + (px(1014) - px(394)) / 2, 200 + (px(654) - px(314)) / 2)},
            {"owner off the left edge", dialog, CRect(-900, 200, -900 + px(1014), 200 + px(654)),
             CPoint(0, 200 + (px(654) - px(314)) / 2)},
            {"owner below the work area", dialog, CRect(100, 950, 100 + px(1014), 950 + px(654)),
             CPoint(100 + (px(1014) - px(394)) / 2, 1000 - px(314))},
            {"owner above, under the panel", dialog, CRect(100, -600, 100 + px(1014), -600 + px(654)),
             CPoint(100 + (px(1014) - px(394)) / 2, 30)},
            {"no owner: the work area's centre", dialog, std::nullopt,
             CPoint((1600 - px(394)) / 2, 30 + (970 - px(314)) / 2)},
            {"an empty owner counts as none", dialog, CRect(),
             CPoint((1600 - px(394)) / 2, 30 + (970 - px(314)) / 2)},
            {"larger than the work area: its top-left shows", CSize(2000, 1200), CRect(0, 0, 800, 600),
             CPoint(0, 30)},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + " at " + std::to_string(scale));
            const CPoint at = SOUI::PlaceWindow(c.size, c.owner ? &*c.owner : nullptr, work);
            EXPECT_EQ(at.x, c.expected.x);
            EXPECT_EQ(at.y, c.expected.y);
        }
    }
}

TEST(PlacementTest, WorkAreaWithAnOffsetOrigin) {
    // A second screen to the right: the work area does not start at 0.
    const CRect work(1920, 0, 1920 + 1280, 1024 - 40);
    const CPoint at = SOUI::PlaceWindow(CSize(400, 300), nullptr, work);
    EXPECT_EQ(at.x, 1920 + 440);
    EXPECT_EQ(at.y, (984 - 300) / 2);
    const CRect owner(1000, 100, 2000, 700);  // straddling both screens
    const CPoint over = SOUI::PlaceWindow(CSize(400, 300), &owner, work);
    EXPECT_EQ(over.x, 1920);
    EXPECT_EQ(over.y, 250);
}

}  // namespace
