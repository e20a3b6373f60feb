// CMcListUploadAdapter: the adapter of the upload dialog's list `mclv_box_safe_upload`: one row
// per chosen file (UploadFileItem) with a type icon, the name and a delete button. A delete click
// removes its row and fires EventMCItemDelete (13028) from the list view, which its host window
// receives under the view's name. While disabled (an upload runs) the delete buttons are too.
//
// Reference counted; the list view holds it. UI thread only.
#pragma once

#include <vector>

#include "safebox/store/upload_rules.h"
#include "toolkit/ui/adapter.h"

namespace SOUI {
class SMCListViewEx;
}

class CMcListUploadAdapter : public SOUI::SMcAdapterBase {
public:
    CMcListUploadAdapter() = default;

    // The view this adapter was set on (not owned).
    void SetListView(SOUI::SMCListViewEx* view) { view_ = view; }
    // Replaces the rows by a copy and refreshes the list.
    void SetItems(const std::vector<UploadFileItem>& items);
    // Appends the items whose path is not listed yet (paths compared with runs of '/' read as one,
    // case-sensitive; the stored texts stay as given), then refreshes once.
    void AddItems(const std::vector<UploadFileItem>& items);
    const std::vector<UploadFileItem>& Items() const { return items_; }
    // Row deletion on or off (off while an upload runs).
    void SetDeleteEnabled(bool enabled);

    int getCount() override { return static_cast<int>(items_.size()); }
    void getView(int position, SOUI::SWindow* row, pugi::xml_node templateNode) override;
    SOUI::SStringW GetColumnName(int column) const override;

    bool OnBtnDelete(SOUI::EventArgs* e);

private:
    SOUI::SMCListViewEx* view_ = nullptr;
    std::vector<UploadFileItem> items_;
    bool deleteEnabled_ = true;
};
