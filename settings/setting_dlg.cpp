// The settings window.
#include "settings/setting_dlg.h"

#include <cstdio>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "app/main_window_requests.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "platform/window_messages.h"
#include "safebox/mclist_msg_adapter.h"
#include "service/http_client.h"
#include "service/notify_list.h"
#include "service/reply_parsers.h"
#include "service/request_scope.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "service/usage_record.h"
#include "settings/notify_message_thread.h"
#include "settings/pathini/path_ini.h"
#include "toolkit/ui/app.h"
#include "toolkit/ui/check_radio.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/listbox.h"
#include "toolkit/ui/tab_ctrl.h"
#include "uicontrol/browser.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/message_box_ex.h"
#include "uicontrol/switch.h"

using namespace SOUI;

namespace {

// The shadow lies this far (at 100 %) around the window on each side.
constexpr int kShadowMargin = 7;
// Index i is the tag of the choice named feedback_(i+1), as OnFeedback reads them, so the order
// must match the layout.
constexpr const wchar_t* kTags[8] = {L"简洁美观", L"操作便捷", L"使用流畅", L"好评送上",
                                     L"界面难看", L"操作繁琐", L"频繁卡顿", L"差评"};

// True only when the first button (IDOK) is chosen; closing the box counts as no.
bool Ask(HWND owner, LPCWSTR text, int scale) {
    return SMessageBoxEx(owner, text, L"提示", MB_OKCANCEL, scale, L"", L"是", L"否") == IDOK;
}

// Fallback for names not found among this window's children: the application's name-to-id table,
// or 0 when there is no application.
int FirstId(LPCWSTR name) {
    SApplication* app = SApplication::GetInstance();
    return app ? app->Name2ID(name) : 0;
}

}  // namespace

// Each key is read from Config.ini in the program folder, and its built-in default is used when
// the file or key is missing.
ContactSettings ContactSettings::Load() {
    const std::wstring ini = platform::GetProgramDir() + L"Config.ini";
    ContactSettings c;
    c.groupNumber = platform::GetPrivateProfileStringW(L"Contact", L"GroupNumber", L"635284190", ini);
    c.supportEmail =
        platform::GetPrivateProfileStringW(L"Contact", L"SupportEmail", L"support@vemra.example", ini);
    c.weChatAccount =
        platform::GetPrivateProfileStringW(L"Contact", L"WeChatAccount", L"维朗文盾服务号", ini);
    return c;
}

CSettingDlg::CSettingDlg() : SHostWnd(L"LAYOUT:XML_SETTING") {}

CSettingDlg::~CSettingDlg() = default;  // destroyed with its owner: the shadow goes too

// For example, with checked[0] and checked[3] set, the result is kTags[0] + ";" + kTags[3]; with
// nothing checked it is empty.
std::wstring CSettingDlg::FeedbackTags(const bool checked[8]) {
    std::wstring tags;
    for (int i = 0; i < 8; ++i)
        if (checked[i]) tags += std::wstring(tags.empty() ? L"" : L";") + kTags[i];
    return tags;
}

