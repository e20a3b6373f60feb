/*
 * Drives the safe-box list: each row is one container copied into rows_, sorted on SetItems, drawn
 * by getView and sized by RowHeight. The row's buttons and name carry their row index as user
 * data. Each handler reads that index with IndexOf and records generation_, then runs a modal
 * dialog or a synchronous message. Afterwards it finds the row again through RowAt, which gives
 * null if SetItems replaced the rows in the meantime. Opening a row fills in its password, opened
 * path and attachments, which getView hands to a new nested attachment adapter; annex_ keeps one
 * reference to the adapter bound last.
 */
#include "safebox/mclist_safe_adapter.h"

#include <cmath>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/file_utils.h"
#include "app/main_window_requests.h"
#include "platform/window_messages.h"
#include "safebox/change_password_dlg.h"
#include "safebox/doc_password_dlg.h"
#include "safebox/mclist_annex_adapter.h"
#include "safebox/safebox_preview_dlg.h"
#include "safebox/store/safe_store.h"
#include "uicontrol/mclistview_ex.h"

using namespace SOUI;

namespace {

// Heights in dp: a closed row, then one attachment line and the rest of an opened row besides its
// attachment lines.
constexpr int kRowHeight = 42;
constexpr int kAttachmentHeight = 30;
constexpr int kOpenedExtra = 33;
// Appended to the new title on rename to form the container's file name.
constexpr wchar_t kContainerSuffix[] = L"_保险箱.pdf";

}  // namespace

CMcListSafeAdapter::~CMcListSafeAdapter() {
    // Releases the one reference held on the last nested adapter; the nested list view holds its
    // own.
    if (annex_) annex_->Release();
}

void CMcListSafeAdapter::SetItems(const std::vector<SafeBoxDocInfo>& items) {
    rows_ = items;
    // Any index a handler keeps across a dialog becomes stale here; changing the generation makes
    // RowAt refuse it.
    ++generation_;
    Sort();
    notifyDataSetChanged();
}

void CMcListSafeAdapter::Sort() { safebox::SortRowsDescending(rows_); }

const wchar_t* CMcListSafeAdapter::GetItemName(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return rows_[static_cast<size_t>(index)].fileName.c_str();
}

SStringW CMcListSafeAdapter::CountText(const SafeBoxDocInfo& row) {
    // Only expanded == 1, which a name click sets, shows the count. Any other value, whether the
    // row is opened or not, shows "-".
    if (row.expanded != 1) return L"-";
    SStringW text;
    text.Format(L"%d", static_cast<int>(row.attachments.size()));
    return text;
}

SStringW CMcListSafeAdapter::DateText(const SStringW& createTime) {
    // Cuts at the last colon: "10:20:30" becomes "10:20", text without a colon is returned whole,
    // and "12:30" becomes "12".
    const int colon = createTime.ReverseFind(L':');
    return colon < 0 ? createTime : createTime.Left(colon);
}

int CMcListSafeAdapter::RowHeight(const SafeBoxDocInfo& row, int scale) {
    // Each part rounded as the layout rounds it, so that the nested list's rows fit its band
    // exactly (a total rounded once comes out a pixel short at 150 and brings a scroll bar).
    const auto px = [scale](int dp) { return static_cast<int>(std::lround(dp * scale / 100.0)); };
    // A row opened without attachments, or one with attachments but not opened, keeps the closed
    // height.
    if (row.attachments.empty() || row.opened != 1) return px(kRowHeight);
    return px(kOpenedExtra) + px(kAttachmentHeight) * static_cast<int>(row.attachments.size());
}

bool CMcListSafeAdapter::RenameContainer(SafeBoxDocInfo& row, const SStringW& title, int* errorCode) {
    const std::wstring oldPath = row.filePath.c_str();
    const std::wstring newName = std::wstring(title.c_str()) + kContainerSuffix;
    // Both slash kinds count as separators: C:\a\old.pdf with title T becomes C:\a\T plus the
    // suffix. A path with neither separator becomes just the new name.
    const size_t slash = oldPath.find_last_of(L"/\\");
    const std::wstring newPath =
        (slash == std::wstring::npos ? std::wstring() : oldPath.substr(0, slash + 1)) + newName;
    // The row changes only after the rename on disk succeeds, so a failure leaves filePath and
    // fileName as they were.
    if (!RenameFileNoReplace(oldPath, newPath, errorCode)) return false;
    row.filePath = newPath.c_str();
    row.fileName = newName.c_str();
    return true;
}

