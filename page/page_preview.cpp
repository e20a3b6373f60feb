/*
 * Drives the trial-reading page: two rich edits for the first and last page, an allow choice and a
 * refuse choice, and a text showing the range and the page count; it also provides a dialog that
 * hosts the page for the paid flow. Init binds the controls and subscribes them. SetDocument seeds
 * the choice and both edits. Every text change in either edit is reworked by OnRangeEditChanged,
 * which writes back through Put. Put raises writing_ so the change events of those writes are
 * ignored. The dialog hands its values to the page before showing it and reads them back only on
 * save.
 */
#include "page/page_preview.h"

#include <algorithm>
#include <cwchar>

#include "app/log.h"
#include "page/page_bind.h"
#include "toolkit/ui/edit.h"

namespace {

using SOUI::EventArgs;
using SOUI::SStringW;
using SOUI::Subscriber;

// Only rich-edit notifications with this code are handled; every other code returns at once.
constexpr UINT kEnChange = 0x300;

// wcstol reads the leading digits, so empty or non-digit text gives 0.
int Number(const SStringW& text) { return static_cast<int>(std::wcstol(text.c_str(), nullptr, 10)); }

SStringW Decimal(int n) {
    SStringW text;
    text.Format(L"%d", n);
    return text;
}

// The typed text as a page number's text: its ASCII digits without leading zeros; "1" when none
// are left.
SStringW PageDigits(const SStringW& typed) {
    std::wstring digits;
    for (const wchar_t c : typed.ToStd())
        if (c >= L'0' && c <= L'9') digits += c;
    // For example, "0a07" keeps "007" and becomes "7". "000" becomes empty, because
    // find_first_not_of returns npos and the erase takes everything, so the result is "1".
    digits.erase(0, digits.find_first_not_of(L'0'));
    return digits.empty() ? SStringW(L"1") : SStringW(digits.c_str());
}

}  // namespace

void PagePreview::Init(bool paid) {
    pageCountText_ = BindChild(this, paid ? L"pay_total_page_text" : L"total_page_text");
    startEdit_ = BindChild<SOUI::SRichEdit>(this, L"start_edit");
    endEdit_ = BindChild<SOUI::SRichEdit>(this, L"end_edit");
    allow_ = BindChild(this, L"pre_1");
    refuse_ = BindChild(this, L"pre_2");
    panel_ = BindChild(this, L"pre_panel");
    label_ = BindChild(this, L"pre_text");
    // The user data lets OnTrialChoiceClick tell the sender apart: 1 shows the range, 2 hides it.
    if (allow_ != nullptr) allow_->SetUserData(1);
    if (refuse_ != nullptr) refuse_->SetUserData(2);
    if (paid) {
        if (SOUI::SWindow* radios = BindChild(this, L"pre_radio"))
            radios->SetAttribute(L"pos", L"40dp,[10dp,-0,@40dp");
        if (panel_ != nullptr) panel_->SetAttribute(L"pos", L"40dp,[10dp,-0,@40dp");
    }
    // Set before the subscriptions; OnRangeEditChanged ignores every event until it is true.
    initialised_ = true;
    for (SOUI::SWindow* edit :
         {static_cast<SOUI::SWindow*>(startEdit_), static_cast<SOUI::SWindow*>(endEdit_)})
        if (edit != nullptr)
            edit->GetEventSet()->subscribeEvent(SOUI::EVT_RE_NOTIFY,
                                                Subscriber(&PagePreview::OnRangeEditChanged, this));
    for (SOUI::SWindow* choice : {allow_, refuse_})
        if (choice != nullptr)
            choice->GetEventSet()->subscribeEvent(SOUI::EVT_CMD,
                                                  Subscriber(&PagePreview::OnTrialChoiceClick, this));
}

