/*
 * Drives the personal-centre window. OnInitDialog wires the document list to its adapter, shows
 * the account state and asks for the document page. StartLoad runs each page's HTTP GET on that
 * load's own worker, parses the reply and posts an Outcome to DocumentsArrived or BalancesArrived
 * on the UI thread; the posted code finds the window again by its handle and drops the result once
 * it is gone or closing_. Token and account-record fetches go through StartWorker into workers_,
 * counted by pendingWork_. Close and OnDestroy set closing_ and call StopLoads, which cancels
 * running transfers under each LoadControl's lock before joining the workers.
 */
#include "account/person_dlg.h"

#include <optional>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/log.h"
#include "app/main_window_requests.h"
#include "app/text_utils.h"
#include "components/basicexcel/basic_excel.h"
#include "platform/paths.h"
#include "platform/window_messages.h"
#include "safebox/mclist_adapter.h"
#include "service/http_client.h"
#include "service/reply_parsers.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "service/usage_record.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/tab_ctrl.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/open_or_explain.h"

using namespace SOUI;

namespace {

// Parser results that mean the session is over; either one turns the outcome into kLogout.
constexpr int kSessionEnded = 401;
constexpr int kLoggedOutElsewhere = 1004;
// Used for both the whole-request timeout and the connect timeout.
constexpr int kLoadTimeoutSeconds = 60;

// The personal centre behind a handle, while it still exists (UI thread).
CPersonDlg* FindPersonDlg(HWND hwnd) {
    // A null handle, or one that no longer maps to a CPersonDlg, gives null, so a late worker
    // result is dropped instead of reaching a destroyed window.
    return hwnd ? dynamic_cast<CPersonDlg*>(CSimpleWnd::FromHwnd(hwnd)) : nullptr;
}

// Each '&' is doubled so that the label shows it literally: "A&B" becomes "A&&B".
SStringW EscapeAmpersands(const std::wstring& text) {
    SStringW out;
    for (wchar_t c : text) {
        out += c;
        if (c == L'&') out += L'&';
    }
    return out;
}

bool IsLoopbackHost(const std::string& host) {
    return host == "127.0.0.1" || host == "localhost" || host == "[::1]" || host.rfind("127.", 0) == 0;
}

}  // namespace

CPersonDlg::CPersonDlg() : SHostWnd(L"LAYOUT:XML_PERSON") {}

CPersonDlg::~CPersonDlg() { StopLoads(); }

SStringW CPersonDlg::FormatMoney(int hundredths) {
    // Negative amounts show as zero. For 123456 the whole part 1234 goes through FormatThousands
    // and the remainder is 56; 5 gives "0.05" because %02d pads the cents.
    if (hundredths < 0) hundredths = 0;
    SStringW text;
    text.Format(L"%s.%02d", FormatThousands(hundredths / 100).c_str(), hundredths % 100);
    return text;
}

std::wstring CPersonDlg::PageUrl(const std::string& base, const std::string& pathAndQuery) {
    std::string url = JoinServiceUrl(base, pathAndQuery);
    const std::string http = "http://";
    if (url.rfind(http, 0) == 0) {
        const std::string rest = url.substr(http.size());
        std::string host = rest.substr(0, rest.find_first_of("/?#"));
        if (host.rfind('[', 0) != 0)
            host = host.substr(0, host.find(':'));
        else
            host = host.substr(0, host.find(']') + 1);
        if (!IsLoopbackHost(host)) url = "https://" + rest;
    }
    return Utf8ToWide(url);
}

BOOL CPersonDlg::OnInitDialog(HWND, LPARAM) {
    SetMsgHandled(FALSE);  // the DPI handler scales the window too
    userSystem_ = &CUserSystemDLL::Instance();
    adapter_.Attach(new CMcListAdapter());
    if (auto* list = FindChildByName2<SMCListViewEx>(L"mclv_file")) {
        adapter_->SetListView(list);
        // The adapter gets the window handle; OnDestroy clears it again.
        adapter_->SetHost(m_hWnd);
        list->SetAdapter(adapter_);
    }
    // Stays hidden until a document load reports rows.
    Show(L"btn_export", false);
    Show(L"no_document", false);
    Show(L"goto_protect", false);
    RefreshUserInfo();
    // When logged in on page 0, RefreshUserInfo has already started a forced document load, so
    // this call returns at docs_.loading. When logged out, it returns at the login check.
    LoadDocuments(false);
    return TRUE;
}