SStringW CMcListSafeAdapter::RenameErrorText(int code) {
    // Known codes get a fixed message; any other code, 0 included, falls through to a generic text
    // that carries the number.
    switch (code) {
        case 2:
            return L"重命名失败,文件不存在";
        case 3:
            return L"重命名失败,路径不存在";
        case 32:
            return L"重命名失败,文件被占用";
        case 183:
            return L"该文件已存在，请更改标题";
        default:
            break;
    }
    SStringW text;
    text.Format(L"重命名失败,错误代码%d", code);
    return text;
}

SStringW CMcListSafeAdapter::GetColumnName(int column) const {
    SStringW name;
    name.Format(L"col%d", column + 1);
    return name;
}

SIZE CMcListSafeAdapter::getViewDesiredSize(int position, SWindow* row, LPCRECT) {
    // Without a row window, the height is computed at scale 100.
    const int scale = row ? row->GetScale() : 100;
    // An out-of-range position is sized as a default-constructed row.
    if (position < 0 || position >= getCount()) return SIZE{0, RowHeight(SafeBoxDocInfo(), scale)};
    return SIZE{0, RowHeight(rows_[static_cast<size_t>(position)], scale)};
}

void CMcListSafeAdapter::getView(int position, SWindow* row, pugi::xml_node templateNode) {
    const bool fresh = row->GetChildrenCount() == 0;
    if (fresh) row->InitFromXml(templateNode);
    row->SetUserData(static_cast<ULONG_PTR>(position));
    if (position < 0 || position >= getCount()) return;
    const SafeBoxDocInfo& doc = rows_[static_cast<size_t>(position)];
    if (SWindow* name = row->FindChildByName(L"txt_safe_name")) {
        name->SetWindowText(doc.fileName);
        name->SetToolTipText(doc.fileName);
        // The name is also a click target, so it gets the index again in the loop below.
        name->SetUserData(static_cast<ULONG_PTR>(position));
    }
    if (SWindow* date = row->FindChildByName(L"txt_safe_date")) date->SetWindowText(DateText(doc.createTime));
    if (SWindow* size = row->FindChildByName(L"txt_safe_size")) size->SetWindowText(doc.sizeText);
    if (SWindow* count = row->FindChildByName(L"txt_safe_count")) count->SetWindowText(CountText(doc));

    const std::pair<LPCWSTR, bool (CMcListSafeAdapter::*)(EventArgs*)> handlers[] = {
        {L"btn_safe_box_more", &CMcListSafeAdapter::OnBtnMore},
        {L"btn_safe_box_rename", &CMcListSafeAdapter::OnBtnRename},
        {L"btn_safe_box_view", &CMcListSafeAdapter::OnBtnView},
        {L"btn_safe_box_change_pw", &CMcListSafeAdapter::OnBtnChangePassword},
        {L"txt_safe_name", &CMcListSafeAdapter::OnNameClick},
    };
    for (const auto& [name, handler] : handlers) {
        SWindow* w = row->FindChildByName(name);
        if (!w) continue;
        // IndexOf reads this value, so it is rewritten on each bind, because a recycled row may
        // now show another position.
        w->SetUserData(static_cast<ULONG_PTR>(position));
        // A recycled row keeps the subscriptions it got when it was built.
        if (fresh) w->GetEventSet()->subscribeEvent(EventCmd::EventID, Subscriber(handler, this));
    }

    if (auto* nested = row->FindChildByName2<SMCListViewEx>(L"mclv_box_safe_annex")) {
        // Every bind builds a new nested adapter, so a row's attachment list is rebuilt from doc
        // on each getView.
        auto* annex = new CMcListAnnexAdapter();
        nested->SetAdapter(annex);  // the list view takes its own reference
        annex->SetListView(nested);
        // The previous adapter is released on the swap; after several rows bind, annex_ belongs to
        // the row bound last.
        if (annex_) annex_->Release();
        annex_ = annex;  // the reference of new
        annex->RemoveAll();
        // A row that is not opened gets an empty nested list, even if its attachments vector is
        // not empty.
        if (doc.opened == 1)
            for (const _tag_attach_file& a : doc.attachments) annex->AddItem(a);
        // The nested adapter's messages carry this reference, so the main window learns which
        // container, password and row an attachment belongs to.
        annex->SetDocRef(SafeBoxDocRef{doc.openedPath, doc.password, doc.filePath, position});
        annex->notifyDataSetChanged();
    }
    // Only an opened row with attachments is tall enough for its nested list; in any other row
    // the list's band would tint the row's foot.
    if (SWindow* band = row->FindChildByName(L"mclv_annex_window"))
        band->SetVisible(doc.opened == 1 && !doc.attachments.empty() ? TRUE : FALSE, TRUE);
    // Renaming is disabled while the row is expanded.
    if (SWindow* rename = row->FindChildByName(L"btn_safe_box_rename"))
        rename->EnableWindow(doc.expanded != 1 ? TRUE : FALSE, TRUE);
}

