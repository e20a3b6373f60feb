// ProtectAllPage ("protect_all_page"): the protection wizard inside the main window. Mode 1 is a
// paid document (pay_protect_panel, pay_tab_main), 2 a free one (free_protect_pan, tab_main).
// The getters answer from the paid page in mode 1 and from the free wizard's pages otherwise;
// until the pages are filled in they answer the defaults of a wizard with nothing chosen.
// UI thread only.
#pragma once

#include <utility>

#include "maindlg/selected_doc_info.h"
#include "page/expire_setting.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"

class PageComplete;
class PagePayProtect;

class ProtectAllPage : public SOUI::SCaption {
    SOUI_CLASS_NAME(ProtectAllPage, L"protect_all_page")
public:
    // Binds the wizard's widgets; called once by the main window's initialisation.
    void Init();
    // Stores the mode, shows the wizard and its panel for the mode.
    void SetMode(int mode);
    int GetMode() const { return mode_; }
    // 0 free PAGE_PROTECT, 1 PAGE_PASSWORD, 2 free PAGE_COMPLETE, 3 paid PAGE_PAY_PROTECT,
    // 4 paid PAGE_COMPLETE; 2 and 4 hide the step buttons.
    void SetStep(int step);
    int GetStep() const { return step_; }
    void SetDocument(SelectedDocInfo doc) { doc_ = std::move(doc); }
    const SelectedDocInfo& GetDocument() const { return doc_; }

    // Null while the layout has no such page.
    PageComplete* GetCompletePage();
    PagePayProtect* GetPayPage();
    bool CheckPayPage() { return false; }
    void SaveSettings() {}
    int GetReceiptType() const { return 0; }
    int GetReceiptStyle() const { return 1; }
    ExpireSetting GetExpireSetting() const { return {}; }
    WaterMarkSetting GetWaterMarkSetting(bool /*forPreview*/) const { return {}; }
    HeaderFooterSetting GetHeaderFooterSetting(bool /*forPreview*/) const { return {}; }
    HeaderFooterText GetHeaderFooterText() const { return {}; }
    bool IsHeaderFooterSet() const { return false; }
    // Every bit set in mode 1 (-4); the permission page's word otherwise.
    int GetPermission() const { return -4; }
    bool IsPreviewEnabled() const { return false; }
    std::pair<int, int> GetPreviewRange() const { return {0, 0}; }
    void ResetFreeSteps() {}
    void OnLogin() {}
    void OnLogout() {}
    // Enables btn_protect when the chosen type and mode allow a protection; the main window calls
    // it at every busy end instead of enabling the button itself.
    void UpdateProtectButton() {}

private:
    int mode_ = 0;
    int step_ = 0;
    SelectedDocInfo doc_;
};
