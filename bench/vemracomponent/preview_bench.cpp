// Timing tool for the component's previews (run by hand; not a test).
//
// Each measured run is a fresh process: pdftoppm (poppler's own tool, drawing the page at the
// preview's size) or the component's driver (vemracomponent_preview_driver: load the library,
// Open, the watermark preview at 239 x 339, Release; the preview runs in the preview renderer, a
// process the driver starts). The two run in turns, the order reversed every round, after one
// unmeasured warm-up round. Printed: median and spread (min..max) of the wall times, the peak memory
// of the driver's process alone (the program's side) and of the largest process of the run, the CPU
// time of the run's processes, and the load average before and after, since wall times mean little
// on a busy machine.
//
// Inputs, generated in the work folder: (a) one page of about 400 KB of small words at every angle;
// (b) a 2,415-page manual of many small objects in object streams, previewed on its first page;
// (c) one page that draws one form a million times, previewed with a time limit of 2 s
// ([Component] PreviewSeconds), which it must hit.
//
// Goals: (a) the preview within 2x pdftoppm's time; (b) the preview within 0.3 s of CPU time (with
// the renderer's; its wall time depends on the load), the driver's own peak within 48 MB; (c) result
// 15 (time limit) within the limit and 1.5 s.
//
// Usage: vemracomponent_preview_bench [--rounds N] [--work DIR] [--library PATH] [--keep] [--smoke]
//   --rounds  measured rounds per input (default 7, at least 5 for the goals to count)
//   --library the component library to measure (default: this build's), e.g. another build's
//   --smoke   a small manual, one round and a 1 s limit: checks that everything runs, judges no goal
//   --keep    leaves the generated documents and pictures in the work folder
// Exit status: 0 when every run did what it should (and, without --smoke, every goal was met), 1 when
// a run failed, 3 when a goal was missed.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/vemracomponent/bench_inputs.h"
#include "bench/vemracomponent/bench_run.h"
#include "tests/support/pdf_bomb.h"

namespace {

namespace fs = std::filesystem;
using bench::Measure;
using bench::Run;
using bench::Show;
using bench::Spread;
using bench::SpreadOf;

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

// The driver's line: result code, milliseconds, peak KB of its process.
struct Driven {
    Measure run;
    int code = -1;
    double ms = 0;
    double ownPeakMb = 0;
};

struct Goal {
    std::string name;
    Spread value;
    double limit;
    const char* unit;
};

class Bench {
public:
    Bench(std::string driver, std::string library, fs::path work, int rounds, bool smoke)
        : driver_(std::move(driver)),
          library_(std::move(library)),
          work_(std::move(work)),
          rounds_(rounds),
          smoke_(smoke) {}

    bool failed() const { return failed_; }
    const std::vector<Goal>& goals() const { return goals_; }

    // Rounds of pdftoppm and the component's preview on one page.
    void CompareWithPdftoppm(const std::string& label, const std::string& input, double goalRatio,
                             double goalSeconds, double goalPeakMb) {
        std::vector<Measure> tool;
        std::vector<Driven> preview;
        int rounds = smoke_ ? 1 : rounds_;
        for (int round = smoke_ ? 0 : -1; round < rounds; ++round) {  // round -1 warms caches
            Measure t;
            Driven p;
            for (int turn = 0; turn < 2; ++turn) {
                if ((turn == 0) == (round % 2 == 0))
                    t = Run({"pdftoppm", "-png", "-singlefile", "-f", "1", "-l", "1", "-scale-to", "339",
                             input, Out("pdftoppm")});
                else
                    p = Drive(input, Out("preview.png"));
            }
            if (!t.ok || !p.run.ok || p.code != 0) {
                std::fprintf(stderr, "%s: a run failed in round %d (pdftoppm %d, preview %d)\n",
                             label.c_str(), round, t.exitCode, p.code);
                failed_ = true;
                return;
            }
            if (round < 0) continue;
            tool.push_back(t);
            preview.push_back(p);
        }
        std::vector<double> toolSeconds, toolCpu, toolPeak, seconds, cpu, ratio, callMs, ownPeak, treePeak;
        for (size_t i = 0; i < tool.size(); ++i) {
            toolSeconds.push_back(tool[i].seconds);
            toolCpu.push_back(tool[i].cpuSeconds);
            toolPeak.push_back(tool[i].peakMb);
            seconds.push_back(preview[i].run.seconds);
            cpu.push_back(preview[i].run.cpuSeconds);
            ratio.push_back(preview[i].run.seconds / tool[i].seconds);
            callMs.push_back(preview[i].ms);
            ownPeak.push_back(preview[i].ownPeakMb);
            treePeak.push_back(preview[i].run.peakMb);
        }
        std::printf("\n%s: %.1f MB, %zu rounds\n", label.c_str(), fs::file_size(input) / 1048576.0,
                    tool.size());
        std::printf("  %-36s %s\n", "pdftoppm, seconds", Show(SpreadOf(toolSeconds), "%.3f").c_str());
        std::printf("  %-36s %s\n", "pdftoppm, CPU seconds", Show(SpreadOf(toolCpu), "%.3f").c_str());
        std::printf("  %-36s %s\n", "pdftoppm, peak MB", Show(SpreadOf(toolPeak), "%.1f").c_str());
        std::printf("  %-36s %s\n", "preview, seconds (whole process)",
                    Show(SpreadOf(seconds), "%.3f").c_str());
        std::printf("  %-36s %s\n", "preview, CPU seconds (with renderer)",
                    Show(SpreadOf(cpu), "%.3f").c_str());
        std::printf("  %-36s %s\n", "preview, x pdftoppm", Show(SpreadOf(ratio), "%.2f").c_str());
        std::printf("  %-36s %s\n", "preview, ms of Open + the call", Show(SpreadOf(callMs), "%.1f").c_str());
        std::printf("  %-36s %s\n", "preview, peak MB of the driver",
                    Show(SpreadOf(ownPeak), "%.1f").c_str());
        std::printf("  %-36s %s\n", "preview, peak MB of any process",
                    Show(SpreadOf(treePeak), "%.1f").c_str());
        if (goalRatio > 0) goals_.push_back({label + " time", SpreadOf(ratio), goalRatio, "x pdftoppm"});
        if (goalSeconds > 0) goals_.push_back({label + " CPU time", SpreadOf(cpu), goalSeconds, "s"});
        if (goalPeakMb > 0) goals_.push_back({label + " driver peak", SpreadOf(ownPeak), goalPeakMb, "MB"});
    }

