/*
 * Drives the receipt-address dialog. OnInitDialog looks up the named child widgets by name.
 * OnBtnGetCode and OnOK check the input and start a call_ whose worker runs the blocking service
 * call and returns a closure that shows the outcome through ShowCodeReply or ShowBindResult; call_
 * gets its answered message in OnCallAnswered. A sent code disables "getcheck" and starts the
 * one-second countdown that OnTimer runs down and resets. A binding shows the first-binding notice
 * and then ends the dialog with kBound. OnCancel, OnClose and OnDestroy give up any call under
 * way.
 */
#include "page/receipt_dlg.h"

#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_requests.h"
#include "app/text_utils.h"
#include "maindlg/dialog/message_ex_dlg.h"
#include "page/receipt_calls.h"
#include "page/user_settings_file.h"

namespace {

// Shown for a code request that failed in transfer or came back unreadable, and for every binding
// that failed for a reason other than a wrong or repeated code.
constexpr const wchar_t* kNetworkError = L"网络连接异常，请重试";
// Read as an int in the account's general settings file: any non-zero value skips the notice.
// "不再提醒" stores "1", a plain OK stores "0", so the notice shows again next time.
constexpr const wchar_t* kNoticeKey = L"ReceiptEmailSetting";

}  // namespace

ReceiptDlg::ReceiptDlg() : SHostDialog(L"LAYOUT:XML_DLG_RECEIPTEMAIL") {}

void ReceiptDlg::ApplySize() {
    // Before the window exists there is nothing to size; OnInitDialog calls this again once it
    // does.
    if (!m_hWnd) return;
    // A scale of 0 counts as 100. Example: a scale of 150 gives 394 * 150 / 100 = 591 by 244 * 150
    // / 100 = 366.
    const int scale = GetScale() ? GetScale() : 100;
    SetWindowPos(nullptr, 0, 0, kWidth * scale / 100, kHeight * scale / 100, SWP_NOMOVE | SWP_NOZORDER);
}

void ReceiptDlg::OnScaleChanged(int scale) {
    SHostDialog::OnScaleChanged(scale);
    ApplySize();
}

BOOL ReceiptDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the dialog too
    titleText_ = FindChildByName(L"msgtitle");
    // The title reaches the control only here, so SetTitle must come before DoModal; an empty
    // title leaves the layout's own text.
    if (titleText_ != nullptr && !title_.IsEmpty()) titleText_->SetWindowText(title_);
    emailEdit_ = FindChildByName(L"doc_insertEmail");
    codeEdit_ = FindChildByName(L"doc_check_num");
    getCode_ = FindChildByName(L"getcheck");
    errorText_ = FindChildByName(L"error_text");
    ApplySize();
    return TRUE;
}

void ReceiptDlg::ShowError(LPCWSTR text) {
    if (errorText_ == nullptr) return;
    errorText_->SetWindowText(text);
    errorText_->SetVisible(TRUE, TRUE);
}

void ReceiptDlg::Toast(const SOUI::SStringW& text, bool overMain) {
    ShowToast(text, overMain ? CAppContext::Instance().GetMainWnd() : nullptr);
}

void ReceiptDlg::OnBtnGetCode() {
    // One call at a time: a click while a call is under way returns before email_ is read again.
    if (call_.Busy()) return;
    email_ = emailEdit_ != nullptr ? emailEdit_->GetWindowText() : SOUI::SStringW();
    // The empty check runs before IsEmailAddress, and both failures show the same error text.
    if (email_.IsEmpty() || !IsEmailAddress(email_.ToStd())) {
        ShowError(L"请输入正确的邮箱地址");
        return;
    }
    // The worker lambda captures a std::wstring copy of the address, so edits made during the call
    // do not change what is sent. The closure carries the reply by value back to the UI side.
    call_.Start(m_hWnd, [this, email = email_.ToStd()]() -> WindowCall::Answer {
        const ReceiptCodeReply reply = RequestReceiptCodeBlocking(email);
        return [this, reply] { ShowCodeReply(reply); };
    });
}

void ReceiptDlg::ShowCodeReply(const ReceiptCodeReply& reply) {
    switch (reply.kind) {
        case ReceiptCodeReply::kTransferFailed:
        case ReceiptCodeReply::kUnreadable:
            Toast(kNetworkError, false);
            break;
        // An empty body shows nothing: there is no toast, and the button stays enabled with no
        // countdown.
        case ReceiptCodeReply::kEmptyBody:
            break;
        case ReceiptCodeReply::kRefused:
            Toast(reply.msg.c_str(), true);
            break;
        case ReceiptCodeReply::kSent:
            Toast(L"发送成功", true);
            if (getCode_ != nullptr) getCode_->EnableWindow(FALSE, TRUE);
            // The first tick comes a second later and shows "59S", because countdown_ starts at
            // 60.
            SetTimer(kCountdownTimer, 1000);
            break;
    }
}

