// Resident memory of the main window's side of big documents, run by hand (offscreen):
//
//   QT_QPA_PLATFORM=offscreen build/default/bench-bin/window_memory_bench [--work <folder>] [--rounds <n>]
//
// Makes the two big documents of job_memory_bench (a 2,415-page manual and a scanned document of
// about 96 MB) in the work folder (default: a temporary folder, removed at the end). The main
// window, offscreen with the real component library and PDF viewer from bin/, then takes each in
// rounds as a user does: the document checked and accepted into the wizard (its watermark and
// header/footer previews drawn), the full preview window opened on it (a copy: the window deletes
// the file it showed) and paged through, the preview closed, and home again. After each step it
// prints the resident memory (MB) and the heap's own view: bytes in use, and bytes free in it
// (resident or already given back to the system page by page).
// What to look for: "home" comes back to within 100 MB of "idle" and does not climb from round to
// round; memory still in use after "home" is what the window side holds.
#include <dlfcn.h>
#include <malloc.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/main_window_messages.h"
#include "bench/support/memory_bench.h"
#include "maindlg/main_dlg.h"
#include "page/page_header_footer.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "pdfpreview/preview_dlg.h"
#include "pdfpreview/real_wnd_handler.h"
#include "pdfpreview/vemra_pdf_sdk.h"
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

void Report(const char* step) {
    const struct mallinfo2 heap = mallinfo2();
    std::printf("  %-26s resident %7.1f MB   heap in use %7.1f MB   heap free %7.1f MB\n", step,
                bench::ResidentMb(), (heap.uordblks + heap.hblkhd) / 1048576.0, heap.fordblks / 1048576.0);
    std::fflush(stdout);
}

bool PumpUntil(const std::function<bool()>& done, int seconds = 120) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        testkit::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    testkit::Pump();
    return true;
}

// Lets the UI settle: queued calls served, the viewer's page renders done (the turns the
// program's own loop takes between events).
void Settle(int milliseconds = 400) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        testkit::Pump(1);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace

int main(int argc, char** argv) {
    bench::MemoryBench run(argc, argv, "window-memory");
    if (!run.Prepare()) return 2;
    const fs::path& work = run.Work();
    const fs::path manual = run.Manual(), scanned = run.Scanned();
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
        // No service: nothing here needs one (the update check fails at once).
        SetServiceSettings(testing_support::NoServiceSettings());
        // Every "PdfPreView" real window hosts the PDF viewer, as in the program.
        {
            IRealWndHandler* handler = new CSouiRealWndHandler();
            app.App().SetRealWndHandler(handler);
            handler->Release();
        }
        if (CComponentGateway::Instance() == nullptr) {
            std::fprintf(stderr, "no component library in %s\n", VEMRA_BIN_DIR);
            return 2;
        }
        CMainDlg dlg;
        dlg.Create(nullptr, 0, 0, 0, 0);
        dlg.SendMessage(WM_INITDIALOG);
        dlg.ShowWindow(SW_SHOWNORMAL);
        dlg.SetWizardStep(2);
        Settle();
        malloc_trim(0);  // the documents were made in this process; the window starts from a settled heap
        Report("idle");
        auto* wizard = dlg.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        auto* water = dlg.FindChildByName2<PageWaterMark>(L"page_watermark");
        auto* hf = dlg.FindChildByName2<PageHeaderFooter>(L"page_headerfooter");
        for (int round = 1; round <= rounds; ++round) {
            std::printf("round %d\n", round);
            for (const fs::path& document : {manual, scanned}) {
                std::printf(" %s\n", document.filename().c_str());
                dlg.CheckDocument(SStringW(platform::Utf8ToWide(document.string()).c_str()), SStringW());
                if (!PumpUntil(
                        [&] { return dlg.GetWizardStep() == 4 && !wizard->GetDocument().path.IsEmpty(); })) {
                    std::fprintf(stderr, "the document was not accepted\n");
                    return 3;
                }
                PumpUntil([&] { return water->RunningPreviews().empty() && hf->RunningPreviews().empty(); });
                Settle();
                Report("in the wizard");

                const fs::path copy = work / ("shown-" + document.filename().string());
                fs::copy_file(document, copy, fs::copy_options::overwrite_existing);
                dlg.SendMessage(
                    kMsgOpenPreview,
                    reinterpret_cast<WPARAM>(new SStringW(platform::Utf8ToWide(copy.string()).c_str())));
                CPreviewDlg* preview = dlg.GetPreviewDlg();
                if (preview == nullptr || preview->GetViewer() == nullptr) {
                    std::fprintf(stderr, "no preview window or viewer\n");
                    return 3;
                }
                Settle(1000);
                CVemraPDFSDK* viewer = preview->GetViewer();
                const int pages = viewer->GetPageCount();
                for (int i = 1; i <= 40; ++i) {
                    viewer->GoToPage(i * pages / 41);
                    Settle(50);
                }
                Settle(1000);
                Report("preview open, paged");
                preview->SendMessage(WM_CLOSE);
                PumpUntil([&] { return dlg.GetPreviewDlg() == nullptr; });
                Settle();
                Report("preview closed");

                dlg.SetWizardStep(2);
                PumpUntil([&] { return water->RunningPreviews().empty() && hf->RunningPreviews().empty(); });
                Settle();
                Report("home");
            }
        }
        dlg.DestroyWindow();
        testkit::Pump();
        SetResourceLookup(nullptr);
    }
    CAsyncTask::GetInstance()->Shutdown();
    Report("end");
    return 0;
}
