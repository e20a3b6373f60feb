// The safe box end to end through the main window, offscreen against the service stand-in: a
// signed-in user opens the safe box, binds a phone number (code from the stand-in's outbox), sets
// the password, sees the containers of the store, and the countdown locks the box again. Then a
// container's life: unlocked with Enter, a row opened by its name, its preview, an attachment
// deleted there, and two images shared as one PDF that the main window takes as its document.
// And adding files: a new container, then one more file in it.
#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <dlfcn.h>

#include <QColor>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "account/usersystem/user_system_dll.h"
#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/composition/resource_lookup.h"
#include "app/main_window_messages.h"
#include "maindlg/main_dlg.h"
#include "page/protect_all_page.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "safebox/doc_password_dlg.h"
#include "safebox/safe_box_window.h"
#include "safebox/safebox_preview_dlg.h"
#include "safebox/safebox_upload_dlg.h"
#include "task/async_task.h"
#include "tests/support/make_pdf.h"
#include "tests/support/preview_queue.h"
#include "tests/support/program_ui.h"
#include "tests/support/standin_account.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/msgbox.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/tileview.h"
#include "uicontrol/mclistview_ex.h"
#include "uicontrol/url_img.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

class SafeBoxMainDlg : public CMainDlg {
public:
    std::vector<std::wstring> toasts;

    LRESULT OnToastRequest(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        if (text) toasts.push_back(text->ToStd());
        return 0;
    }
    BEGIN_MSG_MAP_EX(SafeBoxMainDlg)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToastRequest)
    CHAIN_MSG_MAP(CMainDlg)
    END_MSG_MAP()

protected:
    int Ask(LPCWSTR, LPCWSTR, UINT, LPCWSTR, LPCWSTR, LPCWSTR) override { return IDOK; }
};

