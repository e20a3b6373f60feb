// The paid-document page inside the main window's wizard, offscreen: its input check and toasts,
// the protect button, how a new document fits its choices, the summaries after its dialogs, the
// watermark dialog, the agreement's address, and the page and its dialogs rendered at 100 and 150 %.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/main_window_messages.h"
#include "app/main_window_requests.h"
#include "app/resource_store.h"
#include "maindlg/main_dlg.h"
#include "page/page_expire.h"
#include "page/page_pay_protect.h"
#include "page/page_preview.h"
#include "page/page_water_mark.h"
#include "page/protect_all_page.h"
#include "page/user_settings_file.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "task/async_task.h"
#include "tests/page/in_dialog.h"
#include "tests/support/preview_queue.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/combobox.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Stands in for the main window: records the toasts and the agreement's address the page sends,
// and runs what the pages hand to the UI thread (the watermark preview's picture).
class Recorder : public SHostWnd {
public:
    // Shares the main window's messages through CAppContext once Open registers it there; the
    // tests then read its two vectors instead of looking at the real window.
    Recorder() : SHostWnd(L"LAYOUT:XML_SHADOW") {}
    std::vector<std::wstring> toasts;
    std::vector<std::wstring> urls;
    // The string arrives as a heap pointer in wp, and this handler deletes it through unique_ptr
    // after copying it. Nothing else in the test frees it, so the recorder, standing in for the
    // main window, has to.
    LRESULT OnToast(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        toasts.push_back(text->ToStd());
        return 0;
    }
    // Copies the address but does not delete the pointer, unlike OnToast. It returns 1 where the
    // other handlers return 0.
    LRESULT OnUrl(UINT, WPARAM wp, LPARAM) {
        urls.push_back(reinterpret_cast<const SStringW*>(wp)->ToStd());
        return 1;
    }
    // Runs the std::function whose address is in wp, skipping a null pointer or an empty function.
    // It neither copies nor deletes it, so the caller's function must still exist when the message
    // is handled.
    LRESULT OnRunOnUiThread(UINT, WPARAM wp, LPARAM) {
        if (auto* fn = reinterpret_cast<std::function<void()>*>(wp); fn != nullptr && *fn) (*fn)();
        return 0;
    }
    // Forwards to CAppContext::RunPostedCalls, so calls queued there run on this thread whenever
    // the test pumps messages.
    LRESULT OnRunPostedCalls(UINT, WPARAM, LPARAM) {
        CAppContext::Instance().RunPostedCalls();
        return 0;
    }
    BEGIN_MSG_MAP_EX(Recorder)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToast)
    MESSAGE_HANDLER_EX(kMsgOpenUrl, OnUrl)
    MESSAGE_HANDLER_EX(kMsgRunOnUiThread, OnRunOnUiThread)
    MESSAGE_HANDLER_EX(kMsgRunPostedCalls, OnRunPostedCalls)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};

// Only year, month and day are set. Value-initialisation leaves the time of day at midnight and
// every other field at zero.
SYSTEMTIME Day(int y, int m, int d) {
    SYSTEMTIME t{};
    t.wYear = static_cast<WORD>(y);
    t.wMonth = static_cast<WORD>(m);
    t.wDay = static_cast<WORD>(d);
    return t;
}

// Shared by the plain tests and the scale-parameterised render tests. Open must run before any
// helper below is used, and Close undoes every global override Open makes.
class PayFixture {
protected:
    // The scale goes to the test app and is also kept for the rendered files' names in Out.
    explicit PayFixture(int scale) : scale_(scale), app_("", scale) {}

