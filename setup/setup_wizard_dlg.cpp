// CSetupWizardDlg: initialisation, the install pages, the finish page, closing and the uninstall
// page; the survey is in setup_wizard_survey.cpp, the running-program check in app_check.cpp.
#include "setup/setup_wizard_dlg.h"

#include <algorithm>
#include <filesystem>

#include "platform/paths.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "settings/pathini/path_ini.h"
#include "setup/setup_engine.h"
#include "setup/setup_support.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgloop.h"

using namespace SOUI;

namespace {

// Heights are in dp at scale 100; ResizeTo scales them by the window's DPI.
constexpr int kHeightInstall = 376;
constexpr int kHeightOptions = 458;
constexpr wchar_t kProductFolderName[] = L"VemraVaultrine";

void MakeFolder(const std::wstring& path) {
    std::error_code ec;
    std::filesystem::create_directories(platform::WideToUtf8(path), ec);  // failures are not reported
}

// Compares only the last tail.size() characters, lowering each with towlower.
bool EndsWithNoCase(const std::wstring& text, const std::wstring& tail) {
    if (text.size() < tail.size()) return false;
    return std::equal(tail.begin(), tail.end(), text.end() - static_cast<std::ptrdiff_t>(tail.size()),
                      [](wchar_t a, wchar_t b) { return towlower(a) == towlower(b); });
}

}  // namespace

// The install folder chosen in the folder browser: the product's folder inside it, unless the
// chosen folder is that folder already (compared without regard to case).
std::wstring InstallFolderFromChoice(const std::wstring& chosen) {
    // Because this is a suffix test, "/a/myvemravaultrine" is kept as it is. "/home/u/apps"
    // becomes "/home/u/apps/VemraVaultrine", and "" becomes "/VemraVaultrine".
    if (EndsWithNoCase(chosen, kProductFolderName)) return chosen;
    std::wstring out = chosen;
    if (out.empty() || out.back() != L'/') out += L'/';
    return out + kProductFolderName;
}

CSetupWizardDlg::CSetupWizardDlg(int uninstallMode, int silent)
    : SHostWnd(L"LAYOUT:XML_MAINWND"), silent_(silent), uninstallMode_(uninstallMode) {}

CSetupWizardDlg::~CSetupWizardDlg() = default;

// ran and call live on this stack, so this relies on the send returning only after the handler has
// run. ran is set only inside that handler, so a message that never reaches a window procedure
// yields false.
bool CSetupWizardDlg::RunOnUiThread(const std::function<void()>& fn) {
    const HWND hwnd = m_hWnd;
    if (!hwnd || !SOUI::IsWindow(hwnd)) return false;
    bool ran = false;
    std::function<void()> call = [&] {
        ran = true;
        fn();
    };
    SendMessageToWindow(hwnd, kMsgRunOnUi, reinterpret_cast<WPARAM>(&call), 0);
    return ran;
}

LRESULT CSetupWizardDlg::OnRunOnUi(UINT, WPARAM wp, LPARAM) {
    // A null wParam is ignored.
    if (auto* fn = reinterpret_cast<std::function<void()>*>(wp)) (*fn)();
    return 0;
}

LRESULT CSetupWizardDlg::OnBringToFront(UINT, WPARAM, LPARAM) {
    BringToFront();
    return 0;
}