LRESULT ReceiptDlg::OnCallAnswered(UINT, WPARAM call, LPARAM) {
    call_.Answered(call);
    return 0;
}

void ReceiptDlg::OnDestroy() {
    SetMsgHandled(FALSE);
    // A call still under way is given up here too, which covers a destroy that did not pass
    // through OnCancel or OnClose.
    call_.GiveUp();
}

void ReceiptDlg::OnTimer(UINT_PTR id) {
    // Other timers go on to the chained maps.
    if (id != kCountdownTimer) {
        SetMsgHandled(FALSE);
        return;
    }
    // countdown_ goes 60 → 59 … → 1, showing "59S" to "1S". The tick that finds it at 1 resets it
    // to 60 for the next request, kills the timer and re-enables the button, so the button is
    // blocked for 60 ticks.
    if (countdown_ > 1) {
        --countdown_;
        SOUI::SStringW text;
        text.Format(L"%dS", countdown_);
        if (getCode_ != nullptr) getCode_->SetWindowText(text);
        return;
    }
    countdown_ = 60;
    KillTimer(kCountdownTimer);
    if (getCode_ != nullptr) {
        getCode_->SetWindowText(L"获取验证码");
        getCode_->EnableWindow(TRUE, TRUE);
    }
}

void ReceiptDlg::OnOK() {
    if (call_.Busy()) return;
    // The address is read again here, and GetEmail returns this value after kBound. Only emptiness
    // is checked, not the address form that OnBtnGetCode checks.
    email_ = emailEdit_ != nullptr ? emailEdit_->GetWindowText() : SOUI::SStringW();
    if (email_.IsEmpty()) {
        ShowError(L"邮箱不能为空");
        return;
    }
    verifyCode_ = codeEdit_ != nullptr ? codeEdit_->GetWindowText() : SOUI::SStringW();
    if (verifyCode_.IsEmpty()) {
        ShowError(L"验证码不能为空");
        return;
    }
    // The address and the code are both copied into the worker lambda.
    call_.Start(m_hWnd, [this, email = email_.ToStd(), code = verifyCode_.ToStd()]() -> WindowCall::Answer {
        const ReceiptBindResult result = BindReceiptEmailBlocking(email, code);
        return [this, result] { ShowBindResult(result); };
    });
}

void ReceiptDlg::ShowBindResult(ReceiptBindResult result) {
    switch (result) {
        // Only a wrong code uses the inline error text, so the dialog stays open for the code to
        // be typed again. The other failures are toasts.
        case ReceiptBindResult::kWrongCode:
            ShowError(L"验证码错误，请重试");
            return;
        case ReceiptBindResult::kRepeated:
            Toast(L"重复请求", true);
            return;
        case ReceiptBindResult::kFailed:
            Toast(kNetworkError, true);
            return;
        case ReceiptBindResult::kBound:
            break;
    }
    // The notice is modal and finishes before EndDialog runs.
    NoticeFirstBinding();
    // The service holds the address now: the page must learn it whatever the notice answered.
    EndDialog(kBound);
}

void ReceiptDlg::NoticeFirstBinding() {
    const UserSettingsFile file = UserSettingsFile::ForCurrentUser(kGeneralFileSuffix);
    // With no logged-in user the file has no name, ReadInt returns the default 0, and the notice
    // shows every time.
    if (file.ReadInt(kNoticeKey, 0) != 0) return;
    SOUI::SStringW text;
    text.Format(L"您的文档每次被查看都会将回执消息发送到您指定的%s中", email_.c_str());
    MessageExDlg notice(L"提示", text, true, L"", L"", false);
    const INT_PTR answer = notice.DoModal(m_hWnd);
    // Starts true, so dismissing the notice any other way writes nothing and logs nothing.
    bool written = true;
    if (answer == MessageExDlg::kOkDontRemind)
        written = file.WriteText(kNoticeKey, L"1");
    else if (answer == MessageExDlg::kOk)
        written = file.WriteText(kNoticeKey, L"0");
    // No warning is logged for a file with no name, where a failed write is expected.
    if (!written && file.HasName()) VLOG_WARN("cannot remember the receipt notice choice");
}

void ReceiptDlg::OnCancel() {
    // Also handles "button_close", which the event map routes here.
    call_.GiveUp();
    EndDialog(kCancelled);
}

void ReceiptDlg::OnClose() {
    call_.GiveUp();
    EndDialog(kCancelled);
}
