// CMcListAnnexAdapter: the nested attachment list `mclv_box_safe_annex` of one opened safe-box row.
// Each row shows an attachment's name, time and size; its download and delete buttons become
// requests to the main window (kMsgSafeBoxDownloadAttachment and kMsgSafeBoxDeleteAttachment, wParam the
// attachment record, lParam the owning row's SafeBoxDocRef, both valid while the message is handled). The
// rename button stays hidden and does nothing.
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

class CMcListAnnexAdapter : public SOUI::SMcAdapterBase {
public:
    static constexpr UINT kMsgDownload = ::kMsgSafeBoxDownloadAttachment;
    static constexpr UINT kMsgDelete = ::kMsgSafeBoxDeleteAttachment;

    CMcListAnnexAdapter() = default;

    void SetListView(SOUI::SMCListViewEx* view) { view_ = view; }
    void SetDocRef(const SafeBoxDocRef& ref) { ref_ = ref; }
    const SafeBoxDocRef& DocRef() const { return ref_; }
    // Adds a copy without refreshing.
    void AddItem(const _tag_attach_file& item) { items_.push_back(item); }
    // Empties and refreshes.
    void RemoveAll();
    const std::vector<_tag_attach_file>& Items() const { return items_; }

    // "YYYY-MM-DD hh:mm" of an attachment's time.
    static SOUI::SStringW DateText(const SYSTEMTIME& time);

    int getCount() override { return static_cast<int>(items_.size()); }
    void getView(int position, SOUI::SWindow* row, pugi::xml_node templateNode) override;
    SOUI::SStringW GetColumnName(int column) const override;

private:
    bool OnBtnDownload(SOUI::EventArgs* e);
    bool OnBtnDelete(SOUI::EventArgs* e);
    bool OnBtnRename(SOUI::EventArgs*) { return true; }
    bool Send(SOUI::EventArgs* e, UINT message);

    SOUI::SMCListViewEx* view_ = nullptr;
    std::vector<_tag_attach_file> items_;
    SafeBoxDocRef ref_;
};
