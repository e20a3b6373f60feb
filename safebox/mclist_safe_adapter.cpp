#include "safebox/mclist_safe_adapter.h"

#include "safebox/safe_store.h"
#include "uicontrol/mclistview_ex.h"

using namespace SOUI;

namespace {

constexpr const wchar_t* kRowButtons[] = {L"btn_safe_box_more", L"btn_safe_box_rename", L"btn_safe_box_change_pw",
                                          L"btn_safe_box_view"};
constexpr int kRowHeight = 42;
constexpr int kAttachmentHeight = 30;
constexpr int kOpenedExtra = 33;

}  // namespace

void CMcListSafeAdapter::SetItems(const std::vector<SafeBoxDocInfo>& items) {
    rows_ = items;
    Sort();
    notifyDataSetChanged();
}

void CMcListSafeAdapter::Sort() { safebox::SortRowsDescending(rows_); }

const wchar_t* CMcListSafeAdapter::GetItemName(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<size_t>(index)].fileName.c_str();
}

bool CMcListSafeAdapter::CountText(const SafeBoxDocInfo& row, SStringW* text) {
    if (row.attachments.empty()) {
        *text = row.expanded == 1 ? L"0" : L"-";
        return true;
    }
    if (row.expanded != 1) return false;
    text->Format(L"%d", static_cast<int>(row.attachments.size()));
    return true;
}

SStringW CMcListSafeAdapter::DateText(const SStringW& createTime) {
    const int colon = createTime.ReverseFind(L':');
    return colon < 0 ? createTime : createTime.Left(colon);
}

int CMcListSafeAdapter::RowHeight(const SafeBoxDocInfo& row, int scale) {
    const int dp = !row.attachments.empty() && row.opened == 1
                       ? kAttachmentHeight * static_cast<int>(row.attachments.size()) + kOpenedExtra
                       : kRowHeight;
    return dp * scale / 100;
}

SStringW CMcListSafeAdapter::GetColumnName(int column) const {
    SStringW name;
    name.Format(L"col%d", column + 1);
    return name;
}

SIZE CMcListSafeAdapter::getViewDesiredSize(int position, SWindow* row, LPCRECT) {
    const int scale = row ? row->GetScale() : 100;
    if (position < 0 || position >= getCount()) return SIZE{0, kRowHeight * scale / 100};
    return SIZE{0, RowHeight(rows_[static_cast<size_t>(position)], scale)};
}

void CMcListSafeAdapter::getView(int position, SWindow* row, pugi::xml_node templateNode) {
    if (row->GetChildrenCount() == 0) row->InitFromXml(templateNode);
    row->SetUserData(static_cast<ULONG_PTR>(position));
    if (position < 0 || position >= getCount()) return;
    const SafeBoxDocInfo& doc = rows_[static_cast<size_t>(position)];
    if (SWindow* name = row->FindChildByName(L"txt_safe_name")) {
        name->SetWindowText(doc.fileName);
        name->SetToolTipText(doc.fileName);
        name->SetUserData(static_cast<ULONG_PTR>(position));
    }
    if (SWindow* date = row->FindChildByName(L"txt_safe_date")) date->SetWindowText(DateText(doc.createTime));
    if (SWindow* size = row->FindChildByName(L"txt_safe_size")) size->SetWindowText(doc.sizeText);
    SStringW count;
    if (SWindow* countText = row->FindChildByName(L"txt_safe_count"); countText && CountText(doc, &count))
        countText->SetWindowText(count);
    for (LPCWSTR button : kRowButtons)
        if (SWindow* w = row->FindChildByName(button)) w->SetUserData(static_cast<ULONG_PTR>(position));
    if (SWindow* rename = row->FindChildByName(L"btn_safe_box_rename")) rename->EnableWindow(doc.expanded != 1 ? TRUE : FALSE, TRUE);
}
