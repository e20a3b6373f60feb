/*
 * Turns the expiry radios and the date picker into an ExpireSetting. MakeExpireSetting is the pure
 * core: from a choice number and the local today and picked dates, it builds the expiry text and
 * millisecond time, or the burn-after-reading flag. PageExpire keeps choice_ in step with the
 * checked radio and enables the picker only for the picked-date choice. It also pulls past dates
 * up to today and notifies item kItemId on each change. CExpireDlg hosts the page, hands it the
 * starting values in OnInitDialog, and copies the page's result back only on save.
 */
#include "page/page_expire.h"

#include "app/log.h"
#include "page/page_bind.h"
#include "toolkit/ui/calendar.h"
#include "toolkit/ui/desktop.h"

namespace {

using SOUI::EventArgs;
using SOUI::Subscriber;

// Thirty days of 86400 seconds each, not a calendar month.
constexpr std::time_t kMonthSeconds = 2592000;
// Seven days of 86400 seconds each.
constexpr std::time_t kWeekSeconds = 604800;
// Index i names the radio of choice i + 1. The fifth radio is also kept as burnAfterReading_.
constexpr const wchar_t* kRadioNames[5] = {L"expire1", L"expire2", L"expire3", L"expire4",
                                           L"expire_burnAfterReading"};

std::wstring ExpiryText(int year, int month, int day) {
    SOUI::SStringW text;
    // Year, month and day are zero-padded to four, two and two digits. The time is always the
    // end-of-day time, whatever moment the date came from.
    text.Format(L"%04d-%02d-%02d 23:59:59", year, month, day);
    return text.ToStd();
}

// hasExpiry at t, with the text of t's local date.
ExpireSetting ExpiresAt(std::time_t t) {
    std::tm local{};
    // The date fields come from t in local time, while expiryMs keeps t itself converted to
    // milliseconds.
    localtime_r(&t, &local);
    ExpireSetting s;
    s.hasExpiry = true;
    s.expiryText = ExpiryText(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday);
    s.expiryMs = static_cast<std::int64_t>(t) * 1000;
    return s;
}

// -1, 0, 1 as date a lies before, on or after date b.
int CompareDates(const SYSTEMTIME& a, const SYSTEMTIME& b) {
    // Each date becomes year*10000 + month*100 + day, so numeric order is calendar order. A year's
    // last day, ending in 1231, stays below the next year's first day, ending in 0101.
    const long ka = a.wYear * 10000L + a.wMonth * 100L + a.wDay;
    const long kb = b.wYear * 10000L + b.wMonth * 100L + b.wDay;
    return ka < kb ? -1 : ka > kb ? 1 : 0;
}

SYSTEMTIME Today() {
    SYSTEMTIME today{};
    SOUI::GetLocalTime(&today);
    // The time of day is zeroed, because only the date fields are used by CompareDates and
    // EndOfLocalDay.
    today.wHour = today.wMinute = today.wSecond = today.wMilliseconds = 0;
    return today;
}

}  // namespace

