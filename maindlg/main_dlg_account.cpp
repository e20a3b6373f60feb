// CMainDlg, part two: the account in the caption bar and the update hooks.
#include <algorithm>
#include <cmath>
#include <utility>

#include "account/person_dlg.h"
#include "account/usersystem/user_system_dll.h"
#include "app/log.h"
#include "app/text_utils.h"
#include "maindlg/main_dlg.h"
#include "page/protect_all_page.h"
#include "service/service_token.h"
#include "service/usage_record.h"
#include "task/async_task.h"
#include "toolkit/ui/interfaces.h"
#include "update/update_dlg.h"
#include "update/update_thread.h"

// Shows the signed-in account in the caption bar and runs the update flow of the main dialog.
// Login, logout and login-info messages rewrite the name label, the photo button and the width of
// the "btn_login" area. That width comes from the measured pixel width of the name, converted back
// to dp. Fresh login info is fetched on a worker through m_accountRecord and its answer runs back
// on the window; a change that arrives while a fetch is busy sets m_bAccountRecordAgain, so
// exactly one more fetch follows. CheckUpdate starts the update thread, and OnUpdate turns its
// result into the update dialog or a message.
int CMainDlg::AccountWidthDp(int measuredPixels, int extra, int cap, int scale) {
    // A zero or negative scale would divide by zero or flip the sign, so it falls back to 100
    // percent.
    if (scale <= 0) scale = 100;
    // Pixels are turned back into dp and rounded up so the name is never cut. For example, 150 px
    // at scale 125 gives 120 dp; with extra 48 that is 168, which the cap of 123 lowers to 123.
    const int dp = static_cast<int>(std::ceil(measuredPixels * 100.0 / scale));
    return std::min(dp + extra, cap);
}

// Doubles every "&", so "a&b" becomes "a&&b". The label text and the measured text both pass
// through here, so the measured width matches the drawn text.
SOUI::SStringW CMainDlg::EscapeAmpersands(const SOUI::SStringW& text) {
    SOUI::SStringW out(text);
    out.Replace(L"&", L"&&");
    return out;
}

// Measures the pixel width of the text in the font of the "user_name" label at the current scale,
// using a 1×1 render target. It returns 0 when the label, the factory or the target is missing,
// and AccountWidthDp then yields just its extra.
int CMainDlg::MeasureName(const SOUI::SStringW& text) {
    SOUI::SWindow* label = FindChildByName(L"user_name");
    SOUI::IRenderFactory* factory = SOUI::SApplication::GetInstance()->GetRenderFactory();
    if (label == nullptr || factory == nullptr) return 0;
    SOUI::SAutoRefPtr<SOUI::IRenderTarget> rt;
    if (!factory->CreateRenderTarget(&rt, 1, 1) || !rt) return 0;
    SOUI::SAutoRefPtr<SOUI::IFont> old;
    // Selects the label's font at the current scale before measuring, so the width matches what
    // the label draws.
    rt->SelectObject(label->GetStyle().GetTextFont(0, GetScale()),
                     reinterpret_cast<SOUI::IRenderObj**>(&old));
    SIZE size{0, 0};
    rt->MeasureText(text, text.GetLength(), &size);
    return size.cx;
}

// The caller's format supplies the whole "pos" attribute; only widthDp is put in through %d.
void CMainDlg::SetAccountPos(LPCWSTR format, int widthDp) {
    if (auto* login = FindChildByName(L"btn_login")) {
        SOUI::SStringW pos;
        pos.Format(format, widthDp);
        login->SetAttribute(SOUI::SStringW(L"pos"), pos, FALSE);
    }
}

// The label gets the escaped name and the tooltip gets the plain one. A relayout of the button's
// parent is requested so the new pos takes effect.
void CMainDlg::ShowAccountName(const SOUI::SStringW& name) {
    if (auto* label = FindChildByName(L"user_name")) label->SetWindowText(EscapeAmpersands(name));
    if (auto* photo = FindChildByName(L"photo_bk")) photo->SetToolTipText(name);
    if (auto* login = FindChildByName(L"btn_login"))
        if (auto* bar = login->GetParent()) bar->RequestRelayout();
}

