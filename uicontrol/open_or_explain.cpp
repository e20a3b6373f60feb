#include "uicontrol/open_or_explain.h"

#include "app/log.h"
#include "platform/forward_page.h"
#include "platform/private_folder.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/simple_wnd.h"
#include "uicontrol/message_box_ex.h"

namespace SOUI {

namespace {

// Not the handler's: the forwarding page's folder is not the user's alone.
constexpr int kNoPrivateFolder = -2;

// What could not be opened and where it is, with a button that copies the path or address.
// exitCode: the desktop's handler's, or -1 when none started.
void Explain(HWND owner, const SStringW& target, OpenKind kind, int scale, int exitCode) {
    // xdg-open: 2 the file is not there (or not readable), 3 no program for it, 4 the program failed.
    SStringW why;
    switch (exitCode) {
        case -1:
            why = L"系统没有启动打开它的程序";
            break;
        case kNoPrivateFolder:
            why = L"存放转发页的文件夹不是本用户私有的文件夹，网址中的登录凭据不能放在那里";
            break;
        case 2:
            why = L"它不存在或无法读取";
            break;
        case 3:
            why = L"系统中没有能打开它的程序";
            break;
        default:
            why.Format(L"打开它的程序没有成功（返回 %d）", exitCode);
            break;
    }
    SStringW text;
    LPCWSTR copyText = L"复制路径";
    switch (kind) {
        case OpenKind::kDocument:
            text = L"无法打开文档：" + why + L"。\n文档位置：" + target;
            break;
        case OpenKind::kFolder:
            text = L"无法打开文件夹：" + why + L"。\n文件夹位置：" + target;
            break;
        case OpenKind::kWebPage:
            text = L"无法打开网页：" + why + L"。\n网页地址：" + target;
            copyText = L"复制地址";
            break;
    }
    if (SMessageBoxEx(owner, text.c_str(), L"提示", MB_OKCANCEL, scale, L"", copyText, L"关闭") == IDOK)
        SetClipboardText(target);
}

}  // namespace

BOOL OpenOrExplain(HWND owner, const SStringW& target, OpenKind kind, int scale) {
    if (target.IsEmpty()) return FALSE;
    // The handler may start and still open nothing: its verdict comes later, and is told then.
    auto failed = [owner, target, kind, scale](int exitCode) {
        VLOG_WARN("the desktop could not open %s (%d)", S_CW2A(target, CP_UTF8).c_str(), exitCode);
        Explain(IsWindow(owner) ? owner : nullptr, target, kind, scale, exitCode);
    };
    if (ShellOpen(target.c_str(), failed)) return TRUE;
    VLOG_WARN("the desktop opened nothing for %s", S_CW2A(target, CP_UTF8).c_str());
    // An address with a credential goes through a forwarding page, kept only in a private folder.
    const std::string address = S_CW2A(target, CP_UTF8).c_str();
    std::string why;
    const bool refusedFolder = kind == OpenKind::kWebPage && platform::UrlCarriesCredential(address) &&
                               !platform::OpenRuntimeSubfolder(platform::kForwardFolderName, &why);
    if (refusedFolder) VLOG_WARN("no forwarding page: %s", why.c_str());
    Explain(owner, target, kind, scale, refusedFolder ? kNoPrivateFolder : -1);
    return FALSE;
}

}  // namespace SOUI