    void Open() {
        // The static initialiser runs once per process, and RTLD_NODELETE keeps the component
        // library mapped after later fixtures close.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
        // A fixed time zone and a fixed today make expiry texts and epoch values the same on every
        // machine. For example, 2024-02-12 23:59:59 in UTC+8 is 1707753599000 ms, the value the
        // expiry test expects.
        setenv("TZ", "Asia/Shanghai", 1);
        tzset();
        // The seven-day choice in the expiry test ends 2024-02-07 23:59:59, seven days after this
        // date.
        desktop_fakes::SetToday(Day(2024, 1, 31));
        testing_support::AddProgramUi(app_.App());
        SAutoRefPtr<IObjRef> obj;
        // The program's resources are loaded as the app's named system resources, and the resource
        // lookup then goes through the app rather than through a single provider.
        CreateResProvider(RES_PE, &obj);
        auto* sys = static_cast<IResProvider*>(obj.operator->());
        sys->Init(0, 0);
        app_.App().LoadSystemNamedResource(sys);
        SetResourceLookup(ResourceLookupIn(&app_.App()));
        // The gateway is reset and the program directory set before the gateway is first asked for
        // at the PDF step below.
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        SetRegFirstShowMain();
        ASSERT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        wizard_ = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
        ASSERT_NE(wizard_, nullptr);
        page_ = wizard_->GetPayPage();
        ASSERT_NE(page_, nullptr);
        // The recorder is registered as the main window, so toasts, opened addresses and UI-thread
        // calls meant for the main window reach the recorder, not dlg_.
        ASSERT_TRUE(recorder_.Create(nullptr));
        CAppContext::Instance().SetMainWnd(recorder_.m_hWnd);
        // A real document, so that the watermark dialog's preview has a page to draw on.
        const fs::path pdf = env_.root() / "docs" / "年度报告.pdf";
        fs::create_directories(pdf.parent_path());
        ASSERT_NE(CComponentGateway::Instance(), nullptr);
        ASSERT_EQ(CComponentGateway::Instance()->TextToPdf(
                      L"Annual report\nPage one", platform::Utf8ToWide(pdf.string()), nullptr, nullptr),
                  0);
        // The wizard's ranges follow this declared count of 10, not the file's real pages. The
        // file only gives the watermark preview something to draw.
        doc_.path = platform::Utf8ToWide(pdf.string()).c_str();
        doc_.pageCount = 10;
        // The document is set before the wizard reaches step 3, so the paid page opens titled
        // after the file's stem, as the first check test expects.
        dlg_.SetWizardStep(3);
        wizard_->SetDocument(doc_);
        wizard_->SetStep(3);
        testkit::Pump();
        dlg_.UpdateLayout();
    }
    // Windows are destroyed and pumped first, and the preview queue is drained before the resource
    // lookup and the gateway are reset. The user-id source that some tests set is cleared here as
    // well.
    void Close() {
        modal_hooks::SetShownScript(nullptr);
        SetUserIdSourceForTest(nullptr);
        CAppContext::Instance().SetMainWnd(nullptr);
        if (recorder_.IsWindow()) recorder_.DestroyWindow();
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        testing_support::WaitForPreviewQueue();
        SetResourceLookup(nullptr);
        CComponentGateway::ResetForTesting();
        platform::SetProgramDirForTesting(L"");
        desktop_fakes::SetToday(std::nullopt);
        unsetenv("TZ");
        tzset();
    }
    SWindow* W(LPCWSTR name) { return testkit::FindByName(dlg_, name); }
    std::wstring Text(LPCWSTR name) { return W(name)->GetWindowText().ToStd(); }
    // Index 0 of colorText is the normal state's colour; kBlue and kGrey are compared against it.
    COLORREF Color(LPCWSTR name) { return W(name)->GetStyle().colorText[0]; }
    // Reads only the wizard's button's disabled state, not its visibility.
    bool ProtectEnabled() { return !wizard_->GetProtectButton()->IsDisabled(TRUE); }
    // Clicks the page's button; the script acts in the dialog it opens.
    void InDialog(LPCWSTR button, const std::function<void(SHostDialog&)>& script) {
        page_test::InDialog(dlg_, button, script);
    }
    // The trial dialog: allowed from first to last, or refused.
    void SetTrial(int first, int last) {
        InDialog(L"btn_preview", [&](SHostDialog& d) {
            if (first == 0) {
                testkit::Click(d, L"pre_2");
            } else {
                testkit::Click(d, L"pre_1");
                testkit::FindByName(d, L"start_edit")->SetWindowText(std::to_wstring(first).c_str());
                testkit::FindByName(d, L"end_edit")->SetWindowText(std::to_wstring(last).c_str());
            }
            testkit::Click(d, L"btn_save");
        });
    }
    // In the watermark dialog: a text on pages first to last, saved.
    static void SetTextRange(SHostDialog& d, LPCWSTR text, int first, int last) {
        // Combo index 1 is a page range, and 0 is the whole document, as the reopening test reads
        // back. The end is written before the start so the start is not lowered against the old
        // end.
        testkit::FindByName(d, L"water_edit")->SetWindowText(text);
        d.FindChildByName2<SComboBox>(L"cbv_water_range")->SetCurSel(1);
        testkit::FindByName(d, L"water_end_page")->SetWindowText(std::to_wstring(last).c_str());
        testkit::FindByName(d, L"water_start_page")->SetWindowText(std::to_wstring(first).c_str());
        testkit::Click(d, L"btn_save");
    }
    // Sends the same document again with a new page count, which makes the page refit its kept
    // trial, watermark and expiry choices.
    void SetDocument(int pages) {
        doc_.pageCount = pages;
        wizard_->SetDocument(doc_);
    }

