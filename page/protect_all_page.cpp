/*
 * Runs the protection wizard's steps and answers the main window's questions about the chosen
 * settings. Init binds the widgets by name and wires the next and previous buttons and both tab
 * controls. SetMode picks the panel, SetStep selects the tab page from kSteps and shows the
 * buttons that step has, and the tab-change handler recolours the step marks. The getters read
 * from the paid page when mode_ is 1 and from the pages under protect_ in any other mode, with a
 * default value when a page is missing. Going back past the first page, or finding the document
 * gone, is handed to the main window by a sent message.
 */
#include "page/protect_all_page.h"

#include "app/app_context.h"
#include "components/vemrautility/vemra_utility.h"
#include "page/page_bind.h"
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
#include "platform/window_messages.h"
#include "service/usage_record.h"
#include "toolkit/ui/tab_ctrl.h"
#include "uicontrol/message_box_ex.h"

namespace {

using SOUI::EventArgs;
using SOUI::Subscriber;

// The tab page each step shows.
struct StepPlace {
    // Which tab control holds the step (true for tab_main, false for pay_tab_main) and the page
    // index within it.
    bool freeTab;
    int page;
};
// Indexed by step: step 3 selects page 0 of pay_tab_main, step 1 page 1 of tab_main.
constexpr StepPlace kSteps[] = {{true, 0}, {true, 1}, {true, 2}, {false, 0}, {false, 1}};

void Show(SOUI::SWindow* w, bool show) {
    if (w != nullptr) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

}  // namespace

void ProtectAllPage::Init() {
    mainWnd_ = CAppContext::Instance().GetMainWnd();
    freeTab_ = BindChild<SOUI::STabCtrl>(this, L"tab_main");
    payTab_ = BindChild<SOUI::STabCtrl>(this, L"pay_tab_main");
    btnNext_ = BindChild(this, L"btn_allpage_setp_next");
    btnPreview_ = BindChild(this, L"btn_protectpre");
    btnProtect_ = BindChild(this, L"btn_protect");
    btnPrevious_ = BindChild(this, L"btn_allpage_setp_pre");
    buttonBar_ = BindChild(this, L"all_button");
    passWord_ = BindChild<PagePassWord>(this, L"newpassword_page");
    payPanel_ = BindChild(this, L"pay_protect_panel");
    freePanel_ = BindChild(this, L"free_protect_pan");
    buttonBarBkg_ = BindChild(this, L"all_button_bkg");
    freeComplete_ = BindChild<PageComplete>(freeTab_, L"complete_page");
    payComplete_ = BindChild<PageComplete>(payTab_, L"complete_page");
    protect_ = BindChild<PageProtect>(this, L"protect_page");
    payPage_ = BindChild<PagePayProtect>(this, L"pay_protect_page");

    // Each page is initialised only if the layout had it; the completion pages get no wizard
    // pointer, the other three get this.
    if (freeComplete_ != nullptr) freeComplete_->Init();
    if (payComplete_ != nullptr) payComplete_->Init();
    if (passWord_ != nullptr) passWord_->Init(this);
    if (protect_ != nullptr) protect_->Init(this);
    if (payPage_ != nullptr) payPage_->Init(this);

    if (btnNext_ != nullptr)
        btnNext_->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, Subscriber(&ProtectAllPage::OnBtnNext, this));
    if (btnPrevious_ != nullptr)
        btnPrevious_->GetEventSet()->subscribeEvent(SOUI::EVT_CMD,
                                                    Subscriber(&ProtectAllPage::OnBtnPrevious, this));
    // Both tab controls share one handler, which tells them apart by the event's sender.
    for (SOUI::STabCtrl* tab : {freeTab_, payTab_})
        if (tab != nullptr)
            tab->GetEventSet()->subscribeEvent(SOUI::EVT_TAB_SELCHANGED,
                                               Subscriber(&ProtectAllPage::OnTabChanged, this));
}