void CPersonDlg::Show(LPCWSTR name, bool show) {
    if (SWindow* w = FindChildByName(name)) w->SetVisible(show ? TRUE : FALSE, TRUE);
}

int CPersonDlg::ShownPage() const {
    auto* tabs = FindChildByName2<STabCtrl>(L"tab_panels");
    // With no tab control, page 0 is assumed.
    return tabs ? tabs->GetCurSel() : 0;
}

int CPersonDlg::GetTab() const { return ShownPage(); }

void CPersonDlg::ShowPage(int n) {
    if (auto* tabs = FindChildByName2<STabCtrl>(L"tab_panels")) tabs->SetCurSel(n);
}

int CPersonDlg::RowCount() const { return adapter_ ? adapter_->getCount() : 0; }

void CPersonDlg::SelectTab(int n) {
    // Valid pages are 0..kBalancesPage. Selecting the page already shown does nothing, not even a
    // reload.
    if (n < 0 || n > kBalancesPage || n == ShownPage()) return;
    // The page's own header radio: btn_person keeps an id of its own, outside the pair.
    static const wchar_t* const kHeaders[] = {L"btn_document", L"btn_pay", L"btn_person"};
    if (SWindow* header = FindChildByName(kHeaders[n])) header->SetCheck(TRUE);
    ShowPage(n);
    // Page 1 falls into the else branch and loads the balances.
    if (n == kDocumentsPage)
        LoadDocuments(false);
    else
        LoadBalances(false);
}

int CPersonDlg::TabHeaderId() {
    SApplication* app = SApplication::GetInstance();
    const int id = app ? app->Name2ID(L"btn_document") : 0;
    // -10 stands in when the name has no id, so the event range matches no real header.
    return id > 0 ? id : -10;
}

void CPersonDlg::OnTabHeader(EventArgs* e) {
    auto* changed = static_cast<EventSwndStateChanged*>(e);
    // Only the change into the checked state counts, so the other radio being unchecked triggers
    // nothing.
    if (!(changed->dwNewState & WndState_Check) || (changed->dwOldState & WndState_Check)) return;
    // The page is the offset from btn_document's id: btn_document gives 0 and btn_pay gives 1.
    // Anything outside 0..1 is ignored.
    const int page = e->idFrom - TabHeaderId();
    if (page < 0 || page > 1) return;
    ShowPage(page);
    // Page 1 records a usage event and loads the balances. Page 0 is only shown here and triggers
    // no document load.
    if (page == 1) {
        ReportUsageEvent(L"切换_我的购买");
        LoadBalances(false);
    }
}

void CPersonDlg::RefreshUserInfo() {
    if (!m_hWnd || userSystem_ == nullptr) return;
    if (!userSystem_->IsLogin()) {
        // Logged out: default picture, account fields hidden, list emptied, and only
        // no_login_panel shown.
        if (SWindow* photo = FindChildByName(L"user_photo")) {
            photo->SetAttribute(L"skin", L"skin_person_photo", FALSE);
            photo->Invalidate();
        }
        Show(L"user_name", false);
        Show(L"user_id", false);
        Show(L"btn_login_out", false);
        Show(L"btn_login", true);
        Show(L"img_realname", false);
        if (adapter_) adapter_->RemoveAll();
        Show(L"btn_export", false);
        Show(L"no_login_panel", true);
        Show(L"tab_panels", false);
        return;
    }
    LoginInfo info;
    userSystem_->GetLoginInfo(&info);
    Show(L"user_name", true);
    Show(L"user_id", true);
    Show(L"btn_login_out", true);
    Show(L"btn_login", false);
    if (SWindow* photo = FindChildByName(L"user_photo")) {
        photo->SetAttribute(L"defIcon", L"skin_person_photo", FALSE);
        // No address: the default picture (an empty address is nothing to fetch).
        const SStringW url(Utf8ToWide(info.headImgUrl).c_str());
        if (url.IsEmpty())
            photo->SetAttribute(L"skin", L"skin_person_photo", FALSE);
        else
            photo->SetAttribute(SStringW(L"url"), url, FALSE);
    }
    if (SWindow* name = FindChildByName(L"user_name"))
        name->SetWindowText(EscapeAmpersands(Utf8ToWide(info.userName)));
    if (SWindow* id = FindChildByName(L"user_id")) {
        SStringW text;
        text.Format(L"ID：%s", Utf8ToWide(info.userId).c_str());
        id->SetWindowText(text);
    }
    // The real-name mark comes with the account record, asked for on a worker.
    Show(L"img_realname", false);
    // Each refresh starts another worker. The mark appears only if the fetch succeeded and the
    // account is still logged in when the result arrives.
    FetchAccountRecord();
    if (SWindow* name = FindChildByName(L"user_name"))
        if (SWindow* row = name->GetParent()) row->RequestRelayout();
    Show(L"no_login_panel", false);
    Show(L"tab_panels", true);
    // When logged in, a page other than documents loads its balances unforced, while the documents
    // are always forced.
    if (ShownPage() != kDocumentsPage)
        LoadBalances(false);
    else
        LoadDocuments(true);
}

