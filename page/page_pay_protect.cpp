/*
 * Implements the paid-document page and its watermark dialog. Init binds the controls, subscribes
 * six buttons and the two edits, and finds the price note as the static control that follows
 * "langdou". The watermark, expiry and trial choices are held in members that only a saved dialog
 * changes and SetDocument refits; each change repaints its summary line. Three members guard the
 * price edit. takenPrice_ records each accepted text, OnPriceLimit restores it when the length
 * limit cut an input, and ShowPriceNote picks the note from the limit or from ParsePayPrice.
 * CheckInput parses the price again and stores it in price_.
 */
#include "page/page_pay_protect.h"

#include <algorithm>
#include <cwctype>

#include "app/app_context.h"
#include "app/file_utils.h"
#include "app/main_window_requests.h"
#include "app/time_utils.h"
#include "page/page_bind.h"
#include "page/page_expire.h"
#include "page/page_preview.h"
#include "page/page_water_mark.h"
#include "page/pay_price.h"
#include "page/protect_all_page.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "service/service_settings.h"
#include "toolkit/ui/desktop.h"

const wchar_t* const kLangdouExplanation =
    L"朗豆为维朗文盾推出的一种费用折算单位，朗豆与人民币的折算比例为：100个朗豆="
    L"1元（RMB），作者可以按照个人意愿设置文章的价值，"
    L"读者需要付费后方可阅读全文。\n付费后，作者获得朗豆收入，可按照平台规则折算成人民币并兑换。作者的每笔收"
    L"入维朗文盾将收入"
    L"一定比例的服务费。目前产品处在试运营阶段，服务费暂时免费，收费时间会另行告知。";

namespace {

using SOUI::EventArgs;
using SOUI::SStringW;
using SOUI::Subscriber;

constexpr const wchar_t* kColorSet = L"#3e7efc";
constexpr const wchar_t* kColorNotSet = L"#999999";
constexpr UINT kEnChange = 0x300;
constexpr UINT kEnMaxText = 0x501;
constexpr const wchar_t* kPriceMessage = L"请设置商品价格，需为大于0的整数";

// Whitespace is as std::iswspace judges it. A null window gives an empty string, so a missing edit
// counts as blank.
SStringW Trimmed(const SOUI::SWindow* w) {
    if (w == nullptr) return {};
    std::wstring s = w->GetWindowText().ToStd();
    const auto notSpace = [](wchar_t c) { return !std::iswspace(c); };
    s.erase(s.begin(), std::find_if(s.begin(), s.end(), notSpace));
    s.erase(std::find_if(s.rbegin(), s.rend(), notSpace).base(), s.end());
    return SStringW(s.c_str());
}

bool Checked(const SOUI::SWindow* w) { return w != nullptr && w->IsChecked(); }

// The caller passes a non-null "langdou". A next sibling of any class other than SStatic yields
// null.
SOUI::SWindow* PriceNoteAfter(const SOUI::SWindow* langdou) {
    SOUI::SWindow* next = langdou->GetWindow(SOUI::GSW_NEXTSIBLING);
    return next != nullptr && next->IsClass(SOUI::SStatic::GetClassName()) ? next : nullptr;
}

SYSTEMTIME Today() {
    SYSTEMTIME today{};
    SOUI::GetLocalTime(&today);
    return today;
}

// Fits a 0-based page range to a document of `pages` pages: a range that covered the whole previous
// document (of `before` pages) covers the new one; any other is clamped into it.
void FitRange(int& first, int& last, int before, int pages) {
    // A last index of -1 is left alone, and so is first.
    if (last == -1) return;  // the last page, whatever the document
    const int lastIndex = std::max(pages - 1, 0);
    // Example: a range 0..9 from a 10-page document becomes 0..3 for a 4-page one. A range 2..7
    // instead clamps to 2..3, and any range fits to 0..0 for an empty document.
    if (first == 0 && before > 0 && last == before - 1) {
        last = lastIndex;
        return;
    }
    first = std::clamp(first, 0, lastIndex);
    last = std::clamp(last, first, lastIndex);
}

}  // namespace

