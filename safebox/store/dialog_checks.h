// The checks of the container dialogs, apart from their windows: what a new title or a password
// change is refused with. UI thread or any.
#pragma once

#include <string>
#include <vector>

namespace safebox {

enum class TitleCheck { Accepted, Unchanged, Refused };
struct TitleResult {
    TitleCheck result = TitleCheck::Accepted;
    std::wstring warning;  // the text the dialog shows when refused
    // When set, the warning's entry in the program's string table (warning is its text there).
    const wchar_t* stringName = nullptr;
};
inline constexpr wchar_t kTitleTooLongString[] = L"title_too_long";
// A new container title against the current one and the file names of the list's rows:
// unchanged (exact text); empty "标题不能为空"; a file-name character "标题包含非法字符"; over 241
// UTF-8 bytes "标题过长"; the title of another container (a name ending in "_保险箱.pdf")
// "该文件已存在，请更改标题".
TitleResult CheckNewTitle(const std::wstring& title, const std::wstring& currentTitle,
                          const std::vector<std::wstring>& existingNames);

// The title of a container file name: the name without "_保险箱.pdf" (the whole name without it).
std::wstring ContainerTitle(const std::wstring& fileName);

struct PasswordChangeError {
    int kind = 0;  // 0 none, 1 the old-password panel, 2 the new-password panel
    std::wstring text;
};
// The change-password checks, in order: old empty, new empty, confirmation empty, new or
// confirmation under 6 characters, new different from the confirmation.
PasswordChangeError CheckPasswordChange(const std::wstring& oldPassword, const std::wstring& newPassword,
                                        const std::wstring& confirmation);
// What a failed re-encryption shows: 3 the old password; else the code.
PasswordChangeError PasswordChangeFailure(int code);

}  // namespace safebox
