/*
 * Checks the toolkit's basic value types on their own: rectangle geometry, colour parsing and the
 * two colour word layouts, layout sizes with units and scaling, intrusive reference-counted smart
 * pointers, and the re-entrant critical section. The table-driven tests wrap each row in
 * SCOPED_TRACE, so a failure names its row. No window or application object is created, so each
 * test stands alone.
 */
#include <gtest/gtest.h>

#include <thread>

#include "toolkit/core/souicore.h"

using namespace SOUI;

namespace {

TEST(Geometry, RectOperations) {
    CRect r(10, 20, 110, 70);
    EXPECT_EQ(r.Width(), 100);
    EXPECT_EQ(r.Height(), 50);
    // Centre is ((10+110)/2, (20+70)/2) = (60, 45).
    EXPECT_EQ(r.CenterPoint(), CPoint(60, 45));
    // Containment is half-open: the left and top edges are inside, the right and bottom edges are
    // not.
    EXPECT_TRUE(r.PtInRect(CPoint(10, 20)));
    EXPECT_FALSE(r.PtInRect(CPoint(110, 20)));  // right edge is outside

    CRect i;
    // The overlap with (100,60,200,200) is the corner from (100,60) to this rectangle's
    // right-bottom. A disjoint pair returns false and also empties the output.
    EXPECT_TRUE(i.IntersectRect(r, CRect(100, 60, 200, 200)));
    EXPECT_EQ(i, CRect(100, 60, 110, 70));
    EXPECT_FALSE(i.IntersectRect(r, CRect(200, 200, 300, 300)));
    EXPECT_TRUE(i.IsRectNull());

    CRect u;
    EXPECT_TRUE(u.UnionRect(r, CRect()));  // an empty input is ignored
    EXPECT_EQ(u, r);
    // The union takes the smaller left-top and the larger right-bottom of both: (0,0) and
    // (110,70).
    u.UnionRect(r, CRect(0, 0, 5, 5));
    EXPECT_EQ(u, CRect(0, 0, 110, 70));

    CRect m = r;
    m.MoveToXY(0, 0);
    EXPECT_EQ(m, CRect(0, 0, 100, 50));
    // (0,0,100,50) shrinks by 10 on the left and right and by 5 on the top and bottom.
    m.DeflateRect(10, 5);
    EXPECT_EQ(m, CRect(10, 5, 90, 45));
    // The four-argument form grows each side by its own amount: left 10-1, top 5-2, right 90+3,
    // bottom 45+4.
    m.InflateRect(1, 2, 3, 4);
    EXPECT_EQ(m, CRect(9, 3, 93, 49));
    CRect n(5, 5, 1, 1);
    // Swaps the inverted coordinates, so left is below right and top is below bottom again.
    n.NormalizeRect();
    EXPECT_EQ(n, CRect(1, 1, 5, 5));

    RECT raw = r;  // converts to the Win32 record both ways
    EXPECT_EQ(CRect(raw), r);
}

TEST(Colors, ParseTable) {
    struct Case {
        const char* name;
        const wchar_t* text;
        bool ok;
        COLORREF expected;
    } cases[] = {
        {"rrggbb", L"#FF0000", true, 0xFF0000FFu},
        {"rrggbbaa alpha last", L"#0078d780", true, 0x80D77800u},
        {"rgb", L"rgb(1, 2, 3)", true, RGBA(1, 2, 3, 255)},
        {"rgba", L"RGBA(10,20,30,40)", true, RGBA(10, 20, 30, 40)},
        {"empty is unset", L"", false, 0},
        {"short hex", L"#fff", false, 0},
        {"bad digit", L"#gg0000", false, 0},
        {"component too big", L"rgb(256,0,0)", false, 0},
        {"missing component", L"rgba(1,2,3)", false, 0},
        {"extra component", L"rgb(1,2,3,4)", false, 0},
    };
    // Each text goes through ParseColor, and the value is compared only for rows that should
    // parse. For example, #0078d780 is red 0x00, green 0x78, blue 0xD7 and alpha 0x80, stored
    // alpha-high and red-low as 0x80D77800.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        COLORREF v = 0;
        EXPECT_EQ(ParseColor(c.text, v), c.ok);
        if (c.ok) {
            EXPECT_EQ(v, c.expected);
        }
    }
}

