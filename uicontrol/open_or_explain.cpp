#include "uicontrol/open_or_explain.h"

#include "app/log.h"
#include "toolkit/ui/desktop.h"
#include "uicontrol/message_box_ex.h"

namespace SOUI {

BOOL OpenOrExplain(HWND owner, const SStringW& target, OpenKind kind, int scale) {
    if (target.IsEmpty()) return FALSE;
    if (ShellOpen(target.c_str())) return TRUE;
    VLOG_WARN("the desktop opened nothing for %s", S_CW2A(target, CP_UTF8).c_str());
    SStringW text;
    LPCWSTR copyText = L"复制路径";
    switch (kind) {
        case OpenKind::kDocument:
            text = L"无法打开文档：系统中没有能打开它的程序。\n文档位置：" + target;
            break;
        case OpenKind::kFolder:
            text = L"无法打开文件夹。\n文件夹位置：" + target;
            break;
        case OpenKind::kWebPage:
            text = L"无法打开网页：没有能启动的浏览器。\n网页地址：" + target;
            copyText = L"复制地址";
            break;
    }
    if (SMessageBoxEx(owner, text.c_str(), L"提示", MB_OKCANCEL, scale, L"", copyText, L"关闭") == IDOK)
        SetClipboardText(target);
    return FALSE;
}

}  // namespace SOUI
