#include "app/program_classes.h"

#include "toolkit/ui/app.h"
#include "uicontrol/shell_notify_icon.h"
#include "uicontrol/switch.h"
#include "uicontrol/url_img.h"

// Each class registers here once it exists, in this order:
//   skins:   SSkinGif ("gif"), SSkinImgFrameEx ("imgframeex")
//   windows: SMCListViewEx, SIECtrl, SUrlImg, SButtonEx, SHeaderCtrlEx, SShellNotifyIcon, SCheckBoxEx,
//            SDateTimePickerEx, SCalendarEx2, SGifPlayer, SEditEx, SColorPick, SSwitch, STransText,
//            SRadioEx, SafeBoxWindow, ProtectAllPage, PageComplete, PagePassWord, PageWaterMark,
//            PageHeaderFooter, PageExpire, PagePreview, PagePermission, PageReceipt, PageProtect,
//            PagePayProtect
// (a registration is one line: app.RegisterSkinClass<SOUI::SSkinGif>(); results are not examined).

void RegisterProgramSkins(SOUI::SApplication& app) { (void)app; }

void RegisterProgramWindows(SOUI::SApplication& app) {
    app.RegisterWindowClass<SOUI::SUrlImg>();
    app.RegisterWindowClass<SOUI::SShellNotifyIcon>();
    app.RegisterWindowClass<SOUI::SSwitch>();
}
