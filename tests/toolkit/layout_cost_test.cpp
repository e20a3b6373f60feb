// What a layout costs the host: one pass per UpdateLayout, repaints limited to what moved, and
// content-sized widgets measured without a new target per call.
#include <gtest/gtest.h>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// Counts each UpdateChildrenPosition call before doing the normal work, so each call stands for
// one layout pass of this widget.
class LayoutCounter : public SWindow {
    SOUI_CLASS_NAME(LayoutCounter, L"layoutcounter")
public:
    int passes = 0;
    void UpdateChildrenPosition() override {
        ++passes;
        SWindow::UpdateChildrenPosition();
    }
};

const char kLayout[] = R"(<SOUI width="400" height="300">
  <root>
    <text name="a" pos="10,10" text="内容决定大小的文本"/>
    <text name="b" pos="[10,{0" text="其后的文本"/>
    <window name="box" pos="10,200,@40,@40" colorBkgnd="#FF0000"/>
  </root>
</SOUI>)";

// Loads kLayout in its constructor and records every dirty rect passed to OnNativePaint before
// painting normally, so tests can see what a change repainted.
class PaintRecorder : public SHostWnd {
public:
    PaintRecorder() {
        doc_.load_string(kLayout);
        InitFromXml(doc_.child("SOUI"));
    }
    std::vector<CRect> painted;

protected:
    void OnNativePaint(IRenderTarget* rt, const CRect& dirty) override {
        painted.push_back(dirty);
        SHostWnd::OnNativePaint(rt, dirty);
    }

private:
    // Holds the parsed layout for the host's whole lifetime.
    pugi::xml_document doc_;
};

TEST(LayoutCost, OnePassPerUpdateLayout) {
    testkit::TestApp env;
    PaintRecorder host;
    ASSERT_TRUE(host.Create(nullptr));
    auto* counter = new LayoutCounter();
    counter->SetAttribute(L"pos", L"0,0,@100,@100", TRUE);
    host.GetRoot()->InsertChild(counter);
    host.UpdateLayout();
    // Reset after the first layout so that only the second UpdateLayout is counted.
    counter->passes = 0;
    host.UpdateLayout();
    EXPECT_EQ(counter->passes, 1);
    counter->passes = 0;
    IRenderTarget* rt = host.RenderClient();  // nothing pending: painting lays out nothing
    rt->Release();
    EXPECT_EQ(counter->passes, 0);
}

TEST(LayoutCost, ARelayoutRepaintsWhatMovedNotTheWholeWindow) {
    testkit::TestApp env;
    PaintRecorder host;
    ASSERT_TRUE(host.Create(nullptr));
    host.ShowWindow(SW_SHOW);
    host.UpdateLayout();
    testkit::Pump();
    SWindow* a = host.FindChildByName(L"a");
    SWindow* b = host.FindChildByName(L"b");
    const CRect bBefore = b->GetWindowRect();
    host.painted.clear();
    // b is placed 10 px after a, so widening a should move b; Pump runs the pending layout and
    // paint without an explicit UpdateLayout.
    a->SetWindowText(L"内容决定大小的文本，现在更长了");
    testkit::Pump();
    const CRect bAfter = b->GetWindowRect();
    EXPECT_GT(bAfter.left, bBefore.left) << "the sibling follows without an explicit UpdateLayout";
    CRect all;
    // Joins every recorded dirty rect; the union should cover both of b's places, miss the box,
    // and be shorter than the client area.
    for (const CRect& r : host.painted) all.UnionRect(all, r);
    EXPECT_TRUE(CRect().IntersectRect(all, bAfter));
    EXPECT_TRUE(CRect().IntersectRect(all, bBefore));
    EXPECT_FALSE(CRect().IntersectRect(all, host.FindChildByName(L"box")->GetWindowRect()))
        << "a widget that did not move is not repainted";
    EXPECT_LT(all.Height(), host.GetClientRect().Height());
}

}  // namespace
