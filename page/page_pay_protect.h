// PagePayProtect ("page_pay_protect", layout PAGE_PAY_PROTECT): the paid document's page. The author
// gives the title and the price (in 朗豆, 100 to the yuan), accepts the agreement for digital works,
// and chooses a watermark, an expiry and a trial range, each in its dialog; one summary line shows
// each choice. The choices survive from one paid document to the next within a run; SetDocument
// fits them to the new document. The page enables the owner's btn_protect while title, price and
// agreement are given. The price edit keeps what is typed, and a note beside it says what it
// accepts while its text is no price (pay_price.h), or after its nine characters refused an input
// (a paste that does not fit whole leaves the price as it was); the note has no name (the layouts'
// names are a fixed list): it is the text that follows "langdou", the unit link right of the edit.
// CWaterMarkDlg (XML_WATERMARK) is its watermark dialog; the currency's explanation is a plain
// dialog on XML_LANGDOU.
// UI thread only. A child the layout lacks is logged by Init and skipped by every operation.
#pragma once

#include <utility>

#include "app/main_window_messages.h"
#include "app/selected_doc_info.h"
#include "task/expire_setting.h"
#include "task/protect_records.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/host_wnd.h"

class ProtectAllPage;
class PageWaterMark;

// The explanation of the service's currency (tool tip of "langdou" and body of its dialog).
extern const wchar_t* const kLangdouExplanation;

class PagePayProtect : public SOUI::SWindow {
    SOUI_CLASS_NAME(PagePayProtect, L"page_pay_protect")
public:
    static constexpr UINT kMsgOpenUrl = ::kMsgOpenUrl;

    // Binds the controls, subscribes them and updates the owner's protect button.
    void Init(ProtectAllPage* owner);
    // Retitles the page after the document and fits the trial range, the watermark's page ranges
    // and a past expiry date to it; a one-page document hides the trial row.
    void SetDocument(SelectedDocInfo doc);
    // The title edit's text as typed.
    SOUI::SStringW GetTitle() const;
    // The price the last CheckInput took, in 朗豆; 0 before, and after a price it refused.
    int GetPrice() const { return price_; }
    // Agreement ticked, a price ParsePayPrice takes and a title: true; else a toast and false.
    bool CheckInput();
    bool IsPreviewEnabled() const { return previewOn_; }
    std::pair<int, int> GetPreviewRange() const { return previewRange_; }
    ExpireSetting GetExpireSetting() const { return expire_; }
    int GetExpireChoice() const { return expireChoice_; }
    void GetWaterMarkSetting(WaterMarkSetting& out) const { out = waterMark_; }
    // Enables the owner's protect button exactly when the agreement is ticked and title and price
    // are not blank.
    void UpdateProtectButton();
    // The agreement's address on the service's web host.
    static SOUI::SStringW AgreementUrl();

protected:
    bool OnBtnWater(SOUI::EventArgs*);
    bool OnBtnExpire(SOUI::EventArgs*);
    bool OnBtnPreview(SOUI::EventArgs*);
    bool OnLangdou(SOUI::EventArgs*);
    bool OnProtocol(SOUI::EventArgs*);
    bool OnMoneyCheck(SOUI::EventArgs*);
    bool OnEditChanged(SOUI::EventArgs*);
    void ShowWaterSummary();
    void ShowExpireSummary();
    void ShowPreviewSummary();
    // Shows the price edit's note for its current text (or for its length limit, until the next
    // change), or hides it.
    void ShowPriceNote();
    void OnPriceLimit();
    static void SetSummary(SOUI::SWindow* w, const SOUI::SStringW& text, const wchar_t* color);
    HWND Owner() const { return GetContainer() != nullptr ? GetContainer()->GetHostHwnd() : nullptr; }

    ProtectAllPage* owner_ = nullptr;
    SelectedDocInfo doc_;
    ExpireSetting expire_;
    int expireChoice_ = 0;
    WaterMarkSetting waterMark_;
    bool previewOn_ = false;
    std::pair<int, int> previewRange_{0, 0};
    SOUI::SWindow* waterText_ = nullptr;
    SOUI::SWindow* expireText_ = nullptr;
    SOUI::SWindow* previewText_ = nullptr;
    SOUI::SWindow* titleEdit_ = nullptr;
    SOUI::SWindow* moneyCheck_ = nullptr;
    SOUI::SWindow* moneyEdit_ = nullptr;
    SOUI::SWindow* moneyNote_ = nullptr;
    SOUI::SWindow* previewRow_ = nullptr;
    int price_ = 0;
    SOUI::SStringW takenPrice_;    // the price edit's text after its last change
    bool limitNote_ = false;       // the edit's length limit refused an input since
    bool restoringPrice_ = false;  // putting takenPrice_ back after a cut paste
};

// CWaterMarkDlg ("LAYOUT:XML_WATERMARK"): a fresh watermark page in a dialog, starting from the
// account's watermark file. DoModal gives 1 after "保存" (the file written, the setting kept), 8
// after "取消", "btn_close" or closing; the page's previews are cancelled before it ends.
class CWaterMarkDlg : public SOUI::SHostDialog {
public:
    static constexpr INT_PTR kSaved = 1;
    static constexpr INT_PTR kClosed = 8;

    CWaterMarkDlg() : SHostDialog(L"LAYOUT:XML_WATERMARK") {}
    void SetDocument(SelectedDocInfo doc) { doc_ = std::move(doc); }
    WaterMarkSetting GetWaterMarkSetting() const { return result_; }
    PageWaterMark* GetPage() const { return page_; }

protected:
    BOOL OnInitDialog(HWND focus, LPARAM param);
    void OnClose();
    void OnSave();

    EVENT_MAP_BEGIN()
    EVENT_NAME_COMMAND(L"btn_close", OnClose)
    EVENT_NAME_COMMAND(L"btn_cancel", OnClose)
    EVENT_NAME_COMMAND(L"btn_save", OnSave)
    CHAIN_EVENT_MAP(SOUI::SHostDialog)
    EVENT_MAP_END()

    BEGIN_MSG_MAP_EX(CWaterMarkDlg)
    MSG_WM_INITDIALOG(OnInitDialog)
    MSG_WM_CLOSE(OnClose)
    CHAIN_MSG_MAP(SOUI::SHostDialog)
    END_MSG_MAP()

    SelectedDocInfo doc_;
    WaterMarkSetting result_;
    PageWaterMark* page_ = nullptr;
};