void ProtectAllPage::SetMode(int mode) {
    mode_ = mode;
    SetVisible(TRUE, TRUE);
    // Any mode other than 1 or 2, such as the initial 0, hides both panels while the wizard itself
    // is shown.
    Show(payPanel_, mode == 1);
    Show(freePanel_, mode == 2);
}

void ProtectAllPage::SetStep(int step) {
    // Out-of-range steps are ignored before step_ changes, so GetStep and IsFinished keep the old
    // step.
    if (step < 0 || step > 4) return;
    step_ = step;
    const StepPlace place = kSteps[step];
    if (SOUI::STabCtrl* tab = place.freeTab ? freeTab_ : payTab_) {
        // Selecting the page the tab shows fires no change: the step marks itself.
        if (tab->GetCurSel() == place.page)
            MarkStep(place.freeTab ? L"free" : L"pay", place.page, true);
        else
            tab->SetCurSel(place.page);
    }
    // The completion steps 2 and 4 hide the bar and its buttons; step 1 shows preview and protect,
    // step 3 protect only, step 0 next.
    const bool buttons = step != 2 && step != 4;
    Show(buttonBar_, buttons);
    Show(buttonBarBkg_, buttons);
    Show(btnPrevious_, buttons);
    Show(btnPreview_, step == 1);
    Show(btnProtect_, step == 1 || step == 3);
    Show(btnNext_, step == 0);
    // Step 1 always starts with the protect button disabled and labelled; the password page's
    // UpdateProtectButton call below comes after this, so it can enable the button again.
    if (step == 1 && btnProtect_ != nullptr) {
        btnProtect_->EnableWindow(FALSE, TRUE);
        btnProtect_->SetWindowText(L"生成保护");
    }
    if (step == 1 && passWord_ != nullptr) {
        Show(passWord_->GetContentPanel(), true);
        // Entering step 1 clears the password edits each time, also when OnBtnNext re-enters it
        // from page 1.
        passWord_->ClearPasswordEdits();
        passWord_->UpdateProtectButton();
        passWord_->UpdateLocalDocType();
    }
}

void ProtectAllPage::SetDocument(SelectedDocInfo doc) {
    // doc_ keeps its own copy first, since doc is then moved into only the page of the current
    // mode.
    doc_ = doc;
    if (mode_ == 1) {
        if (payPage_ != nullptr) payPage_->SetDocument(std::move(doc));
    } else if (protect_ != nullptr) {
        protect_->SetDocument(std::move(doc));
    }
}

PageComplete* ProtectAllPage::GetCompletePage() {
    PageComplete* page = mode_ == 1 ? payComplete_ : freeComplete_;
    if (page != nullptr) return page;
    // Before Init: looked up in the layout.
    SOUI::SWindow* tab = FindChildByName(mode_ == 1 ? L"pay_tab_main" : L"tab_main");
    // Before SetMode, mode_ is 0, so the lookup goes to tab_main.
    return tab != nullptr ? tab->FindChildByName2<PageComplete>(L"complete_page") : nullptr;
}

PagePayProtect* ProtectAllPage::GetPayPage() {
    return payPage_ != nullptr ? payPage_ : FindChildByName2<PagePayProtect>(L"pay_protect_page");
}

bool ProtectAllPage::CheckPayPage() { return mode_ == 1 && payPage_ != nullptr && payPage_->CheckInput(); }

void ProtectAllPage::SaveSettings() {
    if (protect_ != nullptr) protect_->SaveAll();
}

// The receipt is asked for only in the free flow: 1 when the receipt page wants one, 0 in mode 1
// or when a page is missing.
int ProtectAllPage::GetReceiptType() const {
    if (!FreeFlow()) return 0;
    PageReceipt* receipt = protect_ != nullptr ? protect_->GetReceiptPage() : nullptr;
    return receipt != nullptr && receipt->IsReceiptWanted() != 0 ? 1 : 0;
}

