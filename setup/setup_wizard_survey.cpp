// CSetupWizardDlg: the uninstall survey (reasons, comment and contact, the post to the service)
// and the uninstall progress animation.
#include <chrono>

#include "platform/text.h"
#include "service/http_client.h"
#include "service/service_settings.h"
#include "setup/json_object.h"
#include "setup/setup_engine.h"
#include "setup/setup_wizard_dlg.h"
#include "toolkit/ui/msgloop.h"

using namespace SOUI;

namespace {
constexpr int kHeightUninstall = 456;
constexpr int kSurveyTries = 3;
constexpr int kRetryCode = 401;
}  // namespace

// > ' ' excludes the blank and control characters, and < 0x7F excludes DEL and all non-ASCII
// characters. Example: 'a' passes, while ' ' and 'é' are refused.
bool ContactCharAllowed(wchar_t c) { return c == VK_BACK || (c > L' ' && c < 0x7F); }

void CSetupWizardDlg::OnReasonChanged(EventArgs* e) {
    auto* changed = static_cast<EventSwndStateChanged*>(e);
    // Only a change to checked counts, so the reason that is being unchecked changes nothing.
    if (!changed->CheckState(WndState_Check) || !(changed->dwNewState & WndState_Check)) return;
    // Index 0 is the comment reason, the only one that shows the comment box.
    reasonIndex_ = e->idFrom - 10000;
    const bool comment = e->idFrom == 10000;
    Show(commentWin_, comment);
    if (btnUninstallComment_) btnUninstallComment_->SetWindowText(comment ? L"卸载并提交意见" : L"卸载");
}

void CSetupWizardDlg::StartUninstall() {
    // The wait in SetupWaitUserAction is released before the boxes are read; the boxes stay in
    // place until this handler returns.
    action.Post(1);
    const std::wstring content = editFeedback_ ? editFeedback_->GetWindowText().c_str() : L"";
    const std::wstring contact = editQq_ ? editQq_->GetWindowText().c_str() : L"";
    {
        // PostSurveyIfFilled may run on another thread, so the snapshot is taken under the lock.
        std::lock_guard<std::mutex> guard(surveyLock_);
        surveyTaken_ = true;
        surveyReason_ = reasonIndex_;
        surveyContent_ = content;
        surveyContact_ = contact;
    }
    ResizeTo(kHeightUninstall);
    animationStarted.store(true);
    StartUninstallAnimation();
    Show(uninstallDiv_, false);
    Show(uninstallingDiv_, true);
    if (btnUninstallClose_) btnUninstallClose_->EnableWindow(FALSE, TRUE);
    if (uninstallBk_) uninstallBk_->SetAttribute(L"skin", L"skin_window_uninstall_bk2");
    Show(uninstallStart_, true);
    Show(uninstallFeedback_, false);
}

int PostSurvey(int reasonIndex, const std::wstring& content, const std::wstring& contact, std::int64_t userId,
               const std::wstring& version) {
    const std::string url = ServiceUrl(ServiceKind::kApi, "v2/feedbackInfo/addInfo");
    int posts = 0;
    for (int t = 1; t <= kSurveyTries; ++t) {
        // A new client is made for each try.
        CHttpClient client(false, HttpClientSettings::SetupLibrary());
        FeedBackInfo info;
        info.contact = contact;
        info.content = content;
        // The service's type is one-based: reason index 0 is sent as 1.
        info.infoType = reasonIndex + 1;
        info.userId = userId;
        info.version = version;
        client.AddHeader("Content-Type", "application/json");
        ++posts;
        // A failed post, a status other than 200, or a reply other than 401 ends the loop.
        // Example: three replies of 401 make 3 posts.
        if (!client.Post(url, info.ToJsonString())) break;
        if (client.GetResponseCode() != 200) break;
        ResStruct reply;
        (void)reply.FromJsonString(client.GetResponse().c_str());  // the code is read whatever that says
        if (reply.ret != kRetryCode) break;
    }
    return posts;
}

bool CSetupWizardDlg::PostSurveyIfFilled() {
    std::lock_guard<std::mutex> guard(surveyLock_);
    // Reason 0 with both boxes empty means nothing was filled in, so nothing is sent.
    const bool filled = surveyReason_ != 0 || !surveyContent_.empty() || !surveyContact_.empty();
    if (!surveyTaken_ || !filled) return false;
    surveyTaken_ = false;  // once
    // The values are copied into the thread, so the post does not touch the guarded fields after
    // the lock is released.
    surveyPost_.Start([reason = surveyReason_, content = surveyContent_, contact = surveyContact_,
                       userId = userId_, version = std::wstring(version_.c_str())](std::stop_token) {
        PostSurvey(reason, content, contact, userId, version);
    });
    return true;
}

BOOL CSetupWizardDlg::PreTranslateMessage(MSG* msg) {
    // IME characters are swallowed for every control in the window.
    if (msg->message == WM_IME_CHAR) return TRUE;
    if (msg->message == WM_CHAR && editQq_ && editQq_->IsFocused())
        return ContactCharAllowed(static_cast<wchar_t>(msg->wParam)) ? FALSE : TRUE;
    return FALSE;
}

void CSetupWizardDlg::OnEditNotify(EventArgs* e) {
    auto* notify = static_cast<EventRENotify*>(e);
    if (e->sender == editFeedback_) return;  // the feedback box keeps the input method
    if (!editQq_) return;
    if (notify->iNotify == EN_SETFOCUS) {
        editQq_->SetInputMethodEnabled(FALSE);
        imeSaved_ = true;
    } else if (notify->iNotify == EN_KILLFOCUS && imeSaved_) {
        editQq_->SetInputMethodEnabled(TRUE);
    }
}

// Steps 1 to 99, quick at first and slower towards the end, posted to the window; it stops once the
// uninstall has run or the main program is found running (either cancels it).
void CSetupWizardDlg::StartUninstallAnimation() {
    animation_.Start([window = m_hWnd](std::stop_token stop) {
        for (int i = 1; i <= 99; ++i) {
            // Steps 1–59 wait 30 ms, 60–79 wait 50 ms, 80–98 wait 100 ms and step 99 does not
            // wait: about 4.7 s in all.
            const int pause = i < 60 ? 30 : i < 80 ? 50 : i < 99 ? 100 : 0;
            // When a stop is requested, the loop ends without posting the current step.
            if (!platform::SleepUnlessStopped(stop, std::chrono::milliseconds(pause))) break;
            PostMessageToWindow(window, kMsgUninstallStep, static_cast<WPARAM>(i), 0);
        }
        // This is signalled both after a full run and after a cancel.
        UI_Engine::uninstallProgress.Set();
    });
    // Either this sees a flag set before, or the setter's cancel comes after the start.
    if (uninstallDone.load() || programRunning.load()) animation_.Cancel();
}

void CSetupWizardDlg::EndUninstall() {
    uninstallDone.store(true);
    animation_.Cancel();
}

LRESULT CSetupWizardDlg::OnUninstallStep(UINT, WPARAM wp, LPARAM) {
    ShowUninstallProgress(static_cast<int>(wp));
    return 0;
}

void CSetupWizardDlg::ShowUninstallProgress(int step) {
    SStringW text;
    // The step number is shown as a percentage, matching the bar's value.
    text.Format(L"正在卸载...%d", step);
    text += L"%";
    if (uninstallPro_) uninstallPro_->SetValue(step);
    if (uninstallTxt_) uninstallTxt_->SetWindowText(text);
}