class SafeBoxE2E : public testing::Test {
protected:
    SafeBoxE2E() : app_("", 100) {}
    static void SetUpTestSuite() {
        // The component library registers types with GLib and must stay at its address.
        static void* resident =
            dlopen((std::string(VEMRA_BIN_DIR) + "/VemraComponent.so").c_str(), RTLD_NOW | RTLD_NODELETE);
        (void)resident;
    }
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        account_.SetUp();
        if (HasFatalFailure()) return;
        ASSERT_EQ(account_.UserId(), "10001");
    }
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        modal_hooks::SetAnswer(nullptr);
        desktop_fakes::SetFileDialog(nullptr);
        if (dlg_.IsWindow()) dlg_.DestroyWindow();
        testkit::Pump();
        SUrlImg::CancelAndJoinDownloads();
        account_.TearDown();
        SetResourceLookup(nullptr);
        // The closed window cancelled its previews, but one may still be inside the component.
        testing_support::WaitForPreviewQueue();
        CComponentGateway::ResetForTesting();
    }
    // The real component in the signed user system's program folder, and the program's resources
    // (the new container's template).
    void UseTheComponent() {
        for (const auto& entry : fs::directory_iterator(VEMRA_BIN_DIR))
            if (entry.path().filename().string().starts_with("VemraComponent"))
                fs::create_symlink(entry.path(), env_.root() / "prog" / entry.path().filename());
        CComponentGateway::ResetForTesting();
        SetResourceLookup(ResourceLookupIn(&app_.App()));
    }
    static bool WaitFor(const std::function<bool()>& done) { return testing_support::PumpUntil(done); }
    bool Visible(LPCWSTR name) {
        SWindow* w = dlg_.FindChildByName(name);
        return w && w->IsVisible(TRUE);
    }
    std::wstring Code(const std::string& address) {
        const std::string base = account_.Service().Base();
        httplib::Client http("127.0.0.1", std::stoi(base.substr(base.rfind(':') + 1)));
        auto r = http.Get(("/_test/outbox?address=" + address).c_str());
        Json::Value v;
        if (!r || !Json::Reader().parse(r->body, v) || v["data"].empty()) return L"";
        return platform::Utf8ToWide(v["data"][0]["code"].asString());
    }
    // The main window signed in, on the safe box's bind panel; the page.
    SafeBoxWindow* OpenTheSafeBox() {
        EXPECT_NE(dlg_.Create(nullptr, 0, 0, 0, 0), nullptr);
        dlg_.SendMessage(WM_INITDIALOG);
        dlg_.ShowWindow(SW_SHOWNORMAL);
        account_.SignIn();
        EXPECT_TRUE(testkit::Click(dlg_, L"btn_safebox"));
        EXPECT_TRUE(WaitFor([&] { return Visible(L"safe_box"); }));
        EXPECT_TRUE(Visible(L"bind"));
        // The service's answer to the state query (unbound) is in.
        auto* box = dlg_.FindChildByName2<SafeBoxWindow>(L"safebox_page");
        EXPECT_TRUE(WaitFor([&] { return box != nullptr && !box->CallUnderWay(); }));
        return box;
    }
    // Binds the phone with the code the stand-in sent; the page moves on to new_password when the
    // service has answered.
    void BindPhone(const std::string& phone) {
        ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_tel", platform::Utf8ToWide(phone).c_str()));
        ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_getcode"));
        ASSERT_TRUE(WaitFor([&] { return !dlg_.toasts.empty(); }));
        EXPECT_EQ(dlg_.toasts.back(), L"发送成功");
        ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_code", Code(phone).c_str()));
        ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_next"));
        ASSERT_TRUE(WaitFor([&] { return Visible(L"new_password"); }));
    }
    // A real click on a widget of row i of a list.
    void ClickInRow(SMCListViewEx* list, int i, LPCWSTR name) {
        dlg_.UpdateLayout();
        testkit::Pump();
        SItemPanel* panel = list->GetItemPanel(i);
        ASSERT_NE(panel, nullptr);
        SWindow* w = panel->FindChildByName(name);
        ASSERT_NE(w, nullptr);
        testkit::ClickAt(dlg_, list->GetItemRect(i).TopLeft() + w->GetWindowRect().CenterPoint());
    }

    // A container "<title>_保险箱.pdf" in the folder, open password "boxpw1", with the named
    // attachments: .png and .jpg ones pictures of the given sizes, others text.
    void MakeContainer(const fs::path& folder, const std::string& title,
                       const std::vector<std::string>& names, const std::vector<QSize>& sizes) {
        const fs::path work = env_.root() / "work";
        fs::create_directories(work);
        std::ofstream(work / "plain.pdf", std::ios::binary) << testing_support::MakePdf({.pages = 1});
        std::string command = "cd '" + work.string() + "' && qpdf plain.pdf";
        size_t picture = 0;
        for (const std::string& n : names) {
            const QString file = QString::fromStdString((work / n).string());
            const QString lower = QString::fromStdString(n).toLower();
            if (lower.endsWith(".png") || lower.endsWith(".jpg")) {
                QImage image(sizes.at(picture++), QImage::Format_RGB32);
                image.fill(QColor(40, 120, 220));
                ASSERT_TRUE(image.save(file, lower.endsWith(".png") ? "PNG" : "JPG"));
            } else {
                std::ofstream(work / n) << "content of " << n;
            }
            command += " --add-attachment '" + n + "' --";
        }
        command +=
            " --encrypt boxpw1 '' 128 --use-aes=y -- '" + (folder / (title + "_保险箱.pdf")).string() + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }
    SStringW Path(const std::string& name, const std::string& content) {
        fs::create_directories(env_.root() / "docs");
        std::ofstream(env_.root() / "docs" / name) << content;
        return platform::Utf8ToWide((env_.root() / "docs" / name).string()).c_str();
    }
    static int TileOf(STileView* view, const std::wstring& name) {
        auto* tiles = static_cast<CTileAdapter*>(view->GetAdapter());
        for (int i = 0; i < tiles->getCount(); ++i)
            if (tiles->Items()[static_cast<size_t>(i)].name == name) return i;
        return -1;
    }

    testing_support::TempEnv env_;
    testkit::TestApp app_;
    testing_support::StandInAccount account_{env_};
    SafeBoxMainDlg dlg_;
};

TEST_F(SafeBoxE2E, BindSetUnlockAndTheCountdownLocks) {
    SafeBoxWindow* box = OpenTheSafeBox();
    ASSERT_NE(box, nullptr);
    const std::filesystem::path store = platform::WideToUtf8(box->Store().ComputedStoreDir());
    ASSERT_TRUE(std::filesystem::is_directory(store));
    std::ofstream(store / "报价单_保险箱.pdf") << "%PDF-1.7";
    std::ofstream(store / "合同_保险箱.pdf") << "%PDF-1.7";
    // The next unlock takes a two-second lock time from the index.
    ASSERT_TRUE(platform::WritePrivateProfileStringW(L"Database", L"LockTime", L"2",
                                                     box->Store().root() + L"10001.vemra"));

    BindPhone("13900139000");

    testkit::FakeClock clock;
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword", L"Box-2030"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword1", L"Box-2030"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_new_yes"));
    ASSERT_TRUE(WaitFor([&] { return Visible(L"my_safe_box"); }));
    ASSERT_EQ(box->Adapter()->getCount(), 2);
    EXPECT_STREQ(box->Adapter()->GetItemName(0), L"报价单_保险箱.pdf");

    clock.Advance(1500);
    EXPECT_TRUE(Visible(L"my_safe_box"));
    clock.Advance(1000);
    EXPECT_FALSE(Visible(L"my_safe_box"));
    EXPECT_TRUE(Visible(L"has_password"));
    EXPECT_TRUE(box->IsLocked());
    EXPECT_EQ(box->Adapter()->getCount(), 0);
    EXPECT_EQ(platform::GetPrivateProfileStringW(L"Database", L"LockTime", L"",
                                                 box->Store().root() + L"10001.vemra"),
              L"2");
}

