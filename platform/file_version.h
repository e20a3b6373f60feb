// File versions of our executables and libraries. ELF files carry no version resource, so the
// build embeds the version text into a section ".vemra_version" of every deliverable
// (cmake: vemra_embed_version) and this reads it back from any such file.
#pragma once

#include <string>

namespace platform {

// The embedded version text ("major.minor.build.revision"), or empty when the file is missing,
// is not an ELF file or has no embedded version.
std::wstring ReadEmbeddedFileVersion(const std::wstring& path);

}  // namespace platform
