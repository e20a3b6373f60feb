/*
 * Pure checks that return result structs for the dialogs to show. The first failing check wins, so
 * the order of the ifs decides which message appears.
 */
#include "safebox/store/dialog_checks.h"

#include "app/text_utils.h"
#include "platform/text.h"
#include "safebox/store/safe_store.h"

namespace safebox {

namespace {
constexpr size_t kMaxTitleBytes = 241;
}

std::wstring ContainerTitle(const std::wstring& fileName) {
    // Matches the suffix only at the very end; a name equal to the suffix gives an empty title,
    // and a shorter name comes back unchanged.
    const std::wstring suffix = kContainerSuffix;
    if (fileName.size() >= suffix.size() &&
        fileName.compare(fileName.size() - suffix.size(), suffix.size(), suffix) == 0)
        return fileName.substr(0, fileName.size() - suffix.size());
    return fileName;
}

TitleResult CheckNewTitle(const std::wstring& title, const std::wstring& currentTitle,
                          const std::vector<std::wstring>& existingNames) {
    // Tested before all the other checks, so the current title is never refused, even when it is
    // over the byte limit.
    if (title == currentTitle) return {TitleCheck::Unchanged, {}};
    if (title.empty()) return {TitleCheck::Refused, L"标题不能为空"};
    if (!IsValidFileName(title)) return {TitleCheck::Refused, L"标题包含非法字符"};
    // Measured in UTF-8 bytes, not characters: 81 CJK characters are 243 bytes and are refused,
    // while 241 ASCII letters pass.
    if (platform::WideToUtf8(title).size() > kMaxTitleBytes)
        return {TitleCheck::Refused, L"标题过长", kTitleTooLongString};
    const std::wstring suffix = kContainerSuffix;
    for (const std::wstring& name : existingNames) {
        // Compares the text before the last occurrence of the suffix; anything that follows it in
        // the name is not examined.
        const size_t at = name.rfind(suffix);
        if (at != std::wstring::npos && name.substr(0, at) == title)
            return {TitleCheck::Refused, L"该文件已存在，请更改标题"};
    }
    return {};
}

PasswordChangeError CheckPasswordChange(const std::wstring& oldPassword, const std::wstring& newPassword,
                                        const std::wstring& confirmation) {
    if (oldPassword.empty()) return {1, L"旧密码不能为空"};
    if (newPassword.empty()) return {2, L"请输入密码"};
    if (confirmation.empty()) return {2, L"请输入确认密码"};
    // Sizes count wchar_t units, and both fields are held to the minimum of 6.
    if (newPassword.size() < 6 || confirmation.size() < 6) return {2, L"请输入6-18位字母、数字或符号"};
    if (newPassword != confirmation) return {2, L"两次密码不一致"};
    return {};
}

PasswordChangeError PasswordChangeFailure(int code) {
    // Only code 3 points at the old-password panel; every other code goes to the new-password
    // panel with its number appended.
    if (code == 3) return {1, L"原密码错误"};
    return {2, L"重置密码错误，错误代码=" + std::to_wstring(code)};
}

}  // namespace safebox