TEST_F(SafeBoxE2E, UnlockOpenPreviewDeleteAndShareImages) {
    UseTheComponent();
    ASSERT_NE(CComponentGateway::Instance(), nullptr);
    SafeBoxWindow* box = OpenTheSafeBox();
    ASSERT_NE(box, nullptr);
    const fs::path store = platform::WideToUtf8(box->Store().ComputedStoreDir());
    MakeContainer(store, "相册", {"a.PNG", "b.jpg", "c.txt"}, {QSize(100, 50), QSize(60, 120)});
    BindPhone("13700137000");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword", L"Box-2030"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword1", L"Box-2030"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_new_yes"));
    ASSERT_TRUE(WaitFor([&] { return Visible(L"my_safe_box"); }));

    // Locked, then unlocked with the password and Enter.
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_lock"));
    ASSERT_TRUE(Visible(L"has_password"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_password", L"Box-2030"));
    testkit::SendKey(dlg_, VK_RETURN);
    ASSERT_TRUE(WaitFor([&] { return Visible(L"my_safe_box"); }));
    EXPECT_FALSE(box->IsLocked());
    auto* list = box->FindChildByName2<SMCListViewEx>(L"mclv_box_safe");
    ASSERT_NE(list, nullptr);
    ASSERT_EQ(list->GetAdapter()->getCount(), 1);
    dlg_.toasts.clear();

    // The container's password opens the row by its name.
    std::function<void(CSafeBoxPreViewDlg&)> inPreview;
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        if (auto* preview = dynamic_cast<CSafeBoxPreViewDlg*>(d)) {
            if (inPreview) inPreview(*preview);
            if (preview->IsWindow()) preview->EndDialog(1);
            return;
        }
        testkit::TypeText(*d, L"docpassword_edit", L"boxpw1");
        testkit::Click(*d, L"btn_ok");
    });
    ClickInRow(list, 0, L"txt_safe_name");
    testkit::Pump();
    EXPECT_EQ(list->GetItemPanel(0)->FindChildByName(L"txt_safe_count")->GetWindowText(), SStringW(L"3"));
    EXPECT_EQ(list->GetItemRect(0).Height(), 123);

    // The preview: c.txt deleted (confirmed), then b.jpg and a.PNG shared in that order.
    modal_hooks::SetAnswer([](LPCWSTR name) -> std::optional<INT_PTR> {
        if (std::wstring(name) == L"SYS_XML_MSGBOX") return IDOK;
        return std::nullopt;
    });
    int tilesAfterDelete = -1;
    inPreview = [&](CSafeBoxPreViewDlg& d) {
        auto* view = static_cast<STileView*>(testkit::FindByName(d, L"lv_test_tile"));
        ASSERT_EQ(view->GetAdapter()->getCount(), 3);
        auto click = [&](const wchar_t* name) {
            const int i = TileOf(view, name);
            ASSERT_GE(i, 0);
            d.UpdateLayout();
            testkit::Pump();
            testkit::ClickAt(d, view->GetItemRect(i).CenterPoint());
        };
        click(L"c.txt");
        ASSERT_TRUE(testkit::Click(d, L"btn_annex_delete"));
        tilesAfterDelete = view->GetAdapter()->getCount();
        click(L"b.jpg");
        click(L"a.PNG");
        ASSERT_TRUE(testkit::Click(d, L"safe_box_previe_share"));
    };
    ClickInRow(list, 0, L"btn_safe_box_view");
    EXPECT_EQ(tilesAfterDelete, 2);
    testkit::Pump();
    EXPECT_TRUE(dlg_.toasts.empty()) << platform::WideToUtf8(dlg_.toasts.front());
    std::vector<_tag_attach_file> onDisk;
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(
                  platform::Utf8ToWide((store / "相册_保险箱.pdf").string()), L"boxpw1", onDisk),
              0);
    ASSERT_EQ(onDisk.size(), 2u);
    for (const _tag_attach_file& a : onDisk) EXPECT_NE(a.name, L"c.txt");

    // The main window took the PDF as its document: back from the safe box, which locked.
    const fs::path pdf =
        fs::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir())) / "PDF" / "相册.pdf";
    ASSERT_TRUE(fs::exists(pdf));
    auto* wizard = dlg_.FindChildByName2<ProtectAllPage>(L"protect_all_page");
    ASSERT_NE(wizard, nullptr);
    EXPECT_EQ(fs::path(platform::WideToUtf8(wizard->GetDocument().path.ToStd())), pdf);
    EXPECT_EQ(wizard->GetDocument().pageCount, 2);
    EXPECT_EQ(dlg_.GetWizardStep(), dlg_.GetDocKind() == 1 ? 3 : 4);
    EXPECT_FALSE(Visible(L"safe_box"));
    EXPECT_TRUE(box->IsLocked());
    EXPECT_EQ(list->GetAdapter()->getCount(), 0);
}