void CPersonDlg::LoadDocuments(bool force) {
    // At most one load of a kind runs at a time, a loaded page skips unless forced, and nothing
    // starts after closing_.
    if (docs_.loading || (docs_.loaded && !force) || closing_) return;
    if (userSystem_ == nullptr || !userSystem_->IsLogin()) return;
    Show(L"document_loading", true);
    Show(L"no_document", false);
    Show(L"goto_protect", false);
    // pageSize 99999 asks for all rows in one reply; StartLoad puts the token in place of "%s".
    StartLoad(docs_, "v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=%s&clientflag=1",
              true);
}

void CPersonDlg::LoadBalances(bool force) {
    if (balance_.loading || (balance_.loaded && !force) || closing_) return;
    if (userSystem_ == nullptr || !userSystem_->IsLogin()) return;
    Show(L"detail_loading", true);
    StartLoad(balance_, "getUserInfoDetail?token=%s", false);
}

void CPersonDlg::StartLoad(Load& load, const std::string& pathFormat, bool documents) {
    load.worker.Stop();  // the previous one has posted its result
    // StartLoad is only reached with loading false, so any earlier worker has finished or been
    // cancelled.
    load.loading = true;
    ++(documents ? documentLoads_ : balanceLoads_);
    // A fresh LoadControl for each load means that a cancel through an older one cannot touch this
    // transfer.
    load.control = std::make_shared<LoadControl>();
    // The handle is captured rather than this, so the posted code can check that the window still
    // exists.
    const HWND self = m_hWnd;
    load.worker.Start([self, pathFormat, documents, control = load.control](std::stop_token stop) {
        // A close gives the token's requests up too.
        const RequestScope scope([stop] { return stop.stop_requested(); });
        const std::string token = QueryValue(GetServiceToken(false));
        std::string pathAndQuery = pathFormat;
        // Only the first "%s" is replaced, with the token encoded by QueryValue.
        pathAndQuery.replace(pathAndQuery.find("%s"), 2, token);
        CHttpClient client(true);
        client.SetTimeout(kLoadTimeoutSeconds);
        client.SetConnectTimeout(kLoadTimeoutSeconds);
        {
            // Registering under the lock pairs with StopLoads: either the cancel is seen before
            // Get starts, or StopLoads finds the client and calls Cancel on it.
            std::lock_guard<std::mutex> hold(control->lock);
            if (control->cancelled) return;
            control->client = &client;  // a close stops the transfer through it
        }
        const bool sent = client.Get(ServiceUrl(ServiceKind::kApi, pathAndQuery));
        {
            std::lock_guard<std::mutex> hold(control->lock);
            // Cleared under the lock before the local client goes out of scope, so StopLoads never
            // cancels a destroyed client.
            control->client = nullptr;
            if (control->cancelled) return;
        }
        // A failed send stays kTransferFailed and an empty body gives kEmptyBody. Otherwise the
        // parser decides: 0 gives kOk, 401 or 1004 give kLogout, and any other value gives
        // kServiceError.
        Outcome outcome = Outcome::kTransferFailed;
        std::vector<CommonDocInfo> rows;
        BalanceInfo balance;
        if (sent && client.GetResponse().empty()) {
            outcome = Outcome::kEmptyBody;
        } else if (sent) {
            const int ret = documents ? ParseShareList(client.GetResponse(), &rows)
                                      : ParseBalance(client.GetResponse(), &balance);
            outcome = ret == 0                                               ? Outcome::kOk
                      : (ret == kSessionEnded || ret == kLoggedOutElsewhere) ? Outcome::kLogout
                                                                             : Outcome::kServiceError;
        }
        CAppContext::Instance().PostToUiThread(
            [self, documents, outcome, rows = std::move(rows), balance]() mutable {
                CPersonDlg* dlg = FindPersonDlg(self);
                // Checking closing_ means a result arriving after Close changes nothing.
                if (dlg == nullptr || dlg->closing_) return;
                if (documents)
                    dlg->DocumentsArrived(outcome, std::move(rows));
                else
                    dlg->BalancesArrived(outcome, balance);
            });
    });
}

