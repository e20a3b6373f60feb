// CInsertEmailDlg: the designated-reader e-mail dialog ("XML_INSERTEMAIL"), constructed with the
// current comma-separated e-mail text and run modally without owner. "保存" accepts the typed list
// only when every entry is an e-mail address (line breaks dropped, full-width commas read as
// commas), reminds the account once (until it ticks "不再提醒", kept as EmailSetting in its
// general settings file) that nobody else can open the document, and ends with 1. Cancel and
// close restore the list it was opened with and end with 2; the buttons also post kMsgInsertEmailNotice to
// the main window. Whatever it ends with, the caller reads GetEmailText() and GetEmails()
// afterwards. Scales with its monitor's DPI. UI thread only.
#pragma once

#include <utility>
#include <vector>

#include "app/main_window_messages.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {
class SRichEdit;
}

class CInsertEmailDlg : public SOUI::SHostDialog, public SOUI::SDpiHandler<CInsertEmailDlg> {
public:
    static constexpr INT_PTR kSaved = 1;
    static constexpr INT_PTR kCancelled = 2;
    static constexpr UINT kMsgNotice = ::kMsgInsertEmailNotice;

    explicit CInsertEmailDlg(SOUI::SStringW emails)
        : SHostDialog(L"LAYOUT:XML_INSERTEMAIL"), initial_(emails), emails_(std::move(emails)) {}

    // The comma-separated e-mails, and the same one by one (empty parts dropped).
    const SOUI::SStringW& GetEmailText() const { return emails_; }
    std::vector<SOUI::SStringW> GetEmails() const;

    // The edit's text as a list: line breaks removed, full-width commas as ",".
    static SOUI::SStringW NormalizeList(const SOUI::SStringW& typed);
    // Every piece between commas is an e-mail address (and there is at least one).
    static bool IsValidList(const SOUI::SStringW& list);

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose();
    void OnBtnCancel();
    void OnBtnSave();
    // The reminder, unless the account asked not to be reminded: false when it was cancelled.
    bool ConfirmDesignatedReaders();
    // Tests answer the reminder here (MessageExDlg results).
    virtual INT_PTR RunReminder();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_save", OnBtnSave)
    EVENT_NAME_COMMAND(L"btn_cancel", OnBtnCancel)
    EVENT_NAME_COMMAND(L"btn_close", OnBtnCancel)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CInsertEmailDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CInsertEmailDlg>)
    END_MSG_MAP()

private:
    SOUI::SStringW initial_;
    SOUI::SStringW emails_;
    SOUI::SRichEdit* edit_ = nullptr;
};