void PagePayProtect::Init(ProtectAllPage* owner) {
    owner_ = owner;
    waterText_ = BindChild(this, L"water_text");
    expireText_ = BindChild(this, L"expire_text");
    previewText_ = BindChild(this, L"preview_text");
    titleEdit_ = BindChild(this, L"title_edit");
    moneyCheck_ = BindChild(this, L"money_check");
    moneyEdit_ = BindChild(this, L"money_edit");
    previewRow_ = BindChild(this, L"preview_pannel");

    // Each entry pairs a child name with its click handler, and a child the layout lacks is
    // skipped. "money_check" is bound here as well as to moneyCheck_.
    const struct {
        const wchar_t* name;
        bool (PagePayProtect::*handler)(EventArgs*);
    } clicks[] = {
        {L"btn_water", &PagePayProtect::OnBtnWater},      {L"btn_expire", &PagePayProtect::OnBtnExpire},
        {L"btn_preview", &PagePayProtect::OnBtnPreview},  {L"langdou", &PagePayProtect::OnLangdou},
        {L"money_protocol", &PagePayProtect::OnProtocol}, {L"money_check", &PagePayProtect::OnMoneyCheck}};
    for (const auto& c : clicks)
        if (SOUI::SWindow* w = BindChild(this, c.name))
            w->GetEventSet()->subscribeEvent(SOUI::EVT_CMD, Subscriber(c.handler, this));
    for (SOUI::SWindow* edit : {titleEdit_, moneyEdit_})
        if (edit != nullptr)
            edit->GetEventSet()->subscribeEvent(SOUI::EVT_RE_NOTIFY,
                                                Subscriber(&PagePayProtect::OnEditChanged, this));
    if (SOUI::SWindow* langdou = BindChild(this, L"langdou")) {
        langdou->SetToolTipText(kLangdouExplanation);
        moneyNote_ = PriceNoteAfter(langdou);
        if (moneyNote_ == nullptr) VLOG_ERROR("layout lacks the price's note after \"langdou\"");
    }
    // The starting state: the button reflects the empty inputs, and the note reflects the edit's
    // initial text.
    UpdateProtectButton();
    ShowPriceNote();
}

SStringW PagePayProtect::GetTitle() const {
    return titleEdit_ != nullptr ? titleEdit_->GetWindowText() : SStringW();
}

void PagePayProtect::UpdateProtectButton() {
    SOUI::SWindow* button = owner_ != nullptr ? owner_->GetProtectButton() : nullptr;
    if (button == nullptr) return;
    const bool enable =
        Checked(moneyCheck_) && !Trimmed(titleEdit_).IsEmpty() && !Trimmed(moneyEdit_).IsEmpty();
    button->EnableWindow(enable ? TRUE : FALSE, TRUE);
}

bool PagePayProtect::CheckInput() {
    const HWND host = Owner();
    if (!Checked(moneyCheck_)) {
        ShowToast(L"请先阅读并同意相关协议", host);
        return false;
    }
    // Taken as typed or refused: a price the edit cannot hold exactly is never adjusted to fit.
    const PayPrice price = ParsePayPrice(moneyEdit_ != nullptr ? moneyEdit_->GetWindowText().ToStd() : L"");
    price_ = price.langdou;
    // The note is refreshed from the same text, so it agrees with the toast that may follow.
    ShowPriceNote();
    if (!price.ok()) {
        ShowToast(kPriceMessage, host);
        return false;
    }
    if (Trimmed(titleEdit_).IsEmpty()) {
        ShowToast(L"请设置标题", host);
        return false;
    }
    return true;
}