    int scale_;
    // Members are destroyed in reverse: recorder_, then dlg_, then the app, then the temporary
    // environment.
    testing_support::TempEnv env_;
    testkit::TestApp app_;
    CMainDlg dlg_;
    Recorder recorder_;
    // Non-owning pointers into dlg_'s tree, valid only between Open and Close.
    ProtectAllPage* wizard_ = nullptr;
    PagePayProtect* page_ = nullptr;
    SelectedDocInfo doc_;
};

class PayPageTest : public PayFixture, public testing::Test {
protected:
    PayPageTest() : PayFixture(100) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
};

// A summary turns blue once its dialog has been saved and is grey before that. A refused trial
// still reads blue although its text matches the default.
constexpr COLORREF kBlue = RGBA(0x3e, 0x7e, 0xfc, 0xff);
constexpr COLORREF kGrey = RGBA(0x99, 0x99, 0x99, 0xff);

TEST_F(PayPageTest, CheckInputTellsWhatIsMissing) {
    EXPECT_EQ(page_->GetTitle(), SStringW(L"年度报告"));
    const wchar_t* price = L"请设置商品价格，需为大于0的整数";
    // A null toast means the row passes. The parsed price is checked only for rows with the
    // agreement ticked.
    const struct {
        const wchar_t* money;
        const wchar_t* title;
        bool agreed;
        const wchar_t* toast;  // null: passes
        int parsed;
    } cases[] = {
        {L"", L"标题", true, price, 0},
        {L"0", L"标题", true, price, 0},
        {L"-1", L"标题", true, price, 0},
        {L"1,000", L"标题", true, price, 0},
        {L"1.5", L"标题", true, price, 0},
        {L"9.9", L"标题", true, price, 0},
        {L"100", L"  ", true, L"请设置标题", 100},
        {L"100", L"标题", false, L"请先阅读并同意相关协议", 100},
        {L"100", L"标题", true, nullptr, 100},
        {L"999999999", L" 标题 ", true, nullptr, 999999999},
    };
    // Each row has a single fault. Commas, decimals, zero and negatives are refused as a price, a
    // title of spaces is refused, and spaces around a real title are accepted.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << platform::WideToUtf8(c.money) << " agreed " << c.agreed);
        W(L"money_edit")->SetWindowText(c.money);
        W(L"title_edit")->SetWindowText(c.title);
        W(L"money_check")->SetCheck(c.agreed ? TRUE : FALSE);
        recorder_.toasts.clear();
        // The result must be true exactly when no toast is expected.
        EXPECT_EQ(wizard_->CheckPayPage(), c.toast == nullptr);
        // The toast arrives as a message, so it is pumped before the recorder's list is compared.
        testkit::Pump();
        if (c.toast != nullptr) {
            EXPECT_EQ(recorder_.toasts, std::vector<std::wstring>{c.toast});
        } else {
            EXPECT_TRUE(recorder_.toasts.empty());
        }
        if (c.agreed) {
            EXPECT_EQ(page_->GetPrice(), c.parsed);
        }
    }
}

