// How quickly the program shows its main window, and what it holds while it waits, run by hand:
//
//   build/default/bench-bin/start_bench [--rounds <n>] [--settle <ms>] [<program folder> ...]
//
// Starts the program from each program folder given (default: this build's bin/; give two to
// compare builds) on an X server of its own (Xvfb, no window manager), in alternating rounds, so
// that a busy machine weighs on every folder alike. Every start has fresh per-user folders and a
// program folder of its own (links to the given one's files) whose services point at a port that
// refuses: a start with no service. Per start it prints the time from the start to the main window
// mapped, and to its first paint (its caption shows its colour), with the processor time used
// until then (steadier than the wall time on a busy machine); then, once the program has waited `settle` ms
// (default 4000), its resident memory (MB), its threads and whether the web engine or the software OpenGL
// stack is loaded; then the same after the settings window was opened from the bell and closed (its pages
// show no web page). Then a second start of the same folder, served by a stand-in of its own, does what an
// author does first: signs in, opens a 40-page document, and generates it protected as a local document; once
// the file is written and the program has waited `settle` ms, its resident memory and threads again. At the
// end, the medians per folder. Goals: mapped and painted within 0.4 s; idle at most 90 MB and 12 threads;
// neither the engine nor OpenGL loaded before a web page is shown.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/desktop/program_on_desktop.h"
#include "tests/desktop/x_session.h"
#include "tests/support/make_pdf.h"

namespace fs = std::filesystem;
using namespace desktop_test;  // the program's titles and points
using Clock = std::chrono::steady_clock;

namespace {

struct ProcessState {
    double residentMb = 0;
    int threads = 0;
    bool engine = false, gl = false;
};

struct Sample {
    double mapSeconds = 0, mapCpuSeconds = 0, paintSeconds = 0, paintCpuSeconds = 0;
    ProcessState idle, settings;  // once idle, and after the settings window
    bool ok = false;
    ProcessState afterProtection;
    bool protectedOk = false;
};

ProcessState Read(int pid) {
    ProcessState s;
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) s.residentMb = std::atof(line.c_str() + 6) / 1024.0;
        if (line.rfind("Threads:", 0) == 0) s.threads = std::atoi(line.c_str() + 8);
    }
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    std::stringstream all;
    all << maps.rdbuf();
    s.engine = all.str().find("libQt6WebEngineCore") != std::string::npos;
    s.gl = all.str().find("libLLVM") != std::string::npos || all.str().find("_dri.so") != std::string::npos;
    return s;
}

// The processor time (user and system) the process has used so far.
double CpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const size_t close = text.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    unsigned long long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stoull(field);
        if (i == 15) {
            stime = std::stoull(field);
            break;
        }
    }
    return static_cast<double>(utime + stime) / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// A port on loopback that nothing listens on while the benchmark runs: connections are refused.