LRESULT CMainDlg::OnSystemLogin(UINT, WPARAM, LPARAM) {
    VLOG_INFO("OnSystemLogin begin");
    if (m_pUserSystemDLL == nullptr) return 0;
    LoginInfo info;
    m_pUserSystemDLL->GetLoginInfo(&info);
    SOUI::SWindow* photo = FindChildByName(L"btn_photo");
    if (photo == nullptr) return 0;
    if (m_pPersonDlg != nullptr) m_pPersonDlg->RefreshUserInfo();
    const SOUI::SStringW url(Utf8ToWide(info.headImgUrl).c_str());
    const SOUI::SStringW name(Utf8ToWide(info.userName).c_str());
    const std::wstring userId = Utf8ToWide(info.userId);
    SetAccountPos(L"{-10dp,|,@%ddp,@32dp",
                  AccountWidthDp(MeasureName(EscapeAmpersands(name)), 48, 123, GetScale()));
    VLOG_INFO("OnSystemLogin photo=%s,name=%s,userid=%s", info.headImgUrl, info.userName, info.userId);
    // The name as typed: the label doubles its "&" itself, the tip and the menu show it plainly.
    m_strUserName = name;
    photo->SetAttribute(L"defIcon", L"skin_photo", FALSE);
    // With an empty url, the button keeps the "skin_photo" default icon set on the line above.
    if (!url.IsEmpty()) photo->SetAttribute(SOUI::SStringW(L"url"), url, FALSE);
    m_strPhotoUrl = url;
    // A new user: the previous one's token is never sent again.
    ClearServiceToken();
    // An invalid id is only logged; the app context and the registry are not written.
    if (IsValidUserId(userId)) {
        CAppContext::Instance().SetUserId(SOUI::SStringW(userId.c_str()));
        SetRegUserId(info.userId);
    } else {
        VLOG_WARN("OnSystemLogin: user id not stored");
    }
    ReportLoginEvent();
    ReportUsageEvent(L"100001");
    ShowAccountName(name);
    if (auto* wizard = Wizard()) wizard->OnLogin();
    return 0;
}

// Does nothing unless the user system, the photo button and the name label all exist. Otherwise it
// resets the page, puts a fixed 80 dp width and the placeholder text in the bar, clears the token
// and stops pending work.
LRESULT CMainDlg::OnSystemLogOut(UINT, WPARAM, LPARAM) {
    SOUI::SWindow* photo = FindChildByName(L"btn_photo");
    if (m_pUserSystemDLL == nullptr || photo == nullptr || FindChildByName(L"user_name") == nullptr) return 0;
    if (m_pPersonDlg != nullptr) m_pPersonDlg->RefreshUserInfo();
    ResetToStart();
    if (auto* wizard = Wizard()) wizard->OnLogout();
    SetAccountPos(L"{-10dp,|,@%ddp,@32dp", 80);
    m_strUserName.Empty();
    m_strPhotoUrl.Empty();
    if (auto* label = FindChildByName(L"user_name")) label->SetWindowText(L"未登录");
    if (auto* tip = FindChildByName(L"photo_bk")) tip->SetToolTipText(L"");
    if (auto* bar = FindChildByName(L"btn_login")->GetParent()) bar->RequestRelayout();
    VLOG_INFO("OnSystemLogOut");
    photo->SetAttribute(L"skin", L"skin_photo", FALSE);
    photo->Invalidate();
    ClearServiceToken();
    // A record asked for the user who left is not shown.
    m_accountRecord.GiveUp();
    // A queued re-fetch would ask for the user who left, so it is dropped together with the
    // running one.
    m_bAccountRecordAgain = false;
    CAsyncTask::GetInstance()->CancelAll(false);
    return 0;
}

LRESULT CMainDlg::OnUpdateLoginInfo(UINT, WPARAM, LPARAM) {
    VLOG_INFO("OnUpdateLoginInfo");
    if (m_pUserSystemDLL == nullptr || m_bClosing) return 0;
    // The record comes from the service: asked on a worker, shown when it answers. A change
    // reported while one is asked is asked again once it has answered.
    if (m_accountRecord.Busy()) {
        m_bAccountRecordAgain = true;
        return 0;
    }
    // The pointer is copied so the worker does not read the member while the window may change it.
    CUserSystemDLL* users = m_pUserSystemDLL;
    m_accountRecord.Start(m_hWnd, [this, users]() -> WindowCall::Answer {
        UserInfo record;
        // Runs on the worker and blocks there. The closure it returns is run on the window when
        // the answer is delivered through OnWindowCallAnswered.
        const bool fetched = users->FetchUserInfoBlocking(&record);
        return [this, fetched, record] {
            if (fetched) ShowAccountRecord(record);
            // std::exchange clears the flag before the new request, so any number of changes
            // reported during one fetch lead to a single extra fetch.
            if (std::exchange(m_bAccountRecordAgain, false)) OnUpdateLoginInfo(kMsgUpdateLoginInfo, 0, 0);
        };
    });
    return 0;
}

