// CMainDlg, part three: the page switch, the caption-bar buttons, the account menu, settings,
// notices, the safe box, the designated readers, the first-run mask and the owned windows.
#include <filesystem>

#include "account/menu_dlg.h"
#include "account/person_dlg.h"
#include "account/usersystem/user_system_dll.h"
#include "app/file_utils.h"
#include "app/log.h"
#include "maindlg/main_dlg.h"
#include "page/insert_email_dlg.h"
#include "page/protect_all_page.h"
#include "platform/text.h"
#include "safebox/safe_box_window.h"
#include "service/service_token.h"
#include "service/usage_record.h"
#include "settings/setting_dlg.h"
#include "settings/statistics_thread.h"
#include "task/async_task.h"
#include "task/publish.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/tab_ctrl.h"
#include "uicontrol/menu_ex.h"
#include "uicontrol/shell_notify_icon.h"

namespace {

constexpr int kTokenTries = 4;  // the first ask and at most three more

void Show(SOUI::SHostWnd& host, LPCWSTR name, bool show) {
    if (auto* w = host.FindChildByName(name)) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

}  // namespace

void CMainDlg::SetWizardStep(int step) {
    Show(*this, L"sel_panel", step == 0);
    Show(*this, L"pay_add_panel", step == 1);
    Show(*this, L"free_add_panel", step == 2);
    ProtectAllPage* wizard = Wizard();
    if (wizard != nullptr) {
        if (step == 3)
            wizard->SetMode(1);
        else if (step == 4)
            wizard->SetMode(2);
        else
            wizard->SetVisible(FALSE, TRUE);
    }
    Show(*this, L"btn_home", step != 0);
    m_nWizardStep = step;
    if (step > 0 && !GetRegFirstShowMain()) ShowMask(true);
}

void CMainDlg::ForgetSharedDocument() {
    if (m_strSharedDocument.empty()) return;
    std::error_code ec;
    std::filesystem::remove(std::filesystem::path(platform::WideToUtf8(m_strSharedDocument)), ec);
    m_strSharedDocument.clear();
}

void CMainDlg::ResetToStart() {
    AbandonDocumentRead();  // leaving for the start gives up the document being read
    ForgetSharedDocument();
    SetWizardStep(0);
    Show(*this, L"cover_uploadpdf", false);
    m_bCoverPdfDrop = false;
    Show(*this, L"safe_box", false);
    if (auto* box = SafeBox()) box->Lock();
    if (m_pStatisticsThread) {
        m_pStatisticsThread->Stop();
        m_pStatisticsThread->SetWatch(m_hWnd, FindChildByName2<SOUI::STabCtrl>(L"tab_main"), 0);
        m_pStatisticsThread->Start();
    }
    if (auto* wizard = Wizard()) wizard->ResetFreeSteps();
    // A protection still running is not published for a document the user left; its end report
    // still arrives (the sink is kept).
    if (m_nProtectTaskId != -1) CAsyncTask::GetInstance()->Cancel(m_nProtectTaskId, false);
}

void CMainDlg::OnBtnClose() {
    // Without a tray icon (a desktop with no notification area) nothing could bring a hidden
    // window back, nor offer 退出: the close button ends the program as 退出 does.
    if (!HasTrayIcon()) {
        OnClose(0);
        return;
    }
    ShowChildWindows(SW_HIDE);
    ShowWindow(SW_HIDE);
}

void CMainDlg::OnBtnMin() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CMainDlg::OnBtnPayDoc() {
    m_nDocKind = 1;
    SetWizardStep(1);
}

void CMainDlg::OnBtnFreeDoc() {
    m_nDocKind = 2;
    SetWizardStep(2);
}

void CMainDlg::OnBtnHome() {
    ReportUsageEvent(L"按钮_主页");
    // A finished protection or the safe box (locked or open) loses nothing: no question there.
    const SOUI::SWindow* box = FindChildByName(L"safe_box");
    ProtectAllPage* wizard = Wizard();
    const bool finished = m_nWizardStep >= 3 && wizard != nullptr && wizard->IsFinished();
    const bool ask = m_nWizardStep != 0 && !finished && !(box != nullptr && box->IsVisible(FALSE));
    if (!ask || Ask(L"确定返回主页？", L"提示", MB_OKCANCEL, L"", L"是", L"否") == IDOK) ResetToStart();
    if (m_nCoverPreviewTaskId != -1) CAsyncTask::GetInstance()->Cancel(m_nCoverPreviewTaskId, false);
}

bool CMainDlg::IsLogin() { return IsUserLoggedIn(); }

bool CMainDlg::ProtectionInProgress() {
    if (m_nWizardStep < 3) return false;
    ProtectAllPage* wizard = Wizard();
    return wizard == nullptr || !wizard->IsFinished();
}

void CMainDlg::ShowLogin() {
    if (IsLogin() || m_pUserSystemDLL == nullptr) return;
    m_pUserSystemDLL->SetNotifyWnd(CAppContext::Instance().GetMainWnd());
    m_pUserSystemDLL->ShowLogin();  // its raise request makes this window the sign-in window's owner
}

void CMainDlg::OnBtnLogin() {
    CMenuDlg menu;
    menu.m_bLogin = IsLogin();
    menu.m_strPhotoUrl = m_strPhotoUrl;
    menu.m_strNickName = m_strUserName;
    menu.m_nScale = GetScale();
    if (auto* login = FindChildByName(L"btn_login")) {
        // The button in client coordinates (the menu maps it to the screen); the menu's place on
        // the screen.
        menu.m_rcOwner = login->GetWindowRect();
        SOUI::CRect rc = menu.m_rcOwner;
        ClientToScreen(&rc);
        menu.SetPos(rc.left - 80 * GetScale() / 100, rc.bottom - 10 * GetScale() / 100);
    }
    switch (RunAccountMenu(menu)) {
        case 310:
            ReportUsageEvent(L"按钮_登录账号");
            ShowLogin();
            break;
        case 313:
            ReportUsageEvent(L"按钮_我的文档");
            ShowPersonDlg();
            m_pPersonDlg->SelectTab(0);
            break;
        case 315:
            ReportUsageEvent(L"按钮_退出登录");
            if (auto* box = SafeBox()) box->Lock();
            if (m_pUserSystemDLL) m_pUserSystemDLL->Logout();
            Show(*this, L"safe_box", false);
            break;
        default:
            break;
    }
}

INT_PTR CMainDlg::RunAccountMenu(CMenuDlg& menu) { return menu.DoModal(m_hWnd); }

void CMainDlg::ShowPersonDlg() {
    if (m_pPersonDlg == nullptr) {
        m_pPersonDlg = new CPersonDlg();
        m_pPersonDlg->Create(nullptr);
        m_pPersonDlg->SendMessage(WM_INITDIALOG);
    }
    m_pPersonDlg->ShowWindow(SW_SHOWNORMAL);
    m_pPersonDlg->SetWindowPos(nullptr, 0, 0, 1019, 654, SWP_NOMOVE | SWP_NOZORDER);
}

CSettingDlg* CMainDlg::EnsureSettingDlg() {
    if (m_pSettingDlg == nullptr) {
        m_pSettingDlg = new CSettingDlg();
        m_pSettingDlg->Create(m_hWnd);
        m_pSettingDlg->SendMessage(WM_INITDIALOG);
    }
    return m_pSettingDlg;
}

int CMainDlg::TrackSettingMenu() {
    SOUI::SMenuExFix menu;
    if (!menu.LoadMenu(L"SMENU:XML_MENU_SETTING", m_hWnd)) {
        VLOG_ERROR("SMENU:XML_MENU_SETTING error");
        return 0;
    }
    SOUI::SWindow* button = FindChildByName(L"btn_setting");
    if (button == nullptr) return 0;
    SOUI::CRect rc = button->GetWindowRect();
    ClientToScreen(&rc);
    return static_cast<int>(menu.TrackPopupMenu(TPM_RETURNCMD, rc.left, rc.bottom, m_hWnd, GetScale()));
}

void CMainDlg::OnBtnSetting() {
    const int command = TrackSettingMenu();
    if (command < 210 || command > 214) return;
    CSettingDlg* settings = EnsureSettingDlg();
    static constexpr struct {
        int command;
        const wchar_t* label;
        int tab;
    } kPages[] = {{210, L"按钮_使用帮助", 0},
                  {211, L"按钮_联系客服", 2},
                  {212, L"按钮_版本升级", -1},
                  {213, L"按钮_意见反馈", 3},
                  {214, nullptr, 5}};
    const auto& page = kPages[command - 210];
    if (page.label != nullptr) ReportUsageEvent(page.label);
    if (page.tab < 0) {
        CheckUpdate(true);  // the window is made but not shown
        return;
    }
    settings->ShowPage(page.tab, 0);
    settings->ShowWindow(SW_SHOWNORMAL);
}

void CMainDlg::OnBtnNotify() {
    CSettingDlg* settings = EnsureSettingDlg();
    ReportUsageEvent(L"按钮_消息通知");
    if (auto* bell = FindChildByName(L"btn_notify")) bell->SetAttribute(L"skin", L"skin_notify_image", FALSE);
    settings->ShowPage(1, 0);
    settings->ShowWindow(SW_SHOWNORMAL);
}

void CMainDlg::OnBtnSafeBox() {
    if (!IsLogin()) {
        ShowLogin();
        return;
    }
    // The token may take several network exchanges: they run on a worker, the rest on this thread.
    if (!m_pSafeBoxToken) {
        m_pSafeBoxToken = std::make_unique<FunctionThread>([this](FunctionThread& self) {
            bool have = false;
            for (int i = 0; i < kTokenTries && !have && !self.IsStopRequested(); ++i)
                have = !GetServiceToken(false).empty();
            CAppContext::Instance().PostToUiThread([this, have] { ContinueSafeBox(have); });
        });
    }
    m_pSafeBoxToken->Start();  // a click while one runs adds nothing
}

void CMainDlg::ContinueSafeBox(bool haveToken) {
    if (!haveToken) {
        ShowToast(L"网络连接异常");
        return;
    }
    if (ProtectionInProgress() &&
        Ask(L"保护流程还未完成，是否中断？", L"提示", MB_OKCANCEL, L"", L"继续保护", L"中断保护") != IDCANCEL)
        return;
    if (auto* box = SafeBox()) {
        box->InitLocalStore();
        box->QueryServerState();
    }
    Show(*this, L"btn_home", true);
    Show(*this, L"safe_box", true);
}

void CMainDlg::RunInsertEmail(CInsertEmailDlg& dlg) { dlg.DoModal(nullptr); }

void CMainDlg::OnBtnInsertEmail() {
    m_vecEmails.clear();
    CInsertEmailDlg dlg(m_strEmails);
    RunInsertEmail(dlg);
    m_strEmails = dlg.GetEmailText();
    m_vecEmails = dlg.GetEmails();
    if (auto* button = FindChildByName(L"btn_insert_email")) {
        SOUI::SStringW text;
        text.Format(L"添加指定人员(%d)", static_cast<int>(m_vecEmails.size()));
        button->SetWindowText(text);
    }
}

void CMainDlg::ShowMask(bool show) {
    SOUI::SWindow* icon = FindChildByName(L"mask_ico");
    SOUI::SWindow* home = FindChildByName(L"btn_home");
    if (icon != nullptr && home != nullptr && icon->GetParent() != nullptr) {
        UpdateLayout();  // btn_home may have been shown just now
        // btn_home's left edge in dp within the mask's parent, less the arrow's 92 dp.
        const int scale = GetScale() > 0 ? GetScale() : 100;
        const int leftPx = home->GetWindowRect().left - icon->GetParent()->GetWindowRect().left;
        SOUI::SStringW pos;
        pos.Format(L"%ddp,18dp", leftPx * 100 / scale - 92);
        icon->SetAttribute(SOUI::SStringW(L"pos"), pos, FALSE);
    }
    Show(*this, L"mask", show);
    Show(*this, L"mask_ico", show);
    Show(*this, L"btn_mask", show);
    if (!show) SetRegFirstShowMain();
}

void CMainDlg::ShowChildWindows(int showCommand) {
    if (m_pSettingDlg != nullptr) m_pSettingDlg->ShowWindow(showCommand);
    if (m_pPersonDlg != nullptr) m_pPersonDlg->ShowWindow(showCommand);
}

void CMainDlg::AdjustWindowStyle() {
    // Only 32-bit Windows 10 draws the extra border; elsewhere the style stays.
    if (IsWindows10() && !IsWow64()) VLOG_INFO("AdjustWindowStyle: border removed");
}

void CMainDlg::ShowMainWindow() {
    ShowWindow(SW_RESTORE);
    ShowWindow(SW_SHOWNORMAL);
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow();
    ShowChildWindows(SW_SHOWNORMAL);
}

bool CMainDlg::HasTrayIcon() {
    // The icon was added, and the notification area that shows it is still there: a panel that
    // went away after start takes the icon with it.
    auto* tray = FindChildByName2<SOUI::SShellNotifyIcon>(L"tray_main");
    return tray != nullptr && tray->IsAdded() && SOUI::IsTrayAvailable();
}

void CMainDlg::HideTrayIcon() {
    if (auto* tray = FindChildByName2<SOUI::SShellNotifyIcon>(L"tray_main")) tray->Hide();
}