// Adding through the (faked) picker: three files into a new container, listed; one more through
// the row's add button; the container opened with its password holds all four.
TEST_F(SafeBoxE2E, AddsANewContainerOfThreeFilesThenOneMore) {
    UseTheComponent();
    SafeBoxWindow* box = OpenTheSafeBox();
    ASSERT_NE(box, nullptr);
    BindPhone("13900139000");
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword", L"Box-2030"));
    ASSERT_TRUE(testkit::TypeText(dlg_, L"safe_box_newpassword1", L"Box-2030"));
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_new_yes"));
    ASSERT_TRUE(WaitFor([&] { return Visible(L"my_safe_box"); }));
    ASSERT_EQ(box->Adapter()->getCount(), 0);

    std::vector<SStringW> picked = {Path("合同.pdf", "c"), Path("发票.png", "i"), Path("备注.txt", "n")};
    desktop_fakes::SetFileDialog([&](bool, const OPENFILENAMEW&) { return picked; });
    std::vector<std::wstring> boxes;
    modal_hooks::SetShownScript([&](SHostDialog* d) {
        if (auto* upload = dynamic_cast<CSafeBoxUploadDlg*>(d)) {
            if (testkit::FindByName(*upload, L"safe_box_title")->IsVisible(TRUE)) {
                testkit::TypeText(*upload, L"safe_box_title", L"三份资料");
                testkit::TypeText(*upload, L"safe_box_password_edit", L"pw2030");
            }
            testkit::Click(*upload, L"safe_box_startupload");
        } else if (dynamic_cast<CDocPasswordDlg*>(d)) {
            testkit::TypeText(*d, L"docpassword_edit", L"pw2030");
            testkit::Click(*d, L"btn_ok");
        } else if (dynamic_cast<SMessageBoxImpl*>(d)) {
            boxes.push_back(testkit::FindByName(*d, L"msgtext")->GetWindowText().ToStd());
            d->EndDialog(IDOK);
        }
    });

    // "添加": a new container of the three files, listed.
    ASSERT_TRUE(testkit::Click(dlg_, L"safe_box_upload"));
    ASSERT_TRUE(WaitFor([&] { return box->Adapter()->getCount() == 1; }));
    EXPECT_EQ(boxes, std::vector<std::wstring>{L"共3个文件上传成功"});
    EXPECT_STREQ(box->Adapter()->GetItemName(0), L"三份资料_保险箱.pdf");

    // The row's add button: its password, then one more file.
    picked = {Path("补充.docx", "more")};
    auto* list = box->FindChildByName2<SMCListViewEx>(L"mclv_box_safe");
    testkit::Pump();
    SItemPanel* row = list->GetItemPanel(0);
    ASSERT_NE(row, nullptr);
    row->FindChildByName(L"btn_safe_box_more")->FireCommand();
    EXPECT_EQ(boxes, (std::vector<std::wstring>{L"共3个文件上传成功", L"共1个文件上传成功"}));
    ASSERT_EQ(box->Adapter()->GetRows().size(), 1u);
    EXPECT_EQ(box->Adapter()->GetRows()[0].attachments.size(), 4u);

    // Opened with its password: the four files.
    std::vector<_tag_attach_file> attachments;
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(box->Adapter()->GetRows()[0].filePath.c_str(),
                                                            L"pw2030", attachments),
              0);
    std::vector<std::wstring> names;
    for (const auto& a : attachments) names.push_back(a.name);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::wstring>{L"发票.png", L"合同.pdf", L"备注.txt", L"补充.docx"}));
}

}  // namespace