// The children are looked up first because every later step works on them. The adapter must exist
// before LoadMessages, which otherwise only counts the call. inited_ is set after setup, so
// OnSubPageState ignores check changes made before then.
BOOL CSettingDlg::OnInitDialog(HWND, LPARAM) {
    list_ = FindChildByName2<SListBox>(L"listbox");
    panels_ = FindChildByName2<STabCtrl>(L"tab_panels");
    switch_ = FindChildByName2<SSwitch>(L"btn_switch");
    msgList_ = FindChildByName2<SMCListViewEx>(L"mclv_msg");

    CAppContext& context = CAppContext::Instance();
    const std::wstring settingDir = context.GetSettingDir(), dataDir = context.GetDataDir();
    if (auto* box = FindChildByName(L"local_path"))
        box->SetWindowText(path_ini::ReadDocumentFolder(settingDir, dataDir).c_str());
    if (auto* box = FindChildByName(L"local_safepath"))
        box->SetWindowText(path_ini::ReadSafeFolder(settingDir, dataDir).c_str());

    // The switch starts from the stored setting. Its label is set here too, before
    // UpdateNoticeWidgets sets it again.
    const bool on = GetRegShowMsg();
    if (switch_) switch_->SetSwitched(on);
    if (auto* t = FindChildByName(L"switch_text")) t->SetWindowText(on ? L"开启" : L"关闭");

    shadow_ = std::make_unique<SOUI::SWindowShadow>(*this, L"LAYOUT:XML_SHADOW", kShadowMargin);

    if (auto* v = FindChildByName(L"version")) v->SetWindowText((L"V" + context.GetVersion()).c_str());

    contact_ = ContactSettings::Load();
    if (panels_) FillContactTexts(panels_);
    if (auto* ie = FindChildByName2<SIECtrl>(L"ie_faq"))
        ie->Navigate(platform::Utf8ToWide(
                         JoinServiceUrl(GetServiceSettings().BaseUrl(ServiceKind::kWeb), "instructions/"))
                         .c_str());

    if (msgList_) {
        // The adapter is made here and handed to the list view. Release then drops this window's
        // own reference, so adapter_ stays valid only as long as the list view holds it.
        adapter_ = new CMcListMsgAdapter();
        adapter_->SetListView(msgList_);
        msgList_->SetAdapter(adapter_);
        adapter_->Release();  // the list view holds it
    }
    inited_ = true;
    LoadMessages();
    UpdateNoticeWidgets();
    return TRUE;
}

// Walks every descendant depth first. Each token is replaced at every place it occurs: the loop's
// step marks the text changed after each replacement. A child's text is written back only when
// something was replaced.
void CSettingDlg::FillContactTexts(SWindow* parent) {
    const std::pair<std::wstring, std::wstring> fields[] = {{L"%GroupNumber%", contact_.groupNumber},
                                                            {L"%SupportEmail%", contact_.supportEmail},
                                                            {L"%WeChatAccount%", contact_.weChatAccount}};
    for (UINT i = 0; i < parent->GetChildrenCount(); ++i) {
        SWindow* child = parent->GetChild(i);
        std::wstring text = child->GetWindowText().c_str();
        bool changed = false;
        for (const auto& [token, value] : fields)
            for (size_t at; (at = text.find(token)) != std::wstring::npos; changed = true)
                text.replace(at, token.size(), value);
        if (changed) child->SetWindowText(text.c_str());
        FillContactTexts(child);
    }
}

void CSettingDlg::OnScaleChanged(int scale) { SHostWnd::OnScaleChanged(scale); }

// getCount is not const, hence the cast. Without an adapter the list counts as empty.
int CSettingDlg::RowCount() const {
    return adapter_ ? const_cast<CMcListMsgAdapter*>(adapter_)->getCount() : 0;
}

// The switch widget's state is used, or the stored setting when the widget is absent. With the
// switch on, the list shows, plus the clear button when there are rows or the empty panel when
// there are none. With the switch off, only the closed panel shows.
void CSettingDlg::UpdateNoticeWidgets() {
    const bool on = switch_ ? switch_->IsSwitched() : GetRegShowMsg();
    const int rows = RowCount();
    if (auto* w = FindChildByName(L"switch_text")) w->SetWindowText(on ? L"开启" : L"关闭");
    if (auto* w = FindChildByName(L"btn_clear_msg")) w->SetVisible(on && rows > 0, TRUE);
    if (auto* w = FindChildByName(L"close_msg_panel")) w->SetVisible(!on, TRUE);
    if (auto* w = FindChildByName(L"no_msg_panel")) w->SetVisible(on && rows == 0, TRUE);
    if (msgList_) msgList_->SetVisible(on, TRUE);
}

// When the list refuses the index, neither the tab nor the sub-page changes.
void CSettingDlg::ShowPage(int tab, int subPage) {
    if (!list_ || !panels_ || !list_->SetCurSel(tab)) return;
    panels_->SetCurSel(tab);
    // Page 4 is the one with the version and agreement sub-pages (page 2 has none).
    if (tab == 0)
        ShowSubPage(L"btn_use_info", L"tab_user_ctrl", subPage);
    else if (tab == 4)
        ShowSubPage(L"btn_version", L"tab_update_ctrl", subPage);
}

