// The PDF viewer control on a generated 1,000-page PDF of about 100 MB (each page carries ~100 KB
// of content): opening it until the first page is drawn, jumping to a far page until it is
// drawn, and a zoom change until the page in view is drawn again; with the process's peak
// resident memory. The control is made through the control registry from the build's bin/ and
// driven by dispatch ids, as the preview window drives it. Goals: first page under 1 s, a jump or
// a zoom under 150 ms, memory bounded by the pages on screen. Run by hand (offscreen):
//   QT_QPA_PLATFORM=offscreen build/default/bench-bin/pdf_viewer_bench
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QWidget>

#include <unistd.h>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "components/pdfviewer/pdf_viewer_ids.h"
#include "platform/control_registry.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/make_pdf.h"

namespace {

constexpr int kPages = 1000;
constexpr int kPaddingPerPage = 100 * 1000;
// Short pages: each page's label (at half its height) is in view after a jump at every zoom here.
constexpr double kPageHeight = 420;

using Clock = std::chrono::steady_clock;

// "VmHWM" (peak) or "VmRSS" (now) of this process, in MB. The first run also writes the document
// (held in memory while it is made): its peak includes that; later runs reuse the file.
double ResidentMb(const char* key) {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind(key, 0) == 0) return std::stod(line.substr(std::string(key).size() + 1)) / 1024.0;
    return 0;
}
void MemoryCounters(benchmark::State& state) {
    state.counters["peak_rss_mb"] = ResidentMb("VmHWM");
    state.counters["rss_mb"] = ResidentMb("VmRSS");
}

QApplication* StartQt() {
    static int argc = 1;
    static char name[] = "pdf_viewer_bench";
    static char* argv[] = {name, nullptr};
    static QApplication* app = new QApplication(argc, argv);
    return app;
}

// One viewer in a 1000 x 900 host, with the big document written once.
struct Viewer {
    Viewer() {
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        path = std::filesystem::temp_directory_path() / "vemra_pdf_viewer_bench_1000.pdf";
        if (!std::filesystem::exists(path) || std::filesystem::file_size(path) < 90u * 1000 * 1000) {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << testing_support::MakePdf(
                {.pages = kPages, .height = kPageHeight, .padding = kPaddingPerPage});
        }
        host.resize(1000, 900);
        GUID clsid{};
        GuidFromString(platform::kPdfViewerControl.clsid, &clsid);
        IUnknown* control = nullptr;
        void* w = nullptr;
        if (platform::CreateControlInstance(clsid, &host, 100, &control, &w) != S_OK) std::abort();
        widget = static_cast<QWidget*>(w);
        widget->setGeometry(0, 0, 1000, 900);
        host.show();
        GUID iid{};
        GuidFromString(pdfviewer::kDispatchIid, &iid);
        control->QueryInterface(iid, reinterpret_cast<void**>(&dispatch));
        control->Release();
    }
    DispValue Call(DISPID id, WORD flags, std::vector<DispValue> args = {}) {
        DispValue result;
        dispatch->Invoke(id, flags, args, &result);
        return result;
    }
    // Waits until text (dark pixels) shows in the view: the page in view is drawn.
    bool WaitDrawn() {
        const auto until = Clock::now() + std::chrono::seconds(10);
        while (Clock::now() < until) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            const QImage img = widget->grab().toImage();
            for (int y = 0; y < img.height(); y += 2)
                for (int x = 0; x < img.width(); x += 2)
                    if (qGray(img.pixel(x, y)) < 80) return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return false;
    }
    // Lets the view forget what it drew (a blank view, so the next wait sees the new drawing).
    void Blank() {
        Call(pdfviewer::kOpenFile, DISPATCH_METHOD, {std::wstring(L"/nonexistent.pdf"), std::wstring()});
        QCoreApplication::processEvents();
    }

    QApplication* app = StartQt();
    std::filesystem::path path;
    QWidget host;
    QWidget* widget = nullptr;
    IDispatch* dispatch = nullptr;
};

Viewer& TheViewer() {
    static Viewer* v = new Viewer();
    return *v;
}

void BM_OpenToFirstPage(benchmark::State& state) {
    Viewer& v = TheViewer();
    for (auto _ : state) {
        v.Blank();
        const auto t0 = Clock::now();
        v.Call(pdfviewer::kOpenFile, DISPATCH_METHOD, {v.path.wstring(), std::wstring()});
        if (!v.WaitDrawn()) state.SkipWithError("first page never drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    state.counters["pages"] = std::get<std::int32_t>(v.Call(pdfviewer::kPageCount, DISPATCH_PROPERTYGET));
    state.counters["file_mb"] = std::filesystem::file_size(v.path) / (1024.0 * 1024.0);
    MemoryCounters(state);
}
BENCHMARK(BM_OpenToFirstPage)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_JumpToFarPage(benchmark::State& state) {
    Viewer& v = TheViewer();
    v.Call(pdfviewer::kOpenFile, DISPATCH_METHOD, {v.path.wstring(), std::wstring()});
    v.WaitDrawn();
    int step = 0;
    for (auto _ : state) {
        // The last page first, then pages far apart that the view has not drawn yet.
        const int page = step == 0 ? kPages - 1 : (step * 397) % kPages;
        ++step;
        const auto t0 = Clock::now();
        v.Call(pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{page}});
        if (!v.WaitDrawn()) state.SkipWithError("page never drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    MemoryCounters(state);
}
BENCHMARK(BM_JumpToFarPage)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_ZoomChange(benchmark::State& state) {
    Viewer& v = TheViewer();
    v.Call(pdfviewer::kOpenFile, DISPATCH_METHOD, {v.path.wstring(), std::wstring()});
    v.Call(pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{kPages / 2}});
    v.WaitDrawn();
    int step = 0;
    for (auto _ : state) {
        static const int kZooms[] = {100, 150, 75, 125, 200};
        const int zoom = kZooms[step++ % 5];
        const auto t0 = Clock::now();
        v.Call(pdfviewer::kZoom, DISPATCH_PROPERTYPUT, {std::int32_t{zoom}});
        if (!v.WaitDrawn()) state.SkipWithError("page never drawn");
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    MemoryCounters(state);
}
BENCHMARK(BM_ZoomChange)->Iterations(20)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