void CPersonDlg::DocumentsArrived(Outcome outcome, std::vector<CommonDocInfo> rows) {
    // loading is cleared before any outcome is handled, so a later load can start whatever
    // happened.
    docs_.loading = false;
    Show(L"document_loading", false);
    switch (outcome) {
        // An empty body leaves the panels and loaded unchanged, so the next unforced load tries
        // again.
        case Outcome::kEmptyBody:
            return;
        case Outcome::kLogout:
            LogOut();
            return;
        case Outcome::kTransferFailed:
        // On an error, loaded stays false and the error panel replaces the list.
        case Outcome::kServiceError:
            Show(L"document_error_panel", true);
            Show(L"document_panel", false);
            return;
        case Outcome::kOk:
            break;
    }
    Show(L"document_error_panel", false);
    Show(L"document_panel", true);
    docs_.loaded = true;
    if (adapter_) adapter_->SetItems(rows);
    // The export button and the empty-list hints follow whether any rows came back.
    Show(L"btn_export", !rows.empty());
    Show(L"no_document", rows.empty());
    Show(L"goto_protect", rows.empty());
}

void CPersonDlg::BalancesArrived(Outcome outcome, BalanceInfo balance) {
    balance_.loading = false;
    Show(L"detail_loading", false);
    switch (outcome) {
        case Outcome::kEmptyBody:
            return;
        case Outcome::kLogout:
            LogOut();
            return;
        case Outcome::kTransferFailed:
        case Outcome::kServiceError:
            Show(L"account_error_panel", true);
            Show(L"account_panel", false);
            return;
        case Outcome::kOk:
            break;
    }
    Show(L"account_panel", true);
    Show(L"account_error_panel", false);
    balance_.loaded = true;
    SWindow* beans = FindChildByName(L"langdou_balance");
    // Both texts come from balanceUseful; the money text reads it as hundredths, so 12345 shows as
    // "123.45".
    if (beans) beans->SetWindowText(SStringW(FormatThousands(balance.balanceUseful).c_str()));
    if (SWindow* money = FindChildByName(L"rmb_balance"))
        money->SetWindowText(FormatMoney(balance.balanceUseful));
    if (SWindow* pending = FindChildByName(L"be_effective")) {
        SStringW text;
        // The pending amount comes from the separate balance field.
        text.Format(L"待生效朗豆%s>", FormatThousands(balance.balance).c_str());
        pending->SetWindowText(text);
    }
    if (beans && beans->GetParent()) beans->GetParent()->RequestRelayout();
}

void CPersonDlg::StopLoads() {
    // First every transfer is cancelled under its lock, so the joins below do not wait out a
    // 60-second timeout.
    for (Load* load : {&docs_, &balance_}) {
        if (!load->control) continue;
        std::lock_guard<std::mutex> hold(load->control->lock);
        load->control->cancelled = true;
        if (load->control->client) load->control->client->Cancel();
    }
    for (Load* load : {&docs_, &balance_}) {
        load->worker.Stop();
        // Cleared here because a worker that saw cancelled returns without posting a result.
        load->loading = false;
    }
    // Cancel is asked of every worker before clearing the list, which destroys the thread objects.
    for (const auto& open : workers_) open->Cancel();
    workers_.clear();  // each joined: its requests stop within about a second
}

void CPersonDlg::LogOut() {
    if (userSystem_ != nullptr) userSystem_->Logout();
    // The main window is notified synchronously, before the list is emptied.
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgPersonLogout, 0, 0);
    if (adapter_) adapter_->RemoveAll();
    Show(L"btn_export", false);
}

LRESULT CPersonDlg::OnDocListChanged(UINT, WPARAM, LPARAM) {
    // The list reporting a change forces a document reload.
    LoadDocuments(true);
    return 0;
}

void CPersonDlg::OnTimer(UINT_PTR id) {
    if (id != kLoginTimerId) {
        // Other timers go on to the chained handlers.
        SetMsgHandled(FALSE);
        return;
    }
    // Polls once a second after the login button is used; once the login is seen, it stops and
    // refreshes.
    if (userSystem_ != nullptr && userSystem_->IsLogin()) {
        KillTimer(kLoginTimerId);
        RefreshUserInfo();
    }
}

void CPersonDlg::OnBtnMinimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0); }

