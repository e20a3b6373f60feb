// A folder on a disk of its own that is full: a small tmpfs mounted there (the tests run as a
// user who may mount one; else the test skips), filled up to its last block once the files the
// test puts there first are in place. Unmounted when the object goes.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace testing_support {

class FullDisk {
public:
    explicit FullDisk(std::filesystem::path folder, const char* size = "size=512k")
        : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", 0, size) == 0;
    }
    ~FullDisk() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
    }
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    bool mounted() const { return mounted_; }
    const std::filesystem::path& folder() const { return folder_; }

    // Fills the disk with the file "filler" until a write fails.
    void Fill() const {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace testing_support
