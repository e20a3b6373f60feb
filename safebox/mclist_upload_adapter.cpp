/*
 * Keeps the files picked for upload and shows them one per row, with a type icon, the name and a
 * delete button. AddItems merges new picks, skipping paths already listed under ComparablePath.
 * SetDeleteEnabled toggles every delete button through a refresh. A delete click removes the row
 * whose index the button carries, refreshes, then fires EventMCItemDelete from the set list view.
 */
#include "safebox/mclist_upload_adapter.h"

#include "uicontrol/mclistview_ex.h"

using namespace SOUI;

void CMcListUploadAdapter::SetItems(const std::vector<UploadFileItem>& items) {
    items_ = items;
    notifyDataSetChanged();
}

void CMcListUploadAdapter::AddItems(const std::vector<UploadFileItem>& items) {
    for (const UploadFileItem& item : items) {
        // Each incoming path is compared with every listed row, including rows appended earlier in
        // this call, so a duplicate within one batch is also dropped after its first copy.
        const std::wstring path = safebox::ComparablePath(item.path.ToStd());
        bool listed = false;
        for (const UploadFileItem& row : items_) {
            if (safebox::ComparablePath(row.path.ToStd()) == path) {
                listed = true;
                break;
            }
        }
        if (!listed) items_.push_back(item);
    }
    notifyDataSetChanged();
}

void CMcListUploadAdapter::SetDeleteEnabled(bool enabled) {
    // Setting the same value again skips the refresh.
    if (deleteEnabled_ == enabled) return;
    deleteEnabled_ = enabled;
    notifyDataSetChanged();
}

SStringW CMcListUploadAdapter::GetColumnName(int column) const {
    SStringW name;
    name.Format(L"col%d", column + 1);
    return name;
}

void CMcListUploadAdapter::getView(int position, SWindow* row, pugi::xml_node templateNode) {
    const bool fresh = row->GetChildrenCount() == 0;
    if (fresh) row->InitFromXml(templateNode);
    row->SetUserData(static_cast<ULONG_PTR>(position));
    if (position < 0 || position >= getCount()) return;
    const UploadFileItem& item = items_[static_cast<size_t>(position)];
    if (SWindow* name = row->FindChildByName(L"txt_upload_name")) {
        name->SetUserData(static_cast<ULONG_PTR>(position));
        name->SetWindowText(item.name);
        name->SetToolTipText(item.name);
    }
    // The icon whose kind matches is shown and the other two are hidden; a kind matching none of
    // the three hides all of them.
    const safebox::UploadIcon icon = safebox::IconForName(item.name.ToStd());
    const std::pair<LPCWSTR, safebox::UploadIcon> icons[] = {
        {L"type_doc", safebox::UploadIcon::kDoc},
        {L"type_img", safebox::UploadIcon::kImage},
        {L"type_video", safebox::UploadIcon::kVideo},
    };
    for (const auto& [name, kind] : icons)
        if (SWindow* w = row->FindChildByName(name)) w->SetVisible(kind == icon ? TRUE : FALSE, TRUE);
    if (SWindow* remove = row->FindChildByName(L"btn_safe_box_delete")) {
        remove->SetUserData(static_cast<ULONG_PTR>(position));
        // The enabled state is reapplied on every bind, which is how SetDeleteEnabled's refresh
        // reaches all buttons.
        remove->EnableWindow(deleteEnabled_ ? TRUE : FALSE, TRUE);
        // A recycled row keeps its subscription (it reaches this adapter, which the row's list holds).
        if (fresh)
            remove->GetEventSet()->subscribeEvent(EventCmd::EventID,
                                                  Subscriber(&CMcListUploadAdapter::OnBtnDelete, this));
    }
}

bool CMcListUploadAdapter::OnBtnDelete(EventArgs* e) {
    auto* sender = e ? static_cast<SWindow*>(e->sender) : nullptr;
    // A click while deletion is off, or one with an index past the items, changes nothing.
    if (!sender || !deleteEnabled_) return false;
    const auto index = static_cast<size_t>(sender->GetUserData());
    if (index >= items_.size()) return false;
    // Erasing shifts later rows down by one; the refresh rebinds them, so their buttons carry the
    // new indices.
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    // The list refreshes before the event fires, so a listener already sees the shorter item list.
    notifyDataSetChanged();
    if (view_) {
        EventMCItemDelete deleted(view_);
        view_->FireEvent(deleted);
    }
    return false;
}