TEST_F(PayPageTest, ProtectButtonFollowsTitlePriceAndAgreement) {
    EXPECT_TRUE(W(L"btn_protect")->IsVisible(TRUE));
    // The agreement starts ticked: typing a price alone enables the button.
    EXPECT_FALSE(ProtectEnabled());  // no price yet
    ASSERT_TRUE(testkit::TypeText(dlg_, L"money_edit", L"100"));
    EXPECT_TRUE(ProtectEnabled());
    W(L"title_edit")->SetWindowText(L"   ");
    EXPECT_FALSE(ProtectEnabled());
    W(L"title_edit")->SetWindowText(L"新标题");
    EXPECT_TRUE(ProtectEnabled());
    // Each click toggles the agreement, first off and then back on.
    ASSERT_TRUE(testkit::Click(dlg_, L"money_check"));
    EXPECT_FALSE(ProtectEnabled());
    ASSERT_TRUE(testkit::Click(dlg_, L"money_check"));
    EXPECT_TRUE(ProtectEnabled());
    W(L"money_edit")->SetWindowText(L"");
    EXPECT_FALSE(ProtectEnabled());
    // Nine characters at most.
    ASSERT_TRUE(testkit::TypeText(dlg_, L"money_edit", L"1234567890123"));
    EXPECT_EQ(Text(L"money_edit"), L"123456789");
}

// The price edit took digits only and dropped the rest without a word: "9.9" typed became 99 朗豆.
TEST_F(PayPageTest, ThePriceEditKeepsWhatIsTypedAndSaysWhatItTakes) {
    const std::wstring refused = L"请设置商品价格，需为大于0的整数";
    // The note is the text after the unit link.
    SWindow* note = W(L"langdou")->GetWindow(GSW_NEXTSIBLING);
    ASSERT_NE(note, nullptr);
    const struct {
        const wchar_t* typed;
        const wchar_t* note;  // null: hidden
        int price;            // 0: refused
        // Full-width digits committed through an input method count like ASCII digits: "１００" gives
        // 100, and "９.９" is refused like "9.9".
        bool ime = false;     // committed by an input method in full-width mode
    } cases[] = {
        {L"9.9", L"需为整数朗豆（100朗豆=1元）", 0},
        {L".5", L"需为整数朗豆（100朗豆=1元）", 0},
        {L"abc", L"需为整数朗豆（100朗豆=1元）", 0},
        {L"９.９", L"需为整数朗豆（100朗豆=1元）", 0, true},
        {L"0", L"需大于0朗豆", 0},
        {L"990", nullptr, 990},
        {L"１００", nullptr, 100, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.typed));
        W(L"money_edit")->SetWindowText(L"");
        ASSERT_TRUE(c.ime ? testkit::CommitImeText(dlg_, L"money_edit", c.typed)
                          : testkit::TypeText(dlg_, L"money_edit", c.typed));
        // The edit keeps exactly what was typed, refused characters included.
        EXPECT_EQ(Text(L"money_edit"), c.typed);
        EXPECT_EQ(note->IsVisible(TRUE), c.note != nullptr);
        if (c.note != nullptr) {
            EXPECT_EQ(note->GetWindowText().ToStd(), c.note);
        }
        // A refused price still leaves the button enabled. Only CheckPayPage, run on the click,
        // refuses and toasts.
        EXPECT_TRUE(ProtectEnabled()) << "the check on the click says what is wrong";
        recorder_.toasts.clear();
        EXPECT_EQ(wizard_->CheckPayPage(), c.price != 0);
        testkit::Pump();
        EXPECT_EQ(recorder_.toasts,
                  c.price != 0 ? std::vector<std::wstring>{} : std::vector<std::wstring>{refused});
        // GetPrice is 0 for every refused entry.
        EXPECT_EQ(page_->GetPrice(), c.price);
    }
    // Emptied, the edit has nothing to correct.
    W(L"money_edit")->SetWindowText(L"");
    EXPECT_FALSE(note->IsVisible(TRUE));
}