// The radios of a sub-page header carry consecutive ids, so sub-page 1 checks the widget with id
// first + 1 and selects tab 1.
void CSettingDlg::ShowSubPage(const wchar_t* firstName, const wchar_t* tabName, int sub) {
    const int first = FindChildByName(firstName) ? FindChildByName(firstName)->GetID() : FirstId(firstName);
    if (auto* radio = FindChildByID(first + sub)) radio->SetCheck(TRUE);
    if (auto* tab = FindChildByName2<STabCtrl>(tabName)) tab->SetCurSel(sub);
}

int CSettingDlg::GetTab() const { return panels_ ? panels_->GetCurSel() : -1; }

// Only pages 0 and 4 have sub-tabs; every other page reports sub-page 0.
int CSettingDlg::GetSubPage() const {
    const int tab = GetTab();
    const wchar_t* name = tab == 0 ? L"tab_user_ctrl" : tab == 4 ? L"tab_update_ctrl" : nullptr;
    if (!name) return 0;
    auto* t = const_cast<CSettingDlg*>(this)->FindChildByName2<STabCtrl>(name);
    return t ? t->GetCurSel() : 0;
}

// Acts only after init, and only on a state change that leaves a widget checked. The offset of the
// sender's id from a header's first radio picks the sub-tab: 0 or 1 select it, and any other
// offset leaves the tabs alone.
void CSettingDlg::OnSubPageState(EventArgs* e) {
    auto* st = static_cast<EventSwndStateChanged*>(e);
    if (!inited_ || !st->CheckState(WndState_Check) || !(st->dwNewState & WndState_Check)) return;
    static constexpr struct {
        const wchar_t* first;
        const wchar_t* tab;
    } kPairs[] = {{L"btn_use_info", L"tab_user_ctrl"}, {L"btn_version", L"tab_update_ctrl"}};
    for (const auto& pair : kPairs) {
        auto* firstWnd = FindChildByName(pair.first);
        if (!firstWnd) continue;
        const int k = e->idFrom - firstWnd->GetID();
        if (k == 0 || k == 1) {
            if (auto* tab = FindChildByName2<STabCtrl>(pair.tab)) tab->SetCurSel(k);
            return;
        }
    }
}

// A logged-in user reads their own file; otherwise the shared activity file is read.
std::wstring CSettingDlg::NoticeFile() const {
    const std::wstring dir = CAppContext::Instance().GetCacheDir();
    CUserSystemDLL& users = CUserSystemDLL::Instance();
    if (users.IsLogin()) {
        LoginInfo info;
        users.GetLoginInfo(&info);
        // Forces a terminator into the buffer's last byte, so userId is read as a string that
        // stays inside the array.
        info.userId[sizeof(info.userId) - 1] = '\0';
        return NotifyMessageThread::UserCacheFile(dir, info.userId);
    }
    return dir + NotifyMessageThread::kActivityCache;
}

// The count goes up before the adapter check, so every call is counted. The update notices fill an
// empty list or are merged into a non-empty one; the merge's result is not used.
void CSettingDlg::LoadMessages() {
    ++loads_;
    if (!adapter_) return;
    NotifyMsgList messages = NotifyMessageThread::ReadCache(NoticeFile());
    const NotifyMsgList update = NotifyMessageThread::ReadCache(CAppContext::Instance().GetCacheDir() +
                                                                NotifyMessageThread::kUpdateCache);
    if (messages.list.empty())
        messages = update;
    else
        (void)MergeNotificationList(&messages, update);
    adapter_->SetData(messages);
    UpdateNoticeWidgets();
}

// The update cache is deleted, but the notice file is written back as an empty list instead of
// deleted. The poller fetches the history only while the user's file is missing, so keeping the
// file stops that refetch.
void CSettingDlg::OnClearMessages() {
    ReportUsageEvent(L"按钮_清空消息");
    if (!Ask(m_hWnd, L"清空全部消息？", GetScale())) return;
    const std::wstring file = NoticeFile();
    const std::wstring update = CAppContext::Instance().GetCacheDir() + NotifyMessageThread::kUpdateCache;
    std::remove(platform::WideToUtf8(update).c_str());
    if (adapter_) {
        adapter_->GetData().list.clear();
        (void)NotifyMessageThread::WriteCache(file, adapter_->GetData());
        // Passing the adapter its own data makes the list view show the now empty list.
        adapter_->SetData(adapter_->GetData());
    }
    if (auto* w = FindChildByName(L"btn_clear_msg")) w->SetVisible(FALSE, TRUE);
    UpdateNoticeWidgets();
}