// ---- row handlers

int CMcListSafeAdapter::IndexOf(EventArgs* e) const {
    // User data past rows_, such as an index bound before the rows shrank, yields -1.
    auto* sender = e ? static_cast<SWindow*>(e->sender) : nullptr;
    if (!sender) return -1;
    const auto index = static_cast<size_t>(sender->GetUserData());
    return index < rows_.size() ? static_cast<int>(index) : -1;
}

SafeBoxDocInfo* CMcListSafeAdapter::RowAt(int index, unsigned generation) {
    // A differing generation gives null even when the index is still in range, since that index
    // may now hold another container.
    if (generation != generation_ || index < 0 || index >= getCount()) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

std::vector<std::wstring> CMcListSafeAdapter::Names() const {
    std::vector<std::wstring> names;
    // Gives the rename and preview dialogs the file names of the current rows.
    for (const SafeBoxDocInfo& r : rows_) names.emplace_back(r.fileName.c_str());
    return names;
}

void CMcListSafeAdapter::Toast(const wchar_t* text) const {
    // Without a list view or container, the toast gets no owner window.
    HWND owner = view_ && view_->GetContainer() ? view_->GetContainer()->GetHostHwnd() : nullptr;
    ShowToast(SStringW(text), owner);
}

LRESULT CMcListSafeAdapter::SendAddFiles(SafeBoxDocInfo* row, LPARAM lp) const {
    // Sent synchronously to the set main window, or to the application's one when none is set.
    // wParam is the row pointer, so callers check RowAt again afterwards.
    return platform::SendMessageW(mainWnd_ ? mainWnd_ : CAppContext::Instance().GetMainWnd(), kMsgAddFiles,
                                  reinterpret_cast<WPARAM>(row), lp);
}

bool CMcListSafeAdapter::OnBtnRename(EventArgs* e) {
    const int index = IndexOf(e);
    if (index < 0) return true;
    // Captured before the modal dialog, while the index still refers to the current rows.
    const unsigned generation = generation_;
    CDocPasswordDlg dlg(rows_[static_cast<size_t>(index)]);
    dlg.SetMode(CDocPasswordDlg::kRename);
    dlg.SetExistingNames(Names());
    // Only result 1 counts as confirmation; any other result ends the handler.
    if (dlg.DoModal(nullptr) != 1) return true;
    SafeBoxDocInfo* row = RowAt(index, generation);
    if (!row) return true;
    int code = 0;
    if (!RenameContainer(*row, dlg.NewTitle(), &code)) {
        Toast(RenameErrorText(code).c_str());
        return true;
    }
    notifyDataSetChanged();
    return true;
}

bool CMcListSafeAdapter::OnBtnMore(EventArgs* e) {
    const int index = IndexOf(e);
    if (index < 0) return true;
    const unsigned generation = generation_;
    SafeBoxDocInfo* row = &rows_[static_cast<size_t>(index)];
    // An opened row goes straight to the add-files request, and the result decides whether the row
    // stays opened.
    if (row->opened == 1) {
        const LRESULT added = SendAddFiles(row, 0);
        if (!(row = RowAt(index, generation))) return true;
        // With nothing added and the row not expanded, opened drops back to 0 without a refresh;
        // otherwise the list redraws.
        if (added != 0 || row->expanded == 1)
            notifyDataSetChanged();
        else
            row->opened = 0;
        return true;
    }
    // A closed row needs its password first; a cancel or a rebuild of the rows ends the handler
    // here.
    if (!(row = AskPassword(index, generation))) return true;
    const LRESULT added = SendAddFiles(row, 0);
    if (!(row = RowAt(index, generation))) return true;
    // The same rule as above, but the list is refreshed either way, since the password step
    // changed the row.
    if (added == 0 && row->expanded == 0) row->opened = 0;
    notifyDataSetChanged();
    return true;
}

SafeBoxDocInfo* CMcListSafeAdapter::AskPassword(int index, unsigned generation) {
    // The dialog's results are stored only after RowAt confirms the rows were not replaced while
    // it ran.
    CDocPasswordDlg dlg(rows_[static_cast<size_t>(index)]);
    if (dlg.DoModal(nullptr) != 1) return nullptr;
    SafeBoxDocInfo* row = RowAt(index, generation);
    if (!row) return nullptr;
    row->password = dlg.Password();
    row->openedPath = dlg.OpenedPath();
    row->attachments = dlg.Attachments();
    return row;
}

// Checks the generation again, because callers reach this after other dialogs or messages.
void CMcListSafeAdapter::Preview(int index, unsigned generation) {
    SafeBoxDocInfo* row = RowAt(index, generation);
    if (!row) return;
    CSafeBoxPreViewDlg dlg(row);
    dlg.SetDocContext(row->filePath, Names());
    dlg.DoModal(mainWnd_);
}

bool CMcListSafeAdapter::OnBtnView(EventArgs* e) {
    const int index = IndexOf(e);
    if (index < 0) return true;
    const unsigned generation = generation_;
    SafeBoxDocInfo* row = &rows_[static_cast<size_t>(index)];
    // After previewing an opened row, its attachments are reloaded with the row's password. With
    // no gateway or a nonzero result, they stay empty.
    if (row->opened == 1) {
        Preview(index, generation);
        // A lock during the preview dropped the rows and their passwords: nothing to read.
        if (!(row = RowAt(index, generation))) return true;
        std::vector<_tag_attach_file> attachments;
        row->attachments.clear();
        if (CComponentGateway* gateway = CComponentGateway::Instance();
            gateway &&
            gateway->GetAttachments(row->filePath.c_str(), row->password.c_str(), attachments) == 0)
            row->attachments = attachments;
        notifyDataSetChanged();
        return true;
    }
    // A closed row must give its password first; this path does not set opened.
    if (!AskPassword(index, generation)) return true;
    Preview(index, generation);
    // The refresh is skipped when the rows were replaced during the preview.
    if (RowAt(index, generation)) notifyDataSetChanged();
    return true;
}

bool CMcListSafeAdapter::OnNameClick(EventArgs* e) {
    const int index = IndexOf(e);
    if (index < 0) return true;
    const unsigned generation = generation_;
    SafeBoxDocInfo* row = &rows_[static_cast<size_t>(index)];
    if (row->opened == 1) {
        // Closing clears both flags and the attachments, but the password and opened path stay in
        // the row.
        row->opened = row->expanded = 0;
        row->attachments.clear();
        notifyDataSetChanged();
        return true;
    }
    if (!(row = AskPassword(index, generation))) return true;
    // Only this path sets expanded, which makes CountText show a number and disables rename.
    row->opened = row->expanded = 1;
    notifyDataSetChanged();
    return true;
}

bool CMcListSafeAdapter::OnBtnChangePassword(EventArgs* e) {
    const int index = IndexOf(e);
    if (index < 0) return true;
    const unsigned generation = generation_;
    CChangePasswordDlg dlg(rows_[static_cast<size_t>(index)]);
    // This dialog is owned by the main window, unlike the password dialogs, which get no owner.
    if (dlg.DoModal(mainWnd_) != 1) return true;
    SafeBoxDocInfo* row = RowAt(index, generation);
    if (!row) return true;
    // Only the row's stored password is updated before the success toast.
    row->password = dlg.NewPassword();
    Toast(L"密码修改成功");
    return true;
}
