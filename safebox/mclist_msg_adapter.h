// CMcListMsgAdapter: the adapter of the notice list `mclv_msg` (layout piece
// "LAYOUT:PART_MCLV_MSG"): one row per notice, its text (tip too) in "col1" and its time in
// "col2", in the list's order. Rows have no actions. Reference counted; the list view holds it.
// UI thread only.
#pragma once

#include <functional>
#include <string>

#include "service/service_records.h"
#include "toolkit/ui/adapter.h"

class CMcListMsgAdapter : public SOUI::SMcAdapterBase {
public:
    CMcListMsgAdapter() = default;

    // The list view (not owned).
    void SetListView(SOUI::SWindow* view) { view_ = view; }
    // Replaces the notices by a copy; the list rebuilds.
    void SetData(const NotifyMsgList& list);
    // The adapter's own notices, to change in place (call notifyDataSetChanged after).
    NotifyMsgList& GetData() { return data_; }
    void RemoveAll();

    int getCount() override { return static_cast<int>(data_.list.size()); }
    void getView(int position, SOUI::SWindow* row, pugi::xml_node templateNode) override;
    SOUI::SStringW GetColumnName(int column) const override;

    // Where "today" comes from (the machine's local date by default).
    void SetToday(std::function<SYSTEMTIME()> today) { today_ = std::move(today); }
    // The time text of a notice (milliseconds since 1970, shown in UTC+8) against today's
    // date: "HH:MM", "昨天", the weekday for two to six days back, else "Y.MM.DD".
    std::wstring TimeText(std::int64_t createTime) const;

private:
    SOUI::SWindow* view_ = nullptr;
    std::function<SYSTEMTIME()> today_;
    NotifyMsgList data_;
};
