// The rules of uploading files into a safe-box container, apart from any window: the items the
// picker returned, when two listed paths name the same file, the proposal for a name already taken
// inside the container, the clash prompt's texts, the row's type icon, the percent shown while
// attaching, the size limit and the final count. Stateless; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "toolkit/core/sstring.h"

// One file chosen for the safe box, copied by value.
struct UploadFileItem {
    SOUI::SStringW name;  // the file name with its extension, as the picker returned it
    SOUI::SStringW path;  // the picker's folder, one '/', the name
};

namespace safebox {

// The files a multiple-selection open dialog returned: `block` is its buffer ("folder\0name\0...
// name\0\0", or one whole path ending in "\0\0"), `nameOffset` its file offset. The folder is the
// text before the offset less one; each name is joined to it with exactly one '/'.
std::vector<UploadFileItem> ItemsFromPicker(const wchar_t* block, std::size_t nameOffset);

// A path as AddItems compares it: every run of '/' read as one. Case and other text are kept.
std::wstring ComparablePath(const std::wstring& path);

// The name proposed for `name` when the container already holds it: "<stem>-副本.<ext>" for a name
// with a '.' after its first character, else the name followed by "-副本"; repeated while the
// proposal is among `taken` (so a-副本.pdf, then a-副本-副本.pdf).
std::wstring ProposeCopyName(const std::wstring& name, const std::vector<std::wstring>& taken);

// The four texts of the clash prompt: the clashing name split into a quoted stem and its
// ".<ext>" end, and the proposal split the same way at its last "-副本.". A name without such a
// split point is quoted whole with an end of only the closing quotation mark.
struct ClashPromptTexts {
    std::wstring name;            // msgtext
    std::wstring nameSuffix;      // msgtext_suffix
    std::wstring proposal;        // msgcontent
    std::wstring proposalSuffix;  // msgcontent_suffix
};
ClashPromptTexts MakeClashPromptTexts(const std::wstring& clashing, const std::wstring& proposed);

// The row icon of a file name, by its extension compared exactly (upper and lower case differ).
enum class UploadIcon { kDoc, kImage, kVideo };
UploadIcon IconForName(const std::wstring& name);

// The most one upload may hold (files plus, in add mode, the container's attachments): 500 MiB.
inline constexpr std::uint64_t kMaxUploadBytes = 524288000;

// The percent shown while attaching: the files done and the current file's share, in 64 bits,
// never over 99 (the save shows 99 itself). A file count of 0 or a total of 0 counts that file as
// not begun.
int UploadPercent(int filesDone, int fileCount, std::int64_t done, std::int64_t total);

// What "共%d个文件上传成功" counts: the files of the upload less the replaced or skipped ones, plus
// the attachments of the container that a file replaced.
int UploadedCount(int items, int replacedOrSkipped, int replacedPresent);

}  // namespace safebox
