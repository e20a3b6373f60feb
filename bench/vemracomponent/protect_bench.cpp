// Timing tool for the component's protection beside qpdf (run by hand; not a test).
//
// Each measured run is a fresh process started the same way with the same environment (so the
// same allocator settings): `qpdf --encrypt` followed by an fsync of its output (the component
// syncs its output, so both sides pay the same durability), and the component's driver
// (vemracomponent_protect_driver: load the library, Open, Protect, Release) for encryption only
// and for a text watermark on every page plus encryption. Each component run is paired with a
// qpdf run of its own, the two run back to back (qpdf first in one round, second in the next),
// after one unmeasured warm-up round; each pair gives the round's ratio, and the goals judge the
// median of those per-round ratios, so a load that comes and goes moves both sides of a ratio
// alike. Printed: median and spread (min..max) of the times, peak memory (of the process alone),
// page faults and ratios (the qpdf row's ratios are of its runs to each other, 1.00), and the
// load average before and after.
//
// Inputs, generated in the work folder: (a) ~100 MB, 1,000 pages of incompressible images;
// (b) a 2,500-page manual of many small objects in object streams; (c) one page, timed inside
// one process after the library is loaded (the median of the calls after the first, which also
// pays the one-time start of the drawing libraries and is shown apart).
//
// Hostile inputs (d): one page whose content stream, or an object stream holding its font,
// inflates to 1 GiB from a file of about 1 MB, and one whose page tree lists it 100,000 times;
// each protected once (encryption) with the default decoding limit, which they must hit or be
// refused by.
//
// Covers (e): the manual (b) as the cover of the one page (c), beside the manual protected as the
// document (encryption alone, both), in rounds as above: a cover's pages cost what they cost as a
// document, but for the reading of its pages whole before they are copied and the second
// document held meanwhile.
//
// Goals: encryption <= 1.0x qpdf, watermark + encryption <= 1.1x qpdf on (a) and (b); peak
// memory <= 1.1x qpdf's on the same input; the manual as a cover <= 2x the manual as the
// document; one page with watermark + encryption <= 15 ms; on the
// hostile inputs, peak memory <= the decoding limit + 64 MB.
//
// Usage: vemracomponent_protect_bench [--rounds N] [--work DIR] [--keep] [--smoke]
//   --rounds  measured rounds per input (default 7, at least 5 for the goals to count)
//   --smoke   tiny inputs and one round: checks that everything runs, judges no goal
//   --keep    leaves the generated and written documents in the work folder
// Exit status: 0 when every run succeeded (and, without --smoke, every goal was met), 1 when a
// run failed, 3 when a goal was missed.
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "bench/vemracomponent/bench_inputs.h"
#include "bench/vemracomponent/bench_run.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using bench::Measure;
using bench::Run;
using bench::Show;
using bench::Spread;
using bench::SpreadOf;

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

    // Rounds of qpdf, encryption and watermark on one input; adds its goals.
    void CompareWithQpdf(const std::string& label, const std::string& input) {
        std::string qpdfOut = Out("qpdf.pdf"), encOut = Out("encrypt.pdf"), wmOut = Out("watermark.pdf");
        enum Kind { kQpdf, kEncrypt, kWatermark };
        auto runOne = [&](Kind kind) {
            switch (kind) {
                case kQpdf:
                    return Run({"qpdf", "--encrypt", "reader", "owner", "128", "--use-aes=y", "--assemble=n",
                                "--", input, qpdfOut},
                               qpdfOut);
                case kEncrypt:
                    return Run({driver_, library_, "encrypt", input, encOut});
                case kWatermark:
                    return Run({driver_, library_, "watermark", input, wmOut});
            }
            return Measure{};
        };
        // Each component run has a qpdf run of its own right beside it (before it in one round,
        // after it in the next), and its ratio is taken against that run: a machine whose load
        // changes from second to second moves both sides of a ratio alike.
        std::vector<Measure> qe, qw, e, w;
        int rounds = smoke_ ? 1 : rounds_;
        for (int round = smoke_ ? 0 : -1; round < rounds; ++round) {  // round -1 warms caches
            const bool qpdfFirst = round % 2 == 0;
            Measure got[2][2];  // [encrypt, watermark][qpdf, component]
            for (Kind k : {kEncrypt, kWatermark}) {
                Measure* pair = got[k == kEncrypt ? 0 : 1];
                for (Kind side : qpdfFirst ? std::vector<Kind>{kQpdf, k} : std::vector<Kind>{k, kQpdf}) {
                    Measure& m = pair[side == kQpdf ? 0 : 1];
                    m = runOne(side);
                    if (!m.ok) {
                        std::fprintf(stderr, "%s: run %d failed in round %d\n", label.c_str(),
                                     static_cast<int>(side), round);
                        failed_ = true;
                        return;
                    }
                }
            }
            if (round < 0) continue;
            qe.push_back(got[0][0]);
            e.push_back(got[0][1]);
            qw.push_back(got[1][0]);
            w.push_back(got[1][1]);
        }
        std::vector<Measure> q = qe;
        q.insert(q.end(), qw.begin(), qw.end());
        // The outputs are sound and open with the reader's password.
        for (const std::string& out : {encOut, wmOut})
            if (!Run({"qpdf", "--password=reader", "--check", out}).ok) {
                std::fprintf(stderr, "%s: %s does not pass qpdf --check\n", label.c_str(), out.c_str());
                failed_ = true;
            }
        auto field = [](const std::vector<Measure>& v, double Measure::*f) {
            std::vector<double> out;
            for (const Measure& m : v) out.push_back(m.*f);
            return out;
        };
        // Per round: the run over the qpdf run beside it; shown and judged by their median.
        auto ratio = [&](const std::vector<Measure>& v, double Measure::*f) {
            const std::vector<Measure>& beside = &v == &w ? qw : &v == &e ? qe : v;
            std::vector<double> out;
            for (size_t i = 0; i < v.size(); ++i) out.push_back(v[i].*f / (beside[i].*f));
            return out;
        };
        std::printf("\n%s: %.1f MB, %zu rounds, each component run beside a qpdf run of its own\n",
                    label.c_str(), fs::file_size(input) / 1048576.0, e.size());
        std::printf("  %-32s %-26s %-20s %-22s %-20s %-10s\n", "run", "seconds", "x qpdf", "peak MB",
                    "x qpdf peak", "faults");
        auto row = [&](const char* name, const std::vector<Measure>& v) {
            std::printf("  %-32s %-26s %-20s %-22s %-20s %-10.0f\n", name,
                        Show(SpreadOf(field(v, &Measure::seconds)), "%.3f").c_str(),
                        Show(SpreadOf(ratio(v, &Measure::seconds)), "%.2f").c_str(),
                        Show(SpreadOf(field(v, &Measure::peakMb)), "%.1f").c_str(),
                        Show(SpreadOf(ratio(v, &Measure::peakMb)), "%.2f").c_str(),
                        SpreadOf(field(v, &Measure::faults)).median);
        };
        row("qpdf --encrypt + fsync", q);
        row("protect: encryption", e);
        row("protect: watermark + encryption", w);
        goals_.push_back({label + " encryption time", SpreadOf(ratio(e, &Measure::seconds)), 1.0, "x qpdf"});
        goals_.push_back({label + " watermark time", SpreadOf(ratio(w, &Measure::seconds)), 1.1, "x qpdf"});
        goals_.push_back(
            {label + " encryption peak memory", SpreadOf(ratio(e, &Measure::peakMb)), 1.1, "x qpdf"});
        goals_.push_back(
            {label + " watermark peak memory", SpreadOf(ratio(w, &Measure::peakMb)), 1.1, "x qpdf"});
    }

    // One page, watermark + encryption, inside one process once the library is loaded.
    void OnePageInProcess(const std::string& label, const std::string& input) {
        fs::path folder = work_ / "one-page-out";
        fs::create_directories(folder);
        int later = smoke_ ? 2 : std::max(10, rounds_ * 3);
        std::string text;
        Measure m = Run({driver_, library_, "in-process", std::to_string(1 + later), input, folder.string()},
                        {}, &text);
        std::vector<double> ms;
        for (const char* p = text.c_str(); *p != 0;) {
            char* end = nullptr;
            double v = std::strtod(p, &end);
            if (end == p) break;
            ms.push_back(v);
            p = end;
        }
        if (!m.ok || ms.size() != static_cast<size_t>(1 + later)) {
            std::fprintf(stderr, "%s: in-process run failed\n", label.c_str());
            failed_ = true;
            return;
        }
        Spread first{ms[0], ms[0], ms[0]};
        Spread rest = SpreadOf(std::vector<double>(ms.begin() + 1, ms.end()));
        std::printf("\n%s, in one process (watermark + encryption), ms:\n", label.c_str());
        std::printf("  first call after loading  %s  (loads the drawing libraries, reads the font setup)\n",
                    Show(first, "%.1f").c_str());
        std::printf("  later calls (%d)          %s\n", later, Show(rest, "%.1f").c_str());
        // The goal is the library's own work; the first call also pays the process's one-time
        // start of the drawing libraries and the font configuration, shown above.
        goals_.push_back({label + " in process", rest, 15, "ms"});
    }

    // The pages of `pages` as the cover of `page`, beside `pages` as the document (encryption
    // alone), in rounds that alternate which runs first.
    void CoverBesideDocument(const std::string& label, const std::string& pages, const std::string& page) {
        std::string coverOut = Out("cover.pdf"), documentOut = Out("document.pdf");
        std::vector<Measure> cover, document;
        int rounds = smoke_ ? 1 : rounds_;
        for (int round = smoke_ ? 0 : -1; round < rounds; ++round) {  // round -1 warms caches
            Measure got[2];
            for (int side : round % 2 == 0 ? std::vector<int>{0, 1} : std::vector<int>{1, 0}) {
                got[side] = side == 0 ? Run({driver_, library_, "cover", page, pages, coverOut})
                                      : Run({driver_, library_, "encrypt", pages, documentOut});
                if (!got[side].ok) {
                    std::fprintf(stderr, "%s: run %d failed in round %d\n", label.c_str(), side, round);
                    failed_ = true;
                    return;
                }
            }
            if (round < 0) continue;
            cover.push_back(got[0]);
            document.push_back(got[1]);
        }
        std::vector<double> c, d, ratio;
        for (size_t i = 0; i < cover.size(); ++i) {
            c.push_back(cover[i].seconds);
            d.push_back(document[i].seconds);
            ratio.push_back(cover[i].seconds / document[i].seconds);
        }
        std::printf("\n%s, %zu rounds, seconds:\n", label.c_str(), cover.size());
        std::printf("  as the document   %s\n", Show(SpreadOf(d), "%.3f").c_str());
        std::printf("  as a cover        %s\n", Show(SpreadOf(c), "%.3f").c_str());
        std::printf("  cover / document  %s\n", Show(SpreadOf(ratio), "%.2f").c_str());
        goals_.push_back({label + " cover time", SpreadOf(ratio), 2.0, "x document"});
    }

    // Hostile inputs: one encryption each; the component must fail (or succeed) within the
    // decoding limit's memory.
    void Hostile(const std::string& label, const std::string& input, double limitMb) {
        Measure m = Run({driver_, library_, "encrypt", input, Out("hostile.pdf")});
        std::printf("  %-34s exit %d  %8.3f s  %8.1f MB peak  %10.0f faults\n", label.c_str(), m.exitCode,
                    m.seconds, m.peakMb, m.faults);
        if (m.exitCode != 0 && m.exitCode != 1) failed_ = true;
        goals_.push_back({label + " peak MB", {m.peakMb, m.peakMb, m.peakMb}, limitMb + 64, "MB"});
    }

