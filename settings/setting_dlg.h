// CSettingDlg: the settings window ("XML_SETTING"), created once as a window owned by the main
// window and sent WM_INITDIALOG. Pages: 0 "使用说明", 1 "通知设置", 2 "联系客服", 3 "意见反馈",
// 4 "版本升级", 5 "保护相关". It sends kMsgChildClosed with code 1 when it closes, kMsgCheckUpdate to check
// for updates, and posts kMsgNotifySwitch (switch, 1) when the notification switch changes or the
// notice page is opened. A shadow ("LAYOUT:XML_SHADOW") lies below it. UI thread.
#pragma once

#include <memory>
#include <string>

#include "app/main_window_messages.h"
#include "platform/owned_thread.h"
#include "toolkit/ui/event.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/window_shadow.h"

class CMcListMsgAdapter;
struct NotifyMsgList;

namespace SOUI {
class SListBox;
class STabCtrl;
class SSwitch;
class SMCListViewEx;
}  // namespace SOUI

// The contact values of the program folder's Config.ini, section [Contact].
struct ContactSettings {
    std::wstring groupNumber;    // GroupNumber
    std::wstring supportEmail;   // SupportEmail
    std::wstring weChatAccount;  // WeChatAccount
    static ContactSettings Load();
};

class CSettingDlg : public SOUI::SHostWnd, public SOUI::SDpiHandler<CSettingDlg> {
public:
    CSettingDlg();
    ~CSettingDlg() override;

    // Selects page `tab` (0-5); for pages 0 and 4 also sub-page `subPage` of its header. An index
    // the list refuses changes nothing.
    void ShowPage(int tab, int subPage);
    int GetTab() const;
    int GetSubPage() const;
    // Reloads the notice list from the notice caches (the user's file or "NotifyMsg.json", with
    // "CheckUpdateMsg.json" merged in).
    void LoadMessages();
    int GetLoadCount() const { return loads_; }

    // The feedback tags of the checked choices (index 0 = feedback_1), joined by ";".
    static std::wstring FeedbackTags(const bool checked[8]);

    void OnScaleChanged(int scale) override;
    // Made with new by the main window; the window frees itself once it is destroyed.
    void OnFinalMessage(HWND) override { delete this; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose();

    void OnMinimize();
    void OnUpdate();
    void OnContact();
    void CopyGroupNumber();
    void OnClearMessages();
    void OnFeedback();
    void OnBrowsePath();
    void OnBrowseSafePath();
    void OnLocalOk();
    void OnLocalApply();
    void OnRegAgreement();
    void OnPrivacyAgreement();
    void OnPlatformAgreement();
    void OnSwitchChanging(SOUI::EventArgs* e);
    void OnSwitchChanged(SOUI::EventArgs* e);
    void OnRowCountChanged(SOUI::EventArgs* e);
    void OnPageChanged(SOUI::EventArgs* e);
    void OnSubPageState(SOUI::EventArgs* e);

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_local_cancel", OnClose)
    EVENT_NAME_COMMAND(L"btn_minimize", OnMinimize)
    EVENT_NAME_COMMAND(L"btn_update", OnUpdate)
    EVENT_NAME_COMMAND(L"btn_contact", OnContact)
    EVENT_NAME_COMMAND(L"copy_qq", CopyGroupNumber)
    EVENT_NAME_COMMAND(L"btn_clear_msg", OnClearMessages)
    EVENT_NAME_COMMAND(L"btn_feedback_submit", OnFeedback)
    EVENT_NAME_COMMAND(L"btn_local_path", OnBrowsePath)
    EVENT_NAME_COMMAND(L"btn_local_safepath", OnBrowseSafePath)
    EVENT_NAME_COMMAND(L"btn_local_ok", OnLocalOk)
    EVENT_NAME_COMMAND(L"btn_local_ues", OnLocalApply)
    EVENT_NAME_COMMAND(L"btn_regagr", OnRegAgreement)
    EVENT_NAME_COMMAND(L"btn_priagr", OnPrivacyAgreement)
    EVENT_NAME_COMMAND(L"btn_plaagr", OnPlatformAgreement)
    EVENT_NAME_HANDLER(L"btn_switch", 17001, OnSwitchChanging)
    EVENT_NAME_HANDLER(L"btn_switch", 17000, OnSwitchChanged)
    EVENT_NAME_HANDLER(L"mclv_msg", 13025, OnRowCountChanged)
    EVENT_NAME_HANDLER(L"listbox", SOUI::EVT_LB_SELCHANGED, OnPageChanged)
    EVENT_HANDLER(SOUI::EVT_STATECHANGED, OnSubPageState)
    CHAIN_EVENT_MAP(SOUI::SHostWnd)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CSettingDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CSettingDlg>)
    END_MSG_MAP()

private:
    std::wstring NoticeFile() const;
    void ShowSubPage(const wchar_t* firstName, const wchar_t* tabName, int sub);
    void SaveFolders();
    void UpdateNoticeWidgets();
    int RowCount() const;
    void OpenAgreement(const char* page);
    // Puts the contact settings in place of the layout's %GroupNumber%, %SupportEmail% and
    // %WeChatAccount% in the texts under parent.
    void FillContactTexts(SOUI::SWindow* parent);

    bool inited_ = false;
    int loads_ = 0;
    SOUI::SListBox* list_ = nullptr;
    SOUI::STabCtrl* panels_ = nullptr;
    SOUI::SSwitch* switch_ = nullptr;
    SOUI::SMCListViewEx* msgList_ = nullptr;
    CMcListMsgAdapter* adapter_ = nullptr;  // referenced by the list view
    std::unique_ptr<SOUI::SWindowShadow> shadow_;
    ContactSettings contact_;
    platform::OwnedThread feedback_;  // the feedback's post; last, so it ends first
};
