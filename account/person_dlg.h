// CPersonDlg: the personal centre ("XML_PERSON", "我的"), created without owner and initialised by
// WM_INITDIALOG. Left the account (picture, name, id, login and logout); right the pages of
// tab_panels: 0 the author's shared documents (list mclv_file with its link operations, export to
// an Excel 97-2003 workbook), 1 purchases (not offered), 2 the balances; logged out only
// no_login_panel shows.
//
// Each page loads once per window unless forced (refresh button, kMsgDocListChanged from the list, login
// refresh of page 0). A load runs on a worker owned by the window with a cancellable client; its
// result reaches the UI thread through CAppContext::PostToUiThread and changes widgets only while
// this window still exists and is not closing. Closing (or destroying) cancels the transfers and
// joins the workers. A reply 401 or 1004 logs the account out (kMsgSafeBoxLock to the main window).
//
// Reports its closing with kMsgChildClosed, code 7. UI thread only.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "app/main_window_messages.h"
#include "platform/owned_thread.h"
#include "service/service_records.h"
#include "toolkit/ui/host_wnd.h"

class CHttpClient;
class CMcListAdapter;
class CUserSystemDLL;

// Sent to the main window: child closed (wParam 7), show the login, lock the safe box at logout;
// posted: leave the protection and choose a document.
constexpr UINT kMsgPersonClosed = kMsgChildClosed;
constexpr WPARAM kPersonChildCode = kChildPerson;
constexpr UINT kMsgPersonShowLogin = kMsgShowLogin;
constexpr UINT kMsgPersonGotoProtect = kMsgInterruptProtect;
constexpr UINT kMsgPersonLogout = kMsgSafeBoxLock;

class CPersonDlg : public SOUI::SHostWnd, public SOUI::SDpiHandler<CPersonDlg> {
public:
    static constexpr UINT_PTR kLoginTimerId = 102;
    static constexpr int kDocumentsPage = 0;
    static constexpr int kBalancesPage = 2;

    CPersonDlg();
    ~CPersonDlg() override;

    // Shows page n (0..2) and loads it without forcing: the documents for 0, the balances otherwise.
    // Nothing when page n is already shown.
    void SelectTab(int n);
    int GetTab() const;
    // Shows the account state and reloads the shown page (the documents forced).
    void RefreshUserInfo();

    // The money text of a balance in hundredths: "123.45" for 12345, thousands grouped.
    static SOUI::SStringW FormatMoney(int hundredths);
    // The link of a web page on the configured host: http stays only for loopback hosts.
    static std::wstring PageUrl(const std::string& base, const std::string& pathAndQuery);

    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }

    // Tests: the loads started so far, by kind.
    int DocumentLoadsStarted() const { return documentLoads_; }
    int BalanceLoadsStarted() const { return balanceLoads_; }
    bool IsLoadRunning() const { return docs_.loading || balance_.loading || pendingWork_ > 0; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose();
    void OnDestroy();
    void OnTimer(UINT_PTR id);
    LRESULT OnDocListChanged(UINT msg, WPARAM wp, LPARAM lp);

    void OnBtnClose() { Close(); }
    void OnBtnMinimize();
    void OnBtnLogin();
    void OnBtnLoginOut() { LogOut(); }
    void OnBtnRefresh();
    void OnBtnExport();
    void OnGotoProtect();
    void OnDocToll();
    void OnBtnIncome();
    void OnBtnCash();
    void OnBtnCashDetail();
    void OnTabHeader(SOUI::EventArgs* e);
    // The id of btn_document; btn_pay has the next one (-10 when the table lacks it: no match).
    static int TabHeaderId();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnBtnClose)
    EVENT_NAME_COMMAND(L"btn_minimize", OnBtnMinimize)
    EVENT_NAME_COMMAND(L"btn_login", OnBtnLogin)
    EVENT_NAME_COMMAND(L"btn_login_out", OnBtnLoginOut)
    EVENT_NAME_COMMAND(L"btn_refresh", OnBtnRefresh)
    EVENT_NAME_COMMAND(L"btn_export", OnBtnExport)
    EVENT_NAME_COMMAND(L"goto_protect", OnGotoProtect)
    EVENT_NAME_COMMAND(L"doc_toll", OnDocToll)
    EVENT_NAME_COMMAND(L"btn_income", OnBtnIncome)
    EVENT_NAME_COMMAND(L"btn_cash", OnBtnCash)
    EVENT_NAME_COMMAND(L"be_effective", OnBtnCash)
    EVENT_NAME_COMMAND(L"btn_cash_detail", OnBtnCashDetail)
    EVENT_ID_RANGE_HANDLER(TabHeaderId(), TabHeaderId() + 1, SOUI::EVT_STATECHANGED, OnTabHeader)
    CHAIN_EVENT_MAP(SOUI::SHostWnd)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CPersonDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_DESTROY(OnDestroy)
    MSG_WM_TIMER(OnTimer)
    MESSAGE_HANDLER_EX(kMsgDocListChanged, OnDocListChanged)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CPersonDlg>)
    END_MSG_MAP()

private:
    // What a load's worker hands back.
    enum class Outcome { kTransferFailed, kEmptyBody, kServiceError, kLogout, kOk };
    // A running worker's stop request and the client it runs (guarded by lock).
    struct LoadControl {
        std::mutex lock;
        bool cancelled = false;
        CHttpClient* client = nullptr;
    };
    // One kind of load: its flags (UI thread), its worker and the client the worker runs.
    struct Load {
        bool loading = false;
        bool loaded = false;
        platform::OwnedThread worker;
        std::shared_ptr<LoadControl> control;
    };

    void LoadDocuments(bool force);
    void LoadBalances(bool force);
    // Starts a worker that GETs the API path (its "%s" the service token), parses the reply and
    // hands the outcome to DocumentsArrived or BalancesArrived on the UI thread, while this window
    // lives and is not closing.
    void StartLoad(Load& load, const std::string& pathAndQuery, bool documents);
    void DocumentsArrived(Outcome outcome, std::vector<CommonDocInfo> rows);
    void BalancesArrived(Outcome outcome, BalanceInfo balance);
    void StopLoads();
    void LogOut();
    void Close();
    void Export();
    void ShowPage(int n);
    int ShownPage() const;
    void OpenPage(const std::string& base, const char* pathFormat);
    // Fetches the service token on a worker, then (on the UI thread, while this window lives) opens
    // the web address makeUrl makes of it; an empty address opens nothing.
    void OpenWithToken(std::function<std::wstring(const std::wstring& token)> makeUrl);
    // The account record (its real-name mark) from the service, on a worker.
    void FetchAccountRecord();
    // Runs work on a worker of this window's (inside a request scope its end cancels).
    void StartWorker(std::function<void(std::stop_token)> work);
    void Show(LPCWSTR name, bool show);
    int RowCount() const;

    CUserSystemDLL* userSystem_ = nullptr;
    SOUI::SAutoRefPtr<CMcListAdapter> adapter_;
    Load docs_;
    Load balance_;
    std::vector<std::unique_ptr<platform::OwnedThread>> workers_;  // token and record fetches
    int pendingWork_ = 0;  // of those, the ones whose results have not arrived
    bool closing_ = false;
    bool firstExport_ = true;
    int documentLoads_ = 0;
    int balanceLoads_ = 0;
};
