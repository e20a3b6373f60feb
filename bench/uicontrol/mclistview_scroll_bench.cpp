// Scrolling the program's multi-column list: each iteration scrolls one page and paints the
// window, over 1,000, 10,000 and 100,000 rows of one fixed template. Only the rows in view exist,
// so the time per frame, the live and binned row panels and the resident memory should stay flat
// across the three sizes. Run by hand (offscreen):
//   build/default/bench-bin/mclistview_scroll_bench
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "app/composition/program_classes.h"
#include "bench/support/memory_bench.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"

using namespace SOUI;

namespace {

// The list fills the 800 x 600 window under a 36dp header. Rows are 36dp high, and the template's
// four column windows are named col1 to col4, the names Rows gives for columns 0 to 3.
const char kLayout[] = R"(<SOUI width="800" height="600">
  <root>
    <mclistviewEx name="list" pos="0,0,-0,-0" headerHeight="36dp" dividerSize="1dp">
      <headerEx name="header" matchParent="1" align="left">
        <items><item width="300dp">文件</item><item width="150dp">创建时间</item><item width="100dp">大小</item><item width="0dp">操作</item></items>
      </headerEx>
      <template itemHeight="36dp" colorHover="#f5f9ff" colorSelected="#e8f1ff">
        <window name="col1"><text name="name" pos="8dp,0,-4dp,-0" valign="middle" dotted="1"/></window>
        <window name="col2"><text name="date" pos="0,0,-4dp,-0" valign="middle"/></window>
        <window name="col3"><text name="size" pos="0,0,-4dp,-0" valign="middle"/></window>
        <window name="col4"><button name="open" pos="0,7dp,@60dp,@22dp" text="查看"/></window>
      </template>
    </mclistviewEx>
  </root>
</SOUI>)";

class XmlHost : public SHostWnd {
public:
    XmlHost() {
        doc_.load_string(kLayout);
        InitFromXml(doc_.child("SOUI"));
    }

private:
    // The parsed layout is kept as a member so it lasts as long as the host.
    pugi::xml_document doc_;
};

class Rows : public SMcAdapterBase {
public:
    explicit Rows(int n) : count_(n) {}
    int getCount() override { return count_; }
    SStringW GetColumnName(int i) const override {
        static const wchar_t* const kCols[] = {L"col1", L"col2", L"col3", L"col4"};
        // Indexes outside 0 to 3 get an empty name.
        return i >= 0 && i < 4 ? kCols[i] : L"";
    }
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        // The list hands back reused panels as it scrolls, so the template is built only into an
        // empty panel. A reused panel keeps its children and only its three texts change; e.g.
        // position 1000 shows a size of 1000 % 997 = 3 KB.
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        SStringW text;
        text.Format(L"文件 %d.pdf", position);
        panel->FindChildByName(L"name")->SetWindowText(text);
        text.Format(L"2026-12-%02d", position % 28 + 1);
        panel->FindChildByName(L"date")->SetWindowText(text);
        text.Format(L"%d KB", position % 997);
        panel->FindChildByName(L"size")->SetWindowText(text);
    }

private:
    int count_;
};

testkit::TestApp& App() {
    // Created on the first call and never destroyed, so all three sizes share one app whose skins
    // and windows are registered once.
    static testkit::TestApp* app = [] {
        auto* a = new testkit::TestApp();
        RegisterProgramSkins(a->App());
        RegisterProgramWindows(a->App());
        return a;
    }();
    return *app;
}

void BM_ScrollPageAndPaint(benchmark::State& state) {
    // The shared app and its registrations must exist before the host parses the layout.
    App();
    XmlHost host;
    host.Create(nullptr);
    host.ShowWindow(SW_SHOW);
    // Layout runs before the adapter is set and again after, so the list has its size and its row
    // count before the loop starts.
    host.UpdateLayout();
    auto* list = host.FindChildByName2<SMCListViewEx>(L"list");
    SAutoRefPtr<Rows> rows;
    rows.Attach(new Rows(static_cast<int>(state.range(0))));
    list->SetAdapter(rows);
    host.UpdateLayout();
    double frameMs = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        // When paging down reports no move, the list jumps back to the top, so every iteration
        // still scrolls.
        if (!list->OnScroll(TRUE, SB_PAGEDOWN, 0)) list->OnScroll(TRUE, SB_TOP, 0);
        SAutoRefPtr<IRenderTarget> rt;
        // The render target's reference is adopted and released each iteration. The timed span
        // covers both the scroll and the paint.
        rt.Attach(host.RenderClient());
        benchmark::DoNotOptimize(rt.get());
        frameMs += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    }
    // kAvgIterations divides the summed time by the iteration count, giving the mean milliseconds
    // per frame.
    state.counters["frame_ms"] = benchmark::Counter(frameMs, benchmark::Counter::kAvgIterations);
    // These are read after the loop, so they describe the list at its final scroll position.
    state.counters["live_panels"] = list->GetVisibleCount();
    state.counters["binned_panels"] = list->GetBinnedCount();
    state.counters["resident_mb"] = bench::ResidentMb();
    // The adapter is detached before the window is destroyed.
    list->SetAdapter(nullptr);
    host.DestroyWindow();
}
BENCHMARK(BM_ScrollPageAndPaint)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