void CPersonDlg::OnBtnLogin() {
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgPersonShowLogin, 0, 0);
    SetTimer(kLoginTimerId, 1000);
}

void CPersonDlg::OnBtnRefresh() {
    if (ShownPage() != kDocumentsPage)
        LoadBalances(true);
    else
        LoadDocuments(true);
}

void CPersonDlg::OnGotoProtect() {
    // Posted, so the main window receives kMsgPersonClosed (sent inside Close) before this
    // request.
    platform::PostMessageW(CAppContext::Instance().GetMainWnd(), kMsgPersonGotoProtect, 0, 1);
    Close();
}

void CPersonDlg::StartWorker(std::function<void(std::stop_token)> work) {
    // Finished threads are pruned first, so workers_ does not keep growing.
    std::erase_if(workers_, [](const std::unique_ptr<platform::OwnedThread>& t) { return !t->Running(); });
    // Raised on the UI thread and lowered by the posted result.
    ++pendingWork_;
    auto worker = std::make_unique<platform::OwnedThread>();
    worker->Start([work = std::move(work)](std::stop_token stop) {
        // The window's end gives the requests up.
        const RequestScope scope([stop] { return stop.stop_requested(); });
        work(std::move(stop));
    });
    workers_.push_back(std::move(worker));
}

void CPersonDlg::FetchAccountRecord() {
    // Copied into locals because the lambda runs on another thread and must not read members.
    CUserSystemDLL* users = userSystem_;
    const HWND self = m_hWnd;
    StartWorker([users, self](std::stop_token stop) {
        UserInfo record;
        const bool fetched = users->FetchUserInfoBlocking(&record);
        // The stop request is checked after the blocking call, so a window that is closing gets no
        // post.
        if (stop.stop_requested()) return;
        // Only two booleans cross to the UI thread, not the record itself.
        CAppContext::Instance().PostToUiThread([self, fetched, realName = !record.realName.empty()] {
            CPersonDlg* dlg = FindPersonDlg(self);
            if (dlg == nullptr || dlg->closing_) return;
            --dlg->pendingWork_;
            if (fetched && dlg->userSystem_ != nullptr && dlg->userSystem_->IsLogin())
                dlg->Show(L"img_realname", realName);
        });
    });
}

void CPersonDlg::OpenWithToken(std::function<std::wstring(const std::wstring& token)> makeUrl) {
    const HWND self = m_hWnd;
    StartWorker([self, makeUrl = std::move(makeUrl)](std::stop_token stop) {
        std::wstring token = GetServiceToken(false);
        if (stop.stop_requested()) return;
        CAppContext::Instance().PostToUiThread([self, makeUrl, token = std::move(token)] {
            CPersonDlg* dlg = FindPersonDlg(self);
            if (dlg == nullptr || dlg->closing_) return;
            --dlg->pendingWork_;
            // The page opens in the desktop's browser; when none starts the author learns it and
            // gets the address (only web addresses leave the program this way).
            const std::wstring url = makeUrl(token);
            if (url.rfind(L"http://", 0) == 0 || url.rfind(L"https://", 0) == 0)
                OpenOrExplain(self, url.c_str(), OpenKind::kWebPage, dlg->GetScale());
        });
    });
}

void CPersonDlg::OpenPage(const std::string& base, const char* pathFormat) {
    // The format is copied into a std::string so that the lambda does not keep the caller's
    // pointer.
    OpenWithToken([base, format = std::string(pathFormat)](const std::wstring& token) {
        std::string path = format;
        path.replace(path.find("%s"), 2, QueryValue(token));
        return PageUrl(base, path);
    });
}

void CPersonDlg::OnDocToll() {
    // Logged out, the main window is asked to show the login, and no page opens.
    if (userSystem_ == nullptr || !userSystem_->IsLogin()) {
        platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgPersonShowLogin, 0, 0);
        return;
    }
    OpenWithToken([](const std::wstring& token) {
        // An empty token gives an empty address, which the http check then refuses to open.
        if (token.empty()) return std::wstring();
        return CUserSystemDLL::DecorateUrl(
            PageUrl(GetServiceSettings().webBase, "wendang?token=" + QueryValue(token)), L"");
    });
}

// Income and account pages use webBase, and the cash detail uses makerBase; be_effective also maps
// to OnBtnCash.
void CPersonDlg::OnBtnIncome() { OpenPage(GetServiceSettings().webBase, "menu/?MenuNames=income&token=%s"); }
void CPersonDlg::OnBtnCash() { OpenPage(GetServiceSettings().webBase, "menu/?MenuNames=account&token=%s"); }
void CPersonDlg::OnBtnCashDetail() { OpenPage(GetServiceSettings().makerBase, "wlwd/wendang?token=%s"); }