    // One preview that must stop at the time limit.
    void TimeLimit(const std::string& label, const std::string& input, int limitSeconds) {
        std::string ini = Out("limits.ini");
        std::ofstream(ini) << "[Component]\nPreviewSeconds=" << limitSeconds << "\n";
        ::setenv("VEMRA_COMPONENT_CONFIG", ini.c_str(), 1);
        Driven d = Drive(input, Out("hostile.png"));
        ::unsetenv("VEMRA_COMPONENT_CONFIG");
        std::printf("\n%s: limit %d s\n  result %d after %.3f s (the call %.1f ms), driver peak %.1f MB\n",
                    label.c_str(), limitSeconds, d.code, d.run.seconds, d.ms, d.ownPeakMb);
        if (d.code != 15) {
            std::fprintf(stderr, "%s: result %d, not the time limit's 15\n", label.c_str(), d.code);
            failed_ = true;
        }
        goals_.push_back(
            {label + " time", {d.run.seconds, d.run.seconds, d.run.seconds}, limitSeconds + 1.5, "s"});
    }

private:
    std::string Out(const char* name) const { return (work_ / name).string(); }

    Driven Drive(const std::string& input, const std::string& output) {
        Driven d;
        std::string text;
        d.run = Run({driver_, library_, input, output}, {}, &text);
        long peakKb = 0;
        if (std::sscanf(text.c_str(), "%d %lf %ld", &d.code, &d.ms, &peakKb) != 3) d.code = -1;
        d.ownPeakMb = peakKb / 1024.0;
        return d;
    }

    std::string driver_, library_;
    fs::path work_;
    int rounds_;
    bool smoke_;
    bool failed_ = false;
    std::vector<Goal> goals_;
};

fs::path OwnFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "vemra-preview-bench";
    int rounds = 7;
    bool keep = false, smoke = false;
    std::string library = VEMRA_BIN_DIR "/VemraComponent.so";
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (a == "--library" && i + 1 < argc) {
            library = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--smoke") {
            smoke = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--work DIR] [--library PATH] [--keep] [--smoke]\n",
                         argv[0]);
            return 2;
        }
    }
    fs::create_directories(work);
    std::string driver = (OwnFolder() / "vemracomponent_preview_driver").string();
    ::unsetenv("VEMRA_COMPONENT_CONFIG");  // the default limits, unless a run sets its own

    std::string a = (work / "a-dense.pdf").string(), b = (work / "b-manual.pdf").string(),
                c = (work / "c-repeated-form.pdf").string();
    bool made = bench::WriteDenseTextDocument(a) &&
                bench::WriteManualDocument(b, (work / "b-raw.pdf").string(), smoke ? 60 : 2415);
    std::string repeated = testing_support::RepeatedFormPdf(1000000);
    made = made && static_cast<bool>(std::ofstream(c, std::ios::binary) << repeated);
    if (!made) {
        std::fprintf(stderr, "cannot generate the inputs in %s\n", work.c_str());
        return 1;
    }
    std::printf("load average before: %s\n", LoadAverage().c_str());
    Bench bench(driver, library, work, rounds, smoke);
    bench.CompareWithPdftoppm("(a) dense text page", a, 2.0, 0, 0);
    if (!bench.failed()) bench.CompareWithPdftoppm("(b) manual, first page", b, 0, 0.3, 48);
    if (!bench.failed()) bench.TimeLimit("(c) one form drawn a million times", c, smoke ? 1 : 2);
    std::printf("\nload average after: %s\n", LoadAverage().c_str());

    bool missed = false;
    std::printf("\ngoals (median [min..max])%s:\n", smoke ? " - smoke run, not judged" : "");
    for (const Goal& g : bench.goals()) {
        bool met = g.value.median <= g.limit;
        missed = missed || !met;
        std::printf("  %-40s %-24s %s <= %g %s\n", g.name.c_str(), Show(g.value, "%.2f").c_str(),
                    met ? "met   " : "MISSED", g.limit, g.unit);
    }
    if (!smoke && rounds < 5) std::printf("fewer than 5 rounds: the goals are not established\n");
    if (!keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    if (bench.failed()) return 1;
    return !smoke && missed ? 3 : 0;
}