TEST(Colors, ColorValueAndPixelWordOrder) {
    // A colour value keeps red low; a pixel word keeps red in bits 16-23.
    EXPECT_EQ(RGBA(255, 0, 0, 255), 0xFF0000FFu);
    // The same opaque red as a pixel word has alpha in the top byte and red in bits 16-23, giving
    // 0xFFFF0000.
    EXPECT_EQ(ColorRefToArgb(RGBA(255, 0, 0, 255)), 0xFFFF0000u);
    EXPECT_EQ(ArgbToColorRef(0xFF0078D7u), RGBA(0, 120, 215, 255));
    // Alpha is read from the top byte of a colour value.
    EXPECT_EQ(GetAValue(0x80112233u), 0x80);
    // Premultiplied half-transparent red reads back straight.
    EXPECT_EQ(UnpremultiplyArgb(0x80800000u), 0x80FF0000u);
    // Premultiplying scales red 255 by alpha 128/255 to 128, which is 0x80.
    EXPECT_EQ(PremultiplyArgb(0x80FF0000u), 0x80800000u);
    // A word with zero alpha comes back as all zero, whatever colour bits it held.
    EXPECT_EQ(UnpremultiplyArgb(0x00123456u), 0u);
}

TEST(LayoutSize, ParseAndScale) {
    struct Case {
        const char* name;
        const wchar_t* text;
        bool ok;
        int px100;
        int px150;
        bool minus;
    } cases[] = {
        {"plain px", L"12", true, 12, 12, false},
        {"px unit", L"12px", true, 12, 12, false},
        {"dp", L"10dp", true, 10, 15, false},
        {"negative dp", L"-36dp", true, -36, -54, true},
        {"minus zero", L"-0", true, 0, 0, true},
        {"zero", L"0", true, 0, 0, false},
        {"fraction rounds", L"1.5dp", true, 2, 2, false},
        {"blanks", L" 79dp ", true, 79, 119, false},
        {"unknown unit", L"10em", false, 0, 0, false},
        {"empty", L"", false, 0, 0, false},
        {"no number", L"dp", false, 0, 0, false},
    };
    // The scale is a percentage and px values ignore it. 10dp at 150 gives 15, 79dp gives 118.5
    // rounded to 119, and 1.5dp gives 2 at 100 (1.5) and at 150 (2.25).
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        SLayoutSize s;
        // ASSERT stops the test at the first row whose parse result differs, since its scaled
        // values would be meaningless.
        ASSERT_EQ(s.Parse(c.text), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(s.toPixelSize(100), c.px100);
        EXPECT_EQ(s.toPixelSize(150), c.px150);
        EXPECT_EQ(s.IsMinus(), c.minus);
    }
    // -0 parses as zero but keeps its minus flag, so it compares unequal to 0 and prints back with
    // the sign.
    SLayoutSize a, b;
    ASSERT_TRUE(a.Parse(L"-0"));
    ASSERT_TRUE(b.Parse(L"0"));
    EXPECT_FALSE(a == b);
    EXPECT_STREQ(a.toString().c_str(), L"-0");
}

// Counts its own destruction through the caller's integer, so the test sees exactly when the last
// reference went.
struct Counted : IObjRef {
    explicit Counted(int* d) : destroyed(d) {}
    ~Counted() override { ++*destroyed; }
    int* destroyed;
};

TEST(ObjRef, SmartPointerOwnership) {
    int destroyed = 0;
    {
        auto* raw = new TObjRefImpl<Counted>(&destroyed);  // count 1, owned by us
        SAutoRefPtr<Counted> p(raw);                       // count 2
        raw->Release();                                    // count 1, held by p
        SAutoRefPtr<Counted> q = p;
        // Moving into the other smart pointer type hands the reference over without adding one and
        // leaves q null. r becomes the last holder once p is cleared.
        CAutoRefPtr<Counted> r = std::move(q);
        EXPECT_EQ(q.get(), nullptr);
        p = nullptr;
        EXPECT_EQ(destroyed, 0);
    }
    // r leaving the scope drops the count to zero, and the object is destroyed exactly once.
    EXPECT_EQ(destroyed, 1);

    SAutoRefPtr<Counted> out;
    *(&out) = new TObjRefImpl<Counted>(&destroyed);  // creation call filling an out-parameter
    // The object was adopted with its creation count of one, so clearing out destroys it. An extra
    // reference would have left the counter at 1.
    out = nullptr;
    EXPECT_EQ(destroyed, 2);
}

TEST(Locks, CriticalSectionIsReentrantAndExcludes) {
    SCriticalSection cs;
    {
        SAutoLock a(cs);
        SAutoLock b(cs);  // same thread again: no deadlock
        bool otherGot = true;
        // Another thread must not get the section while this thread holds it, here twice over.
        std::thread t([&] {
            otherGot = cs.TryEnter();
            if (otherGot) cs.Leave();
        });
        t.join();
        EXPECT_FALSE(otherGot);
    }
    // Both guards have left, so the section is fully released. A single leave for the two enters
    // would make this TryEnter fail.
    std::thread t([&] {
        EXPECT_TRUE(cs.TryEnter());
        cs.Leave();
    });
    t.join();
}

}  // namespace