class RefusingPort {
public:
    RefusingPort() {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (fd_ >= 0 && bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
    }
    ~RefusingPort() {
        if (fd_ >= 0) close(fd_);
    }
    int Port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};

// One start of the program from `bin` under a fresh root, with no service.
void StartAndIdle(XSession& x, const fs::path& bin, const fs::path& root, int port, int settleMs,
                  Sample& sample) {
    ProgramOnDesktop program(x, root, 100);
    std::string error;
    if (!program.Start({.bin = bin, .standIn = false, .refusingPort = port}, &error)) return;
    std::optional<TopWindow> main;
    while (!main && Clock::now() - program.StartedAt() < std::chrono::seconds(30)) {
        main = x.Find(program.Pid(), kMainTitle);
        if (!main) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    if (!main) return;
    sample.mapSeconds = std::chrono::duration<double>(Clock::now() - program.StartedAt()).count();
    sample.mapCpuSeconds = CpuSeconds(program.Pid());
    if (!program.WaitPainted(*main, std::chrono::seconds(30))) return;
    sample.paintSeconds = std::chrono::duration<double>(Clock::now() - program.StartedAt()).count();
    sample.paintCpuSeconds = CpuSeconds(program.Pid());

    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    sample.idle = Read(program.Pid());

    // The bell opens the settings window (a click may land while the program still starts).
    std::optional<TopWindow> settings;
    for (int attempt = 0; attempt < 4 && !settings; ++attempt) {
        x.Click(main->rect.x + kBellX, main->rect.y + kCaptionY);
        settings = x.WaitForWindow(program.Pid(), kSettingsTitle, std::chrono::seconds(5));
    }
    if (!settings) return;
    x.Key("Escape");
    x.WaitGone(program.Pid(), kSettingsTitle);
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    sample.settings = Read(program.Pid());
    sample.ok = true;
}

// The folder's local documents once one is there, else empty.
fs::path WrittenDocument(const fs::path& folder) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        if (entry.path().extension() == ".pdf") return entry.path();
    return {};
}

// A second start, served by a stand-in: signed in, a document generated as a protected local file.
void StartAndProtect(XSession& x, const fs::path& bin, const fs::path& root, int settleMs, Sample& sample) {
    ProgramOnDesktop program(x, root, 100);
    std::string error;
    const fs::path pdf = root / "home" / "docs" / "manual.pdf";
    fs::create_directories(pdf.parent_path());
    std::ofstream(pdf, std::ios::binary) << testing_support::MakePdf({.pages = 40});
    if (!program.Start({.bin = bin}, &error) || !program.AddUser("bench", "Passw0rd!", "13800000000")) {
        std::fprintf(stderr, "protection: %s\n", error.empty() ? "no account" : error.c_str());
        return;
    }
    const std::optional<TopWindow> main =
        x.WaitForWindow(program.Pid(), kMainTitle, std::chrono::seconds(30));
    if (!main || !program.SignIn(*main, "bench", "Passw0rd!", &error) ||
        !program.OpenDocument(*main, pdf, &error)) {
        std::fprintf(stderr, "protection: %s\n", error.empty() ? "no main window" : error.c_str());
        return;
    }
    // 下一步, then 生成文档 and 不设密码, then 生成保护 (a click may land while the page still turns).
    const fs::path written = root / "data" / "Vemra Software" / "VemraVaultrine" / "document";
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    program.ClickAt(*main, kNextX, kBarY);
    while (WrittenDocument(written).empty() && Clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        program.ClickAt(*main, kLocalDocX, kLocalDocY);
        program.ClickAt(*main, kNoPasswordX, kNoPasswordY);
        program.ClickAt(*main, kNextX, kBarY);
        for (int i = 0; i < 20 && WrittenDocument(written).empty(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (WrittenDocument(written).empty()) {
        std::fprintf(stderr, "protection: no document was written\n%s\n", program.Log().c_str());
        return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
    sample.afterProtection = Read(program.Pid());
    sample.protectedOk = true;
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 5, settleMs = 4000;
    std::vector<fs::path> bins;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--rounds" && i + 1 < argc)
            rounds = std::max(1, std::atoi(argv[++i]));
        else if (a == "--settle" && i + 1 < argc)
            settleMs = std::max(0, std::atoi(argv[++i]));
        else if (a.rfind("--", 0) == 0) {
            std::fprintf(stderr, "usage: %s [--rounds <n>] [--settle <ms>] [<program folder> ...]\n",
                         argv[0]);
            return 2;
        } else
            bins.emplace_back(a);
    }
    if (bins.empty()) bins.emplace_back(VEMRA_BIN_DIR);
    for (const fs::path& b : bins)
        if (!fs::exists(b / "VemraVaultrine")) {
            std::fprintf(stderr, "no program in %s\n", b.c_str());
            return 2;
        }

    char pattern[] = "/tmp/vemra-start-bench-XXXXXX";
    if (!mkdtemp(pattern)) return 1;
    const fs::path work = pattern;
    RefusingPort port;
    std::vector<std::vector<Sample>> results(bins.size());
    {
        XSession x(XSession::Wm::kNone, work.string());
        if (!x.Ok()) {
            std::fprintf(stderr, "no X server: %s\n", x.Error().c_str());
            return 1;
        }
        std::printf("%-5s %-6s %8s %8s %8s %8s | %8s %7s %6s %3s | %8s %7s %6s %3s | %8s %7s\n", "round",
                    "folder", "map s", "cpu s", "paint s", "cpu s", "idle MB", "threads", "engine", "GL",
                    "sett. MB", "threads", "engine", "GL", "prot. MB", "threads");
        for (int r = 0; r < rounds; ++r) {
            for (size_t b = 0; b < bins.size(); ++b) {
                const fs::path root = work / ("r" + std::to_string(r) + "-" + std::to_string(b));
                Sample s;
                StartAndIdle(x, bins[b], root / "idle", port.Port(), settleMs, s);
                if (s.ok) StartAndProtect(x, bins[b], root / "protect", settleMs, s);
                if (!s.ok) {
                    std::printf("%-5d %-6c  (did not complete)\n", r + 1, static_cast<char>('A' + b));
                    continue;
                }
                results[b].push_back(s);
                char protectedText[32] = "       -       -";
                if (s.protectedOk)
                    std::snprintf(protectedText, sizeof protectedText, "%8.1f %7d",
                                  s.afterProtection.residentMb, s.afterProtection.threads);
                std::printf(
                    "%-5d %-6c %8.3f %8.2f %8.3f %8.2f | %8.1f %7d %6s %3s | %8.1f %7d %6s %3s | %s\n", r + 1,
                    static_cast<char>('A' + b), s.mapSeconds, s.mapCpuSeconds, s.paintSeconds,
                    s.paintCpuSeconds, s.idle.residentMb, s.idle.threads, s.idle.engine ? "yes" : "no",
                    s.idle.gl ? "yes" : "no", s.settings.residentMb, s.settings.threads,
                    s.settings.engine ? "yes" : "no", s.settings.gl ? "yes" : "no", protectedText);
                std::fflush(stdout);
            }
        }
    }
    std::printf("\nmedians (%d rounds)\n", rounds);
    for (size_t b = 0; b < bins.size(); ++b) {
        std::vector<double> map, cpu, paint, paintCpu, idle, idleT, sett, settT, prot, protT;
        for (const Sample& s : results[b]) {
            if (s.protectedOk) {
                prot.push_back(s.afterProtection.residentMb);
                protT.push_back(s.afterProtection.threads);
            }
            map.push_back(s.mapSeconds);
            paint.push_back(s.paintSeconds);
            paintCpu.push_back(s.paintCpuSeconds);
            cpu.push_back(s.mapCpuSeconds);
            idle.push_back(s.idle.residentMb);
            idleT.push_back(s.idle.threads);
            sett.push_back(s.settings.residentMb);
            settT.push_back(s.settings.threads);
        }
        std::printf(
            "%c %s: mapped %.3f s (%.2f s of processor time), painted %.3f s (%.2f s), idle %.1f MB %.0f "
            "threads, after settings %.1f MB "
            "%.0f threads, after a protection %.1f MB %.0f threads (%zu of %zu rounds)\n",
            static_cast<char>('A' + b), bins[b].c_str(), Median(map), Median(cpu), Median(paint),
            Median(paintCpu), Median(idle), Median(idleT), Median(sett), Median(settT), Median(prot),
            Median(protT), prot.size(), results[b].size());
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return 0;
}
