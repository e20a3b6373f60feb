// Creating, laying out and repainting a host of 500 widgets; relayout of content-sized texts;
// scrolling a list of 10,000 rows.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <sstream>

#include "toolkit/ui/controls.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

// 50 rows, each 12 px high and stacked at r*12 (row 3 starts at 36), each holding 9 texts of 90 x
// 12 px. Each text is placed 4 px after its previous sibling, giving 50 + 450 = 500 widgets.
std::string BigLayout() {
    std::ostringstream xml;
    xml << "<SOUI width=\"960dp\" height=\"640dp\"><root colorBkgnd=\"#FFFFFF\">";
    for (int r = 0; r < 50; ++r) {
        xml << "<window pos=\"0," << r * 12 << ",-0,@12\" colorBkgnd=\"#F0F0F0\">";
        for (int c = 0; c < 9; ++c)
            xml << "<text pos=\"[4,0,@90,@12\" text=\"cell " << r << "-" << c << "\"/>";
        xml << "</window>";
    }
    xml << "</root></SOUI>";
    return xml.str();
}

// The XML is parsed once outside the loop, so each iteration times only building, laying out and
// destroying a host.
void BM_CreateAndLayout(benchmark::State& state) {
    testkit::TestApp env;
    pugi::xml_document doc;
    doc.load_string(BigLayout().c_str());
    for (auto _ : state) {
        SHostWnd host;
        host.InitFromXml(doc.child("SOUI"));
        host.Create(nullptr);
        host.UpdateLayout();
        host.DestroyWindow();
    }
}
BENCHMARK(BM_CreateAndLayout)->Unit(benchmark::kMillisecond);

// Heap taken by one host of 500 widgets (50 rows of 9 texts plus their rows), per widget.
void BM_MemoryPerWidget(benchmark::State& state) {
    testkit::TestApp env;
    pugi::xml_document doc;
    doc.load_string(BigLayout().c_str());
    double perWidget = 0;
    for (auto _ : state) {
        // mallinfo2().uordblks is the number of bytes in allocated heap chunks; it is read again
        // after layout but before DestroyWindow.
        const size_t before = mallinfo2().uordblks;
        auto host = std::make_unique<SHostWnd>();
        host->InitFromXml(doc.child("SOUI"));
        host->Create(nullptr);
        host->UpdateLayout();
        const size_t after = mallinfo2().uordblks;
        // 501 counts the 500 widgets of BigLayout plus the root.
        perWidget = static_cast<double>(after - before) / 501.0;
        host->DestroyWindow();
    }
    state.counters["bytes_per_widget"] = perWidget;
}
// Three runs; the counter keeps the value from the last one.
BENCHMARK(BM_MemoryPerWidget)->Unit(benchmark::kMillisecond)->Iterations(3);

// 50 rows of 9 texts that take their size from their text (each relayout measures them all).
std::string ContentSizedLayout() {
    std::ostringstream xml;
    xml << "<SOUI width=\"960dp\" height=\"640dp\"><root colorBkgnd=\"#FFFFFF\">";
    for (int r = 0; r < 50; ++r) {
        xml << "<window pos=\"0," << r * 12 << ",-0,@12\">";
        // "[4,0" gives a position only, so each text takes its size from its own string.
        for (int c = 0; c < 9; ++c) xml << "<text pos=\"[4,0\" text=\"cell " << r << "-" << c << " 文本\"/>";
        xml << "</window>";
    }
    xml << "</root></SOUI>";
    return xml.str();
}

// Arg 0: texts of fixed size; 1: content-sized texts.
void BM_Relayout(benchmark::State& state) {
    testkit::TestApp env;
    pugi::xml_document doc;
    // range(0) picks the layout: 0 for fixed-size texts, 1 for content-sized ones.
    doc.load_string((state.range(0) ? ContentSizedLayout() : BigLayout()).c_str());
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr);
    // The host is created once and never changed; only UpdateLayout is timed.
    for (auto _ : state) host.UpdateLayout();
}
BENCHMARK(BM_Relayout)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_Repaint(benchmark::State& state) {
    testkit::TestApp env;
    pugi::xml_document doc;
    doc.load_string(BigLayout().c_str());
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr);
    host.UpdateLayout();
    for (auto _ : state) {
        // The returned render target is released straight away, so each iteration costs one paint
        // of the client area.
        IRenderTarget* rt = host.RenderClient();
        rt->Release();
    }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

