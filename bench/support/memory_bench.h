// What the resident-memory tools run by hand share: their command line (--work <folder>,
// --rounds <n>), a work folder that holds the per-user folders and the two big documents (a
// 2,415-page manual and a scanned document of about 96 MB), and the process's resident size.
// Header-only; a tool that includes it also builds bench/vemracomponent/bench_inputs.cpp.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <system_error>

#include "bench/vemracomponent/bench_inputs.h"

namespace bench {

inline double ResidentMb() {
    std::ifstream statm("/proc/self/statm");
    long pagesTotal = 0, pagesResident = 0;
    statm >> pagesTotal >> pagesResident;
    return pagesResident * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

class MemoryBench {
public:
    // Reads --work and --rounds (default 2); without --work the folder is a new temporary one named
    // after `name`, removed again when the tool ends.
    MemoryBench(int argc, char** argv, const char* name) {
        for (int i = 1; i + 1 < argc; i += 2) {
            if (std::strcmp(argv[i], "--work") == 0) work_ = argv[i + 1];
            if (std::strcmp(argv[i], "--rounds") == 0) rounds_ = std::max(1, std::atoi(argv[i + 1]));
        }
        name_ = name;
    }
    ~MemoryBench() {
        std::error_code ec;
        if (ownWork_) std::filesystem::remove_all(work_, ec);
    }
    MemoryBench(const MemoryBench&) = delete;
    MemoryBench& operator=(const MemoryBench&) = delete;

    // Makes the work folder, points the per-user folders (and the machine-wide store) into it
    // and makes the two documents there unless they are there already; false when one failed.
    bool Prepare() {
        namespace fs = std::filesystem;
        if (work_.empty()) {
            std::string pattern = (fs::temp_directory_path() / (name_ + "-XXXXXX")).string();
            if (mkdtemp(pattern.data()) == nullptr) return false;
            work_ = pattern;
            ownWork_ = true;
        }
        for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_RUNTIME_DIR",
                                "TMPDIR", "VEMRA_HKLM_DIR"}) {
            fs::create_directories(work_ / var);
            setenv(var, (work_ / var).c_str(), 1);
        }
        fs::permissions(work_ / "XDG_RUNTIME_DIR", fs::perms::owner_all, fs::perm_options::replace);
        std::printf("making the documents in %s ...\n", work_.c_str());
        std::fflush(stdout);
        if (!fs::exists(Manual()) &&
            !bench::WriteManualDocument(Manual().string(), (work_ / "scratch.pdf").string(), 2415))
            return false;
        if (!fs::exists(Scanned()) && !bench::WriteImageDocument(Scanned().string(), 96, 1000)) return false;
        std::printf("manual %.1f MB, scanned %.1f MB\n", fs::file_size(Manual()) / 1048576.0,
                    fs::file_size(Scanned()) / 1048576.0);
        return true;
    }

    const std::filesystem::path& Work() const { return work_; }
    int Rounds() const { return rounds_; }
    std::filesystem::path Manual() const { return work_ / "manual.pdf"; }
    std::filesystem::path Scanned() const { return work_ / "scanned.pdf"; }

private:
    std::filesystem::path work_;
    std::string name_;
    int rounds_ = 2;
    bool ownWork_ = false;
};

}  // namespace bench
