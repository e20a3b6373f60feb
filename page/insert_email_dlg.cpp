#include "page/insert_email_dlg.h"

std::vector<SOUI::SStringW> CInsertEmailDlg::GetEmails() const {
    std::vector<SOUI::SStringW> list;
    const std::wstring text = emails_.ToStd();
    size_t start = 0;
    while (start <= text.size()) {
        size_t comma = text.find(L',', start);
        if (comma == std::wstring::npos) comma = text.size();
        if (comma > start) list.emplace_back(text.substr(start, comma - start).c_str());
        start = comma + 1;
    }
    return list;
}
