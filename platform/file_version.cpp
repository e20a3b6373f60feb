/*
 * Reads the version text from a named section of a 64-bit ELF file. The header locates the section
 * table, the section-name table gives each section's name, and the first section called
 * ".vemra_version" supplies the text. Any failed check returns empty.
 */
#include "platform/file_version.h"

#include <elf.h>

#include <cstring>
#include <fstream>
#include <vector>

#include "platform/paths.h"
#include "platform/text.h"

namespace platform {
namespace {

constexpr const char kSectionName[] = ".vemra_version";

template <typename T>
bool ReadAt(std::ifstream& in, std::uint64_t offset, T* out, size_t count = 1) {
    in.seekg(static_cast<std::streamoff>(offset));
    in.read(reinterpret_cast<char*>(out), static_cast<std::streamsize>(sizeof(T) * count));
    return static_cast<size_t>(in.gcount()) == sizeof(T) * count;
}

}  // namespace

std::wstring ReadEmbeddedFileVersion(const std::wstring& path) {
    std::ifstream in(NativePath(path), std::ios::binary);
    if (!in) return {};
    Elf64_Ehdr eh{};
    if (!ReadAt(in, 0, &eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
        eh.e_ident[EI_CLASS] != ELFCLASS64)
        return {};
    // Bounds on the section count and on the name-table size keep a damaged header from causing
    // huge allocations.
    if (eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shnum == 0 || eh.e_shnum > 4096 ||
        eh.e_shstrndx >= eh.e_shnum)
        return {};
    std::vector<Elf64_Shdr> sections(eh.e_shnum);
    if (!ReadAt(in, eh.e_shoff, sections.data(), sections.size())) return {};
    const Elf64_Shdr& names = sections[eh.e_shstrndx];
    if (names.sh_size == 0 || names.sh_size > (1u << 20)) return {};
    // One extra zero byte, so strcmp on the last name stops inside the buffer.
    std::vector<char> nameTable(names.sh_size + 1, '\0');
    if (!ReadAt(in, names.sh_offset, nameTable.data(), names.sh_size)) return {};
    for (const auto& s : sections) {
        // sh_name is an offset into the name table and must lie inside it.
        if (s.sh_name >= names.sh_size || std::strcmp(&nameTable[s.sh_name], kSectionName) != 0) continue;
        if (s.sh_size == 0 || s.sh_size > 64) return {};
        std::vector<char> text(s.sh_size + 1, '\0');
        if (!ReadAt(in, s.sh_offset, text.data(), s.sh_size)) return {};
        return Utf8ToWide(text.data());
    }
    return {};
}

}  // namespace platform
