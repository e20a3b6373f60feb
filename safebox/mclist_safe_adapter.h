// CMcListSafeAdapter: the adapter of the safe-box list `mclv_box_safe` (page layout
// "LAYOUT:PAGE_SAFE_BOX"): one row per container (SafeBoxDocInfo), showing its title, creation
// time, size and attachment count, four row buttons and the nested attachment list
// `mclv_box_safe_annex`. This is the data side: the rows, their order and what a row shows. The
// row buttons, the name click and the nested list's own adapter are not wired yet (the buttons
// carry the row index as user data for them).
//
// Reference counted; the list view holds it. UI thread only.
#pragma once

#include <vector>

#include "safebox/safebox_records.h"
#include "toolkit/ui/adapter.h"

namespace SOUI {
class SMCListViewEx;
}

class CMcListSafeAdapter : public SOUI::SMcAdapterBase {
public:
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

    // The count text of a row into *text: "-" without attachments ("0" once the row is expanded),
    // the count when it has attachments and is expanded. False when the row sets no count text
    // (attachments read but the row not expanded): the text stays as it was.
    static bool CountText(const SafeBoxDocInfo& row, SOUI::SStringW* text);
    // The time a row shows: the creation time up to its last ":" (date, hours and minutes).
    static SOUI::SStringW DateText(const SOUI::SStringW& createTime);
    // A row's height in pixels at a scale: an opened row with attachments 30 per attachment + 33,
    // else 42 (both in dp).
    static int RowHeight(const SafeBoxDocInfo& row, int scale);

    // Adapter.
    int getCount() override { return static_cast<int>(rows_.size()); }
    void getView(int position, SOUI::SWindow* row, pugi::xml_node templateNode) override;
    SIZE getViewDesiredSize(int position, SOUI::SWindow* row, LPCRECT containerRect) override;
    SOUI::SStringW GetColumnName(int column) const override;

private:
    std::vector<SafeBoxDocInfo> rows_;
    SOUI::SMCListViewEx* view_ = nullptr;
    HWND mainWnd_ = nullptr;
};
