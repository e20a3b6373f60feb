// The package format of our own: the installer executable with the program folder appended.
//
//   [installer executable][version][entry]...[entry][trailer]
//   version: u32 length, the package's version text ("1.0.0.2", UTF-8)
//   entry:   u32 path length, path (UTF-8, relative, '/'-separated), u32 mode, u64 size, bytes
//   trailer: u64 payload offset, 32 bytes SHA-256 of everything from the offset up to the
//            trailer, 8 bytes magic "VVPAYLD2"
// Integers are little-endian. A file without the magic at its end carries no payload.
// The whole package, installer part included, is signed: "<package>.sig" beside it holds the
// signature over every byte of the file, so the version it states is covered too.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace installer {

struct PayloadEntry {
    std::string path;  // relative, '/'-separated
    std::uint32_t mode = 0644;
    std::uint64_t offset = 0;  // of the bytes within the package
    std::uint64_t size = 0;
};

struct Payload {
    std::string version;
    std::vector<PayloadEntry> entries;
};

// The whole file, read once: the bytes that are verified are the bytes that are extracted.
std::optional<std::string> ReadWholeFile(const std::string& path, std::string* error);

// Checks and lists the payload of a package's bytes. nullopt with an empty error: no payload.
// nullopt with an error: a damaged package (bad trailer, checksum, version, entry or path).
std::optional<Payload> ParsePayload(const std::string& package, std::string* error);

// True when signature is the signature of every byte of package by one of the keys (PEM).
bool VerifyPackage(const std::string& package, const std::string& signature,
                   const std::vector<std::string>& keysPem);

// Writes every entry of the checked payload into folder (which exists and is this process's
// own); entries' folders are made 0700. False with an error on the first failure.
[[nodiscard]] bool ExtractPayload(const std::string& package, const Payload& payload,
                                  const std::string& folder, std::string* error);

// Writes installer + version + the files (relative to sourceDir, in this order) to out, through a
// temporary beside it. False with an error when a file cannot be read or out cannot be written.
[[nodiscard]] bool WritePackage(const std::string& installerPath, const std::string& sourceDir,
                                const std::vector<std::string>& files, const std::string& version,
                                const std::string& out, std::string* error);

// The same package stating another version (its signature no longer fits: sign the result
// again). For release tooling and tests. False with an error when package has no sound payload.
[[nodiscard]] bool RestampPackage(const std::string& package, const std::string& version, std::string* out,
                                  std::string* error);

// A relative path that stays inside its folder and means one thing in a listing: not empty, no
// leading '/', no empty, "." or ".." piece, no control character (NUL, line feed, ...).
bool IsSafeRelativePath(const std::string& path);

// A dotted version ("1.0.0.12"): digits and dots only, at most four parts, none empty.
bool IsVersionText(const std::string& version);
// -1, 0 or 1 as a is older than, equal to or newer than b, part by part (missing parts are 0).
int CompareVersions(const std::string& a, const std::string& b);

}  // namespace installer
