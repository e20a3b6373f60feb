// From a change on the watermark page (scale 150) or the header/footer page to its new picture on
// screen: the edit's change, the record, the task queue, the component library drawing the
// preview, the posted hand-over and the picture loaded into its image widget. Each iteration types
// one text and pumps the main window until the preview widget holds a new picture. Run by hand
// (offscreen), from the build folder:
//   build/default/bench-bin/page_preview_bench
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/resource_store.h"
#include "maindlg/main_dlg.h"
#include "page/page_header_footer.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/service_token.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/tab_ctrl.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

// The main window with the free wizard on a one-page document, at a scale.
struct Wizard {
    explicit Wizard(int scale) : app("", scale) {
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
        testing_support::AddProgramUi(app.App());
        SetResourceLookup(ResourceLookupIn(&app.App()));
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        SetRegFirstShowMain();
        dlg.Create(nullptr, 0, 0, 0, 0);
        dlg.SendMessage(WM_INITDIALOG);
        dlg.ShowWindow(SW_SHOWNORMAL);
        const fs::path pdf = fs::path(app.TempDir()) / "bench.pdf";
        CComponentGateway::Instance()->TextToPdf(L"Quarterly report\nPage one",
                                                 platform::Utf8ToWide(pdf.string()), nullptr, nullptr);
        SelectedDocInfo doc;
        doc.path = platform::Utf8ToWide(pdf.string()).c_str();
        doc.pageCount = 1;
        dlg.SetWizardStep(4);
        auto* wizard = dlg.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        wizard->SetDocument(doc);
        wizard->SetStep(0);
        water = dlg.FindChildByName2<PageWaterMark>(L"page_watermark");
        hf = dlg.FindChildByName2<PageHeaderFooter>(L"page_headerfooter");
        Drain();
    }
    ~Wizard() {
        dlg.DestroyWindow();
        testkit::Pump();
        SetResourceLookup(nullptr);
    }
    void Drain() {
        while (!water->RunningPreviews().empty() || !hf->RunningPreviews().empty()) {
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        testkit::Pump();
    }
    // Sets the edit's text and pumps until the image widget shows a picture it did not show before.
    void ChangeAndWait(LPCWSTR edit, LPCWSTR image, const std::wstring& text) {
        auto* img = dlg.FindChildByName2<SImageWnd>(image);
        IBitmap* before = img->GetImage();
        testkit::FindByName(dlg, edit)->SetWindowText(text.c_str());
        while (img->GetImage() == before) {
            testkit::Pump(1);
            std::this_thread::yield();
        }
    }

    testkit::TestApp app;
    CMainDlg dlg;
    PageWaterMark* water = nullptr;
    PageHeaderFooter* hf = nullptr;
};

void BM_WatermarkChangeToPicture(benchmark::State& state) {
    Wizard w(150);
    int n = 0;
    for (auto _ : state) {
        w.ChangeAndWait(L"water_edit", L"preview_img", L"内部资料 " + std::to_wstring(++n));
        state.PauseTiming();
        w.Drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_WatermarkChangeToPicture)->Unit(benchmark::kMillisecond)->Iterations(20);

void BM_HeaderFooterChangeToPicture(benchmark::State& state) {
    Wizard w(100);
    int n = 0;
    for (auto _ : state) {
        w.ChangeAndWait(L"center_footer_edit", L"preview_hf2_img", L"第 " + std::to_wstring(++n) + L" 页");
        state.PauseTiming();
        w.Drain();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_HeaderFooterChangeToPicture)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

BENCHMARK_MAIN();
