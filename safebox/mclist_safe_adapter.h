// CMcListSafeAdapter: the adapter of the safe-box list `mclv_box_safe` (page layout
// "LAYOUT:PAGE_SAFE_BOX"): one row per container (SafeBoxDocInfo), showing its title, creation
// time, size and attachment count, four row buttons and the nested attachment list
// `mclv_box_safe_annex` (CMcListAnnexAdapter, filled once the row is opened with its password).
// A click on the name opens or closes the row; the buttons add files (kMsgSafeBoxAddFiles to the main
// window), rename the container, change its password and open the preview dialog. A handler
// finds its row by the index the clicked widget carries; when a lock rebuilt the rows while a
// dialog ran, the handler stops.
//
// Reference counted; the list view holds it. UI thread only.
#pragma once

#include <vector>

#include "app/main_window_messages.h"
#include "safebox/store/safebox_records.h"
#include "toolkit/ui/adapter.h"

namespace SOUI {
class SMCListViewEx;
}

class CMcListAnnexAdapter;

class CMcListSafeAdapter : public SOUI::SMcAdapterBase {
public:
    static constexpr UINT kMsgAddFiles = ::kMsgSafeBoxAddFiles;

    CMcListSafeAdapter() = default;

    // Replaces the rows by a copy, sorts them (Sort) and refreshes the list.
    void SetItems(const std::vector<SafeBoxDocInfo>& items);
    // Orders the rows by file name from Z to A (case-sensitive text order).
    void Sort();
    // The row's file name, or null past the end.
    const wchar_t* GetItemName(int index) const;
    // The rows, to change in place (call notifyDataSetChanged after).
    std::vector<SafeBoxDocInfo>& GetRows() { return rows_; }
    const std::vector<SafeBoxDocInfo>& GetRows() const { return rows_; }
    // The main window (owner of the container dialogs) and the list view (its host window owns
    // the toasts); neither owned.
    void SetMainWnd(HWND mainWnd) { mainWnd_ = mainWnd; }
    void SetListView(SOUI::SMCListViewEx* view) { view_ = view; }
    HWND GetMainWnd() const { return mainWnd_; }
    SOUI::SMCListViewEx* GetListView() const { return view_; }

    // The count text of a row: "-" until the row is opened by its name, then the number of its
    // attachments ("0" for none).
    static SOUI::SStringW CountText(const SafeBoxDocInfo& row);
    // The time a row shows: the creation time up to its last ":" (date, hours and minutes).
    static SOUI::SStringW DateText(const SOUI::SStringW& createTime);
    // A row's height in pixels at a scale: an opened row with attachments 33 + 30 per attachment,
    // else 42 (all in dp, each part rounded to pixels as the layout does).
    static int RowHeight(const SafeBoxDocInfo& row, int scale);
    // Renames the row's container to the new title ("<title>_保险箱.pdf" in the same folder), never
    // replacing a file; on success the row's filePath and fileName follow. Else false with the
    // Windows-style code in *errorCode (183: the name is taken).
    static bool RenameContainer(SafeBoxDocInfo& row, const SOUI::SStringW& title, int* errorCode);
    // The message of a failed rename.
    static SOUI::SStringW RenameErrorText(int code);
    // The nested adapter of the row bound last (null before any binding).
    CMcListAnnexAdapter* LastAnnexAdapter() const { return annex_; }

    // Adapter.
    int getCount() override { return static_cast<int>(rows_.size()); }
    void getView(int position, SOUI::SWindow* row, pugi::xml_node templateNode) override;
    SIZE getViewDesiredSize(int position, SOUI::SWindow* row, LPCRECT containerRect) override;
    SOUI::SStringW GetColumnName(int column) const override;

    ~CMcListSafeAdapter() override;

    // The row handlers (the sender's user data is the row index).
    bool OnBtnMore(SOUI::EventArgs* e);
    bool OnBtnRename(SOUI::EventArgs* e);
    bool OnBtnView(SOUI::EventArgs* e);
    bool OnBtnChangePassword(SOUI::EventArgs* e);
    bool OnNameClick(SOUI::EventArgs* e);

private:
    // The row index a click carries, or -1.
    int IndexOf(SOUI::EventArgs* e) const;
    // The row at index while the rows are those of generation, else null.
    SafeBoxDocInfo* RowAt(int index, unsigned generation);
    std::vector<std::wstring> Names() const;
    void Toast(const wchar_t* text) const;
    LRESULT SendAddFiles(SafeBoxDocInfo* row, LPARAM lp) const;
    // The row's password asked with the container's dialog and kept in the row (with its opened path
    // and attachments); the row again, or null when cancelled or a lock dropped the rows meanwhile.
    SafeBoxDocInfo* AskPassword(int index, unsigned generation);
    void Preview(int index, unsigned generation);

    std::vector<SafeBoxDocInfo> rows_;
    unsigned generation_ = 0;               // counts SetItems: a lock or a refresh makes new rows
    CMcListAnnexAdapter* annex_ = nullptr;  // one reference held here
    SOUI::SMCListViewEx* view_ = nullptr;
    HWND mainWnd_ = nullptr;
};
