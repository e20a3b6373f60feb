/*
 * Drives the read-receipt tab. Init binds the widgets by name and subscribes them. The radio
 * handler shows or hides the address row and notifies the owner with item 10046. The bound address
 * lives only in boundEmail_: the bind dialog or a fetch started in OnLogin fills it, and OnLogout
 * empties it. Each login and each logout bumps generation_, and OnFetched keeps an answer only
 * while its generation still matches, so a late answer cannot refill the address after a logout.
 * CheckEmail is the only place that sets receiptWanted_.
 */
#include "page/page_receipt.h"

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "page/page_bind.h"
#include "page/receipt_dlg.h"
#include "page/receipt_fetcher.h"
#include "uicontrol/message_box_ex.h"

namespace {

using SOUI::EventArgs;
using SOUI::Subscriber;

// Item id passed to changed_.Notify on every choice change and at logout, so the owner knows which
// setting moved.
constexpr int kReceiptItemId = 10046;

// A null widget reads as unchecked and is skipped when shown, so every caller still works when a
// named child was not bound.
bool Checked(const SOUI::SWindow* w) { return w != nullptr && w->IsChecked(); }
void Show(SOUI::SWindow* w, bool show) {
    if (w != nullptr) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

}  // namespace

PageReceipt::PageReceipt() = default;

// The worker stops before the widgets go; its last result, if any, finds no page.
PageReceipt::~PageReceipt() {
    if (fetcher_) fetcher_->Stop();
}

void PageReceipt::Init() {
    notNeed_ = BindChild(this, L"not_need_receipt");
    need_ = BindChild(this, L"need_receipt");
    radioEmail_ = BindChild(this, L"radio_email");
    window_ = BindChild(this, L"receipt_window");
    emailText_ = BindChild(this, L"email_text");
    addressText_ = BindChild(this, L"receipt_email_text");
    btnInsert_ = BindChild(this, L"receipt_page_btn_insert_email");
    example_ = BindChild(this, L"receipt_email_example");
    // Starts on the not-needed choice, the same state OnLogout returns to.
    if (notNeed_ != nullptr) notNeed_->SetCheck(TRUE);

    // Only bound widgets are subscribed; an unbound one simply gets no handler.
    auto subscribe = [this](SOUI::SWindow* w, int event, bool (PageReceipt::*fn)(EventArgs*)) {
        if (w != nullptr) w->GetEventSet()->subscribeEvent(event, Subscriber(fn, this));
    };
    subscribe(notNeed_, SOUI::EVT_CMD, &PageReceipt::OnChoiceClick);
    subscribe(need_, SOUI::EVT_CMD, &PageReceipt::OnChoiceClick);
    subscribe(btnInsert_, SOUI::EVT_CMD, &PageReceipt::OnBtnInsertEmail);
    subscribe(emailText_, SOUI::EVT_MOUSE_HOVER, &PageReceipt::OnExampleHover);
    subscribe(emailText_, SOUI::EVT_MOUSE_LEAVE, &PageReceipt::OnExampleLeave);
}

bool PageReceipt::IsNeedReceiptChecked() const { return Checked(need_); }

bool PageReceipt::CheckEmail() {
    // Only the needed choice without a bound address fails. receiptWanted_ is cleared first, so
    // IsReceiptWanted reports 0 after a refusal rather than the previous call's answer.
    if (Checked(need_) && boundEmail_.empty()) {
        receiptWanted_ = false;
        // The box is owned by the host window when the page sits in a container, and by no window
        // otherwise.
        HWND host = GetContainer() != nullptr ? GetContainer()->GetHostHwnd() : nullptr;
        SOUI::SMessageBoxEx(host, L"请设置接收回执消息的邮箱", L"提示", MB_OK, GetScale(), L"", L"我知道了");
        return false;
    }
    receiptWanted_ = Checked(need_);
    return true;
}

void PageReceipt::ShowAddress() {
    if (addressText_ != nullptr) addressText_->SetWindowText(boundEmail_.c_str());
    // The button label tells binding an address (none yet) from changing one.
    if (btnInsert_ != nullptr) btnInsert_->SetWindowText(boundEmail_.empty() ? L"绑定邮箱" : L"修改");
}

bool PageReceipt::OnChoiceClick(EventArgs*) {
    // Both radios land here, and whichever is checked after the click decides. With neither
    // checked nothing changes and nobody is notified.
    if (Checked(need_)) {
        Show(window_, true);
        if (addressText_ != nullptr) addressText_->SetWindowText(boundEmail_.c_str());
        changed_.Notify(kReceiptItemId);
        // Hidden and shown again, so the row lays itself out for the new text.
        for (SOUI::SWindow* w : {addressText_, btnInsert_}) Show(w, false);
        for (SOUI::SWindow* w : {addressText_, btnInsert_}) Show(w, true);
        ShowAddress();
    } else if (Checked(notNeed_)) {
        changed_.Notify(kReceiptItemId);
        Show(window_, false);
    }
    return true;
}

bool PageReceipt::OnBtnInsertEmail(EventArgs*) {
    CUserSystemDLL& users = CUserSystemDLL::Instance();
    // Without a login the dialog does not open; the login prompt shows instead and the click ends
    // there.
    if (!users.IsLogin()) {
        users.ShowLogin();
        return true;
    }
    ReceiptDlg dlg;
    dlg.SetTitle(boundEmail_.empty() ? L"绑定邮箱" : L"修改邮箱");
    // A cancel, or any result other than kBound, leaves the address as it was.
    if (dlg.DoModal(nullptr) != ReceiptDlg::kBound) return true;
    boundEmail_ = dlg.GetEmail().ToStd();
    ShowAddress();
    return true;
}

bool PageReceipt::OnExampleHover(EventArgs*) {
    Show(example_, true);
    return true;
}

bool PageReceipt::OnExampleLeave(EventArgs*) {
    Show(example_, false);
    return true;
}

void PageReceipt::OnLogin() {
    // Each login gets a fresh number. For example, login (1), logout (2), login (3): an answer
    // tagged 1 that arrives after this is dropped by OnFetched, because 1 != 3.
    const unsigned generation = ++generation_;
    // One worker is created on the first login and reused for every later one.
    if (!fetcher_) {
        const SOUI::SWND swnd = GetSwnd();
        fetcher_ =
            std::make_unique<ReceiptFetcher>([swnd](unsigned gen, std::optional<std::wstring> address) {
                CAppContext::Instance().PostToUiThread([swnd, gen, address = std::move(address)] {
                    // dynamic_cast yields null when the handle no longer names a PageReceipt, and
                    // the answer is then dropped.
                    if (auto* page = dynamic_cast<PageReceipt*>(SOUI::SWindowMgr::GetWindow(swnd)))
                        page->OnFetched(gen, address);
                });
            });
    }
    startedGeneration_ = generation;
    fetcher_->Start(generation);
}

void PageReceipt::OnFetched(unsigned generation, const std::optional<std::wstring>& address) {
    // Recorded even for a dropped or empty answer, so IsFetching turns false once the latest fetch
    // has reported, whatever it carried.
    fetchedGeneration_ = generation;
    // A later login or a logout came in between: this answer is for nobody.
    if (generation != generation_ || !address) return;
    // A fetch that found no address (nullopt) never clears an address set meanwhile through the
    // bind dialog.
    boundEmail_ = *address;
    if (addressText_ != nullptr) addressText_->SetWindowText(boundEmail_.c_str());
}

void PageReceipt::OnLogout() {
    // Invalidates a running fetch without stopping the worker; its answer is simply dropped on
    // arrival.
    ++generation_;
    if (notNeed_ != nullptr) notNeed_->SetCheck(TRUE);
    Show(window_, false);
    boundEmail_.clear();
    if (addressText_ != nullptr) addressText_->SetWindowText(L"");
    // The options page's summary follows the choice back to "不需要回执".
    changed_.Notify(kReceiptItemId);
}
