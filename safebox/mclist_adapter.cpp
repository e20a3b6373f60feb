/*
 * Feeds the shared-documents list from a copied vector of CommonDocInfo. getView fills each row
 * panel from doc_rows::MakeRowView and stamps the row index into the action widgets; their click
 * handlers read it back through IndexOf and GetItem. Selecting a row changes its checked state,
 * which invalidates the list so view types and heights are asked for again. Copy actions write the
 * clipboard on the UI thread and show a toast. Link operations confirm modally, then run on the
 * single worker call_ and post kMsgDocListChanged to the host on success. alive_ and call_ tie
 * posted UI work and the worker to the adapter's lifetime.
 */
#include "safebox/mclist_adapter.h"

#include <atomic>

#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_requests.h"
#include "maindlg/dialog/message_ex_dlg.h"
#include "platform/window_messages.h"
#include "safebox/doclist/doc_rows.h"
#include "safebox/doclist/link_operations.h"
#include "service/request_scope.h"
#include "service/url_download.h"
#include "settings/pathini/path_ini.h"
#include "toolkit/ui/desktop.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/message_box_ex.h"
#include "uicontrol/open_or_explain.h"

using namespace SOUI;
using link_operations::LinkOp;

namespace {

// The QR image download stops at 5 * 1024 * 1024 = 5242880 bytes.
constexpr std::int64_t kQrCodeMaxBytes = 5 * 1024 * 1024;
// While this is set, both clipboard helpers return false without touching the clipboard.
std::atomic<bool> g_clipboardFails{false};

// The widgets whose user data is the row index.
constexpr const wchar_t* kIndexedWidgets[] = {L"btn_del_src",      L"btn_copyPW",       L"btn_copyurl",
                                              L"btn_cancelurl",    L"txt_url",          L"btn_delete",
                                              L"btn_copy_qr_code", L"btn_cancelreceipt"};

SStringW Text(const std::wstring& text) { return SStringW(text.c_str()); }

std::wstring OutputFolder() {
    const CAppContext& context = CAppContext::Instance();
    return path_ini::ReadDocumentFolder(context.GetSettingDir(), context.GetDataDir());
}

// Gives -1 when there is no sender; GetItem returns null for -1, so the handlers then do nothing.
int IndexOf(EventArgs* e) {
    auto* w = static_cast<SWindow*>(e->sender);
    return w ? static_cast<int>(w->GetUserData()) : -1;
}

// A widget missing from the template is skipped silently by this helper and by the two below.
void Show(SWindow* row, LPCWSTR name, bool show) {
    if (SWindow* w = row->FindChildByName(name)) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

void SetText(SWindow* row, LPCWSTR name, const std::wstring& text, bool withTip = false) {
    SWindow* w = row->FindChildByName(name);
    if (!w) return;
    w->SetWindowText(text.c_str());
    if (withTip) w->SetToolTipText(text.c_str());
}

void SetPos(SWindow* row, LPCWSTR name, const std::wstring& pos) {
    if (SWindow* w = row->FindChildByName(name)) w->SetAttribute(SStringW(L"pos"), Text(pos), FALSE);
}

}  // namespace

bool CopyTextToClipboard(const SStringW& text) { return !g_clipboardFails && SetClipboardText(text); }

bool CopyFileToClipboard(const SStringW& path) { return !g_clipboardFails && SetClipboardFiles({path}); }

void SetClipboardFailsForTesting(bool fails) { g_clipboardFails = fails; }

CMcListAdapter::CMcListAdapter() = default;

// The list keeps its own copy, so the caller's vector can change or go away afterwards.
void CMcListAdapter::SetItems(const std::vector<CommonDocInfo>& items) {
    rows_ = items;
    notifyDataSetChanged();
}

void CMcListAdapter::RemoveAll() {
    rows_.clear();
    notifyDataSetChanged();
}

// A negative index or one past the end gives null; handlers rely on this for a stale or missing
// index.
const CommonDocInfo* CMcListAdapter::GetItem(int index) const {
    if (index < 0 || index >= static_cast<int>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(index)];
}

int CMcListAdapter::getViewTypeCount() { return doc_rows::kViewTypeCount; }

// The checked state bit is what marks the selected row. An out-of-range position is plain.
int CMcListAdapter::getItemViewType(int position, DWORD state) {
    const CommonDocInfo* doc = GetItem(position);
    if (!doc) return doc_rows::kPlainRow;
    return doc_rows::ViewType(*doc, (state & WndState_Check) != 0, Now());
}

SIZE CMcListAdapter::getViewDesiredSize(int position, SWindow* row, LPCRECT) {
    // With no panel, the scale is 100 and the state is 0 (unselected), giving 50 pixels.
    const int scale = row ? row->GetScale() : 100;
    const int type = getItemViewType(position, row ? row->GetState() : 0);
    return SIZE{0, doc_rows::RowHeight(type, scale)};
}

SStringW CMcListAdapter::GetColumnName(int column) const {
    SStringW name;
    // Columns are numbered from 1 in the name: column 0 becomes "col1".
    name.Format(L"col%d", column + 1);
    return name;
}

void CMcListAdapter::getView(int position, SWindow* row, pugi::xml_node templateNode) {
    // A panel with no children is new: it is built from the template and subscribed once. A reused
    // panel keeps its children and its subscriptions, so handlers are not added twice.
    if (row->GetChildrenCount() == 0) {
        row->InitFromXml(templateNode.child("itemEven"));
        SubscribeRow(row);
    }
    const CommonDocInfo* doc = GetItem(position);
    if (!doc) return;
    // The index must be stamped again on every call, because a reused panel may have shown another
    // position before.
    row->SetUserData(static_cast<ULONG_PTR>(position));
    for (LPCWSTR name : kIndexedWidgets)
        if (SWindow* w = row->FindChildByName(name)) w->SetUserData(static_cast<ULONG_PTR>(position));

    const std::time_t now = Now();
    const int type = doc_rows::ViewType(*doc, (row->GetState() & WndState_Check) != 0, now);
    // The output folder is read from settings only for local rows, and again on each call.
    const doc_rows::RowView v =
        doc_rows::MakeRowView(*doc, type, doc->tinyUrl.empty() ? OutputFolder() : std::wstring(), now);
    SetText(row, L"txt_name", v.name, true);
    SetText(row, L"txt_url", v.url, true);
    SetText(row, L"txt_psd", v.key);
    SetText(row, L"txt_date", v.date);
    SetText(row, L"txt_expiredate", v.expiry);
    SetText(row, L"txt_linkNum", v.linkNum);
    SetText(row, L"txt_downtimes", v.readers);
    SetPos(row, L"pos_txt", v.posTxt);
    SetPos(row, L"txt_url", v.urlPos);
    // Every button is set each time: a panel comes back from its bin holding another row's state.
    Show(row, L"btn_delete", v.btnDelete);
    Show(row, L"btn_del_src", v.btnDelSrc);
    Show(row, L"btn_copyPW", v.btnCopyPW);
    Show(row, L"btn_copyurl", v.btnCopyUrl);
    Show(row, L"btn_copy_qr_code", v.btnCopyQrCode);
    Show(row, L"btn_cancelurl", v.btnCancelUrl);
    Show(row, L"btn_cancelreceipt", v.btnCancelReceipt);
}

// Handlers are bound to this adapter; the widget's user data tells each one which row was clicked.
void CMcListAdapter::SubscribeRow(SWindow* row) {
    row->GetEventSet()->subscribeEvent(EventSwndStateChanged::EventID,
                                       Subscriber(&CMcListAdapter::OnRowStateChanged, this));
    const std::pair<LPCWSTR, bool (CMcListAdapter::*)(EventArgs*)> actions[] = {
        {L"txt_url", &CMcListAdapter::OnUrlClick},
        {L"btn_copyurl", &CMcListAdapter::OnBtnCopyUrl},
        {L"btn_copy_qr_code", &CMcListAdapter::OnBtnCopyQrCode},
        {L"btn_copyPW", &CMcListAdapter::OnBtnCopyPW},
        {L"btn_cancelurl", &CMcListAdapter::OnBtnCancelUrl},
        {L"btn_cancelreceipt", &CMcListAdapter::OnBtnCancelReceipt},
        {L"btn_del_src", &CMcListAdapter::OnBtnDelSrc},
        {L"btn_delete", &CMcListAdapter::OnBtnDelete},
    };
    for (const auto& [name, handler] : actions)
        if (SWindow* w = row->FindChildByName(name))
            w->GetEventSet()->subscribeEvent(EventCmd::EventID, Subscriber(handler, this));
}

bool CMcListAdapter::OnRowStateChanged(EventArgs* e) {
    auto* change = static_cast<EventSwndStateChanged*>(e);
    // Only changes of the checked bit matter. Invalidating makes the list ask for view type and
    // height again, so the selected row grows to 80 and the row it left shrinks to 50.
    if (!change->CheckState(WndState_Check)) return false;
    notifyDataSetInvalidated();
    return true;
}

void CMcListAdapter::Toast(const wchar_t* text) const {
    HWND owner = nullptr;
    if (view_ && view_->GetContainer()) owner = view_->GetContainer()->GetHostHwnd();
    ShowToast(SStringW(text), owner);
}

int CMcListAdapter::ScaleOfView() const { return view_ ? view_->GetScale() : 100; }

// A local row opens the output folder. A link opens only when it is an http or https address; any
// other link is logged and not opened.
bool CMcListAdapter::OnUrlClick(EventArgs* e) {
    const CommonDocInfo* doc = GetItem(IndexOf(e));
    if (!doc) return true;
    HWND owner = nullptr;
    if (view_ && view_->GetContainer()) owner = view_->GetContainer()->GetHostHwnd();
    if (doc->tinyUrl.empty()) {
        OpenOrExplain(owner, OutputFolder().c_str(), OpenKind::kFolder, ScaleOfView());
    } else if (doc_rows::IsWebLink(doc->tinyUrl)) {
        OpenOrExplain(owner, doc->tinyUrl.c_str(), OpenKind::kWebPage, ScaleOfView());
    } else {
        VLOG_WARN("not opened: the link is not a web address");
    }
    return true;
}

bool CMcListAdapter::OnBtnCopyUrl(EventArgs* e) {
    CopyUrl(IndexOf(e));
    return true;
}

bool CMcListAdapter::OnBtnCopyQrCode(EventArgs* e) {
    CopyQrCode(IndexOf(e));
    return true;
}

bool CMcListAdapter::OnBtnCopyPW(EventArgs* e) {
    CopyKey(IndexOf(e));
    return true;
}

void CMcListAdapter::CopyUrl(int index) {
    const CommonDocInfo* doc = GetItem(index);
    Toast(doc && CopyTextToClipboard(Text(doc->tinyUrl)) ? L"复制成功" : L"复制失败");
}

void CMcListAdapter::CopyKey(int index) {
    const CommonDocInfo* doc = GetItem(index);
    Toast(doc && CopyTextToClipboard(Text(doc->docPasswd)) ? L"密钥已复制到剪切板中" : L"复制失败");
}

void CMcListAdapter::CopyQrCode(int index) {
    // While a call runs, another click is ignored with no toast.
    if (call_.Running()) return;
    const CommonDocInfo* doc = GetItem(index);
    if (!doc) {
        Toast(L"复制失败");
        return;
    }
    // The file name is fixed, so each fetch overwrites the previous image.
    const std::wstring path = CAppContext::Instance().GetCacheDir() + L"1.png";
    // The weak copy lets the posted reply find out whether the adapter is gone before it touches
    // `this`.
    std::weak_ptr<int> alive = alive_;
    call_.Start([this, alive, url = doc->qrCode, path](std::stop_token stop) {
        bool fetched;
        {
            const RequestScope scope([stop] { return stop.stop_requested(); });
            fetched = DownloadUrlToFile(url, path, kQrCodeMaxBytes);
        }
        // Once the call is given up, nothing is posted; the download result is dropped.
        if (stop.stop_requested()) return;
        // The clipboard is the UI thread's; the adapter is only there while `alive` is.
        CAppContext::Instance().PostToUiThread([this, alive, fetched, path] {
            if (alive.expired()) return;
            Toast(fetched && CopyFileToClipboard(Text(path)) ? L"复制成功" : L"复制失败");
        });
    });
}

// True means go ahead. In the two message dialogs, any result other than kOk goes ahead, so only
// the second button proceeds. For a share, only IDCANCEL, the second button, proceeds. kNone needs
// no question.
bool CMcListAdapter::Confirmed(Confirm confirm) const {
    switch (confirm) {
        case Confirm::kReceipt:
        case Confirm::kSource: {
            const bool receipt = confirm == Confirm::kReceipt;
            // OK keeps everything (and so does the close box: close means OK).
            MessageExDlg dlg(L"提示",
                             receipt ? L"取消后，文章被阅读时将不再通知到您，该操作不可逆"
                                     : L"文档将无法打开且同时从服务器上永久删除",
                             false, receipt ? L"保留回执" : L"取消", receipt ? L"取消回执" : L"删除", true);
            dlg.SetSize(394, 210);
            return dlg.DoModal(nullptr) != MessageExDlg::kOk;
        }
        case Confirm::kShare:
            // Only the second button goes on; the first and the close box keep the share.
            return SMessageBoxEx(nullptr, L"取消分享之后分享链接将失效", L"提示", MB_OKCANCEL, ScaleOfView(),
                                 L"", L"保留分享", L"取消分享") == IDCANCEL;
        case Confirm::kNone:
            return true;
    }
    return false;
}

void CMcListAdapter::LinkOperation(EventArgs* e, Confirm confirm, LinkOp op) {
    const CommonDocInfo* doc = GetItem(IndexOf(e));
    if (!doc) return;
    // The list may let go of the adapter while the modal box runs.
    SAutoRefPtr<CMcListAdapter> keep(this);
    const std::wstring linkId = doc->linkId;
    const HWND host = host_;
    // The first check avoids showing the box while a call runs. The second is needed because the
    // modal loop can process another click that starts a call.
    if (call_.Running() || !Confirmed(confirm) || call_.Running()) return;
    // The worker captures values only, never the adapter, and it reports through the host window.
    call_.Start([op, linkId, host](std::stop_token stop) {
        const RequestScope scope([stop] { return stop.stop_requested(); });
        // A call given up after its request completes posts nothing, even when the service
        // accepted it.
        if (link_operations::RunBlocking(op, linkId) && !stop.stop_requested())
            platform::PostMessageW(host, kMsgDocListChanged, 0, 0);
    });
}

// Receipt cancellation asks first, then sends the GET.
bool CMcListAdapter::OnBtnCancelReceipt(EventArgs* e) {
    LinkOperation(e, Confirm::kReceipt, LinkOp::kCancelReceipt);
    return true;
}

bool CMcListAdapter::OnBtnDelSrc(EventArgs* e) {
    LinkOperation(e, Confirm::kSource, LinkOp::kDeleteSource);
    return true;
}

// An expired link is deleted without asking.
bool CMcListAdapter::OnBtnDelete(EventArgs* e) {
    LinkOperation(e, Confirm::kNone, LinkOp::kDeleteById);
    return true;
}

bool CMcListAdapter::OnBtnCancelUrl(EventArgs* e) {
    LinkOperation(e, Confirm::kShare, LinkOp::kCancelShare);
    return true;
}
