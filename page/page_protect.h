// PageProtect ("page_protect"): step 1 of the free flow, "添加保护选项". A column of six option
// items (radioex 10041-10046, one group) with a one-line summary each, and the tab
// "tab_protect_page" showing the page of the checked item (page index = id - 10041). It owns no
// setting: it initialises the six option pages, hands them the document, has them save, and keeps
// the summaries current through the pages' change callback. UI thread only.
#pragma once

#include "app/selected_doc_info.h"
#include "toolkit/ui/controls.h"

class ProtectAllPage;
class PageWaterMark;
class PageHeaderFooter;
class PagePermission;
class PageExpire;
class PagePreview;
class PageReceipt;
namespace SOUI {
class STabCtrl;
}

class PageProtect : public SOUI::SWindow {
    SOUI_CLASS_NAME(PageProtect, L"page_protect")
public:
    static constexpr int kFirstItemId = 10041;
    static constexpr int kLastItemId = 10046;
    static constexpr const wchar_t* kColorSet = L"#3e7efc";
    static constexpr const wchar_t* kColorNotSet = L"#999999";

    // Binds the items, the tab and the summaries, initialises the six pages with the change
    // callback and subscribes the items' check changes. A missing part is logged and skipped.
    void Init(ProtectAllPage* owner);
    // Hands each page its copy (a one-page document hides "试读" and leaves its page), then
    // brings all six summaries up to date with what the pages hold.
    void SetDocument(SelectedDocInfo doc);
    // Every page saves its per-user settings; the watermark page not in the paid flow.
    void SaveAll();
    // The summary of one item (ids 10041-10046; others do nothing).
    void UpdateTip(int id);
    static void OnSettingChanged(int id, void* context);

    PageWaterMark* GetWaterMarkPage() const { return waterMark_; }
    PageHeaderFooter* GetHeaderFooterPage() const { return headerFooter_; }
    PagePermission* GetPermissionPage() const { return permission_; }
    PageExpire* GetExpirePage() const { return expire_; }
    PagePreview* GetPreviewPage() const { return preview_; }
    PageReceipt* GetReceiptPage() const { return receipt_; }

protected:
    bool OnItemChecked(SOUI::EventArgs* e);
    void SetTip(int index, const SOUI::SStringW& text, bool set);

    ProtectAllPage* owner_ = nullptr;
    HWND mainWnd_ = nullptr;
    SOUI::SWindow* items_[6] = {};
    SOUI::SStringW itemTips_[6];  // each item's own tip, before its summary is added
    SOUI::SWindow* itemColumn_ = nullptr;
    SOUI::STabCtrl* tab_ = nullptr;
    // By page index: water_tip, expire_tip, preview_tip, permission_tip, headerfooter_tip, receipt_tip.
    SOUI::SWindow* tips_[6] = {};
    PageWaterMark* waterMark_ = nullptr;
    PageHeaderFooter* headerFooter_ = nullptr;
    PagePermission* permission_ = nullptr;
    PageExpire* expire_ = nullptr;
    PagePreview* preview_ = nullptr;
    PageReceipt* receipt_ = nullptr;
};
