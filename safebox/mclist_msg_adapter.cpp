/*
 * Shows notices from a copy held in data_, one row per item with its text and time. SetData
 * replaces that copy and RemoveAll empties it; each refreshes the list, and getView then reads
 * rows by position.
 */
#include "safebox/mclist_msg_adapter.h"

#include "app/time_utils.h"
#include "safebox/doclist/doc_rows.h"

using namespace SOUI;

void CMcListMsgAdapter::SetData(const NotifyMsgList& list) {
    data_ = list;
    notifyDataSetChanged();
}

void CMcListMsgAdapter::RemoveAll() {
    data_.list.clear();
    notifyDataSetChanged();
}

SStringW CMcListMsgAdapter::GetColumnName(int column) const {
    SStringW name;
    name.Format(L"col%d", column + 1);
    return name;
}

std::wstring CMcListMsgAdapter::TimeText(std::int64_t createTime) const {
    const SYSTEMTIME time = UnixMsToSystemTime(createTime);
    // A set today_ supplies the reference day that FormatMessageTime compares against; otherwise
    // its own default is used.
    return today_ ? FormatMessageTime(time, today_()) : FormatMessageTime(time);
}

void CMcListMsgAdapter::getView(int position, SWindow* row, pugi::xml_node templateNode) {
    if (row->GetChildrenCount() == 0) row->InitFromXml(templateNode);
    row->SetUserData(static_cast<ULONG_PTR>(position));
    // A position past the notice count leaves the row unchanged.
    if (position < 0 || position >= getCount()) return;
    const NotifyMsgItem& item = data_.list[static_cast<size_t>(position)];
    // Ampersands are escaped before display, and the escaped text is also used as the tooltip.
    const std::wstring text = doc_rows::EscapeAmpersands(item.msg);
    if (SWindow* name = row->FindChildByName(L"txt_name")) {
        name->SetWindowText(text.c_str());
        name->SetToolTipText(text.c_str());
    }
    if (SWindow* date = row->FindChildByName(L"txt_date"))
        date->SetWindowText(TimeText(item.createTime).c_str());
}
