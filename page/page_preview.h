// PagePreview ("page_preview"): whether readers may read a range of pages as a trial, and which.
// The free flow shows it as the option "试读" (item 10043), the paid flow inside CPreviewSetDlg.
// While the author types it keeps the first and last page consistent with each other and with the
// page count: digits only, no leading zeros, nothing above the count, first never after last, and
// for a document of two or more pages never every page. A page count below 1 counts as 1.
// UI thread only. A child the layout lacks is logged by Init and skipped by every operation.
#pragma once

#include <utility>

#include "app/selected_doc_info.h"
#include "page/setting_changed_callback.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

namespace SOUI {
class SRichEdit;
}

class PagePreview : public SOUI::SCaption {
    SOUI_CLASS_NAME(PagePreview, L"page_preview")
public:
    static constexpr int kItemId = 10043;

    // paid: the paid dialog's variant (its own page-count text, the rows moved up).
    void Init(bool paid);
    void SetChangedCallback(SettingChangedCallback fn, void* context) { changed_.Set(fn, context); }
    // first, last: the trial range; 0, 0 (or any range that does not fit the document, or a
    // one-page document) shows trial reading not allowed and the range 1 to 1.
    void SetDocument(SelectedDocInfo doc, int first, int last);
    // The range is not stored.
    void Save() {}
    bool IsPreviewEnabled() const;
    // First and last trial page as typed, counted from 1.
    std::pair<int, int> GetPreviewRange() const;

protected:
    bool OnRangeEditChanged(SOUI::EventArgs* e);
    bool OnTrialChoiceClick(SOUI::EventArgs* e);
    void ShowRange(bool show);
    int PageCount() const { return doc_.pageCount < 1 ? 1 : doc_.pageCount; }
    // Writes the text into the edit (caret to the end) without handling its change again.
    void Put(SOUI::SRichEdit* edit, const SOUI::SStringW& text);
    void Put(SOUI::SRichEdit* edit, int number);
    static SOUI::SStringW Text(const SOUI::SWindow* w) {
        return w != nullptr ? w->GetWindowText() : SOUI::SStringW();
    }

    SOUI::SWindow* pageCountText_ = nullptr;
    SOUI::SRichEdit* startEdit_ = nullptr;
    SOUI::SRichEdit* endEdit_ = nullptr;
    SOUI::SWindow* allow_ = nullptr;
    SOUI::SWindow* refuse_ = nullptr;
    SOUI::SWindow* panel_ = nullptr;
    SOUI::SWindow* label_ = nullptr;
    SelectedDocInfo doc_;
    bool initialised_ = false;
    bool writing_ = false;  // the handler's own writes are not changes of the author's
    SOUI::SStringW lastFirstText_ = L"1";
    int lastFirst_ = 1;
    SOUI::SStringW lastLastText_ = L"1";
    int lastLast_ = 1;
    SettingChangedNotifier changed_;
};

// CPreviewSetDlg: the trial-reading page in a dialog ("LAYOUT:XML_PREVIEW_SET"), for the paid
// flow. DoModal gives 1 when the author saved, 8 when closed or cancelled; the getters answer the
// saved values, or the given ones when nothing was saved.
class CPreviewSetDlg : public SOUI::SHostDialog {
public:
    static constexpr INT_PTR kSaved = 1;
    static constexpr INT_PTR kClosed = 8;

    CPreviewSetDlg() : SHostDialog(L"LAYOUT:XML_PREVIEW_SET") {}
    // Not allowed: the range becomes 0, 0.
    void SetDocument(SelectedDocInfo doc, bool allowed, int first, int last);
    bool IsPreviewEnabled() const { return allowed_; }
    std::pair<int, int> GetPreviewRange() const { return range_; }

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

    BEGIN_MSG_MAP_EX(CPreviewSetDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    SelectedDocInfo doc_;
    std::pair<int, int> range_{0, 0};
    bool allowed_ = false;
    PagePreview* page_ = nullptr;
};
