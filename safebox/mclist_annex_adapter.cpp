/*
 * Binds one opened container's attachments to the rows of its nested list, and turns a row's
 * download or delete click into a synchronous message to the main window. getView fills each row
 * from items_ and writes the row's index into the row and its buttons. Send later reads that index
 * back from the clicked button to find the attachment. Button subscriptions are made only when a
 * row is first built from the template, so a recycled row is never subscribed twice.
 */
#include "safebox/mclist_annex_adapter.h"

#include "app/app_context.h"
#include "app/text_utils.h"
#include "platform/window_messages.h"
#include "uicontrol/mclistview_ex.h"

using namespace SOUI;

// Refreshes at once, unlike AddItem, so items added after this show only when notifyDataSetChanged
// is called again.
void CMcListAnnexAdapter::RemoveAll() {
    items_.clear();
    notifyDataSetChanged();
}

SStringW CMcListAnnexAdapter::DateText(const SYSTEMTIME& time) {
    SStringW text;
    // Month, day, hour and minute are padded to two digits, so 3 becomes "03". The year is not
    // padded, and seconds are dropped.
    text.Format(L"%d-%02d-%02d %02d:%02d", time.wYear, time.wMonth, time.wDay, time.wHour, time.wMinute);
    return text;
}

SStringW CMcListAnnexAdapter::GetColumnName(int column) const {
    SStringW name;
    // Columns are named from 1: column 0 is "col1" and column 2 is "col3".
    name.Format(L"col%d", column + 1);
    return name;
}

void CMcListAnnexAdapter::getView(int position, SWindow* row, pugi::xml_node templateNode) {
    // A row with no children has never been built from the template. The same flag limits the
    // event subscriptions below to the first build.
    const bool fresh = row->GetChildrenCount() == 0;
    if (fresh) row->InitFromXml(templateNode);
    row->SetUserData(static_cast<ULONG_PTR>(position));
    // A position past the item count leaves the row's texts as they were.
    if (position < 0 || position >= getCount()) return;
    const _tag_attach_file& item = items_[static_cast<size_t>(position)];
    if (SWindow* name = row->FindChildByName(L"txt_annex_name")) {
        name->SetWindowText(item.name.c_str());
        name->SetToolTipText(item.name.c_str());
    }
    if (SWindow* date = row->FindChildByName(L"txt_annex_date")) date->SetWindowText(DateText(item.time));
    if (SWindow* size = row->FindChildByName(L"txt_annex_size"))
        size->SetWindowText(FormatFileSize(static_cast<unsigned int>(item.size)).c_str());
    // The rename button is wired like the others, but its handler only returns true.
    const std::pair<LPCWSTR, bool (CMcListAnnexAdapter::*)(EventArgs*)> buttons[] = {
        {L"btn_annex_rename", &CMcListAnnexAdapter::OnBtnRename},
        {L"btn_annex_download", &CMcListAnnexAdapter::OnBtnDownload},
        {L"btn_annex_delete", &CMcListAnnexAdapter::OnBtnDelete},
    };
    for (const auto& [name, handler] : buttons) {
        SWindow* w = row->FindChildByName(name);
        if (!w) continue;
        // Send reads this index back to find the attachment, so it is rewritten on every bind,
        // because a recycled row may now show another position.
        w->SetUserData(static_cast<ULONG_PTR>(position));
        // A recycled row keeps its subscriptions (they reach this adapter, which the row's list holds).
        if (fresh) w->GetEventSet()->subscribeEvent(EventCmd::EventID, Subscriber(handler, this));
    }
    // The divider shows under every row but the last: with 3 items, positions 0 and 1 show it and
    // position 2 hides it.
    if (SWindow* line = row->FindChildByName(L"line"))
        line->SetVisible(position + 1 < getCount() ? TRUE : FALSE, TRUE);
}

// Sends rather than posts, so the main window handles the message before this returns, and the
// stack copies stay valid throughout. A missing sender or an index past items_ sends nothing.
// Every path returns true.
bool CMcListAnnexAdapter::Send(EventArgs* e, UINT message) {
    auto* sender = e ? static_cast<SWindow*>(e->sender) : nullptr;
    if (!sender) return true;
    const auto index = static_cast<size_t>(sender->GetUserData());
    if (index >= items_.size()) return true;
    // Copies: the handler may rebuild the lists that hold the originals.
    const _tag_attach_file item = items_[index];
    const SafeBoxDocRef ref = ref_;
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), message, reinterpret_cast<WPARAM>(&item),
                           reinterpret_cast<LPARAM>(&ref));
    return true;
}

// Both buttons share Send and differ only in the message id.
bool CMcListAnnexAdapter::OnBtnDownload(EventArgs* e) { return Send(e, kMsgDownload); }
bool CMcListAnnexAdapter::OnBtnDelete(EventArgs* e) { return Send(e, kMsgDelete); }