// Pasting more than the edit's nine characters left it empty (or with the paste's start, another
// price) without a word: the price stays as it was and the note says what the edit takes.
TEST_F(PayPageTest, APasteThatDoesNotFitKeepsThePriceAndSaysWhy) {
    const std::wstring limit = L"最多9位数字（999999999朗豆）";
    SWindow* note = W(L"langdou")->GetWindow(GSW_NEXTSIBLING);
    ASSERT_NE(note, nullptr);
    auto* edit = static_cast<SRichEdit*>(W(L"money_edit"));
    const struct {
        const wchar_t* before;
        const wchar_t* pasted;
        const wchar_t* after;
        const wchar_t* note;  // null: hidden
    } cases[] = {
        {L"", L"1000000000", L"", limit.c_str()},
        {L"500", L"12345678901234", L"500", limit.c_str()},
        {L"", L"一二三四五六七八九十", L"", limit.c_str()},
        {L"", L"123456789", L"123456789", nullptr},
        {L"12", L"3456789", L"123456789", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.before) + " + " + platform::WideToUtf8(c.pasted));
        edit->SetWindowText(c.before);
        // The caret is placed at the end of the existing text, so the paste appends. For example,
        // "12" plus "3456789" makes nine digits and fits, while "500" plus fourteen digits does
        // not fit and stays "500".
        edit->SetSel(static_cast<long>(std::wcslen(c.before)), static_cast<long>(std::wcslen(c.before)));
        ASSERT_TRUE(SetClipboardText(c.pasted));
        edit->Paste();
        EXPECT_EQ(Text(L"money_edit"), c.after);
        EXPECT_EQ(note->IsVisible(TRUE) != FALSE, c.note != nullptr);
        if (c.note != nullptr) EXPECT_EQ(note->GetWindowText().ToStd(), c.note);
    }
    // A tenth character typed is not taken, with the same note; the next change ends the note.
    edit->SetWindowText(L"123456789");
    // The edit is already full at nine digits, so the typed "0" is dropped and the limit note
    // shows.
    ASSERT_TRUE(testkit::TypeText(dlg_, L"money_edit", L"0"));
    EXPECT_EQ(Text(L"money_edit"), L"123456789");
    EXPECT_TRUE(note->IsVisible(TRUE));
    EXPECT_EQ(note->GetWindowText().ToStd(), limit);
    // Any later change that fits hides the limit note again.
    edit->SetWindowText(L"5");
    EXPECT_FALSE(note->IsVisible(TRUE));
}

TEST_F(PayPageTest, NewDocumentFitsTrialRange) {
    EXPECT_EQ(Text(L"preview_text"), L"不可试读");
    EXPECT_EQ(Color(L"preview_text"), kGrey);
    SetTrial(1, 5);
    EXPECT_TRUE(page_->IsPreviewEnabled());
    EXPECT_EQ(Text(L"preview_text"), L"试读：1~5页");
    EXPECT_EQ(Color(L"preview_text"), kBlue);
    // On a three-page document the 1~5 trial comes back as 1~1, not as 1~3 or 1~2.
    SetDocument(3);
    EXPECT_EQ(wizard_->GetPreviewRange(), std::make_pair(1, 1));
    EXPECT_EQ(Text(L"preview_text"), L"试读：1~1页");

    SetDocument(10);
    // The dialog cannot offer all ten pages, so 1~9 is the widest trial; it stays as it is on ten
    // pages.
    SetTrial(1, 9);  // the dialog itself never gives every page
    SetDocument(10);
    EXPECT_EQ(page_->GetPreviewRange(), std::make_pair(1, 9));
    // On nine pages, 1~9 would be the whole document, so the end drops by one to 8.
    SetDocument(9);  // the whole document: lowered by one page
    EXPECT_EQ(page_->GetPreviewRange(), std::make_pair(1, 8));
    EXPECT_TRUE(W(L"preview_pannel")->IsVisible(TRUE));

    // A one-page document has no trial: it is disabled and its panel is hidden.
    SetDocument(1);
    EXPECT_FALSE(wizard_->IsPreviewEnabled());
    EXPECT_FALSE(W(L"preview_pannel")->IsVisible(TRUE));
    EXPECT_EQ(Text(L"preview_text"), L"不可试读");

    SetDocument(10);
    SetTrial(0, 0);
    EXPECT_FALSE(page_->IsPreviewEnabled());
    EXPECT_EQ(Text(L"preview_text"), L"不可试读");
    // Blue here although the text equals the grey default, because the refusal was saved.
    EXPECT_EQ(Color(L"preview_text"), kBlue);
    // A cancelled dialog keeps the choice and its summary.
    InDialog(L"btn_preview", [](SHostDialog& d) {
        testkit::Click(d, L"pre_1");
        testkit::Click(d, L"btn_cancel");
    });
    EXPECT_FALSE(page_->IsPreviewEnabled());
    EXPECT_EQ(Text(L"preview_text"), L"不可试读");
}

