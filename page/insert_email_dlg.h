// CInsertEmailDlg: the designated-reader e-mail dialog ("XML_INSERTEMAIL"), constructed with the
// current comma-separated e-mail text and run modally without owner. Whatever it ends with, the
// caller reads GetEmailText() and GetEmails() afterwards. UI thread only.
#pragma once

#include <utility>
#include <vector>

#include "toolkit/ui/host_wnd.h"

class CInsertEmailDlg : public SOUI::SHostDialog {
public:
    explicit CInsertEmailDlg(SOUI::SStringW emails)
        : SHostDialog(L"LAYOUT:XML_INSERTEMAIL"), emails_(std::move(emails)) {}

    // The comma-separated e-mails, and the same one by one (empty parts dropped).
    const SOUI::SStringW& GetEmailText() const { return emails_; }
    std::vector<SOUI::SStringW> GetEmails() const;

private:
    SOUI::SStringW emails_;
};
