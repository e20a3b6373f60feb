// A folder on a disk of its own that is full: a small tmpfs mounted there (the tests run as a
// user who may mount one; else the test skips), filled up to its last block once the files the
// test puts there first are in place, or up to a given room. Unmounted when the object goes.
// And a folder that refuses writes, for whoever runs the test.
#pragma once

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdint>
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

    // Fills the disk with the file "filler" until a write fails, or until no more than `room`
    // bytes are free.
    void Fill(std::uint64_t room = 0) const {
        std::ofstream filler(folder_ / "filler", std::ios::binary);
        const std::string block(4096, 'x');
        while (FreeBytes() > room && filler.write(block.data(), block.size()) && filler.flush()) {
        }
    }

    std::uint64_t FreeBytes() const {
        struct statvfs info {};
        if (statvfs(folder_.c_str(), &info) != 0) return 0;
        return static_cast<std::uint64_t>(info.f_bavail) * info.f_frsize;
    }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// A folder this process cannot write into: for root, who writes past permission bits, a
// read-only tmpfs mounted there (writes fail with EROFS); for anyone else, a folder without write
// permission (EACCES). Writable again and unmounted when the object goes.
class ReadOnlyFolder {
public:
    explicit ReadOnlyFolder(std::filesystem::path folder) : folder_(std::move(folder)) {
        std::filesystem::create_directories(folder_);
        if (geteuid() == 0) {
            mounted_ = mount("tmpfs", folder_.c_str(), "tmpfs", MS_RDONLY, "size=64k") == 0;
        } else {
            chmod(folder_.c_str(), 0555);
        }
    }
    ~ReadOnlyFolder() {
        if (mounted_) umount2(folder_.c_str(), MNT_DETACH);
        chmod(folder_.c_str(), 0755);
    }
    ReadOnlyFolder(const ReadOnlyFolder&) = delete;
    ReadOnlyFolder& operator=(const ReadOnlyFolder&) = delete;

    // False when the folder could still be written (root without the right to mount).
    bool refuses() const { return access(folder_.c_str(), W_OK) != 0; }
    const std::filesystem::path& folder() const { return folder_; }

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

}  // namespace testing_support