void CPersonDlg::OnBtnExport() { Export(); }

void CPersonDlg::Export() {
    // An empty list shows a toast instead of the save dialog.
    if (RowCount() == 0) {
        ShowToast(L"列表为空", m_hWnd);
        return;
    }
    // The default file name sits in a 520-character buffer, matching nMaxFile below.
    wchar_t file[520] = L"维朗文盾-我的文档";
    const std::wstring desktop = platform::GetDesktopDir();
    OPENFILENAMEW ofn{};
    ofn.lStructSize = sizeof(ofn);
    ofn.lpstrFilter = L"Excel 97-2003工作簿(*.xls)\0*.xls\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = 520;
    ofn.lpstrDefExt = L"xls";
    // Only the first export starts on the desktop; desktop outlives the call, so its pointer stays
    // valid.
    ofn.lpstrInitialDir = firstExport_ ? desktop.c_str() : nullptr;
    ofn.Flags = OFN_OVERWRITEPROMPT | OFN_NOCHANGEDIR | OFN_PATHMUSTEXIST | OFN_EXPLORER;
    if (!GetSaveFileNameW(&ofn)) return;
    // Set only once a file has been chosen, so a cancelled dialog keeps the desktop start.
    firstExport_ = false;

    YExcel::BasicExcel book;
    YExcel::Font font;
    font.name = L"Arial";
    font.height = 250;
    font.weight = 400;
    book.SetFont(font);
    YExcel::CellFormat data;
    data.horizontal = YExcel::HorizontalAlignment::Centre;
    data.vertical = YExcel::VerticalAlignment::Centre;
    data.thinBorders = true;
    // The header format is the data format plus a fill colour.
    YExcel::CellFormat header = data;
    header.fillColour = 51;
    const int headerFormat = book.AddFormat(header);
    const int dataFormat = book.AddFormat(data);
    YExcel::Worksheet* sheet = book.AddWorksheet(L"维朗文盾-我的文档");
    bool ok = sheet != nullptr;
    if (ok) {
        sheet->SetColumnWidth(0, 4400);
        sheet->SetColumnWidth(1, 9040);
        for (int c = 2; c <= 5; ++c) sheet->SetColumnWidth(c, 6016);
        ok = sheet->SetText(0, 0, L"序号", headerFormat) && sheet->SetText(0, 1, L"文档名称", headerFormat) &&
             sheet->SetText(0, 2, L"文档链接", headerFormat);
        // Item j goes to sheet row j+1, below the header, numbered j+1. The loop stops at the
        // first cell that is not accepted.
        for (int j = 0; ok && j < RowCount(); ++j) {
            const CommonDocInfo* doc = adapter_->GetItem(j);
            ok = doc && sheet->SetNumber(j + 1, 0, j + 1, dataFormat) &&
                 sheet->SetText(j + 1, 1, doc->docName, dataFormat) &&
                 sheet->SetText(j + 1, 2, doc->tinyUrl, dataFormat);
        }
    }
    YExcel::SaveResult saved;
    // The workbook is saved only if every cell was accepted, and the log says which step failed.
    if (ok) saved = book.SaveAs(file);
    if (!ok || !saved.ok) {
        VLOG_WARN("export failed: %s", ok ? saved.message.c_str() : "rows not accepted");
        ShowToast(L"导出失败", m_hWnd);
        return;
    }
    ShowToast(L"导出成功", m_hWnd);
}

void CPersonDlg::Close() {
    // A second call returns at once.
    if (closing_) return;
    closing_ = true;
    KillTimer(kLoginTimerId);
    StopLoads();
    // Sent before DestroyWindow, so the main window hears of it while this window still exists.
    platform::SendMessageW(CAppContext::Instance().GetMainWnd(), kMsgPersonClosed, kPersonChildCode, 0);
    // Destruction ends in OnFinalMessage deleting this, so nothing may touch members after this
    // line.
    DestroyWindow();
}

void CPersonDlg::OnClose() { Close(); }

void CPersonDlg::OnDestroy() {
    // Set here too, so that a destroy without Close also drops posted results that arrive during
    // teardown.
    closing_ = true;
    StopLoads();
    // Detaches the adapter from the handle being destroyed.
    if (adapter_) adapter_->SetHost(nullptr);
    SetMsgHandled(FALSE);
}