void PagePayProtect::SetDocument(SelectedDocInfo doc) {
    // The old page count is taken before the move, because FitRange needs it for the
    // whole-document rule.
    const int before = doc_.pageCount;
    doc_ = std::move(doc);
    const int pages = doc_.pageCount;
    if (titleEdit_ != nullptr) titleEdit_->SetWindowText(GetFileTitle(doc_.path.ToStd()).c_str());

    // A paid document is never readable whole for free.
    if (pages <= 1) {
        if (previewOn_) {
            previewOn_ = false;
            previewRange_ = {0, 0};
            ShowPreviewSummary();
        }
    } else if (previewOn_) {
        // Trial pages start at 1 and the last page is kept out of the trial. With 5 pages, a range
        // 2..8 becomes 1..1 and a range 2..5 becomes 2..4.
        auto& [first, last] = previewRange_;
        if (last > pages) first = last = 1;
        if (last >= pages) last = pages - 1;
        first = std::clamp(first, 1, last);
        ShowPreviewSummary();
    }
    // The row shows only when there is more than one page, matching the trial being forced off
    // above.
    if (previewRow_ != nullptr) previewRow_->SetVisible(pages > 1 ? TRUE : FALSE, TRUE);

    // The text and image watermark ranges are fitted separately.
    FitRange(waterMark_.startPage, waterMark_.endPage, before, pages);
    FitRange(waterMark_.nImgStartPage, waterMark_.nImgEndPage, before, pages);

    // A date gone by moves to the end of today, text and moment alike.
    if (expire_.hasExpiry) {
        const SYSTEMTIME today = Today();
        const std::time_t endOfToday = EndOfLocalDay(today.wYear, today.wMonth, today.wDay);
        // The stored expiry text is parsed, and a date before the end of today is replaced by
        // choice 4 built from today's date.
        if (DateTimeTextToTime(expire_.expiryText) < endOfToday) {
            expire_ = MakeExpireSetting(4, today, today);
            expireChoice_ = 4;
            ShowExpireSummary();
        }
    }
}

void PagePayProtect::SetSummary(SOUI::SWindow* w, const SStringW& text, const wchar_t* color) {
    if (w == nullptr) return;
    // The colour is set without an immediate refresh; Invalidate repaints once after the text
    // changes.
    w->SetAttribute(L"colorText", color, FALSE);
    w->SetWindowText(text);
    w->Invalidate();
}

void PagePayProtect::ShowWaterSummary() {
    // A watermark counts as set when it has text or an image path.
    if (waterMark_.content.empty() && waterMark_.wsImgPath.empty())
        SetSummary(waterText_, L"未设置水印", kColorNotSet);
    else
        SetSummary(waterText_, L"已设置水印", kColorSet);
}

void PagePayProtect::ShowExpireSummary() {
    SStringW text = L"永久有效";
    // An expiry date takes precedence over burn after reading.
    if (expire_.hasExpiry)
        text.Format(L"有效期：%s失效", expire_.expiryText.c_str());
    else if (expire_.burnAfterReading)
        text = L"有效期：阅后即焚";
    SetSummary(expireText_, text, kColorSet);
}

void PagePayProtect::ShowPreviewSummary() {
    SStringW text = L"不可试读";
    if (previewOn_) text.Format(L"试读：%d~%d页", previewRange_.first, previewRange_.second);
    SetSummary(previewText_, text, kColorSet);
}

bool PagePayProtect::OnBtnWater(EventArgs*) {
    CWaterMarkDlg dlg;
    dlg.SetScale(GetScale());
    dlg.SetDocument(doc_);
    // Only a saved dialog replaces the setting; closing it keeps the old one.
    if (dlg.DoModal(Owner()) != CWaterMarkDlg::kSaved) return true;
    waterMark_ = dlg.GetWaterMarkSetting();
    ShowWaterSummary();
    return true;
}

bool PagePayProtect::OnBtnExpire(EventArgs*) {
    // The dialog opens on the current setting and choice, so cancelling loses nothing.
    CExpireDlg dlg(expire_, expireChoice_);
    dlg.SetScale(GetScale());
    if (dlg.DoModal(Owner()) != CExpireDlg::kSaved) return true;
    expireChoice_ = dlg.GetChoice();
    expire_ = dlg.GetExpireSetting();
    ShowExpireSummary();
    return true;
}

bool PagePayProtect::OnBtnPreview(EventArgs*) {
    CPreviewSetDlg dlg;
    dlg.SetScale(GetScale());
    dlg.SetDocument(doc_, previewOn_, previewRange_.first, previewRange_.second);
    if (dlg.DoModal(Owner()) != CPreviewSetDlg::kSaved) return true;
    previewOn_ = dlg.IsPreviewEnabled();
    previewRange_ = dlg.GetPreviewRange();
    ShowPreviewSummary();
    return true;
}