int ProtectAllPage::GetReceiptStyle() const {
    if (!FreeFlow()) return 1;
    PageReceipt* receipt = protect_ != nullptr ? protect_->GetReceiptPage() : nullptr;
    return receipt != nullptr ? receipt->GetReceiptStyle() : 1;
}

ExpireSetting ProtectAllPage::GetExpireSetting() const {
    if (!FreeFlow()) return payPage_ != nullptr ? payPage_->GetExpireSetting() : ExpireSetting();
    PageExpire* expire = protect_ != nullptr ? protect_->GetExpirePage() : nullptr;
    return expire != nullptr ? expire->GetExpireSetting() : ExpireSetting();
}

WaterMarkSetting ProtectAllPage::GetWaterMarkSetting(bool forPreview) const {
    WaterMarkSetting out;
    if (!FreeFlow()) {
        if (payPage_ != nullptr) payPage_->GetWaterMarkSetting(out);
    } else if (PageWaterMark* page = protect_ != nullptr ? protect_->GetWaterMarkPage() : nullptr) {
        page->GetWaterMarkSetting(out, forPreview);
    }
    return out;
}

// Header and footer come only from the free flow; in mode 1 these three return defaults and false.
HeaderFooterSetting ProtectAllPage::GetHeaderFooterSetting(bool forPreview) const {
    HeaderFooterSetting out;
    PageHeaderFooter* page = FreeFlow() && protect_ != nullptr ? protect_->GetHeaderFooterPage() : nullptr;
    if (page != nullptr) page->GetHeaderFooterSetting(out, forPreview);
    return out;
}

HeaderFooterText ProtectAllPage::GetHeaderFooterText() const {
    HeaderFooterText out;
    PageHeaderFooter* page = FreeFlow() && protect_ != nullptr ? protect_->GetHeaderFooterPage() : nullptr;
    if (page != nullptr) page->GetHeaderFooterText(out);
    return out;
}

bool ProtectAllPage::IsHeaderFooterSet() const {
    PageHeaderFooter* page = FreeFlow() && protect_ != nullptr ? protect_->GetHeaderFooterPage() : nullptr;
    return page != nullptr && page->IsHeaderFooterSet();
}

int ProtectAllPage::GetPermission() const {
    // Mode 1 gives -4 without asking any page; a free flow without a permission page gives
    // kPermissionAllAllowed.
    if (!FreeFlow()) return -4;
    PagePermission* page = protect_ != nullptr ? protect_->GetPermissionPage() : nullptr;
    return page != nullptr ? page->GetPermission() : kPermissionAllAllowed;
}

bool ProtectAllPage::IsPreviewEnabled() const {
    if (!FreeFlow()) return payPage_ != nullptr && payPage_->IsPreviewEnabled();
    PagePreview* page = protect_ != nullptr ? protect_->GetPreviewPage() : nullptr;
    return page != nullptr && page->IsPreviewEnabled();
}

std::pair<int, int> ProtectAllPage::GetPreviewRange() const {
    if (!FreeFlow()) return payPage_ != nullptr ? payPage_->GetPreviewRange() : std::pair<int, int>(0, 0);
    PagePreview* page = protect_ != nullptr ? protect_->GetPreviewPage() : nullptr;
    return page != nullptr ? page->GetPreviewRange() : std::pair<int, int>(0, 0);
}

void ProtectAllPage::ResetFreeSteps() {
    // Only indices 0 to 2 are greyed, one per tab of the free bar; the pay bar is left as it is.
    for (int i = 0; i < 3; ++i) MarkStep(L"free", i, false);
}

void ProtectAllPage::OnLogin() {
    if (PageReceipt* receipt = protect_ != nullptr ? protect_->GetReceiptPage() : nullptr) receipt->OnLogin();
}

void ProtectAllPage::OnLogout() {
    if (PageReceipt* receipt = protect_ != nullptr ? protect_->GetReceiptPage() : nullptr)
        receipt->OnLogout();
}