TEST_F(PayPageTest, PastExpiryMovesToTheEndOfToday) {
    EXPECT_EQ(Text(L"expire_text"), L"永久有效");
    InDialog(L"btn_expire", [](SHostDialog& d) {
        testkit::Click(d, L"expire3");
        testkit::Click(d, L"btn_save");
    });
    // The date is today, 2024-01-31, plus seven days, at the end of that day.
    EXPECT_EQ(Text(L"expire_text"), L"有效期：2024-02-07 23:59:59失效");
    EXPECT_EQ(Color(L"expire_text"), kBlue);
    SetDocument(10);
    EXPECT_EQ(page_->GetExpireSetting().expiryText, L"2024-02-07 23:59:59");  // not yet past

    // Today is moved past the kept expiry, and refitting the document moves the expiry to the end
    // of the new today.
    desktop_fakes::SetToday(Day(2024, 2, 12));
    SetDocument(10);
    const ExpireSetting moved = wizard_->GetExpireSetting();
    EXPECT_TRUE(moved.hasExpiry);
    EXPECT_EQ(moved.expiryText, L"2024-02-12 23:59:59");
    // 2024-02-12 00:00 UTC is 1707696000 s. Adding 15:59:59, which is 23:59:59 in UTC+8, gives
    // 1707753599 s.
    EXPECT_EQ(moved.expiryMs, 1707753599000);  // that moment in China time
    EXPECT_EQ(page_->GetExpireChoice(), 4);
    EXPECT_EQ(Text(L"expire_text"), L"有效期：2024-02-12 23:59:59失效");

    InDialog(L"btn_expire", [](SHostDialog& d) {
        testkit::Click(d, L"expire_burnAfterReading");
        testkit::Click(d, L"btn_save");
    });
    EXPECT_EQ(Text(L"expire_text"), L"有效期：阅后即焚");
    // A cancelled dialog keeps the saved burn-after-reading choice.
    InDialog(L"btn_expire", [](SHostDialog& d) {
        testkit::Click(d, L"expire1");
        testkit::Click(d, L"btn_cancel");
    });
    EXPECT_EQ(Text(L"expire_text"), L"有效期：阅后即焚");
}

TEST_F(PayPageTest, WatermarkDialogSavesItsRecordAndTheFile) {
    // A fixed user id fixes the file name as the cache directory plus "10086WM.ini". It is removed
    // first so an earlier run cannot prefill the dialog.
    SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10086"); });
    const std::wstring file = CAppContext::Instance().GetCacheDir() + L"10086WM.ini";
    fs::remove(platform::WideToUtf8(file));
    // Saved with nothing set.
    InDialog(L"btn_water", [](SHostDialog& d) { testkit::Click(d, L"btn_save"); });
    EXPECT_EQ(Text(L"water_text"), L"未设置水印");
    EXPECT_EQ(Color(L"water_text"), kGrey);
    // A text on pages 2 to 4; the image on the whole document.
    // A text on pages 2 to 8 (the end first: a start beyond the end is lowered to it).
    InDialog(L"btn_water", [](SHostDialog& d) { SetTextRange(d, L"内部资料", 2, 8); });
    EXPECT_TRUE(fs::exists(platform::WideToUtf8(file)));
    EXPECT_EQ(Text(L"water_text"), L"已设置水印");
    EXPECT_EQ(Color(L"water_text"), kBlue);
    WaterMarkSetting s = wizard_->GetWaterMarkSetting(false);
    EXPECT_EQ(s.content, L"内部资料");
    EXPECT_EQ(std::make_pair(s.startPage, s.endPage), std::make_pair(1, 7));
    // On five pages the end 7 is clamped to the last page, 4, and the start 1 is kept.
    SetDocument(5);  // a partial range is clamped
    s = wizard_->GetWaterMarkSetting(false);
    EXPECT_EQ(std::make_pair(s.startPage, s.endPage), std::make_pair(1, 4));

    // The container's paid reads.
    EXPECT_EQ(wizard_->GetPermission(), -4);
    EXPECT_FALSE(wizard_->IsHeaderFooterSet());
}

