/*
 * Hosts the six option pages of the protection step beside a column of option items. It switches
 * the tab to the page of whichever item becomes checked and keeps each item's one-line summary
 * current. Init must run before the rest: it binds the items, tips and pages, initialises each
 * page and registers OnSettingChanged with this as context, so a change on a page calls UpdateTip
 * with that page's item id. An item id minus kFirstItemId gives the page index shared by the tab,
 * items_, tips_ and itemTips_. SetDocument resets the selection, passes the document on and
 * refreshes every summary; SaveAll asks each page to save.
 */
#include "page/page_protect.h"

#include "app/app_context.h"
#include "page/page_bind.h"
#include "page/page_expire.h"
#include "page/page_header_footer.h"
#include "page/page_permission.h"
#include "page/page_preview.h"
#include "page/page_receipt.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "toolkit/ui/tab_ctrl.h"

namespace {

using SOUI::EventArgs;
using SOUI::SStringW;

// The index plus kFirstItemId is the item's id; for example, kPreview 2 is item 10043.
enum PageIndex {
    kWaterMark = 0,
    kExpire = 1,
    kPreview = 2,
    kPermission = 3,
    kHeaderFooter = 4,
    kReceipt = 5
};

}  // namespace

void PageProtect::Init(ProtectAllPage* owner) {
    owner_ = owner;
    mainWnd_ = CAppContext::Instance().GetMainWnd();
    itemColumn_ = BindChild(this, L"protect_item");
    tab_ = BindChild<SOUI::STabCtrl>(this, L"tab_protect_page");
    const wchar_t* tipNames[] = {L"water_tip",      L"expire_tip",       L"preview_tip",
                                 L"permission_tip", L"headerfooter_tip", L"receipt_tip"};
    // The names are listed in PageIndex order.
    for (int i = 0; i < 6; ++i) tips_[i] = BindChild(this, tipNames[i]);
    waterMark_ = BindChild<PageWaterMark>(this, L"page_watermark");
    headerFooter_ = BindChild<PageHeaderFooter>(this, L"page_headerfooter");
    permission_ = BindChild<PagePermission>(this, L"page_permission");
    expire_ = BindChild<PageExpire>(this, L"page_expire");
    preview_ = BindChild<PagePreview>(this, L"page_preview");
    receipt_ = BindChild<PageReceipt>(this, L"page_receipt");

    if (waterMark_ != nullptr) {
        waterMark_->Init();
        waterMark_->SetChangedCallback(&PageProtect::OnSettingChanged, this);
    }
    if (headerFooter_ != nullptr) {
        headerFooter_->Init();
        headerFooter_->SetChangedCallback(&PageProtect::OnSettingChanged, this);
    }
    if (permission_ != nullptr) {
        permission_->Init();
        permission_->SetChangedCallback(&PageProtect::OnSettingChanged, this);
    }
    if (expire_ != nullptr) {
        expire_->Init(ExpireSetting(), 0);
        expire_->SetChangedCallback(&PageProtect::OnSettingChanged, this);
    }
    if (preview_ != nullptr) {
        preview_->Init(false);
        preview_->SetChangedCallback(&PageProtect::OnSettingChanged, this);
    }
    if (receipt_ != nullptr) {
        receipt_->Init();
        receipt_->SetChangedCallback(&PageProtect::OnSettingChanged, this);
    }
    // For example, id 10044 gives index 3, kPermission.
    for (int id = kFirstItemId; id <= kLastItemId; ++id) {
        SOUI::SWindow* item = FindChildByID(id);
        items_[id - kFirstItemId] = item;
        if (item == nullptr) {
            VLOG_ERROR("layout lacks the option item %d", id);
            continue;
        }
        // The layout's own tip is kept apart, so each SetTip rebuilds the tooltip from it instead
        // of stacking summaries.
        itemTips_[id - kFirstItemId] = item->GetToolTipText();
        // The id stored here is what OnItemChecked reads back to pick the tab.
        item->SetUserData(id);
        item->GetEventSet()->subscribeEvent(SOUI::EVT_STATECHANGED,
                                            SOUI::Subscriber(&PageProtect::OnItemChecked, this));
    }
}

bool PageProtect::OnItemChecked(EventArgs* e) {
    auto* change = static_cast<SOUI::EventSwndStateChanged*>(e);
    // The event also fires for other state changes and for unchecking; only becoming checked
    // switches the tab.
    if (!change->CheckState(SOUI::WndState_Check)) return true;
    const auto id = static_cast<int>(static_cast<SOUI::SWindow*>(e->sender)->GetUserData());
    if (tab_ != nullptr && id >= kFirstItemId && id <= kLastItemId) tab_->SetCurSel(id - kFirstItemId);
    // Runs each time the expiry page is shown through an item.
    if (tab_ != nullptr && tab_->GetCurSel() == kExpire && expire_ != nullptr) expire_->ClampPickedDate();
    return true;
}

