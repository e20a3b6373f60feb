// ReceiptDlg: the modal dialog ("XML_DLG_RECEIPTEMAIL") that binds the account's receipt address.
// The author types an address, asks for a verification code ("获取验证码", then 60 s of "%dS"),
// types the code and confirms ("确定"). Both service calls run on a worker, one at a time (a click
// while one is under way does nothing); the window keeps answering while the service is silent,
// and closing the dialog gives the call up. Failures keep the dialog open: input errors in
// "error_text", service and network errors as toasts.
//
// DoModal: kBound (1) once the service bound the address (read it with GetEmail), kCancelled (2)
// for "取消", the close button or WM_CLOSE. After a binding the first-binding notice may show
// (MessageExDlg with "不再提醒", remembered as ReceiptEmailSetting in the account's settings file);
// the dialog ends with kBound whatever the notice answers. UI thread only.
#pragma once

#include "app/main_window_messages.h"
#include "page/receipt_calls.h"
#include "service/window_call.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class ReceiptDlg : public SOUI::SHostDialog, public SOUI::SDpiHandler<ReceiptDlg> {
public:
    static constexpr INT_PTR kBound = 1;
    static constexpr INT_PTR kCancelled = 2;
    static constexpr UINT_PTR kCountdownTimer = 1101;
    static constexpr int kWidth = 394;
    static constexpr int kHeight = 244;

    ReceiptDlg();

    void SetTitle(const SOUI::SStringW& title) { title_ = title; }
    // The address as last read from "doc_insertEmail".
    const SOUI::SStringW& GetEmail() const { return email_; }
    // A service call is under way (its answer not yet shown).
    bool CallUnderWay() const { return call_.Busy(); }
    void OnScaleChanged(int scale) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnBtnGetCode();
    void OnOK();
    void OnCancel();
    void OnClose();
    void OnTimer(UINT_PTR id);
    void OnDestroy();
    LRESULT OnCallAnswered(UINT, WPARAM call, LPARAM);
    void ShowCodeReply(const ReceiptCodeReply& reply);
    void ShowBindResult(ReceiptBindResult result);
    void ShowError(LPCWSTR text);
    // The first-binding notice after the service bound the address.
    void NoticeFirstBinding();
    // A toast through the main window; overMain: over the main window rather than without owner.
    virtual void Toast(const SOUI::SStringW& text, bool overMain);
    void ApplySize();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"getcheck", OnBtnGetCode)
    EVENT_NAME_COMMAND(L"button_ok", OnOK)
    EVENT_NAME_COMMAND(L"button_cancel", OnCancel)
    EVENT_NAME_COMMAND(L"button_close", OnCancel)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(ReceiptDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_TIMER(OnTimer)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(kMsgWindowCallAnswered, OnCallAnswered)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<ReceiptDlg>)
    END_MSG_MAP()

private:
    SOUI::SStringW title_;
    SOUI::SWindow* emailEdit_ = nullptr;
    SOUI::SWindow* codeEdit_ = nullptr;
    SOUI::SWindow* getCode_ = nullptr;
    SOUI::SWindow* titleText_ = nullptr;
    SOUI::SWindow* errorText_ = nullptr;
    SOUI::SStringW email_;
    SOUI::SStringW verifyCode_;
    int countdown_ = 60;
    WindowCall call_;  // last: given up and joined first
};
