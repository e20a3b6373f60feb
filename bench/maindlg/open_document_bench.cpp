// How long opening a big PDF holds the main window's UI thread, run by hand (offscreen):
//
//   QT_QPA_PLATFORM=offscreen build/default/bench-bin/open_document_bench [--work <folder>] [--rounds <n>]
//
// Makes the two big documents of job_memory_bench (a 2,415-page manual and a scanned document of
// about 96 MB) in the work folder (default: a temporary folder, removed at the end). For each it
// first times the component calls of the document check one by one on this thread (security state
// and page count, document id, the file's MD5), then opens it in the main window (offscreen, the
// real component library from bin/) as the file dialog's return does: CheckDocument, then the UI
// loop turned until the wizard has the document. Printed per open:
//   check call   how long CheckDocument itself held the UI thread
//   longest turn the longest single turn of the loop afterwards until the document was in
//                the wizard (the window could neither paint nor take input meanwhile)
//   ui cpu       the UI thread's processor time from the call until the document was in the wizard
//   to wizard    the wall time until then
// What to look for: "check call" and "longest turn" stay well under 100 ms; "to wizard" is what the
// user waits for with the loading state on show.
#include <dlfcn.h>
#include <time.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/text_utils.h"
#include "bench/support/memory_bench.h"
#include "maindlg/main_dlg.h"
#include "page/page_header_footer.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "task/async_task.h"
#include "tests/support/no_service.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/testkit/testkit.h"

using namespace SOUI;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double ThreadCpuMs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1000.0 + t.tv_nsec / 1e6;
}

template <class F>
double Timed(F&& f) {
    const auto start = Clock::now();
    f();
    return Ms(Clock::now() - start);
}

// The component calls of the check, each on its own.
void TimeSteps(const std::wstring& file) {
    CComponentGateway* gateway = CComponentGateway::Instance();
    int pages = 0, state = 0, idResult = 0;
    std::wstring id;
    const double stateMs = Timed([&] { state = gateway->GetSecurityState(file, L"", &pages); });
    const double idMs = Timed([&] { idResult = gateway->GetDocumentId(file, L"", id); });
    const double md5Ms = Timed([&] { (void)Md5OfFile(file); });
    std::printf("  steps: security state %.0f ms (%d, %d pages), document id %.0f ms (%d), md5 %.0f ms\n",
                stateMs, state, pages, idMs, idResult, md5Ms);
}

}  // namespace

int main(int argc, char** argv) {
    bench::MemoryBench run(argc, argv, "open-document");
    if (!run.Prepare()) return 2;
    const int rounds = run.Rounds();

    // The component library registers types with GLib and must stay at its address.
    static void* resident =
        dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
    (void)resident;
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
    {
        testkit::TestApp app("", 100);
        testing_support::AddProgramUi(app.App());
        SetResourceLookup(ResourceLookupIn(&app.App()));
        SetServiceSettings(testing_support::NoServiceSettings());
        if (CComponentGateway::Instance() == nullptr) {
            std::fprintf(stderr, "no component library in %s\n", VEMRA_BIN_DIR);
            return 2;
        }
        CMainDlg dlg;
        dlg.Create(nullptr, 0, 0, 0, 0);
        dlg.SendMessage(WM_INITDIALOG);
        dlg.ShowWindow(SW_SHOWNORMAL);
        auto* wizard = dlg.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        auto* water = dlg.FindChildByName2<PageWaterMark>(L"page_watermark");
        auto* hf = dlg.FindChildByName2<PageHeaderFooter>(L"page_headerfooter");
        for (int round = 1; round <= rounds; ++round) {
            for (const fs::path& document : {run.Manual(), run.Scanned()}) {
                const std::wstring file = platform::Utf8ToWide(document.string());
                std::printf("round %d, %s\n", round, document.filename().c_str());
                TimeSteps(file);

                dlg.SetWizardStep(2);
                testkit::Pump();
                const auto start = Clock::now();
                const double cpuStart = ThreadCpuMs();
                const double callMs = Timed([&] { dlg.CheckDocument(SStringW(file.c_str()), SStringW()); });
                double longest = 0;
                const auto accepted = [&] {
                    return dlg.GetWizardStep() == 4 && wizard->GetDocument().path == SStringW(file.c_str());
                };
                while (!accepted()) {
                    if (Clock::now() - start > std::chrono::minutes(2)) {
                        std::fprintf(stderr, "the document was not accepted\n");
                        return 3;
                    }
                    longest = std::max(longest, Timed([] { testkit::Pump(1); }));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                const double toWizard = Ms(Clock::now() - start);
                const double cpuToWizard = ThreadCpuMs() - cpuStart;
                // The wizard's first page draws its previews on workers; the loop serves their ends.
                const auto settled = Clock::now() + std::chrono::seconds(1);
                while (Clock::now() < settled || !water->RunningPreviews().empty() ||
                       !hf->RunningPreviews().empty()) {
                    longest = std::max(longest, Timed([] { testkit::Pump(1); }));
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
                std::printf(
                    "  window: check call %.0f ms, longest turn %.0f ms, ui cpu %.0f ms to the wizard, "
                    "%.0f ms with its previews; to wizard %.0f ms\n",
                    callMs, longest, cpuToWizard, ThreadCpuMs() - cpuStart, toWizard);
                std::fflush(stdout);
            }
        }
        dlg.SetWizardStep(2);
        dlg.DestroyWindow();
        testkit::Pump();
        SetResourceLookup(nullptr);
    }
    CAsyncTask::GetInstance()->Shutdown();
    return 0;
}