void CSetupWizardDlg::BringToFront() {
    ShowWindow(SW_SHOWNORMAL);
    // Making the window topmost and then not topmost raises it above other windows without leaving
    // it always on top.
    SetWindowPos(HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetWindowPos(HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
    SetForegroundWindow();
}

void CSetupWizardDlg::Show(SWindow* w, bool visible) {
    if (w) w->SetVisible(visible ? TRUE : FALSE, TRUE);
}

void CSetupWizardDlg::ResizeTo(int height) {
    // A scale of 0 or less counts as 100. Example: scale 150 with height 376 gives 852 by 564
    // pixels.
    const int scale = GetScale() > 0 ? GetScale() : 100;
    SetWindowPos(nullptr, 0, 0, kWidth * scale / 100, height * scale / 100, SWP_NOMOVE | SWP_NOZORDER);
}

BOOL CSetupWizardDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the toolkit's handling and the DPI handler run as well
    bottom_ = Bind(L"bottom");
    btnInstall_ = Bind(L"btn_install");
    checkAccess_ = Bind<SCheckBox>(L"check_access");
    installOptionImg_ = Bind(L"install_option_img");
    installPro_ = Bind<SProgress>(L"install_pro");
    installDiv_ = Bind(L"install_div");
    localpath_ = Bind(L"localpath");
    installingDiv_ = Bind(L"installing_div");
    editPath_ = Bind<SRichEdit>(L"edit_path");
    editLocalpath_ = Bind<SRichEdit>(L"edit_localpath");
    installTxt_ = Bind(L"install_txt");
    btnBrowser_ = Bind(L"btn_browser");
    browser_ = Bind(L"browser");
    btnClose_ = Bind(L"btn_close");
    btnMin_ = Bind(L"btn_min");
    btnUninstallClose_ = Bind(L"btn_uninstall_close");
    btnContinue_ = Bind(L"btn_continue");
    install_ = Bind(L"install");
    installFinsh_ = Bind(L"install_finsh");
    installMain_ = Bind(L"install_main");
    uninstallMain_ = Bind(L"uninstall_main");
    uninstallDiv_ = Bind(L"uninstall_div");
    uninstallingDiv_ = Bind(L"uninstalling_div");
    uninstallTxt_ = Bind(L"uninstall_txt");
    uninstallPro_ = Bind<SProgress>(L"uninstall_pro");
    checkOpen_ = Bind<SCheckBox>(L"check_open");
    installBk_ = Bind(L"install_bk");
    uninstallBk_ = Bind(L"uninstall_bk");
    notifyTip_ = Bind(L"notify_tip");
    notifyTip1_ = Bind(L"notify_tip1");
    uninstalltxt_ = Bind(L"uninstalltxt");
    uninstallStart_ = Bind(L"uninstall_start");
    uninstallFeedback_ = Bind(L"uninstall_feedback");
    commentWin_ = Bind(L"comment_win");
    btnUninstallComment_ = Bind(L"btn_uninstall_comment");
    editFeedback_ = Bind<SRichEdit>(L"edit_feedback");
    editQq_ = Bind<SRichEdit>(L"edit_qq");

    // initialised_ is set last, so _HandleEvent ignores events that arrive while the widgets are
    // still being bound.
    Show(notifyTip1_, false);
    Show(installMain_, uninstallMode_ == 0);
    Show(uninstallMain_, uninstallMode_ != 0);
    // The default folder stays in the box until the installer sends its own folder through
    // SetInstallPathText.
    if (editPath_) editPath_->SetWindowText(setup::DefaultInstallFolder().c_str());
    // In uninstall mode the window keeps its layout height until the survey or the uninstall
    // resizes it.
    if (uninstallMode_ == 0) ResizeTo(kHeightInstall);
    version_ = setup::GetInstalledVersion();
    // A missing or non-numeric userId gives 0.
    userId_ = setup::ParseUserId(setup::GetRegUserId().c_str());
    GetMsgLoop()->AddMessageFilter(this);
    initialised_ = true;
    return TRUE;
}

BOOL CSetupWizardDlg::_HandleEvent(EventArgs* e) {
    // Events before OnInitDialog has finished, and after OnDestroy, are left to the toolkit.
    if (!initialised_) return FALSE;
    const SStringW name = e->nameFrom ? e->nameFrom : L"";
    if (e->GetID() == EVT_CMD) {
        if (name == L"btn_close" || name == L"btn_uninstall_close" || name == L"btn_continue") {
            OnClose();
        } else if (name == L"btn_min") {
            OnMinimize();
        } else if (name == L"btn_install") {
            RunOnUiThread([this] { StartInstall(); });
        } else if (name == L"btn_browser" || name == L"browser") {
            OnBrowseFolder();
        } else if (name == L"install_option") {
            ToggleInstallOptions();
        } else if (name == L"license1") {
            ShellExecuteW(
                nullptr, L"open",
                platform::Utf8ToWide(ServiceUrl(ServiceKind::kAgreement, "agreement/vemraprivacy.html"))
                    .c_str(),
                nullptr, nullptr, SW_SHOW);
        } else if (name == L"license2") {
            ShellExecuteW(
                nullptr, L"open",
                platform::Utf8ToWide(ServiceUrl(ServiceKind::kMaker, "wlwd/userRules.html")).c_str(), nullptr,
                nullptr, SW_SHOW);
        } else if (name == L"check_access") {
            OnCheckAccess();
        } else if (name == L"btn_start") {
            OnBtnStart();
        } else if (name == L"btn_uninstall") {
            ShowSurveyPage();
        } else if (name == L"btn_uninstall_comment") {
            StartUninstall();
        } else {
            return FALSE;
        }
        return TRUE;
    }
    // Ids 10000 to 10003 are the reason choices; OnReasonChanged maps them to indexes 0 to 3.
    if (e->GetID() == EVT_STATECHANGED && e->idFrom >= 10000 && e->idFrom <= 10003) {
        OnReasonChanged(e);
        return TRUE;
    }
    if (e->GetID() == EVT_RE_NOTIFY && (name == L"edit_qq" || name == L"edit_feedback")) {
        OnEditNotify(e);
        return TRUE;
    }
    return FALSE;
}

// The object outlives its window (the exports still read its fields): the loop's filter and the
// widget pointers go with the window.
void CSetupWizardDlg::OnDestroy() {
    SetMsgHandled(FALSE);
    GetMsgLoop()->RemoveMessageFilter(this);
    initialised_ = false;
    animation_.Cancel();  // no window left to show its steps
    editQq_ = nullptr;
    editFeedback_ = nullptr;
}

void CSetupWizardDlg::OnMinimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CSetupWizardDlg::OnCheckAccess() {
    // A missing checkbox counts as not agreed, which keeps the install button disabled.
    const bool agreed = checkAccess_ && checkAccess_->IsChecked();
    Show(notifyTip_, !agreed);
    if (btnInstall_) btnInstall_->EnableWindow(agreed ? TRUE : FALSE, TRUE);
}

void CSetupWizardDlg::ToggleInstallOptions() {
    // optionsOpen_ records which of the two heights is shown; StartInstall sets it to true before
    // calling this, so the panel always ends up collapsed.
    if (optionsOpen_) {
        ResizeTo(kHeightInstall);
        if (installOptionImg_) installOptionImg_->SetAttribute(L"skin", L"skin_window_comboxdown");
        Show(bottom_, false);
        optionsOpen_ = false;
    } else {
        ResizeTo(kHeightOptions);
        if (installOptionImg_) installOptionImg_->SetAttribute(L"skin", L"skin_window_comboxup");
        Show(bottom_, true);
        optionsOpen_ = true;
    }
}

void CSetupWizardDlg::OnBrowseFolder() {
    SStringW chosen;
    const SStringW current = GetInstallPathText();
    // A cancelled browse leaves the folder box unchanged.
    if (!BrowseForFolder(m_hWnd, nullptr, current, chosen)) return;
    SetInstallPathText(InstallFolderFromChoice(chosen.c_str()).c_str());
}

void CSetupWizardDlg::SetInstallPathText(const SStringW& path) {
    if (editPath_) editPath_->SetWindowText(path);
}

SStringW CSetupWizardDlg::GetInstallPathText() const {
    return editPath_ ? editPath_->GetWindowText() : SStringW();
}

void CSetupWizardDlg::SetInstalledState(bool installed) {
    // An installed copy locks both browse controls and greys the box; false restores them.
    if (btnBrowser_) btnBrowser_->EnableWindow(installed ? FALSE : TRUE, TRUE);
    if (browser_) browser_->EnableWindow(installed ? FALSE : TRUE, TRUE);
    if (editPath_) editPath_->SetAttribute(L"colorBkgnd", installed ? L"#eeeeee" : L"#ffffff");
}

void CSetupWizardDlg::StartInstall() {
    // Someone else's files stay in the folder, but the user agrees to share it first.
    if (setup::IsForeignNonEmptyFolder(GetInstallPathText().c_str()) &&
        setup::SetupMessageBox(m_hWnd,
                               L"所选文件夹中已有其他文件。这些文件将被保留，确定要安装到此文件夹吗？",
                               MB_OKCANCEL, GetScale()) != IDOK)
        return;
    // The two folders of path.ini: there is no second fixed drive to prefer, so both live in the
    // per-user data folder.
    const std::wstring settingDir = setup::GetSettingDir();
    pathIni_ = path_ini::FileName(settingDir);
    const std::wstring dataDir = setup::GetDataDir();
    // dataDir ends in '/', so these become ".../VemraVaultrine/safe/" and
    // ".../VemraVaultrine/document"; FinishInstall writes both to path.ini.
    safePath_ = dataDir + L"safe/";
    path_ = dataDir + L"document";
    MakeFolder(path_);
    MakeFolder(safePath_);
    // Close stays disabled while installing; FinishInstall enables it again.
    if (btnClose_) btnClose_->EnableWindow(FALSE, TRUE);
    // Posting 1 releases the installer waiting in SetupWaitUserAction.
    action.Post(1);
    Show(installDiv_, false);
    Show(localpath_, false);
    Show(installingDiv_, true);
    optionsOpen_ = true;
    ToggleInstallOptions();
}

void CSetupWizardDlg::ShowInstallProgress(int done, int total) {
    if (!installPro_ || !installTxt_) return;
    // The installer passes a total above 0; without one the bar stays at its start.
    const float percent = total > 0 ? static_cast<float>(done) * 100.0f / static_cast<float>(total) : 0.0f;
    SStringW text;
    text.Format(L"正在安装...%.0f", static_cast<double>(percent));
    text += L"%";
    SStringW max;
    max.Format(L"%d", total > 0 ? total : 100);
    installPro_->SetAttribute(L"max", max);
    installPro_->SetValue(total > 0 ? done : 0);
    installTxt_->SetWindowText(text);
}

void CSetupWizardDlg::FinishInstall() {
    // pathIni_ is empty unless StartInstall or ShowSafeFolder has run; in that case no path.ini is
    // written.
    if (!pathIni_.empty()) {
        // The setting folder is pathIni_ up to and including its last '/'.
        const std::wstring settingDir = pathIni_.substr(0, pathIni_.find_last_of(L'/') + 1);
        (void)path_ini::WriteFolders(settingDir, path_,
                                     safePath_);  // a file that cannot be written is not reported
    }
    Show(installBk_, false);
    Show(install_, false);
    Show(installFinsh_, true);
    if (btnClose_) {
        btnClose_->SetAttribute(L"skin", L"skin_window_sub_close");
        btnClose_->EnableWindow(TRUE, TRUE);
    }
    if (btnMin_) btnMin_->SetAttribute(L"skin", L"skin_window_sub_min");
}

void CSetupWizardDlg::OnBtnStart() {
    // A checked box posts -1 and an unchecked one posts 2; the window is destroyed either way.
    action.Post(checkOpen_ && checkOpen_->IsChecked() ? -1 : 2);
    DestroyWindow();
}

void CSetupWizardDlg::OnClose() {
    // The confirmation is skipped once completed is set, or in uninstall mode 1; cancelling keeps
    // the window open with nothing posted.
    if (!completed.load() && uninstallMode_ != 1) {
        if (setup::SetupMessageBox(m_hWnd, L"确定要退出 “维朗文盾” 安装程序？", MB_OKCANCEL, GetScale()) !=
            IDOK)
            return;
    }
    // -1 releases any export still waiting on the action slot.
    action.Post(-1);
    DestroyWindow();
}

void CSetupWizardDlg::ShowSafeFolder() {
    const std::wstring settingDir = setup::GetSettingDir();
    pathIni_ = path_ini::FileName(settingDir);
    std::wstring safe = path_ini::ReadSafeFolder(settingDir, setup::GetDataDir());
    // The trailing '/' is trimmed for display only.
    if (!safe.empty() && safe.back() == L'/') safe.pop_back();
    if (!uninstalltxt_) return;
    uninstalltxt_->SetWindowText(safe.c_str());
    // As wide as the text, at most 160 dp; a longer folder ends in an ellipsis.
    const int scale = GetScale() > 0 ? GetScale() : 100;
    const CSize want = uninstalltxt_->GetDesiredSize(-1, -1);
    // Pixels are converted to dp, rounding up. Example: 250 px at scale 150 gives 167, capped to
    // 160; 120 px gives 80.
    const int widthDp = std::min(160, (static_cast<int>(want.cx) * 100 + scale - 1) / scale);
    SStringW pos;
    pos.Format(L"[4dp,0,@%ddp,@22dp", widthDp);
    uninstalltxt_->SetAttribute(L"pos", pos);
}

void CSetupWizardDlg::ShowSurveyPage() {
    // The survey page's own height, in dp like the other heights.
    ResizeTo(428);
    Show(uninstallStart_, false);
    Show(uninstallFeedback_, true);
}