// A list of 10,000 rows of four content-sized texts in a 960 x 640 host.
const char kRowsLayout[] = R"(<SOUI width="960dp" height="640dp"><root>
  <tileview name="rows" pos="0,0,-0,-0" itemWidth="0" itemHeight="32dp">
    <template colorHover="#cccccc" colorSelected="#d8e1f2">
      <text name="t0" pos="8dp,|" offset="0,-0.5"/>
      <text name="t1" pos="[16dp,|" offset="0,-0.5"/>
      <text name="t2" pos="[16dp,|" offset="0,-0.5"/>
      <text name="t3" pos="[16dp,|" offset="0,-0.5"/>
    </template>
  </tileview>
</root></SOUI>)";

// Reports 10,000 rows and fills a panel from the template only while the panel has no children, so
// reused panels only get new texts. For position 12 and i = 2 the second number is 2 * (12 % 7 +
// 1) = 12.
class BenchRows : public SAdapterBase {
public:
    int getCount() override { return 10000; }
    void getView(int position, SWindow* panel, pugi::xml_node tmpl) override {
        if (panel->GetChildrenCount() == 0) panel->InitFromXml(tmpl);
        static const wchar_t* names[] = {L"t0", L"t1", L"t2", L"t3"};
        for (int i = 0; i < 4; ++i) {
            SStringW text;
            text.Format(i == 0 ? L"文档_%05d.pdf" : L"字段 %d-%d", position, i * (position % 7 + 1));
            panel->FindChildByName(names[i])->SetWindowText(text);
        }
    }
};

// One step: the rows are rebuilt and laid out (inside the scroll), then the list is painted.
// Args: scale, 0 wheel notches / 1 thumb jumps.
void BM_ScrollRows(benchmark::State& state) {
    // No resources are loaded; range(0) sets the app's scale.
    testkit::TestApp env("", static_cast<int>(state.range(0)));
    pugi::xml_document doc;
    doc.load_string(kRowsLayout);
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr);
    auto* view = host.FindChildByName2<STileView>(L"rows");
    SAutoRefPtr<BenchRows> rows;
    rows.Attach(new BenchRows());
    view->SetAdapter(rows);
    host.UpdateLayout();
    // The wheel message carries screen coordinates, so the centre of the view is converted through
    // the host.
    const CPoint mid = view->GetWindowRect().CenterPoint();
    POINT screen{mid.x, mid.y};
    host.ClientToScreen(&screen);
    const int maxPos = view->GetScrollMaxPos(TRUE);
    int step = 0;
    for (auto _ : state) {
        if (state.range(1) == 0) {
            // Steps 0–39 send -120 and steps 40–79 send +120, and then the pattern repeats.
            const short delta = (step / 40) % 2 ? 120 : -120;  // 40 notches down, 40 up
            host.SendMessage(WM_MOUSEWHEEL, MAKEWPARAM(0, delta), MAKELPARAM(screen.x, screen.y));
        } else {
            // The product is taken in int64_t so that it cannot overflow as the step count grows;
            // the modulo keeps every jump within [0, maxPos), e.g. step 3 gives 23757 % maxPos.
            view->OnScroll(TRUE, SB_THUMBTRACK,
                           static_cast<int>((static_cast<int64_t>(step) * 7919) % maxPos));
        }
        ++step;
        IRenderTarget* rt = host.RenderClient();
        rt->Release();
    }
    // Reports how many panels the view holds after scrolling.
    state.counters["panels"] = view->GetPanelCount();
}
BENCHMARK(BM_ScrollRows)
    ->Args({100, 0})
    ->Args({100, 1})
    ->Args({150, 0})
    ->Args({150, 1})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