void CMainDlg::ShowAccountRecord(const UserInfo& record) {
    // A record that arrives after logout is dropped, so the previous user's name never comes back.
    if (m_pUserSystemDLL == nullptr || !m_pUserSystemDLL->IsLogin()) return;
    m_pUserSystemDLL->KeepUserInfo(record);
    const SOUI::SStringW nickname(record.nickname.c_str());
    // Centred in the bar as at login (a fixed top would lift it out of the bar).
    SetAccountPos(L"{-10dp,|,@%ddp,@30dp",
                  AccountWidthDp(MeasureName(EscapeAmpersands(nickname)), 38, 113, GetScale()));
    m_strUserName = nickname;
    ShowAccountName(nickname);
}

// Refuses a second check while one runs. m_bUpdateCheckAsked remembers whether the user asked,
// which decides later whether OnUpdate may show anything.
void CMainDlg::CheckUpdate(bool manual) {
    VLOG_INFO("CheckUpdate");
    if (m_pUpdateThread && m_pUpdateThread->IsRunning()) {
        Ask(L"已在执行检查更新任务，请稍后再试", L"提示", MB_OK, L"skin_warning");
        return;
    }
    m_bUpdateCheckAsked = manual;
    if (!m_pUpdateThread) m_pUpdateThread = std::make_unique<CUpdateThread>();
    m_pUpdateThread->SetManual(manual);
    m_pUpdateThread->SetAutoCheck(!manual);
    m_pUpdateThread->Start();
}

LRESULT CMainDlg::OnUpdate(UINT, WPARAM wp, LPARAM lp) {
    VLOG_INFO("OnUpdate Begin");
    const auto* info = reinterpret_cast<const UpdateInfo*>(lp);
    // std::exchange consumes the flag, so only the answer to the check the user asked for can show
    // messages.
    const bool asked = std::exchange(m_bUpdateCheckAsked, false);
    // For an automatic check, only an offered update (wp == 1) goes on; "no update" and "no
    // answer" end here.
    if (wp != 1 && !asked) {
        // The program's own check says nothing over what the user does; the log keeps it.
        VLOG_WARN("the update check the program started found %s",
                  info != nullptr ? "no update" : "no answer");
        return 0;
    }
    if (wp == 1 && info != nullptr) {
        // The dialog is created once and then reused; later offers only show it again.
        if (m_pUpdateDlg == nullptr) {
            VLOG_INFO("pUpdateInfo info version =%s,md5=%s,information=%s", WideToUtf8(info->version).c_str(),
                      WideToUtf8(info->md5).c_str(), WideToUtf8(info->information).c_str());
            m_pUpdateDlg = new CUpdateDlg(m_hWnd, *info, [this](int code, std::unique_ptr<UpdateInfo> offer) {
                CloseForUpdate(code, std::move(offer));
            });
            m_pUpdateDlg->Create(m_hWnd);
            m_pUpdateDlg->SendMessage(WM_INITDIALOG);
            m_pUpdateDlg->CenterWindow(m_hWnd);
            // When the offer is marked focus, the main window's root is disabled while the update
            // dialog is open.
            if (info->focus) GetRoot()->EnableWindow(FALSE, TRUE);
        }
        m_pUpdateDlg->ShowWindow(SW_SHOWNORMAL);
    } else if (info != nullptr) {
        VLOG_INFO("OnUpdate No Update");
        Ask(L"当前已经是最新版本，无需再更新", L"检查更新", MB_OK, L"skin_warning");
    } else {
        VLOG_ERROR("OnUpdate NetWork Error");
        Ask(L"网络异常，请稍后重试", L"检查更新", MB_OK, L"skin_warning");
    }
    return 0;
}

LRESULT CMainDlg::OnDownloadProgress(UINT, WPARAM wp, LPARAM) {
    // Progress is dropped when no update dialog exists.
    if (m_pUpdateDlg != nullptr) m_pUpdateDlg->SetProgress(static_cast<int>(wp));
    return 0;
}

LRESULT CMainDlg::OnDownloadResult(UINT, WPARAM wp, LPARAM lp) {
    if (m_pUpdateDlg != nullptr) m_pUpdateDlg->DownloadRes(static_cast<int>(wp), static_cast<int>(lp));
    return 0;
}
