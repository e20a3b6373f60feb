// PageReceipt ("page_receipt", layout "PAGE_RECEIPT"): the read-receipt tab of the free wizard's
// options page. The author chooses "不需要回执" or "需要回执"; receipts go by e-mail to the
// account's bound receipt address, which the service keeps: the page fetches it after each login
// (OnLogin), forgets it at logout (OnLogout) and changes it through ReceiptDlg. The page stores no
// choice: the wizard reads the need-receipt flag as of the last CheckEmail.
//
// UI thread only, except the fetch, which runs on the page's own worker; its result reaches the
// page on the UI thread, found again by the page's SWND, and is dropped when a later login or a
// logout came in between. The worker stops when the page goes.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "app/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "toolkit/ui/controls.h"

class ReceiptFetcher;

class PageReceipt : public SOUI::SCaption {
    SOUI_CLASS_NAME(PageReceipt, L"page_receipt")
public:
    PageReceipt();
    ~PageReceipt() override;

    // Binds the widgets, checks "not_need_receipt" and subscribes the clicks and the example's hover.
    void Init();
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    void SetDocument(SelectedDocInfo) {}
    void Save() {}
    // Before the wizard leaves its first step: "需要回执" without a bound address says
    // "请设置接收回执消息的邮箱" and answers false (the flag stays 0); otherwise the flag becomes
    // whether a receipt is wanted and the answer is true.
    bool CheckEmail();
    // The need-receipt flag as of the last CheckEmail (0 or 1).
    int IsReceiptWanted() const { return receiptWanted_ ? 1 : 0; }
    int GetReceiptStyle() const { return 1; }
    bool IsNeedReceiptChecked() const;
    // After a login: fetches the bound address anew (a new generation).
    void OnLogin();
    // After a logout: back to "不需要回执", no address; a fetch still running is dropped.
    void OnLogout();

    // The bound receipt address ("" none).
    const std::wstring& GetBoundEmail() const { return boundEmail_; }
    // Whether the answer of the latest fetch has yet to reach the page (used, or dropped by a later
    // login or a logout); no earlier answer arrives once it has.
    bool IsFetching() const { return fetchedGeneration_ != startedGeneration_; }

protected:
    bool OnChoiceClick(SOUI::EventArgs*);
    bool OnBtnInsertEmail(SOUI::EventArgs*);
    bool OnExampleHover(SOUI::EventArgs*);
    bool OnExampleLeave(SOUI::EventArgs*);
    // A fetch's result on the UI thread.
    void OnFetched(unsigned generation, const std::optional<std::wstring>& address);
    void ShowAddress();

    SOUI::SWindow* notNeed_ = nullptr;
    SOUI::SWindow* need_ = nullptr;
    SOUI::SWindow* radioEmail_ = nullptr;
    SOUI::SWindow* window_ = nullptr;
    SOUI::SWindow* emailText_ = nullptr;
    SOUI::SWindow* addressText_ = nullptr;
    SOUI::SWindow* btnInsert_ = nullptr;
    SOUI::SWindow* example_ = nullptr;
    std::wstring boundEmail_;
    bool receiptWanted_ = false;
    SettingChangedNotifier changed_;
    unsigned generation_ = 0;
    unsigned startedGeneration_ = 0;  // of the latest fetch started
    unsigned fetchedGeneration_ = 0;  // of the latest answer that reached the page
    std::unique_ptr<ReceiptFetcher> fetcher_;
};