TEST_F(PayPageTest, WatermarkDialogStartsFromTheFileEachTime) {
    SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10086"); });
    fs::remove(platform::WideToUtf8(CAppContext::Instance().GetCacheDir() + L"10086WM.ini"));
    InDialog(L"btn_water", [](SHostDialog& d) { SetTextRange(d, L"内部资料", 2, 8); });
    // Start page 1, zero-based, is page 2, so the range option was used.
    ASSERT_EQ(wizard_->GetWaterMarkSetting(false).startPage, 1);

    // Reopened: the text comes back from the file; the page range is not kept there, so the
    // dialog shows the whole document again, and saving gives a layer on every page.
    std::wstring reopened;
    int range = -1;
    InDialog(L"btn_water", [&](SHostDialog& d) {
        reopened = testkit::FindByName(d, L"water_edit")->GetWindowText().ToStd();
        range = d.FindChildByName2<SComboBox>(L"cbv_water_range")->GetCurSel();
        testkit::Click(d, L"btn_save");
    });
    EXPECT_EQ(reopened, L"内部资料");
    // The file keeps the text but not the range, so the combo is back on the whole document.
    EXPECT_EQ(range, 0);
    WaterMarkSetting s = wizard_->GetWaterMarkSetting(false);
    EXPECT_EQ(std::make_pair(s.startPage, s.endPage), std::make_pair(0, 9));
    // A whole-document layer grows with a longer document.
    SetDocument(12);
    s = wizard_->GetWaterMarkSetting(false);
    EXPECT_EQ(std::make_pair(s.startPage, s.endPage), std::make_pair(0, 11));

    // Cancelled: the page keeps its watermark, although the dialog changed the text.
    InDialog(L"btn_water", [](SHostDialog& d) {
        // The dialog's edit changes, but the page's setting is replaced only on save.
        testkit::FindByName(d, L"water_edit")->SetWindowText(L"草稿");
        testkit::Click(d, L"btn_cancel");
    });
    EXPECT_EQ(wizard_->GetWaterMarkSetting(false).content, L"内部资料");
    EXPECT_EQ(Text(L"water_text"), L"已设置水印");
}

TEST_F(PayPageTest, WatermarkDialogClosedWhilePreviewRuns) {
    int closedWhileRunning = 0;
    // Round 0 starts no preview, and rounds 1 and 2 start that many. Each round counts only if
    // some preview is still running when the close is posted.
    for (int round = 0; round < 3; ++round) {
        InDialog(L"btn_water", [&](SHostDialog& d) {
            auto& dlg = static_cast<CWaterMarkDlg&>(d);
            for (int i = 0; i < round; ++i) dlg.GetPage()->RefreshPreview();
            if (!dlg.GetPage()->RunningPreviews().empty()) ++closedWhileRunning;
            // Posted, not sent, so the script returns before the dialog closes.
            d.PostMessage(WM_CLOSE);
        });
    }
    // At least one round must have closed the dialog with a preview running.
    EXPECT_GT(closedWhileRunning, 0);
    // Reports of previews that ended meanwhile reach the UI thread after their page has gone.
    testing_support::WaitForPreviewQueue();
    testkit::Pump();
    EXPECT_EQ(Text(L"water_text"), L"未设置水印");
}

