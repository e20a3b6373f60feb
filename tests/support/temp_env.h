// A temporary folder that the home folder, every XDG per-user folder, the registry store, the
// runtime and temp folders point at for the length of a test, so that neither the test nor any
// program it starts touches the real ones. Every process started
// while it lives is ended with it (ProcessSweep), before its folder goes; when the test is killed,
// a reaper does both (Reaper).
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/process_sweep.h"

namespace testing_support {

class TempEnv {
public:
    TempEnv() {
        char pattern[] = "/tmp/vemra-test-XXXXXX";
        root_ = mkdtemp(pattern);
        for (const char* sub : {"home", "data", "config", "cache", "state", "runtime", "tmp", "machine"})
            std::filesystem::create_directories(root_ / sub);
        std::filesystem::permissions(root_ / "runtime", std::filesystem::perms::owner_all,
                                     std::filesystem::perm_options::replace);
        Set("HOME", "home");
        Set("XDG_DATA_HOME", "data");
        Set("XDG_CONFIG_HOME", "config");
        Set("XDG_CACHE_HOME", "cache");
        Set("XDG_STATE_HOME", "state");
        Set("XDG_RUNTIME_DIR", "runtime");
        Set("TMPDIR", "tmp");
        Set("VEMRA_HKLM_DIR", "machine");
        reaper_ = std::make_unique<Reaper>(sweep_.mark(), root_.string());
    }
    ~TempEnv() {
        sweep_.KillAll();
        platform::SetProgramDirForTesting(L"");
        std::error_code ec;
        std::filesystem::remove_all(root_, ec);
        reaper_->Release();
    }
    TempEnv(const TempEnv&) = delete;
    TempEnv& operator=(const TempEnv&) = delete;

    const std::filesystem::path& root() const { return root_; }
    std::wstring Path(const std::string& rel) const { return platform::Utf8ToWide((root_ / rel).string()); }

    void WriteFile(const std::string& rel, const std::string& bytes) const {
        auto p = root_ / rel;
        std::filesystem::create_directories(p.parent_path());
        std::ofstream(p, std::ios::binary) << bytes;
    }
    std::string ReadFile(const std::string& rel) const {
        std::ifstream in(root_ / rel, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

private:
    void Set(const char* name, const char* sub) { setenv(name, (root_ / sub).c_str(), 1); }
    std::filesystem::path root_;
    ProcessSweep sweep_;
    std::unique_ptr<Reaper> reaper_;
};

// Base fixture owning a TempEnv.
class TempEnvTest : public ::testing::Test {
protected:
    TempEnv env_;
};

}  // namespace testing_support