void PagePreview::ShowRange(bool show) {
    for (SOUI::SWindow* w : {panel_, label_, pageCountText_})
        if (w != nullptr) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

void PagePreview::Put(SOUI::SRichEdit* edit, const SStringW& text) {
    if (edit == nullptr) return;
    // The previous value is restored afterwards, so a nested Put does not clear the flag early.
    const bool was = std::exchange(writing_, true);
    // Equal text is not rewritten, so no change event is raised.
    if (edit->GetWindowText() != text) edit->SetWindowText(text);
    const long end = static_cast<long>(edit->GetWindowText().GetLength());
    edit->SetSel(end, end);  // caret to the end
    writing_ = was;
}

void PagePreview::Put(SOUI::SRichEdit* edit, int number) { Put(edit, Decimal(number)); }

void PagePreview::SetDocument(SelectedDocInfo doc, int first, int last) {
    doc_ = std::move(doc);
    const int pages = PageCount();
    // With 10 pages, 3 to 5 fits and 6 to 5 does not. A one-page document never fits, so it shows
    // refuse and 1 to 1.
    const bool fits = pages != 1 && first > 0 && last > 0 && first <= pages && last <= pages && first <= last;
    if (!fits) first = last = 1;
    if (SOUI::SWindow* choice = fits ? allow_ : refuse_) choice->SetCheck(TRUE);
    ShowRange(fits);
    Put(startEdit_, first);
    Put(endEdit_, last);
    if (pageCountText_ != nullptr) {
        SStringW text;
        text.Format(L"(%d-%d,共%d页）", first, last, pages);
        pageCountText_->SetWindowText(text);
    }
}

bool PagePreview::IsPreviewEnabled() const { return allow_ != nullptr && allow_->IsChecked(); }

std::pair<int, int> PagePreview::GetPreviewRange() const {
    return {Number(Text(startEdit_)), Number(Text(endEdit_))};
}

bool PagePreview::OnTrialChoiceClick(EventArgs* e) {
    ShowRange(static_cast<SOUI::SWindow*>(e->sender)->GetUserData() == 1);
    changed_.Notify(kItemId);
    return true;
}

bool PagePreview::OnRangeEditChanged(EventArgs* e) {
    // writing_ marks the handler's own writes through Put, which must not be reworked again.
    if (!initialised_ || writing_ || startEdit_ == nullptr || endEdit_ == nullptr) return true;
    if (static_cast<SOUI::EventRENotify*>(e)->iNotify != kEnChange) return true;
    SOUI::SRichEdit* sender = e->sender == startEdit_ ? startEdit_
                              : e->sender == endEdit_ ? endEdit_
                                                      : nullptr;
    if (sender == nullptr) return true;
    const bool typingStart = sender == startEdit_;
    const int pages = PageCount();

    // With 10 pages, typing "012" gives "12", which is 12, so it is cut to "10".
    SStringW typed = PageDigits(sender->GetWindowText());
    int n = Number(typed);
    if (n > pages) {
        n = pages;
        typed = Decimal(pages);
    }
    Put(sender, typed);

    int first = 0, last = 0;
    if (typingStart) {
        first = n;
        // An empty other edit takes the same page, giving a one-page range.
        if (Text(endEdit_).IsEmpty()) Put(endEdit_, typed);
        last = Number(Text(endEdit_));
    } else {
        last = n;
        if (Text(startEdit_).IsEmpty()) Put(startEdit_, typed);
        first = Number(Text(startEdit_));
    }
    // The first page never lies after the last: the other edit follows the one typed in.
    if (first > last) {
        if (typingStart) {
            last = first;
            Put(endEdit_, last);
        } else {
            first = last;
            Put(startEdit_, first);
        }
    }
    const bool startFocused = typingStart && startEdit_->IsFocused();
    const bool endFocused = !typingStart && endEdit_->IsFocused();
    // Raising the last page brings back the first page typed earlier where it fits.
    if (endFocused && first < last && lastFirst_ > first) {
        first = std::min(last, lastFirst_);
        Put(startEdit_, first);
    }
    // Raising the first page gives back the whole end the author typed.
    if (startFocused && lastLast_ == pages && first > 1 && last < pages) {
        Put(endEdit_, lastLastText_);
        last = pages;
    }
    // A trial never covers every page of a document of two or more pages.
    if (pages > 1) {
        if (last > pages) last = pages;
        // With 5 pages, 1 to 5 spans 5 pages, so last becomes 4; 2 to 5 spans 4 pages and stays.
        if (last - first + 1 >= pages) last -= 1;
        Put(endEdit_, last);
    }
    if (pageCountText_ != nullptr) {
        SStringW text;
        // The text is taken from the edits as written, after every adjustment above.
        text.Format(L"(%s-%s,共%d页）", Text(startEdit_).c_str(), Text(endEdit_).c_str(), pages);
        pageCountText_->SetWindowText(text);
    }
    // Only the edit that has focus records its value; the values remembered here feed the two
    // restorations above.
    if (startFocused) {
        lastFirstText_ = typed;
        lastFirst_ = n;
    } else if (endFocused) {
        lastLastText_ = typed;
        lastLast_ = n;
    }
    changed_.Notify(kItemId);
    return true;
}

void CPreviewSetDlg::SetDocument(SelectedDocInfo doc, bool allowed, int first, int last) {
    doc_ = std::move(doc);
    allowed_ = allowed;
    // A refused trial always carries the range 0, 0.
    range_ = allowed ? std::make_pair(first, last) : std::make_pair(0, 0);
}

BOOL CPreviewSetDlg::OnInitDialog(HWND, LPARAM) {
    // Marks the message unhandled, so the base dialog's handling of it also runs.
    SetMsgHandled(FALSE);
    page_ = FindChildByName2<PagePreview>(L"page_preview");
    if (page_ == nullptr) {
        VLOG_ERROR("layout lacks \"page_preview\"");
        return TRUE;
    }
    page_->Init(true);
    // A 0, 0 range does not fit, so the page opens on refuse.
    page_->SetDocument(doc_, range_.first, range_.second);
    return TRUE;
}

void CPreviewSetDlg::OnSave() {
    if (page_ != nullptr) {
        // Values are read back only here; closing or cancelling leaves the ones given to
        // SetDocument.
        allowed_ = page_->IsPreviewEnabled();
        range_ = page_->GetPreviewRange();
    }
    EndDialog(kSaved);
}
