// Resident memory of the program's jobs over big documents, run by hand:
//
//   build/default/bench-bin/job_memory_bench [--work <folder>] [--rounds <n>]
//
// Makes two documents in the work folder (default: a temporary folder, removed at the end): a
// 2,415-page manual and a scanned document of about 96 MB. For each, in rounds, it runs the jobs
// the main window runs on a document through the program's task queue and the real component
// library from bin/: a preview of the watermark on the document's first page, then the full
// protection (watermark and AES-128 encryption) into a fresh output. It prints the resident
// memory (MB) before the jobs (idle, the component library loaded), the highest value seen
// during each job, and the value once the queue has emptied. What to look for: "after" comes back
// to within 100 MB of "idle" after every job, and does not climb from round to round.
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "app/component_gateway.h"
#include "bench/support/memory_bench.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "task/async_task.h"
#include "task/preview_tasks.h"
#include "task/protect_task.h"

namespace fs = std::filesystem;

namespace {

// Waits for a task's end report.
class EndSink : public ITaskSink {
public:
    int OnTaskProgress(CTask*, int, int) override { return 0; }
    int OnTaskEnd(CTask*, int result, std::intptr_t, int) override {
        std::lock_guard<std::mutex> lock(m_);
        result_ = result;
        ended_ = true;
        cv_.notify_all();
        return 0;
    }
    int Wait() {
        std::unique_lock<std::mutex> lock(m_);
        cv_.wait(lock, [&] { return ended_; });
        ended_ = false;
        return result_;
    }

private:
    std::mutex m_;
    std::condition_variable cv_;
    bool ended_ = false;
    int result_ = 0;
};

// The highest resident size while a job runs.
class PeakSampler {
public:
    PeakSampler()
        : thread_([this] {
              while (!stop_.load()) {
                  double now = bench::ResidentMb();
                  double seen = peak_.load();
                  while (now > seen && !peak_.compare_exchange_weak(seen, now)) {
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(20));
              }
          }) {}
    double Stop() {
        stop_ = true;
        thread_.join();
        return peak_.load();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<double> peak_{0};
    std::thread thread_;
};

WaterMarkSetting Watermark() {
    WaterMarkSetting w;
    w.bTextOn = true;
    w.content = L"机密 CONFIDENTIAL";
    w.fFontSize = 40;
    w.fRotation = 45;
    w.fOpcity = 0.3f;
    w.nHorizAlign = w.nVertAlign = 1;
    w.startPage = 0;
    w.endPage = -1;
    w.bOnTop = true;
    return w;
}

ProtectSettingEx Protection(const fs::path& source, const fs::path& output) {
    ProtectSettingEx r;
    r.strSrcPath = platform::Utf8ToWide(source.string());
    r.strOutPath = platform::Utf8ToWide(output.string());
    r.bEncrypt = true;
    r.bAES = true;
    r.keyBytes = 16;
    r.nPermisson = -1028;
    r.wsUserPassword = L"reader";
    r.wsOwnerPassword = L"owner";
    r.bWaterMark = true;
    r.waterMarkSetting = Watermark();
    return r;
}

// Runs one job through the queue; prints its peak and the size once the queue is empty.
template <typename MakeTask>
void RunJob(const char* name, MakeTask make, EndSink& sink) {
    CAsyncTask* queue = CAsyncTask::GetInstance();
    PeakSampler sampler;
    const auto start = std::chrono::steady_clock::now();
    const int id = queue->SubmitTask(make(), true);
    const int result = id == -1 ? -1 : sink.Wait();
    // The queue returns freed memory once the task is gone; give its worker the moment it needs.
    while (queue->IsRuning(id)) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    const double peak = sampler.Stop();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("  %-22s result %4d  %6.1f s  peak %7.1f MB  after %7.1f MB\n", name, result, seconds, peak,
                bench::ResidentMb());
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    bench::MemoryBench run(argc, argv, "job-memory");
    // The component library from the build's bin/.
    platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
    if (!run.Prepare()) return 2;
    const fs::path& work = run.Work();
    const fs::path manual = run.Manual(), scanned = run.Scanned();
    const int rounds = run.Rounds();
    fs::create_directories(work / "out");
    malloc_trim(0);  // the documents were made in this process; the jobs start from a settled heap
    if (CComponentGateway::Instance() == nullptr) {
        std::fprintf(stderr, "no component library in %s\n", VEMRA_BIN_DIR);
        return 2;
    }
    std::printf("idle: %.1f MB\n", bench::ResidentMb());

    EndSink sink;
    int output = 0;
    for (int round = 1; round <= rounds; ++round) {
        std::printf("round %d\n", round);
        for (const fs::path& document : {manual, scanned}) {
            std::printf(" %s\n", document.filename().c_str());
            const fs::path picture = work / "out" / "preview.png";
            RunJob(
                "watermark preview",
                [&] {
                    auto task = std::make_unique<CPreviewWaterTask>(
                        Watermark(), platform::Utf8ToWide(picture.string()), 595, 842, &sink);
                    task->SetSourceDocument(true, platform::Utf8ToWide(document.string()));
                    return task;
                },
                sink);
            const fs::path out = work / "out" / ("protected-" + std::to_string(++output) + ".pdf");
            RunJob(
                "protection",
                [&] { return std::make_unique<CPreviewTask>(Protection(document, out), &sink); }, sink);
            std::error_code ec;
            fs::remove(out, ec);
        }
    }
    CAsyncTask::GetInstance()->Shutdown();
    CComponentGateway::Unload();
    std::printf("end: %.1f MB\n", bench::ResidentMb());
    return 0;
}