bool PagePayProtect::OnLangdou(EventArgs*) {
    SOUI::SHostDialog dlg(L"LAYOUT:XML_LANGDOU");
    dlg.SetScale(GetScale());
    // The result is ignored, since the dialog only explains the currency.
    dlg.DoModal(Owner());
    return true;
}

SStringW PagePayProtect::AgreementUrl() {
    // The service address is UTF-8 and is widened for the window message.
    return SStringW(platform::Utf8ToWide(ServiceUrl(ServiceKind::kWeb, "cooperateRules.html")).c_str());
}

bool PagePayProtect::OnProtocol(EventArgs*) {
    // The main window copies the address while the message is sent.
    SStringW url = AgreementUrl();
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgOpenUrl, reinterpret_cast<WPARAM>(&url),
                           0);
    return true;
}

bool PagePayProtect::OnMoneyCheck(EventArgs*) {
    UpdateProtectButton();
    return true;
}

bool PagePayProtect::OnEditChanged(EventArgs* e) {
    const UINT code = static_cast<SOUI::EventRENotify*>(e)->iNotify;
    // A length-limit notice counts only from the price edit. Any other code except a change
    // returns without effect.
    if (code == kEnMaxText && e->sender == moneyEdit_) {
        OnPriceLimit();
        return true;
    }
    if (code != kEnChange) return true;
    UpdateProtectButton();
    if (e->sender == moneyEdit_) {
        // While OnPriceLimit puts the old text back, the change it causes neither clears
        // limitNote_ nor records the restored text again.
        if (!restoringPrice_) {
            limitNote_ = false;
            takenPrice_ = moneyEdit_->GetWindowText();
        }
        ShowPriceNote();
    }
    return true;
}

// The edit holds nine characters. A paste it cannot hold whole would leave only its start, another
// price: the text stays as it was before the paste. Either way the note says what the edit takes.
void PagePayProtect::OnPriceLimit() {
    limitNote_ = true;
    // The edit is rewritten only when the refused input actually changed its text.
    if (moneyEdit_->GetWindowText() != takenPrice_) {
        restoringPrice_ = true;
        moneyEdit_->SetWindowText(takenPrice_);
        restoringPrice_ = false;
    }
    ShowPriceNote();
}

void PagePayProtect::ShowPriceNote() {
    if (moneyNote_ == nullptr) return;
    // The limit note takes precedence until the next typed change clears limitNote_.
    const std::wstring_view note =
        limitNote_
            ? kPayPriceLimitNote
            : PayPriceNote(
                  ParsePayPrice(moneyEdit_ != nullptr ? moneyEdit_->GetWindowText().ToStd() : L"").problem);
    moneyNote_->SetWindowText(SStringW(std::wstring(note).c_str()));
    // An empty note hides the control.
    moneyNote_->SetVisible(note.empty() ? FALSE : TRUE, TRUE);
}

BOOL CWaterMarkDlg::OnInitDialog(HWND, LPARAM) {
    // Marking the message unhandled lets it continue to the chained SHostDialog map.
    SetMsgHandled(FALSE);
    page_ = FindChildByName2<PageWaterMark>(L"page_watermark");
    if (page_ == nullptr) {
        VLOG_ERROR("layout lacks \"page_watermark\"");
        // Without the page the dialog still opens. Saving then ends with kSaved and leaves result_
        // as it was.
        return TRUE;
    }
    page_->Init();
    page_->SetDocument(doc_);
    return TRUE;
}

void CWaterMarkDlg::OnClose() {
    if (page_ != nullptr) page_->CancelPreviews();
    EndDialog(kClosed);
}

void CWaterMarkDlg::OnSave() {
    if (page_ != nullptr) {
        // The setting is read and the file written before the page's previews are cancelled and
        // the dialog ends.
        page_->GetWaterMarkSetting(result_, false);
        page_->Save();
        page_->CancelPreviews();
    }
    EndDialog(kSaved);
}
