// CMcListAdapter: the adapter of the shared-documents list `mclv_file` (layout piece
// "LAYOUT:PART_MCLV_FILE", row template "itemEven"). One row per CommonDocInfo: name, link or
// local output folder, key, dates, expiry and counts (doc_rows.h decides what shows). Clicking a
// row selects it; the selected row grows to offer its actions: open the link or the folder, copy
// the link, the QR-code image or the key, cancel read receipts, cancel sharing, delete the source
// of a local special-code document; an expired link offers its deletion.
//
// Link operations confirm first (modal), then send their request on a worker; when the service
// accepts, the host gets kMsgDocListChanged posted and reloads the list (rows change only through
// SetItems and RemoveAll). Refusals and transport failures show nothing. Copy actions report by a
// toast over the list's host window ("复制成功", "密钥已复制到剪切板中", "复制失败"); the QR-code
// image is fetched on the worker and copied on the UI thread (through the main window's queue).
// One service call at a time: a click while one is under way does nothing. The adapter's end gives
// the call up and waits for its worker (about a second at most).
//
// Reference counted; the list view holds it. UI thread only.
#pragma once

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include "app/main_window_messages.h"
#include "platform/owned_thread.h"
#include "safebox/doclist/link_operations.h"
#include "service/service_records.h"
#include "toolkit/ui/adapter.h"

namespace SOUI {
class SMCListViewEx;
}

// Posted (no parameters) to the host after the service accepted a link operation.

class CMcListAdapter : public SOUI::SMcAdapterBase {
public:
    CMcListAdapter();

    // The list view whose host window owns the toasts (not owned).
    void SetListView(SOUI::SMCListViewEx* view) { view_ = view; }
    // The window that receives kMsgDocListChanged.
    void SetHost(HWND host) { host_ = host; }
    // Replaces the rows by a copy; the list rebuilds.
    void SetItems(const std::vector<CommonDocInfo>& items);
    void RemoveAll();
    // The row, or null past the end.
    const CommonDocInfo* GetItem(int index) const;
    // Where "now" comes from for the expiry (the system clock by default).
    void SetClock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

    // Adapter.
    int getCount() override { return static_cast<int>(rows_.size()); }
    void getView(int position, SOUI::SWindow* row, pugi::xml_node templateNode) override;
    int getItemViewType(int position, DWORD state) override;
    int getViewTypeCount() override;
    SIZE getViewDesiredSize(int position, SOUI::SWindow* row, LPCRECT containerRect) override;
    SOUI::SStringW GetColumnName(int column) const override;

    // A change of the row's checked bit: the list measures and builds its rows again.
    bool OnRowStateChanged(SOUI::EventArgs* e);
    // Row actions (clicks of the row's widgets; the row index is the widget's user data).
    bool OnUrlClick(SOUI::EventArgs* e);
    bool OnBtnCopyUrl(SOUI::EventArgs* e);
    bool OnBtnCopyQrCode(SOUI::EventArgs* e);
    bool OnBtnCopyPW(SOUI::EventArgs* e);
    bool OnBtnCancelUrl(SOUI::EventArgs* e);
    bool OnBtnCancelReceipt(SOUI::EventArgs* e);
    bool OnBtnDelSrc(SOUI::EventArgs* e);
    bool OnBtnDelete(SOUI::EventArgs* e);

    // Copies the row's link, or the QR-code image (downloaded to "1.png" of the cache folder) as
    // a file; an index past the end gives "复制失败".
    void CopyUrl(int index);
    void CopyQrCode(int index);
    void CopyKey(int index);
    // A link operation or a QR-code fetch is under way on the worker.
    bool CallUnderWay() const { return call_.Running(); }

private:
    std::time_t Now() const { return clock_ ? clock_() : std::time(nullptr); }
    void Toast(const wchar_t* text) const;
    int ScaleOfView() const;
    void SubscribeRow(SOUI::SWindow* row);
    // The link operations: the row's link id is taken before the confirmation, so a reload while
    // the box is open cannot aim the request at another row.
    enum class Confirm { kReceipt, kSource, kShare, kNone };
    void LinkOperation(SOUI::EventArgs* e, Confirm confirm, link_operations::LinkOp op);
    bool Confirmed(Confirm confirm) const;

    std::vector<CommonDocInfo> rows_;
    SOUI::SMCListViewEx* view_ = nullptr;
    HWND host_ = nullptr;
    std::function<std::time_t()> clock_;
    // Lives as long as the adapter: a copy's answer queued for the UI thread finds it gone.
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
    platform::OwnedThread call_;  // last: stopped first
};

// The clipboard writes of the copy actions: UTF-8 text, and one file to paste as a copy. False
// when the clipboard refused.
bool CopyTextToClipboard(const SOUI::SStringW& text);
bool CopyFileToClipboard(const SOUI::SStringW& path);
// Tests: every clipboard write fails while set.
void SetClipboardFailsForTesting(bool fails);
