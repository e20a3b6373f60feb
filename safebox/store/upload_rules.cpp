/*
 * Stateless upload helpers. The copy-name proposal and the clash texts share one rule for where an
 * extension starts: the last '.' after the first character, so ".bashrc" has no extension. Picker
 * parsing and path comparison are plain string walks over wchar_t text.
 */
#include "safebox/store/upload_rules.h"

#include <algorithm>
#include <cwchar>

#include "app/file_utils.h"

namespace safebox {

namespace {

constexpr wchar_t kCopyMark[] = L"-副本";

bool Taken(const std::wstring& name, const std::vector<std::wstring>& taken) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
}

// The position of the last '.' when it lies after the first character, else npos.
std::size_t SplitDot(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    // For example, "a.tar.gz" splits at the dot before "gz", while ".hidden" and "readme" give
    // npos.
    return dot == std::wstring::npos || dot == 0 ? std::wstring::npos : dot;
}

std::wstring WithCopyMark(const std::wstring& name) {
    const std::size_t dot = SplitDot(name);
    if (dot == std::wstring::npos) return name + kCopyMark;
    // "a.tar.gz" becomes "a.tar-副本.gz".
    return name.substr(0, dot) + kCopyMark + name.substr(dot);
}

}  // namespace

std::vector<UploadFileItem> ItemsFromPicker(const wchar_t* block, std::size_t nameOffset) {
    std::vector<UploadFileItem> items;
    // A null block or an offset of 0 gives an empty list.
    if (block == nullptr || nameOffset == 0) return items;
    // The folder is the first nameOffset - 1 characters. In "/home/u\0a.pdf\0b.pdf\0\0" with
    // offset 8, the folder is "/home/u" and the items become "/home/u/a.pdf" and "/home/u/b.pdf".
    std::wstring folder(block, nameOffset - 1);
    if (folder.empty() || folder.back() != L'/') folder.push_back(L'/');
    // Moves past each name and its NUL, and stops at the empty string that the double NUL ends
    // with.
    for (const wchar_t* name = block + nameOffset; *name != L'\0'; name += std::wcslen(name) + 1)
        items.push_back({name, (folder + name).c_str()});
    return items;
}

std::wstring ComparablePath(const std::wstring& path) {
    std::wstring out;
    out.reserve(path.size());
    for (wchar_t c : path)
        if (c != L'/' || out.empty() || out.back() != L'/') out.push_back(c);
    return out;
}

std::wstring ProposeCopyName(const std::wstring& name, const std::vector<std::wstring>& taken) {
    std::wstring proposal = WithCopyMark(name);
    while (Taken(proposal, taken)) proposal = WithCopyMark(proposal);
    return proposal;
}

ClashPromptTexts MakeClashPromptTexts(const std::wstring& clashing, const std::wstring& proposed) {
    ClashPromptTexts texts;
    const std::size_t dot = SplitDot(clashing);
    if (dot == std::wstring::npos) {
        texts.name = L"\"" + clashing;
        texts.nameSuffix = L"\"";
    } else {
        texts.name = L"\"" + clashing.substr(0, dot);
        // For example, "report.pdf" gives name "\"report" and nameSuffix ".pdf\"".
        texts.nameSuffix = clashing.substr(dot) + L"\"";
    }
    const std::wstring mark = std::wstring(kCopyMark) + L".";
    const std::size_t at = proposed.rfind(mark);
    // The mark goes into the suffix, so "a-副本.pdf" gives proposal "\"a" and proposalSuffix
    // "-副本.pdf\"". A mark at position 0 is treated as no split point.
    if (at == std::wstring::npos || at == 0) {
        texts.proposal = L"\"" + proposed;
        texts.proposalSuffix = L"\"";
    } else {
        texts.proposal = L"\"" + proposed.substr(0, at);
        texts.proposalSuffix = proposed.substr(at) + L"\"";
    }
    return texts;
}

UploadIcon IconForName(const std::wstring& name) {
    static const wchar_t* const kImages[] = {L"bmp", L"jpg", L"jpeg", L"jpe",
                                             L"gif", L"png", L"tif",  L"tiff"};
    static const wchar_t* const kVideos[] = {L"mp3", L"wma", L"avi", L"rm",  L"rmvb", L"flv",
                                             L"mpg", L"mkv", L"mov", L"AVI", L"mp4",  L"3GP"};
    const std::wstring extension = GetFileExtension(name);
    for (const wchar_t* e : kImages)
        if (extension == e) return UploadIcon::kImage;
    for (const wchar_t* e : kVideos)
        if (extension == e) return UploadIcon::kVideo;
    return UploadIcon::kDoc;
}

int UploadPercent(int filesDone, int fileCount, std::int64_t done, std::int64_t total) {
    // This guard keeps the division below from dividing by a zero count.
    if (fileCount <= 0) return 0;
    const std::int64_t files = std::clamp(filesDone, 0, fileCount);
    std::int64_t percent;
    if (total > 0) {
        const std::int64_t part = std::clamp<std::int64_t>(done, 0, total);
        // (files + part / total) * 100 / count, kept exact: total is at most a file's size.
        percent = (files * 100 + part * 100 / total) / fileCount;
    } else {
        percent = files * 100 / fileCount;
    }
    // Even with every file done the result is capped: 4 of 4 gives 100, shown as 99.
    return static_cast<int>(std::min<std::int64_t>(percent, 99));
}

int UploadedCount(int items, int replacedOrSkipped, int replacedPresent) {
    // For example, 5 items with 2 replaced or skipped, one of which replaced an attachment already
    // present, gives 5 - 2 + 1 = 4.
    return items - replacedOrSkipped + replacedPresent;
}

}  // namespace safebox