TEST_F(PayPageTest, AgreementAndCurrency) {
    // The agreement's address goes to the recorder as an open-address message. It must equal the
    // web service's cooperateRules.html address.
    ASSERT_TRUE(testkit::Click(dlg_, L"money_protocol"));
    ASSERT_EQ(recorder_.urls.size(), 1u);
    EXPECT_EQ(recorder_.urls[0], platform::Utf8ToWide(ServiceUrl(ServiceKind::kWeb, "cooperateRules.html")));
    EXPECT_NE(recorder_.urls[0].find(L"/cooperateRules.html"), std::wstring::npos);
    EXPECT_EQ(W(L"langdou")->GetToolTipText(), SStringW(kLangdouExplanation));
    int shown = 0;
    InDialog(L"langdou", [&](SHostDialog& d) {
        ++shown;
        EXPECT_NE(testkit::FindByName(d, L"btn_close"), nullptr);
        // Id 2 is IDCANCEL.
        EXPECT_EQ(testkit::FindByName(d, L"btn_close")->GetID(), 2);
        testkit::Click(d, L"btn_close");
    });
    EXPECT_EQ(shown, 1);
}

class PayPageRender : public PayFixture, public testing::TestWithParam<int> {
protected:
    PayPageRender() : PayFixture(GetParam()) {}
    void SetUp() override { Open(); }
    void TearDown() override { Close(); }
    // One file per picture and scale, for example dlg_watermark_150.png in the test output
    // directory.
    std::string Out(const std::string& what) {
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        return std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + what + "_" + std::to_string(scale_) + ".png";
    }
};

TEST_P(PayPageRender, PageAndDialogs) {
    EXPECT_TRUE(testkit::RenderToPng(dlg_, Out("page_pay_protect_empty")));
    InDialog(L"btn_water", [&](SHostDialog& d) {
        auto& dlg = static_cast<CWaterMarkDlg&>(d);
        testkit::FindByName(d, L"water_edit")->SetWindowText(L"内部资料");
        dlg.GetPage()->RefreshPreview();
        auto* preview = d.FindChildByName2<SImageWnd>(L"preview_img");
        ASSERT_NE(preview, nullptr);
        // The last preview has ended and its picture is shown.
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Waits up to 30 seconds for every preview to end and a picture to be shown. On a timeout
        // it still renders, and the check after it fails.
        while ((!dlg.GetPage()->RunningPreviews().empty() || preview->GetImage() == nullptr) &&
               std::chrono::steady_clock::now() < end) {
            testkit::Pump(1);
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        testkit::Pump();
        EXPECT_NE(preview->GetImage(), nullptr);
        EXPECT_TRUE(testkit::RenderToPng(d, Out("dlg_watermark")));
        testkit::Click(d, L"btn_save");
    });
    InDialog(L"btn_expire", [](SHostDialog& d) {
        testkit::Click(d, L"expire2");
        testkit::Click(d, L"btn_save");
    });
    SetTrial(1, 3);
    // "9.9" renders the page with the refused-price note shown.
    W(L"money_edit")->SetWindowText(L"9.9");
    dlg_.UpdateLayout();
    EXPECT_TRUE(testkit::RenderToPng(dlg_, Out("page_pay_protect_price_refused")));
    W(L"money_edit")->SetWindowText(L"500");
    // Moves the mouse off the last button clicked so the picture shows no hover state.
    testkit::Hover(dlg_, L"water_text");  // the mouse off the last button clicked
    testkit::Pump();
    dlg_.UpdateLayout();
    EXPECT_TRUE(testkit::RenderToPng(dlg_, Out("page_pay_protect_filled")));
    InDialog(L"langdou", [&](SHostDialog& d) {
        EXPECT_TRUE(testkit::RenderToPng(d, Out("dlg_langdou")));
        d.EndDialog(IDCANCEL);
    });
}

// Each render test runs twice, at 100 % and at 150 %.
INSTANTIATE_TEST_SUITE_P(Scales, PayPageRender, testing::Values(100, 150));

}  // namespace