// Only switching off asks for confirmation; setting cancel keeps the switch on. Switching on goes
// ahead without a question.
void CSettingDlg::OnSwitchChanging(EventArgs* e) {
    auto* ev = static_cast<EventSwitchChangeing*>(e);
    ReportUsageEvent(L"按钮_消息通知开关");
    if (ev->curState && !Ask(m_hWnd, L"关闭后无法接收消息，是否确认关闭？", GetScale())) ev->cancel = true;
}

// The setting is stored first, then read back for the posted value, so the main window gets what
// was actually stored.
void CSettingDlg::OnSwitchChanged(EventArgs* e) {
    auto* ev = static_cast<EventSwitchChange*>(e);
    SetRegShowMsg(ev->newState != FALSE);
    UpdateNoticeWidgets();
    if (HWND main = CAppContext::Instance().GetMainWnd())
        platform::PostMessageW(main, kMsgNotifySwitch, GetRegShowMsg() ? 1 : 0, 1);
}

void CSettingDlg::OnRowCountChanged(EventArgs*) { UpdateNoticeWidgets(); }

// Pages 0 to 4 each have a usage label; page 5 reports none. Opening page 1 repeats the switch
// post that OnSwitchChanged sends.
void CSettingDlg::OnPageChanged(EventArgs* e) {
    const int page = static_cast<EventLBSelChanged*>(e)->nNewSel;
    static constexpr const wchar_t* kLabels[] = {L"跳转_使用说明", L"跳转_通知设置", L"跳转_联系客服",
                                                 L"跳转_意见反馈", L"跳转_版本升级"};
    if (page >= 0 && page < 5) ReportUsageEvent(kLabels[page]);
    if (panels_) panels_->SetCurSel(page);
    if (page == 1)
        if (HWND main = CAppContext::Instance().GetMainWnd())
            platform::PostMessageW(main, kMsgNotifySwitch, GetRegShowMsg() ? 1 : 0, 1);
}

void CSettingDlg::OnMinimize() { SendMessage(WM_SYSCOMMAND, SC_MINIMIZE); }

// SendMessageW returns only after the main window has handled the check, so the button stays
// disabled for that whole time.
void CSettingDlg::OnUpdate() {
    ReportUsageEvent(L"按钮_检测更新");
    SWindow* button = FindChildByName(L"btn_update");
    if (button) button->EnableWindow(FALSE, TRUE);
    if (HWND main = CAppContext::Instance().GetMainWnd()) platform::SendMessageW(main, kMsgCheckUpdate, 0, 0);
    if (button) button->EnableWindow(TRUE, TRUE);
}

void CSettingDlg::OnContact() {
    ReportUsageEvent(L"按钮_在线客服");
    CopyGroupNumber();
}

void CSettingDlg::CopyGroupNumber() {
    const bool copied = SetClipboardText(SStringW(contact_.groupNumber.c_str())) != FALSE;
    ShowToast(copied ? L"已复制" : L"复制失败", m_hWnd);
}