void ProtectAllPage::UpdateProtectButton() {
    if (step_ == 1 && passWord_ != nullptr)
        passWord_->UpdateProtectButton();
    else if (step_ == 3 && payPage_ != nullptr)
        payPage_->UpdateProtectButton();
}

// Sent, not posted: the main window handles the step before this call returns.
void ProtectAllPage::SendStepToMain(int page) { platform::SendMessageW(mainWnd_, kMsgWizardStep, page, 0); }

bool ProtectAllPage::OnBtnNext(EventArgs*) {
    // A document removed after it was chosen stops the step with a message box and returns the
    // main window to page 2.
    if (!VX_CHECKPATH::VX_FileExist(doc_.path.c_str())) {
        SOUI::SMessageBoxEx(mainWnd_, L"要保护的文件不存在", L"提示", MB_OK, GetScale(), L"", L"回到主页");
        SendStepToMain(2);
        return true;
    }
    ReportUsageEvent(L"按钮_下一步");
    // -1 without a free tab control, which matches neither branch, so nothing moves.
    const int page = freeTab_ != nullptr ? freeTab_->GetCurSel() : -1;
    if (page == 0) {
        PageReceipt* receipt = protect_ != nullptr ? protect_->GetReceiptPage() : nullptr;
        // On page 0 an email the receipt page refuses keeps the wizard where it is.
        if (receipt != nullptr && !receipt->CheckEmail()) return true;
        SetStep(1);
    } else if (page == 1) {
        SetStep(1);
    }
    return true;
}

bool ProtectAllPage::OnBtnPrevious(EventArgs*) {
    ReportUsageEvent(L"按钮_上一步");
    // In the paid flow, back always leads to the main window's page 1.
    if (mode_ == 1) {
        SendStepToMain(1);
        return true;
    }
    int page = freeTab_ != nullptr ? freeTab_->GetCurSel() : 0;
    // From the completion tab, or any other page, the free tab is first reset to page 0, and back
    // then leaves for the main window's page 2.
    if (page != 0 && page != 1) {
        if (freeTab_ != nullptr) freeTab_->SetCurSel(0);
        page = 0;
    }
    if (page == 0)
        SendStepToMain(2);
    else
        SetStep(0);
    return true;
}

bool ProtectAllPage::OnTabChanged(EventArgs* e) {
    auto* change = static_cast<SOUI::EventTabSelChanged*>(e);
    const wchar_t* bar = e->sender == freeTab_ ? L"free" : L"pay";
    // Moving back greys the step left, moving forward leaves earlier marks selected: from 2 to 1
    // greys 2 and selects 1, while from 0 to 1 leaves 0 selected too.
    if (change->uNewSel < change->uOldSel) MarkStep(bar, static_cast<int>(change->uOldSel), false);
    MarkStep(bar, static_cast<int>(change->uNewSel), true);
    return true;
}

void ProtectAllPage::MarkStep(const wchar_t* bar, int index, bool selected) {
    SOUI::SStringW name;
    // For bar "free" and index 1 this looks up free_img_1, then free_title_1 below; a name not in
    // the layout is skipped.
    name.Format(L"%s_img_%d", bar, index);
    if (SOUI::SWindow* mark = FindChildByName(name)) {
        mark->SetAttribute(L"skin", selected ? L"skin_setp_bk_select" : L"skin_setp_bk", FALSE);
        // The step's digit stays readable on either circle.
        if (SOUI::SWindow* digit = mark->GetChild(0))
            digit->SetAttribute(L"colorText", selected ? L"#FFFFFF" : L"#999999", FALSE);
    }
    name.Format(L"%s_title_%d", bar, index);
    if (SOUI::SWindow* title = FindChildByName(name))
        title->SetAttribute(L"colorText", selected ? L"#424242" : L"#999999", FALSE);
}
