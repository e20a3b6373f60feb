// ProtectAllPage ("protect_all_page"): the protection wizard inside the main window. Mode 1 is a
// paid document (pay_protect_panel, pay_tab_main: 付费设置, 保护完成), 2 a free one
// (free_protect_pan, tab_main: 添加保护选项, 选择加密方式, 保护完成); below both one bar of step
// buttons. It moves between the steps, marks them in the step bars, refuses to go on when the
// document file has gone, and is the one place the main window reads the protection settings
// from: each getter answers from the paid page in mode 1 and from the free flow's pages otherwise.
// To the main window: kMsgWizardStep (sent) with 1 (paid start page) or 2 (free start page).
// UI thread only. A child the layout lacks is logged by Init and skipped by every operation.
#pragma once

#include <utility>

#include "app/main_window_messages.h"
#include "app/selected_doc_info.h"
#include "task/expire_setting.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class PageComplete;
class PagePassWord;
class PagePayProtect;
class PageProtect;
namespace SOUI {
class STabCtrl;
}

class ProtectAllPage : public SOUI::SCaption {
    SOUI_CLASS_NAME(ProtectAllPage, L"protect_all_page")
public:
    static constexpr UINT kMsgWizardStep = ::kMsgWizardStep;

    // Binds the wizard's widgets, initialises its pages and subscribes the buttons and tabs;
    // called once by the main window's initialisation.
    void Init();
    // Stores the mode, shows the wizard and its panel for the mode.
    void SetMode(int mode);
    int GetMode() const { return mode_; }
    // 0 free PAGE_PROTECT, 1 PAGE_PASSWORD, 2 free PAGE_COMPLETE, 3 paid PAGE_PAY_PROTECT,
    // 4 paid PAGE_COMPLETE; 2 and 4 hide the step buttons. Other values change nothing.
    void SetStep(int step);
    int GetStep() const { return step_; }
    // The completion page (free or paid flow) is shown: the protection is done.
    bool IsFinished() const { return step_ == 2 || step_ == 4; }
    void SetDocument(SelectedDocInfo doc);
    const SelectedDocInfo& GetDocument() const { return doc_; }

    // Null while the layout has no such page (found in the layout also before Init).
    PageComplete* GetCompletePage();
    PagePayProtect* GetPayPage();
    PagePassWord* GetPassWordPage() const { return passWord_; }
    PageProtect* GetProtectPage() const { return protect_; }
    SOUI::SWindow* GetProtectButton() const { return btnProtect_; }

    bool CheckPayPage();
    void SaveSettings();
    int GetReceiptType() const;
    int GetReceiptStyle() const;
    ExpireSetting GetExpireSetting() const;
    WaterMarkSetting GetWaterMarkSetting(bool forPreview) const;
    HeaderFooterSetting GetHeaderFooterSetting(bool forPreview) const;
    HeaderFooterText GetHeaderFooterText() const;
    bool IsHeaderFooterSet() const;
    // Every bit set in mode 1 (-4); the permission page's word otherwise.
    int GetPermission() const;
    bool IsPreviewEnabled() const;
    // First and last trial page as typed, counted from 1.
    std::pair<int, int> GetPreviewRange() const;
    // Greys the three marks of the free step bar (the next tab change marks its step again).
    void ResetFreeSteps();
    void OnLogin();
    void OnLogout();
    // Enables btn_protect when the active step allows a protection: the password step asks the
    // password page, the paid step the paid page; other steps leave it. The main window calls it
    // at every busy end instead of enabling the button itself.
    void UpdateProtectButton();

protected:
    bool OnBtnNext(SOUI::EventArgs*);
    bool OnBtnPrevious(SOUI::EventArgs*);
    bool OnTabChanged(SOUI::EventArgs* e);
    // The marks of one bar ("free" or "pay"): step index gets the selected or the grey look.
    void MarkStep(const wchar_t* bar, int index, bool selected);
    void SendStepToMain(int page);
    bool FreeFlow() const { return mode_ != 1; }

    HWND mainWnd_ = nullptr;
    SOUI::STabCtrl* freeTab_ = nullptr;
    SOUI::STabCtrl* payTab_ = nullptr;
    SOUI::SWindow* btnNext_ = nullptr;
    SOUI::SWindow* btnPreview_ = nullptr;
    SOUI::SWindow* btnProtect_ = nullptr;
    SOUI::SWindow* btnPrevious_ = nullptr;
    SOUI::SWindow* buttonBar_ = nullptr;
    PagePassWord* passWord_ = nullptr;
    SOUI::SWindow* payPanel_ = nullptr;
    SOUI::SWindow* freePanel_ = nullptr;
    SOUI::SWindow* buttonBarBkg_ = nullptr;
    PageComplete* freeComplete_ = nullptr;
    PageComplete* payComplete_ = nullptr;
    PageProtect* protect_ = nullptr;
    PagePayProtect* payPage_ = nullptr;
    SelectedDocInfo doc_;
    int mode_ = 0;
    int step_ = 0;
};