private:
    std::string Out(const char* name) const { return (work_ / name).string(); }

    std::string driver_, library_;
    fs::path work_;
    int rounds_;
    bool smoke_;
    bool failed_ = false;
    std::vector<Goal> goals_;
};

std::string LoadAverage() {
    double one = 0, five = 0, fifteen = 0;
    std::FILE* f = std::fopen("/proc/loadavg", "r");
    bool read = f != nullptr && std::fscanf(f, "%lf %lf %lf", &one, &five, &fifteen) == 3;
    if (f != nullptr) std::fclose(f);
    char text[64];
    std::snprintf(text, sizeof text, "%.2f %.2f %.2f", one, five, fifteen);
    return read ? text : "unknown";
}

fs::path OwnFolder() {
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec);
    return ec ? fs::current_path() : self.parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    fs::path work = fs::temp_directory_path() / "vemra-protect-bench";
    int rounds = 7;
    bool keep = false, smoke = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc) {
            rounds = std::max(1, std::atoi(argv[++i]));
        } else if (a == "--work" && i + 1 < argc) {
            work = argv[++i];
        } else if (a == "--keep") {
            keep = true;
        } else if (a == "--smoke") {
            smoke = true;
        } else {
            std::fprintf(stderr, "usage: %s [--rounds N] [--work DIR] [--keep] [--smoke]\n", argv[0]);
            return 2;
        }
    }
    fs::create_directories(work);
    std::string driver = (OwnFolder() / "vemracomponent_protect_driver").string();
    std::string library = VEMRA_BIN_DIR "/VemraComponent.so";
    for (const char* name : {"GLIBC_TUNABLES", "MALLOC_ARENA_MAX", "MALLOC_TOP_PAD_",
                             "MALLOC_TRIM_THRESHOLD_", "MALLOC_MMAP_THRESHOLD_", "LD_PRELOAD"})
        if (const char* v = std::getenv(name)) std::printf("both sides run with %s=%s\n", name, v);

    std::string a = (work / "a-images.pdf").string(), b = (work / "b-manual.pdf").string(),
                c = (work / "c-one-page.pdf").string();
    bool made = bench::WriteImageDocument(a, smoke ? 4 : 1000, smoke ? 10 : 100) &&
                bench::WriteManualDocument(b, (work / "b-raw.pdf").string(), smoke ? 60 : 2500) &&
                bench::WriteOnePageDocument(c);
    if (!made) {
        std::fprintf(stderr, "cannot generate the inputs in %s\n", work.c_str());
        return 1;
    }
    std::printf("load average before: %s\n", LoadAverage().c_str());
    Bench bench(driver, library, work, rounds, smoke);
    bench.CompareWithQpdf("(a) images", a);
    if (!bench.failed()) bench.CompareWithQpdf("(b) manual", b);
    if (!bench.failed()) bench.OnePageInProcess("(c) one page", c);
    if (!bench.failed()) bench.CoverBesideDocument("(e) the manual", b, c);
    if (!bench.failed()) {
        // The default decoding limit for files this small; a smoke run sets a small one of its own.
        const double limitMb = smoke ? 16 : 256;
        int megabytes = smoke ? 64 : 1024;
        if (smoke) {
            std::string ini = (work / "limits.ini").string();
            std::FILE* f = std::fopen(ini.c_str(), "w");
            if (f != nullptr) {
                std::fprintf(f, "[Component]\nDecodeLimitMB=%.0f\n", limitMb);
                std::fclose(f);
            }
            ::setenv("VEMRA_COMPONENT_CONFIG", ini.c_str(), 1);
        }
        std::printf("\n(d) hostile inputs, encryption with a decoding limit of %.0f MB:\n", limitMb);
        for (const char* kind : {"content", "objects", "kids"}) {
            std::string path = (work / (std::string("d-") + kind + ".pdf")).string();
            if (!bench::WriteHostileDocument(path, kind, std::string(kind) == "kids" ? 100 : megabytes)) {
                std::fprintf(stderr, "cannot generate %s\n", path.c_str());
                return 1;
            }
            std::string name = std::string(kind) == "content"   ? "(d) content stream bomb"
                               : std::string(kind) == "objects" ? "(d) object stream bomb"
                                                                : "(d) 100,000 page entries";
            bench.Hostile(name, path, limitMb);
        }
    }

    bool missed = false;
    std::printf("\ngoals (median [min..max])%s:\n", smoke ? " - smoke run, not judged" : "");
    for (const Goal& g : bench.goals()) {
        bool met = g.value.median <= g.limit;
        missed = missed || !met;
        std::printf("  %-36s %-24s %s <= %g %s\n", g.name.c_str(), Show(g.value, "%.2f").c_str(),
                    met ? "met   " : "MISSED", g.limit, g.unit);
    }
    if (!smoke && rounds < 5) std::printf("fewer than 5 rounds: the goals are not established\n");
    std::printf("load average after: %s\n", LoadAverage().c_str());
    if (!keep) {
        std::error_code ec;
        fs::remove_all(work, ec);
    }
    if (bench.failed()) return 1;
    return !smoke && missed ? 3 : 0;
}
