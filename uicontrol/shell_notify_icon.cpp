/*
 * Keeps an icon in the desktop's notification area while the widget lives and routes the tray's
 * mouse messages to the host window. The icon, tip and menu attributes fill fields at load time;
 * OnCreate reads them to add the icon with a callback that looks the widget up by its handle at
 * each message instead of holding a pointer. Each tray message goes to the host's message map
 * first; otherwise a click posts a raise message and a right click opens the menu. The icon is
 * removed on destroy, on Hide and in the destructor.
 */
#include "uicontrol/shell_notify_icon.h"

#include "app/log.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/menu.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/simple_wnd.h"
#include "uicontrol/menu_ex.h"

namespace SOUI {

namespace {

constexpr wchar_t kLogoIcon[] = L"ICON:ICON_LOGO";
constexpr int kMenuLift = 92;  // the menu opens this far (at scale 100) above the pointer

// "ICON_LOGO:16" names the icon ICON_LOGO (the size picks a picture of it); true when it loads.
bool IconLoads(const SStringW& name) {
    SApplication* app = SApplication::GetInstance();
    // A missing application or provider counts as an icon that does not load.
    IResProvider* p = app ? app->GetResProviderMgr().FindProvider(L"ICON", name) : nullptr;
    std::vector<unsigned char> bytes;
    return p && p->LoadIcon(name, 0, bytes) && !bytes.empty();
}

}  // namespace

SShellNotifyIcon::SShellNotifyIcon() { msgTransparent_ = true; }

SShellNotifyIcon::~SShellNotifyIcon() { tray_.Remove(); }

HRESULT SShellNotifyIcon::OnAttrIcon(const SStringW& value, BOOL) {
    // Example: "ICON:ICON_LOGO:16; ICON_BIG:32" yields {"ICON:ICON_LOGO", "ICON:ICON_BIG"} when
    // both load. Names that fail to load are dropped, so deficoidx counts only loadable icons.
    icons_.clear();
    SStringW rest = value;
    while (!rest.IsEmpty()) {
        const int semi = rest.Find(L';');
        SStringW one = semi < 0 ? rest : rest.Left(semi);
        rest = semi < 0 ? SStringW() : rest.Mid(semi + 1);
        one.Trim();
        if (one.Left(5).CompareNoCase(L"ICON:") == 0) one = one.Mid(5);
        const int colon = one.Find(L':');
        if (colon >= 0) one = one.Left(colon);
        if (!one.IsEmpty() && IconLoads(one)) icons_.push_back(L"ICON:" + one);
    }
    return S_FALSE;
}

HRESULT SShellNotifyIcon::OnAttrTip(const SStringW& value, BOOL) {
    if (value.IsEmpty()) return S_FALSE;
    trayTip_ = value;
    tray_.SetTip(trayTip_);  // nothing before the icon is added
    return S_FALSE;
}

HRESULT SShellNotifyIcon::OnAttrMenu(const SStringW& value, BOOL) {
    SStringW type, name;
    // L"SMENU" is passed as the default type for a value that names none.
    SplitResName(value, type, name, L"SMENU");
    pugi::xml_document doc;
    if (!LOADXML(doc, value, type)) return S_FALSE;  // unloadable: nothing changes
    // The root element picks the menu class ShowMenu uses; any other root gives kNoMenu and leaves
    // menuId_ as it was, so no menu opens.
    const char* root = doc.first_child().name();
    if (strcmp(root, "menuRootFix") == 0 || strcmp(root, "menuItemFix") == 0)
        menuKind_ = kExtendedMenu;
    else if (strcmp(root, "menu") == 0)
        menuKind_ = kToolkitMenu;
    else
        menuKind_ = kNoMenu;
    if (menuKind_ != kNoMenu) menuId_ = value;
    return S_FALSE;
}

HWND SShellNotifyIcon::HostHwnd() const { return container_ ? container_->GetHostHwnd() : nullptr; }

void SShellNotifyIcon::OnCreate() {
    SetMsgHandled(FALSE);  // the widget's own creation goes on
    // An out-of-range deficoidx falls back to the first icon (deficoidx 3 with two icons gives 0);
    // with no loadable icon the logo is shown.
    if (defIconIndex_ < 0 || defIconIndex_ >= static_cast<int>(icons_.size())) defIconIndex_ = 0;
    shownIcon_ = icons_.empty() ? SStringW(kLogoIcon) : icons_[static_cast<size_t>(defIconIndex_)];
    const SWND self = swnd_;
    const BOOL added = tray_.Add(shownIcon_, trayTip_, [self](UINT msg, POINT pt) {
        if (auto* me = dynamic_cast<SShellNotifyIcon*>(SWindowMgr::GetWindow(self)))
            me->OnTrayMessage(msg, pt);
    });
    if (!added) VLOG_WARN("no notification area on this desktop: the tray icon is not shown");
}

void SShellNotifyIcon::Hide() { tray_.Remove(); }

void SShellNotifyIcon::OnDestroy() {
    tray_.Remove();
    SWindow::OnDestroy();
}

void SShellNotifyIcon::OnTrayMessage(UINT mouseMsg, POINT pt) {
    const HWND host = HostHwnd();
    CSimpleWnd* hostWnd = host ? CSimpleWnd::FromHwnd(host) : nullptr;
    if (!hostWnd) return;
    // The host's own map sees the tray's messages first.
    LRESULT result = 0;
    // A TRUE return means the host handled the message, and the default click and menu actions are
    // skipped.
    if (hostWnd->ProcessWindowMessage(host, kTrayCallbackMsg, 100, mouseMsg, result)) return;
    switch (mouseMsg) {
        case WM_LBUTTONUP:
        case WM_LBUTTONDBLCLK:
            PostMessageToWindow(host, kTrayRaiseHostMsg, 0, 0);
            break;
        case WM_RBUTTONUP:
            ShowMenu(pt);
            break;
        default:
            break;
    }
}

void SShellNotifyIcon::ShowMenu(POINT pt) {
    const HWND host = HostHwnd();
    if (menuKind_ == kToolkitMenu) {
        // The toolkit's own menu opens at the pointer; its command reaches the host as WM_COMMAND.
        SMenu menu;
        if (!menu.LoadMenu(menuId_)) return;
        if (CSimpleWnd* h = CSimpleWnd::FromHwnd(host)) h->SetForegroundWindow();
        menu.TrackPopupMenu(0, pt.x, pt.y, host, 100);
        return;
    }
    if (menuKind_ != kExtendedMenu) return;
    // Integer scaling: at scale 150 the lift is 92 * 150 / 100 = 138 px. Only the extended menu is
    // lifted.
    const int lift = kMenuLift * GetScale() / 100;
    SMenuExFix menu;
    if (!menu.LoadMenu(menuId_, nullptr)) return;
    if (CSimpleWnd* h = CSimpleWnd::FromHwnd(host)) h->SetForegroundWindow();
    menu.TrackPopupMenu(0, pt.x, pt.y - lift, host, 100);
}

}  // namespace SOUI