// A user who is not logged in gets the login window, with the main window as its notify target,
// and nothing is sent. At least one checked choice or some text is required.
void CSettingDlg::OnFeedback() {
    CUserSystemDLL& users = CUserSystemDLL::Instance();
    if (!users.IsLogin()) {
        users.SetNotifyWnd(CAppContext::Instance().GetMainWnd());
        users.ShowLogin();
        return;
    }
    bool checked[8] = {};
    bool any = false;
    for (int i = 0; i < 8; ++i) {
        const std::wstring name = L"feedback_" + std::to_wstring(i + 1);
        if (auto* w = FindChildByName(name.c_str())) checked[i] = w->IsChecked();
        any = any || checked[i];
    }
    SWindow* edit = FindChildByName(L"feedback_edit");
    const std::wstring text = edit ? std::wstring(edit->GetWindowText().c_str()) : std::wstring();
    if (!any && text.empty()) {
        ShowToast(L"请选择或者输入文字", nullptr);
        return;
    }
    // One feedback at a time; the token and the post wait on the service on a worker, and the
    // window's end gives them up.
    if (feedback_.Running()) return;
    const std::string body = platform::WideToUtf8(BuildFeedbackJson(text, FeedbackTags(checked)));
    // The body is captured by value, so the worker never reads the window. Stop is checked after
    // the token and again after the post. The success toast shows only when the reply parses with
    // result 0; every failure is silent.
    feedback_.Start([body](std::stop_token stop) {
        const RequestScope scope([stop] { return stop.stop_requested(); });
        const std::wstring token = GetServiceToken(false);
        if (stop.stop_requested()) return;
        CHttpClient client;
        client.AddHeader("Content-Type", "application/json");
        const std::string url = ServiceUrl(ServiceKind::kApi, "authorFeedBack?token=" + QueryValue(token));
        if (!client.Post(url, body) || client.GetResponse().empty() || stop.stop_requested()) return;
        std::vector<DocumentListItem> rows;
        if (ParseDocumentList(client.GetResponse(), &rows) == 0)
            ShowToast(L"提交成功，感谢您的反馈。", nullptr);
    });
}

// Cancelling leaves the box unchanged. For example, a chosen "D:/docs" is shown as "D:/docs/".
void CSettingDlg::OnBrowsePath() {
    SStringW chosen;
    SWindow* box = FindChildByName(L"local_path");
    if (!BrowseForFolder(m_hWnd, L"", box ? box->GetWindowText().c_str() : L"", chosen)) return;
    if (chosen.IsEmpty() || chosen[chosen.GetLength() - 1] != L'/') chosen += L"/";
    if (box) box->SetWindowText(chosen);
}

void CSettingDlg::OnBrowseSafePath() {
    SStringW chosen;
    SWindow* box = FindChildByName(L"local_safepath");
    if (!BrowseForFolder(m_hWnd, L"", box ? box->GetWindowText().c_str() : L"", chosen)) return;
    if (chosen.IsEmpty() || chosen[chosen.GetLength() - 1] != L'/') chosen += L"/";
    if (box) box->SetWindowText(chosen);
}

// The box texts are written as shown, with an empty string for a missing box. path_ini reads an
// empty value as the default folder, and the write's result is ignored.
void CSettingDlg::SaveFolders() {
    SWindow* path = FindChildByName(L"local_path");
    SWindow* safe = FindChildByName(L"local_safepath");
    (void)path_ini::WriteFolders(CAppContext::Instance().GetSettingDir(),
                                 path ? path->GetWindowText().c_str() : L"",
                                 safe ? safe->GetWindowText().c_str() : L"");
}

void CSettingDlg::OnLocalApply() { SaveFolders(); }

void CSettingDlg::OnLocalOk() {
    SaveFolders();
    OnClose();
}

void CSettingDlg::OpenAgreement(const char* page) {
    const std::string url = ServiceUrl(ServiceKind::kAgreement, page);
    ShellExecuteW(m_hWnd, L"open", platform::Utf8ToWide(url).c_str(), nullptr, nullptr, SW_SHOWNORMAL);
}

void CSettingDlg::OnRegAgreement() { OpenAgreement("userRules.html"); }
void CSettingDlg::OnPrivacyAgreement() { OpenAgreement("privacyRules.html"); }
void CSettingDlg::OnPlatformAgreement() { OpenAgreement("platformProtocol.html"); }

// SendMessageW lets the main window handle the close before the window goes away. DestroyWindow
// ends in OnFinalMessage, which deletes this object, so no member may be used after it.
void CSettingDlg::OnClose() {
    ReportUsageEvent(L"按钮_设置关闭");
    if (HWND main = CAppContext::Instance().GetMainWnd())
        platform::SendMessageW(main, kMsgChildClosed, kChildSetting, 0);
    shadow_.reset();
    DestroyWindow();
}
