// Creating, laying out and repainting a host of 500 widgets.
#include <benchmark/benchmark.h>

#include <malloc.h>

#include <sstream>

#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;

namespace {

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
        const size_t before = mallinfo2().uordblks;
        auto host = std::make_unique<SHostWnd>();
        host->InitFromXml(doc.child("SOUI"));
        host->Create(nullptr);
        host->UpdateLayout();
        const size_t after = mallinfo2().uordblks;
        perWidget = static_cast<double>(after - before) / 501.0;
        host->DestroyWindow();
    }
    state.counters["bytes_per_widget"] = perWidget;
}
BENCHMARK(BM_MemoryPerWidget)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_Relayout(benchmark::State& state) {
    testkit::TestApp env;
    pugi::xml_document doc;
    doc.load_string(BigLayout().c_str());
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr);
    for (auto _ : state) host.UpdateLayout();
}
BENCHMARK(BM_Relayout)->Unit(benchmark::kMillisecond);

void BM_Repaint(benchmark::State& state) {
    testkit::TestApp env;
    pugi::xml_document doc;
    doc.load_string(BigLayout().c_str());
    SHostWnd host;
    host.InitFromXml(doc.child("SOUI"));
    host.Create(nullptr);
    host.UpdateLayout();
    for (auto _ : state) {
        IRenderTarget* rt = host.RenderClient();
        rt->Release();
    }
}
BENCHMARK(BM_Repaint)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
