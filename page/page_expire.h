// PageExpire ("page_expire"): how long the protected document opens: permanently, one month,
// seven days, until a picked date, or once per reader (burn after reading). The free flow shows
// it as the option "有效期" (item 10042), the paid flow inside CExpireDlg. Dates are local: "today"
// is the toolkit's local date, times come from the C library's local-time functions.
// UI thread only. A child the layout lacks is logged by Init and skipped by every operation.
#pragma once

#include <ctime>

#include "app/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "task/expire_setting.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {
class SDateTimePicker;
}

// The setting of a choice (1 permanent, 2 one month, 3 seven days, 4 the picked date, 5 burn after
// reading; anything else permanent) on the local date today, with picked the date of choice 4.
ExpireSetting MakeExpireSetting(int choice, const SYSTEMTIME& today, const SYSTEMTIME& picked);
// The local time value of a date at 23:59:59.
std::time_t EndOfLocalDay(int year, int month, int day);

class PageExpire : public SOUI::SCaption {
    SOUI_CLASS_NAME(PageExpire, L"page_expire")
public:
    static constexpr int kItemId = 10042;

    // Binds the radios and the picker, checks the choice's radio (outside 1-5: "永久有效"); choice
    // 4 shows the date of the setting's expiry text in the picker, which is enabled only then.
    void Init(ExpireSetting setting, int choice);
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    // The expiry depends on no document and is not stored.
    void SetDocument(SelectedDocInfo) {}
    void Save() {}
    // The setting of the checked choice, today.
    ExpireSetting GetExpireSetting() const;
    int GetChoice() const { return choice_; }
    // Moves a picked date of today or before to today; a later date stays.
    void ClampPickedDate();

protected:
    bool OnChoiceChanged(SOUI::EventArgs* e);
    bool OnDateChanged(SOUI::EventArgs* e);
    bool PickedDateIsPast() const;

    int choice_ = 0;
    SOUI::SDateTimePicker* picker_ = nullptr;
    SOUI::SWindow* burnAfterReading_ = nullptr;
    SOUI::SWindow* radios_[5] = {};
    SettingChangedNotifier changed_;
};

// CExpireDlg: the expiry page in a dialog ("LAYOUT:XML_EXPIRE"), for the paid flow. DoModal gives
// 1 when the author saved, 8 when the dialog was closed or cancelled; the getters answer the saved
// values, or the given ones when nothing was saved.
class CExpireDlg : public SOUI::SHostDialog {
public:
    static constexpr INT_PTR kSaved = 1;
    static constexpr INT_PTR kClosed = 8;

    CExpireDlg(ExpireSetting setting, int choice);
    ExpireSetting GetExpireSetting() const { return setting_; }
    int GetChoice() const { return choice_; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose() { EndDialog(kClosed); }
    void OnSave();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_cancel", OnClose)
    EVENT_NAME_COMMAND(L"btn_save", OnSave)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CExpireDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    ExpireSetting setting_;
    int choice_ = 0;
    PageExpire* page_ = nullptr;
};
