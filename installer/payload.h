// The package format of our own: the installer executable with the program folder appended.
//
//   [installer executable][entry]...[entry][trailer]
//   entry:   u32 path length, path (UTF-8, relative, '/'-separated), u32 mode, u64 size, bytes
//   trailer: u64 payload offset, 32 bytes SHA-256 of everything from the offset up to the
//            trailer, 8 bytes magic "VVPAYLD1"
// Integers are little-endian. A file without the magic at its end carries no payload.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace installer {

struct PayloadEntry {
    std::string path;  // relative, '/'-separated
    std::uint32_t mode = 0644;
    std::uint64_t offset = 0;  // of the bytes within the package file
    std::uint64_t size = 0;
};

struct Payload {
    std::vector<PayloadEntry> entries;
};

// Checks and lists the payload of the package file. nullopt with an empty error: no payload.
// nullopt with an error: a damaged package (bad trailer, checksum, entry or path); nothing is
// written either way.
std::optional<Payload> ReadPayload(const std::string& packagePath, std::string* error);

// Writes every entry of the checked payload into folder (which exists); entries' folders are made
// 0700. False with an error on the first failure.
[[nodiscard]] bool ExtractPayload(const std::string& packagePath, const Payload& payload, const std::string& folder,
                                  std::string* error);

// Writes installer + the files (relative to sourceDir, in this order) to out, through a temporary
// beside it. False with an error when a file cannot be read or out cannot be written.
[[nodiscard]] bool WritePackage(const std::string& installerPath, const std::string& sourceDir,
                                const std::vector<std::string>& files, const std::string& out, std::string* error);

// A relative path that stays inside its folder: not empty, no leading '/', no empty, "." or ".."
// piece, no NUL.
bool IsSafeRelativePath(const std::string& path);

}  // namespace installer
