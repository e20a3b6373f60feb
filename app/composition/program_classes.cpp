/*
 * Registers the program's custom skin classes and custom window classes with a given application
 * object, each through a templated call that takes the class as its only argument. The two
 * functions share no state. RegisterProgramSkins handles the two skin types and
 * RegisterProgramWindows the remaining twenty-seven window types. A caller runs both on the same
 * application before any layout that names these classes is loaded.
 */
#include "app/composition/program_classes.h"

#include "page/page_complete.h"
#include "page/page_expire.h"
#include "page/page_header_footer.h"
#include "page/page_password.h"
#include "page/page_pay_protect.h"
#include "page/page_permission.h"
#include "page/page_preview.h"
#include "page/page_protect.h"
#include "page/page_receipt.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "safebox/safe_box_window.h"
#include "toolkit/ui/app.h"
#include "uicontrol/animated_image.h"
#include "uicontrol/browser.h"
#include "uicontrol/button_ex.h"
#include "uicontrol/calendar_ex.h"
#include "uicontrol/check_radio_ex.h"
#include "uicontrol/color_pick.h"
#include "uicontrol/edit_ex.h"
#include "uicontrol/header_ex.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/shell_notify_icon.h"
#include "uicontrol/skin_img_frame_ex.h"
#include "uicontrol/switch.h"
#include "uicontrol/trans_text.h"
#include "uicontrol/url_img.h"

// Every skin and window class of the program's own, one line each, in the order below (the two
// skins, then the windows); what a registration returns is not examined.

void RegisterProgramSkins(SOUI::SApplication& app) {
    app.RegisterSkinClass<SOUI::SSkinGif>();
    app.RegisterSkinClass<SOUI::SSkinImgFrameEx>();
}

void RegisterProgramWindows(SOUI::SApplication& app) {
    // The first fifteen lines register controls from the SOUI namespace. From SafeBoxWindow on,
    // the classes are the program's own pages and windows, declared in the headers included above.
    app.RegisterWindowClass<SOUI::SMCListViewEx>();
    app.RegisterWindowClass<SOUI::SIECtrl>();
    app.RegisterWindowClass<SOUI::SUrlImg>();
    app.RegisterWindowClass<SOUI::SButtonEx>();
    app.RegisterWindowClass<SOUI::SHeaderCtrlEx>();
    app.RegisterWindowClass<SOUI::SShellNotifyIcon>();
    app.RegisterWindowClass<SOUI::SCheckBoxEx>();
    app.RegisterWindowClass<SOUI::SDateTimePickerEx>();
    app.RegisterWindowClass<SOUI::SCalendarEx2>();
    app.RegisterWindowClass<SOUI::SGifPlayer>();
    app.RegisterWindowClass<SOUI::SEditEx>();
    app.RegisterWindowClass<SOUI::SColorPick>();
    app.RegisterWindowClass<SOUI::SSwitch>();
    app.RegisterWindowClass<SOUI::STransText>();
    app.RegisterWindowClass<SOUI::SRadioEx>();
    app.RegisterWindowClass<SafeBoxWindow>();
    app.RegisterWindowClass<ProtectAllPage>();
    app.RegisterWindowClass<PageComplete>();
    app.RegisterWindowClass<PagePassWord>();
    app.RegisterWindowClass<PageWaterMark>();
    app.RegisterWindowClass<PageHeaderFooter>();
    app.RegisterWindowClass<PageExpire>();
    app.RegisterWindowClass<PagePreview>();
    app.RegisterWindowClass<PagePermission>();
    app.RegisterWindowClass<PageReceipt>();
    app.RegisterWindowClass<PageProtect>();
    app.RegisterWindowClass<PagePayProtect>();
}
