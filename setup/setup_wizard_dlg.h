// CSetupWizardDlg: the setup library's one window ("LAYOUT:XML_MAINWND"): in install mode the
// install page, the install-folder panel, the progress and the finish page; in uninstall mode the
// uninstall page, the survey and the uninstall progress. It lives on the UI thread; the exports
// reach it through RunOnUiThread, by waiting on its action slot and by reading its flags, which
// are atomics.
// The survey post and the uninstall progress animation run on threads the window owns: they get
// values, the animation posts its steps to the window's handle, and the window's end cancels and
// joins them.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>

#include "app/main_window_messages.h"
#include "platform/owned_thread.h"
#include "setup/setup_engine.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/host_wnd.h"
#include "toolkit/ui/slider.h"

// The install folder made of a folder chosen in the browser: the product's folder "VemraVaultrine"
// inside it, unless the chosen folder's name ends so already (compared without regard to case).
std::wstring InstallFolderFromChoice(const std::wstring& chosen);
// The uninstall survey: posts the record to the service, again after a reply with result 401, at
// most three times; returns how many posts were made. Blocking, any thread.
int PostSurvey(int reasonIndex, const std::wstring& content, const std::wstring& contact, std::int64_t userId,
               const std::wstring& version);
// The contact box takes printable ASCII without the blank, and backspace.
bool ContactCharAllowed(wchar_t c);

class CSetupWizardDlg : public SOUI::SHostWnd,
                        public SOUI::SDpiHandler<CSetupWizardDlg>,
                        public SOUI::IMessageFilter {
public:
    static constexpr UINT kMsgRunOnUi = ::kMsgSetupRunOnUi;  // wParam: std::function<void()>*
    static constexpr UINT kMsgBringToFront = ::kMsgSetupBringToFront;
    static constexpr UINT kMsgUninstallStep = ::kMsgSetupUninstallStep;  // wParam: the step, 1 to 99
    static constexpr int kWidth = 568;

    CSetupWizardDlg(int uninstallMode, int silent);
    ~CSetupWizardDlg() override;

    // Runs fn on the UI thread and returns after it ran (at once when called on the UI thread).
    // False, without running fn, when the window no longer exists.
    bool RunOnUiThread(const std::function<void()>& fn);
    void BringToFront();

    // Operations run for the exports (UI thread).
    void SetInstallPathText(const SOUI::SStringW& path);
    SOUI::SStringW GetInstallPathText() const;
    void ShowInstallProgress(int done, int total);
    void SetInstalledState(bool installed);
    void ShowSafeFolder();
    bool CheckAppStart(const wchar_t* exeName);
    void FinishInstall();

    // Fields the exports read and write.
    setup::ActionSlot action;  // 1 go on, 2 finish and start, -1 closed or do not start
    std::atomic<bool> completed{false};
    std::atomic<bool> uninstallDone{false};
    std::atomic<bool> programRunning{false};
    std::atomic<bool> animationStarted{false};
    // Sends the survey the user filled in when starting the uninstall, once the uninstall has
    // run: only when a reason other than the comment was chosen or something was written. True
    // when a post started (SurveyRunning() until it ends). Any thread.
    bool PostSurveyIfFilled();
    bool SurveyRunning() const { return surveyPost_.Running(); }
    // The uninstall has run: uninstallDone, and the animation stops at once. Any thread.
    void EndUninstall();
    const SOUI::SStringW& Version() const { return version_; }
    std::int64_t UserId() const { return userId_; }
    const std::wstring& PathFolder() const { return path_; }
    const std::wstring& SafePathFolder() const { return safePath_; }

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL _HandleEvent(SOUI::EventArgs* e) override;

protected:
    BOOL OnInitDialog(HWND focus, LPARAM lp);
    void OnClose();
    void OnDestroy();
    void OnMinimize();
    void StartInstall();
    void OnBrowseFolder();
    void ToggleInstallOptions();
    void OnCheckAccess();
    void OnBtnStart();
    void ShowSurveyPage();
    void StartUninstall();
    void OnReasonChanged(SOUI::EventArgs* e);
    void OnEditNotify(SOUI::EventArgs* e);
    void StartUninstallAnimation();
    void ShowUninstallProgress(int step);
    // Width 568 and the given height at the window's scale; the position stays.
    void ResizeTo(int height);
    LRESULT OnRunOnUi(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnBringToFront(UINT msg, WPARAM wp, LPARAM lp);
    LRESULT OnUninstallStep(UINT msg, WPARAM wp, LPARAM lp);

    BEGIN_MSG_MAP_EX(CSetupWizardDlg)
    MSG_WM_CLOSE(OnClose)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_DESTROY(OnDestroy)
    MESSAGE_HANDLER_EX(kMsgRunOnUi, OnRunOnUi)
    MESSAGE_HANDLER_EX(kMsgBringToFront, OnBringToFront)
    MESSAGE_HANDLER_EX(kMsgUninstallStep, OnUninstallStep)
    CHAIN_MSG_MAP(SOUI::SHostWnd)
    CHAIN_MSG_MAP(SOUI::SDpiHandler<CSetupWizardDlg>)
    END_MSG_MAP()

private:
    template <class T = SOUI::SWindow>
    T* Bind(LPCWSTR name) {
        return FindChildByName2<T>(name);
    }
    void Show(SOUI::SWindow* w, bool visible);
    void SetProgramRunning(bool running);

    SOUI::SWindow *bottom_ = nullptr, *btnInstall_ = nullptr, *installOptionImg_ = nullptr,
                  *installDiv_ = nullptr, *localpath_ = nullptr, *installingDiv_ = nullptr,
                  *installTxt_ = nullptr, *btnBrowser_ = nullptr, *browser_ = nullptr, *btnClose_ = nullptr,
                  *btnMin_ = nullptr, *btnUninstallClose_ = nullptr, *btnContinue_ = nullptr,
                  *install_ = nullptr, *installFinsh_ = nullptr, *installMain_ = nullptr,
                  *uninstallMain_ = nullptr, *uninstallDiv_ = nullptr, *uninstallingDiv_ = nullptr,
                  *uninstallTxt_ = nullptr, *installBk_ = nullptr, *uninstallBk_ = nullptr,
                  *notifyTip_ = nullptr, *notifyTip1_ = nullptr, *uninstalltxt_ = nullptr,
                  *uninstallStart_ = nullptr, *uninstallFeedback_ = nullptr, *commentWin_ = nullptr,
                  *btnUninstallComment_ = nullptr;
    SOUI::SCheckBox *checkAccess_ = nullptr, *checkOpen_ = nullptr;
    SOUI::SProgress *installPro_ = nullptr, *uninstallPro_ = nullptr;
    SOUI::SRichEdit *editPath_ = nullptr, *editLocalpath_ = nullptr, *editFeedback_ = nullptr,
                    *editQq_ = nullptr;

    SOUI::SStringW version_;
    std::int64_t userId_ = 0;
    bool optionsOpen_ = false;
    const int silent_;
    const int uninstallMode_;
    std::wstring path_, safePath_, pathIni_;
    int reasonIndex_ = 0;
    // The survey as the uninstall started, for PostSurveyIfFilled.
    std::mutex surveyLock_;
    bool surveyTaken_ = false;
    int surveyReason_ = 0;
    std::wstring surveyContent_, surveyContact_;
    bool imeSaved_ = false;  // the contact box turned the input method off once
    bool initialised_ = false;
    // Last, so they end first: the window's end cancels and joins them.
    platform::OwnedThread surveyPost_;
    platform::OwnedThread animation_;
};