void PageProtect::SetDocument(SelectedDocInfo doc) {
    // Every document starts on the first item, whatever the last one showed; the choices that
    // stay from the document before show in the summaries below.
    if (items_[kWaterMark] != nullptr) items_[kWaterMark]->SetCheck(TRUE);
    if (tab_ != nullptr) tab_->SetCurSel(kWaterMark);
    // Only a page count of exactly 1 hides the item.
    if (SOUI::SWindow* previewItem = items_[kPreview]) previewItem->SetVisible(doc.pageCount != 1, TRUE);
    // 0, 0 makes every document start with the trial refused.
    if (preview_ != nullptr) preview_->SetDocument(doc, 0, 0);
    if (waterMark_ != nullptr) waterMark_->SetDocument(doc);
    if (headerFooter_ != nullptr) headerFooter_->SetDocument(doc);
    if (permission_ != nullptr) permission_->SetDocument(doc);
    if (expire_ != nullptr) expire_->SetDocument(doc);
    if (receipt_ != nullptr) receipt_->SetDocument(doc);
    // The pages may have loaded an account's settings: no summary keeps the layout's text.
    for (int id = kFirstItemId; id <= kLastItemId; ++id) UpdateTip(id);
}

void PageProtect::SaveAll() {
    // The watermark page is skipped only when an owner is set and its mode is 1.
    if (waterMark_ != nullptr && (owner_ == nullptr || owner_->GetMode() != 1)) waterMark_->Save();
    if (headerFooter_ != nullptr) headerFooter_->Save();
    if (permission_ != nullptr) permission_->Save();
    if (expire_ != nullptr) expire_->Save();
    if (preview_ != nullptr) preview_->Save();
    if (receipt_ != nullptr) receipt_->Save();
}

void PageProtect::OnSettingChanged(int id, void* context) {
    // context is the this that Init registered; a null context is ignored.
    if (context != nullptr) static_cast<PageProtect*>(context)->UpdateTip(id);
}

void PageProtect::SetTip(int index, const SStringW& text, bool set) {
    SOUI::SWindow* tip = tips_[index];
    if (tip == nullptr) return;
    tip->SetWindowText(text);
    tip->SetAttribute(L"colorText", set ? kColorSet : kColorNotSet, FALSE);
    // The one-line summary may be cut (a long expiry date): the item's tip carries it whole.
    if (SOUI::SWindow* item = items_[index]) {
        // An empty layout tip leaves the summary alone; otherwise the summary follows the layout
        // tip on a new line.
        const SStringW whole = itemTips_[index].IsEmpty() ? text : itemTips_[index] + L"\n" + text;
        item->SetToolTipText(whole.c_str());
    }
}

void PageProtect::UpdateTip(int id) {
    switch (id) {
        case kFirstItemId + kWaterMark: {
            if (waterMark_ == nullptr) return;
            WaterMarkSetting setting;
            waterMark_->GetWaterMarkSetting(setting, false);
            // An image path alone also counts as a watermark.
            const bool set = !setting.content.empty() || !setting.wsImgPath.empty();
            SetTip(kWaterMark, set ? L"已设置水印" : L"未设置水印", set);
            break;
        }
        case kFirstItemId + kExpire: {
            if (expire_ == nullptr) return;
            const ExpireSetting setting = expire_->GetExpireSetting();
            SStringW text;
            // An expiry date is shown ahead of burn-after-reading when both are set.
            if (setting.hasExpiry)
                text.Format(L"有效期：%s失效", setting.expiryText.c_str());
            else if (setting.burnAfterReading)
                text = L"有效期：阅后即焚";
            const bool set = !text.IsEmpty();
            SetTip(kExpire, set ? text : SStringW(L"永久有效"), set);
            break;
        }
        case kFirstItemId + kPreview: {
            if (preview_ == nullptr) return;
            const bool set = preview_->IsPreviewEnabled();
            SStringW text = L"不可试读";
            if (set) {
                const auto [first, last] = preview_->GetPreviewRange();
                text.Format(L"试读：%d~%d页", first, last);
            }
            SetTip(kPreview, text, set);
            break;
        }
        case kFirstItemId + kPermission: {
            if (permission_ == nullptr) return;
            // Any permission word other than kPermissionAllAllowed counts as restricted.
            const bool set = permission_->GetPermission() != kPermissionAllAllowed;
            SetTip(kPermission, set ? L"已限制" : L"未限制", set);
            break;
        }
        case kFirstItemId + kHeaderFooter: {
            if (headerFooter_ == nullptr) return;
            const bool set = headerFooter_->IsHeaderFooterSet();
            SetTip(kHeaderFooter, set ? L"已设置" : L"未设置", set);
            break;
        }
        case kFirstItemId + kReceipt: {
            if (receipt_ == nullptr) return;
            const bool set = receipt_->IsNeedReceiptChecked();
            SetTip(kReceipt, set ? L"需要回执" : L"不需要回执", set);
            break;
        }
        // Ids outside 10041 to 10046 leave every summary unchanged.
        default:
            break;
    }
}
