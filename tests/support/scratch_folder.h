// A folder of a test's own in /tmp, for what the test and the processes it starts write. Every
// process started while it lives carries its mark and is ended with it (ProcessSweep); when the
// test is killed (a ctest timeout) and no destructor runs, a reaper ends them and removes the
// folder (Reaper), so that a killed test leaves nothing in /tmp.
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/process_sweep.h"

namespace testing_support {

class ScratchFolder {
public:
    // /tmp/<prefix>-XXXXXX. keepLogsIn: where a failed or killed test's logs are kept, bounded
    // (Reaper); nothing is kept without it.
    explicit ScratchFolder(const std::string& prefix, const std::string& keepLogsIn = {}) {
        std::string pattern = "/tmp/" + prefix + "-XXXXXX";
        if (mkdtemp(pattern.data()) == nullptr) return;
        path_ = pattern;
        reaper_ = std::make_unique<Reaper>(sweep_.mark(), path_.string(), keepLogsIn);
    }
    ~ScratchFolder() { End(false); }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    bool Ok() const { return !path_.empty(); }
    const std::filesystem::path& path() const { return path_; }
    const std::string& mark() const { return sweep_.mark(); }

    // Ends the processes started while it lived and removes the folder, keeping its logs first
    // when `keepLogs` (as the reaper does for a killed test). False when something stayed.
    bool End(bool keepLogs) {
        if (!reaper_) return true;
        const bool ended = sweep_.KillAll();
        bool removed = true;
        if (keepLogs) {
            removed = reaper_->Reap(std::chrono::seconds(60));
        } else {
            std::error_code ec;
            std::filesystem::remove_all(path_, ec);
            removed = !std::filesystem::exists(path_, ec);
            reaper_->Release();
        }
        reaper_.reset();
        return ended && removed;
    }

private:
    ProcessSweep sweep_;
    std::filesystem::path path_;
    std::unique_ptr<Reaper> reaper_;
};

}  // namespace testing_support