std::time_t EndOfLocalDay(int year, int month, int day) {
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = 23;
    tm.tm_min = 59;
    tm.tm_sec = 59;
    // The value -1 lets mktime decide whether daylight saving applies. Out-of-range fields are
    // normalised, so day 32 of a month rolls into the next month.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

ExpireSetting MakeExpireSetting(int choice, const SYSTEMTIME& today, const SYSTEMTIME& picked) {
    switch (choice) {
        case 2:
            // The expiry is counted from today's 23:59:59 plus thirty days of seconds, and the
            // text names whatever local date that lands on.
            return ExpiresAt(EndOfLocalDay(today.wYear, today.wMonth, today.wDay) + kMonthSeconds);
        case 3:
            return ExpiresAt(EndOfLocalDay(today.wYear, today.wMonth, today.wDay) + kWeekSeconds);
        case 4: {
            ExpireSetting s;
            s.hasExpiry = true;
            s.expiryText = ExpiryText(picked.wYear, picked.wMonth, picked.wDay);
            // The picked date is used exactly as given here; clamping to today happens in the
            // page, not in this function.
            s.expiryMs =
                static_cast<std::int64_t>(EndOfLocalDay(picked.wYear, picked.wMonth, picked.wDay)) * 1000;
            return s;
        }
        case 5: {
            ExpireSetting s;
            s.burnAfterReading = true;
            return s;
        }
        default:
            // Choice 1 and any unknown number give a default-constructed ExpireSetting, which is
            // the permanent setting.
            return {};
    }
}

void PageExpire::Init(ExpireSetting setting, int choice) {
    for (int i = 0; i < 5; ++i) radios_[i] = BindChild(this, kRadioNames[i]);
    picker_ = BindChild<SOUI::SDateTimePicker>(this, L"timepicker");
    burnAfterReading_ = radios_[4];
    // Out-of-range choices fall back to 1, which keeps radios_[choice_ - 1] inside the array.
    choice_ = choice >= 1 && choice <= 5 ? choice : 1;
    if (radios_[choice_ - 1] != nullptr) radios_[choice_ - 1]->SetCheck(TRUE);
    if (picker_ != nullptr) {
        if (choice_ == 4) {
            // The date part of "YYYY-MM-DD 23:59:59".
            int y = 0, m = 0, d = 0;
            // If the text does not yield three numbers, the picker keeps its own date.
            if (swscanf(setting.expiryText.c_str(), L"%d-%d-%d", &y, &m, &d) == 3) {
                SYSTEMTIME date{};
                date.wYear = static_cast<WORD>(y);
                date.wMonth = static_cast<WORD>(m);
                date.wDay = static_cast<WORD>(d);
                picker_->SetTime(date);
            }
        }
        // The other choices ignore the picker's date, so the picker is enabled only for choice 4.
        picker_->EnableWindow(choice_ == 4 ? TRUE : FALSE, TRUE);
        picker_->GetEventSet()->subscribeEvent(SOUI::EVT_DATETIME_CHANGED,
                                               Subscriber(&PageExpire::OnDateChanged, this));
    }
    // The radios are subscribed last, so checking the starting radio above sends no notification.
    for (SOUI::SWindow* radio : radios_)
        if (radio != nullptr)
            radio->GetEventSet()->subscribeEvent(SOUI::EVT_STATECHANGED,
                                                 Subscriber(&PageExpire::OnChoiceChanged, this));
}

ExpireSetting PageExpire::GetExpireSetting() const {
    // Without a picker, choice 4 expires at the end of today.
    const SYSTEMTIME picked = picker_ != nullptr ? picker_->GetTime() : Today();
    return MakeExpireSetting(choice_, Today(), picked);
}

bool PageExpire::PickedDateIsPast() const {
    return picker_ != nullptr && CompareDates(picker_->GetTime(), Today()) < 0;
}

void PageExpire::ClampPickedDate() {
    if (picker_ == nullptr) return;
    const SYSTEMTIME today = Today();
    // A date of today or earlier is set to today; when today itself is picked, it is simply
    // written again.
    if (CompareDates(today, picker_->GetTime()) >= 0) picker_->SetTime(today);
}

bool PageExpire::OnChoiceChanged(EventArgs* e) {
    auto* change = static_cast<SOUI::EventSwndStateChanged*>(e);
    auto* radio = static_cast<SOUI::SWindow*>(e->sender);
    // State-change events also arrive for the radio losing its check. Only the radio that is now
    // checked updates choice_.
    if (change->CheckState(SOUI::WndState_Check) && radio->IsChecked()) {
        const SOUI::SStringW name = radio->GetName();
        for (int i = 0; i < 5; ++i)
            if (name.CompareNoCase(kRadioNames[i]) == 0) choice_ = i + 1;
        if (picker_ != nullptr) picker_->EnableWindow(choice_ == 4 ? TRUE : FALSE, TRUE);
    }
    // This runs on every state change, not only for choice 4, so the disabled picker never keeps a
    // past date.
    if (PickedDateIsPast()) ClampPickedDate();
    changed_.Notify(kItemId);
    return true;
}

bool PageExpire::OnDateChanged(EventArgs*) {
    // The summary follows the picked date at once.
    changed_.Notify(kItemId);
    return true;
}

CExpireDlg::CExpireDlg(ExpireSetting setting, int choice)
    : SHostDialog(L"LAYOUT:XML_EXPIRE"), setting_(std::move(setting)), choice_(choice) {}

BOOL CExpireDlg::OnInitDialog(HWND, LPARAM) {
    // WM_INITDIALOG is left unhandled here so the chained SHostDialog map processes it as well.
    SetMsgHandled(FALSE);
    page_ = FindChildByName2<PageExpire>(L"page_expire");
    if (page_ != nullptr)
        page_->Init(setting_, choice_);
    else
        VLOG_ERROR("layout lacks \"page_expire\"");
    // Returning TRUE from WM_INITDIALOG lets the dialog set its default focus.
    return TRUE;
}

void CExpireDlg::OnSave() {
    if (page_ != nullptr) {
        // Only a save copies the page's values back. Closing or cancelling keeps the values the
        // constructor received.
        setting_ = page_->GetExpireSetting();
        choice_ = page_->GetChoice();
    }
    EndDialog(kSaved);
}
