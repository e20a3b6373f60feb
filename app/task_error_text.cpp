/*
 * Turns task result codes into the messages the user sees: GetTaskErrorText maps each known code
 * to fixed text, while the two output variants first pick out write failures, name the folder the
 * output was to go into, and otherwise fall back to the plain text.
 */
#include "app/task_error_text.h"

#include "platform/win32_types.h"

namespace {

// Gives the part before the last '/', "/" for a file at the root, or the whole path when it has no
// slash: "/home/u/a.pdf" gives "/home/u".
std::wstring FolderOf(const std::wstring& path) {
    const size_t slash = path.find_last_of(L'/');
    if (slash == std::wstring::npos) return path;
    return slash == 0 ? L"/" : path.substr(0, slash);
}

}  // namespace

std::wstring GetTaskErrorText(int code) {
    switch (code) {
        case -12:
            return L"文件大小需在0-100M之间";
        case -11:
            return L"文件转换超时";
        case -10:
            return L"转换后的文件下载失败，请检查网络后重试";
        case -9:
            return L"网络连接中断，文件转换未完成，请检查网络后重试";
        case -8:
            return L"文件转换异常";
        case -7:
            return L"网络连接异常";
        case -6:
            return L"文件上传异常";
        case -5:
            return L"文件上传网络连接异常";
        case -1:
            return L"网络连接异常";
        case 1:
            return L"源文件不存在";
        case kResultPreviewTimedOut:
            return L"页面内容过于复杂，预览超时";
        case 401:
            return L"文件保存失败，请检查磁盘空间或者文件是否被占用";
        case 500:
            return L"服务器解析文档失败";
        case 504:
            return L"该文档带有签名验证，无法进行保护";
        case 41300:
            // The service takes no upload that is too large, nor one past the room the account
            // has for uploads not yet made into documents.
            return L"文件过大或云端存储空间已满，无法上传";
        case 50007:
            return L"文档内容涉及违法违规内容，请修改后上传";
        default:
            return L"未知错误,错误码：" + std::to_wstring(code);
    }
}

std::wstring GetOutputErrorText(int code, const std::wstring& outputPath) {
    if (!IsOutputWriteFailure(code) || outputPath.empty()) return GetTaskErrorText(code);
    const std::wstring folder = FolderOf(outputPath);
    if (code == kResultDiskFull)
        return L"磁盘空间不足，文件无法保存到文件夹“" + folder + L"”，请清理磁盘或更换保存位置";
    return L"文件无法保存到文件夹“" + folder + L"”，请检查文件夹是否存在以及是否有写入权限";
}

// ERROR_DISK_FULL from the store temporary is checked first so it reads like kResultDiskFull, and
// ERROR_ACCESS_DENIED reads as kResultWriteFailed; the non-empty path keeps GetOutputErrorText
// from falling back to the plain text.
std::optional<std::wstring> GetContainerWriteErrorText(int code, const std::wstring& containerPath) {
    if (containerPath.empty()) return std::nullopt;
    if (code == ERROR_DISK_FULL) return GetOutputErrorText(kResultDiskFull, containerPath);
    if (IsOutputWriteFailure(code)) return GetOutputErrorText(code, containerPath);
    if (code == ERROR_ACCESS_DENIED) return GetOutputErrorText(kResultWriteFailed, containerPath);
    return std::nullopt;
}
