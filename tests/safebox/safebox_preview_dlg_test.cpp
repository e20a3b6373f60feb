// The safe-box preview dialog offscreen on containers made here: selecting tiles, deleting
// (also with a removal that fails midway), downloading beside an existing file, sharing images as
// one PDF; rendered with two tiles selected at 100 and 150.
#include "safebox/safebox_preview_dlg.h"
#include "app/main_window_messages.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <QColor>
#include <QImage>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app_context.h"
#include "app/component_gateway.h"
#include "app/main_window_requests.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "safebox/store/open_dialogs.h"
#include "tests/support/make_pdf.h"
#include "tests/support/program_ui.h"
#include "tests/support/temp_env.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/tileview.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// The main window's part: toasts and the requests the dialog sends.
class PreviewHost : public SHostWnd {
public:
    // The host takes its layout by name from the program UI that SetUp adds.
    PreviewHost() : SHostWnd(L"LAYOUT:XML_CHANGEPW") {}
    std::vector<std::wstring> toasts;
    std::vector<std::wstring> shared;
    // The add request (the row, the flag); answered 0 when unset.
    std::function<LRESULT(SafeBoxDocInfo*, LPARAM)> onAdd;

    BEGIN_MSG_MAP_EX(PreviewHost)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToast)
    MESSAGE_HANDLER_EX(kMsgSafeBoxAddFiles, OnAdd)
    MESSAGE_HANDLER_EX(kMsgCheckNewDocument, OnShare)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

private:
    // The sender allocates the string and passes its pointer in wparam; the handler takes
    // ownership and frees it.
    LRESULT OnToast(UINT, WPARAM wp, LPARAM) {
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        toasts.push_back(text->c_str());
        return 0;
    }
    LRESULT OnAdd(UINT, WPARAM wp, LPARAM lp) {
        return onAdd ? onAdd(reinterpret_cast<SafeBoxDocInfo*>(wp), lp) : 0;
    }
    // Records the path of the shared document, which DownloadAndShare compares with the cache's
    // PDF.
    LRESULT OnShare(UINT, WPARAM, LPARAM lp) {
        shared.push_back(reinterpret_cast<const SStringW*>(lp)->c_str());
        return 1;
    }
};

class PreviewDlgTest : public testing::TestWithParam<int> {
protected:
    // The program UI and the program directory are set before the gateway is checked. The host is
    // made the main window before any dialog sends to it.
    void SetUp() override {
        testing_support::AddProgramUi(app_.App());
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        ASSERT_NE(CComponentGateway::Instance(), nullptr);
        ASSERT_TRUE(host_.Create(nullptr));
        CAppContext::Instance().SetMainWnd(host_.m_hWnd);
        fs::create_directories(work_);
        fs::create_directories(store_);
        // A one-page plain PDF is the base that qpdf attaches files to for each container.
        std::ofstream(work_ / "plain.pdf", std::ios::binary) << testing_support::MakePdf({.pages = 1});
    }
    // Every hook is cleared and any registered safe-box dialog is ended before the host goes away.
    // Pending messages are pumped before the gateway is reset, so nothing carries over to the next
    // scale.
    void TearDown() override {
        modal_hooks::SetShownScript(nullptr);
        modal_hooks::SetAnswer(nullptr);
        desktop_fakes::SetFolderDialog(nullptr);
        CSafeBoxPreViewDlg::SetRemoveStepForTesting(nullptr);
        safebox::OpenDialogs::EndAll();
        CAppContext::Instance().SetMainWnd(nullptr);
        if (host_.IsWindow()) host_.DestroyWindow();
        testkit::Pump();
        CComponentGateway::ResetForTesting();
    }

    // A container "<title>_保险箱.pdf" (password "boxpw1") with the named attachments; .png and
    // .jpg ones are images of the given sizes, others text.
    SafeBoxDocInfo MakeContainer(const std::string& title, const std::vector<std::string>& names,
                                 const std::vector<QSize>& sizes = {}) {
        // The command copies plain.pdf with qpdf, adds each attachment, and encrypts with user
        // password boxpw1, an empty owner password and 128-bit AES.
        std::string command = "cd '" + work_.string() + "' && qpdf plain.pdf";
        size_t image = 0;
        for (const std::string& n : names) {
            // A lowercased copy makes the extension check case-insensitive, so "a.PNG" counts as
            // an image.
            const std::string lower = [&] {
                std::string l = n;
                for (char& c : l) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
                return l;
            }();
            if (lower.ends_with(".png") || lower.ends_with(".jpg")) {
                // Images take their sizes from sizes in order, and missing ones default to 40 ×
                // 30. In DownloadAndShare, a.PNG gets 100 × 50 and b.jpg gets 60 × 120.
                const QSize size = image < sizes.size() ? sizes[image++] : QSize(40, 30);
                QImage picture(size, QImage::Format_RGB32);
                picture.fill(QColor(40, 120, 220));
                picture.save(QString::fromStdString((work_ / n).string()),
                             lower.ends_with(".png") ? "PNG" : "JPG");
            } else {
                std::ofstream(work_ / n) << "content of " << n;
            }
            command += " --add-attachment '" + n + "' --";
        }
        const fs::path path = store_ / (title + "_保险箱.pdf");
        command += " --encrypt boxpw1 '' 128 --use-aes=y -- '" + path.string() + "'";
        EXPECT_EQ(std::system(command.c_str()), 0);
        SafeBoxDocInfo row;
        // The row is filled as if the page had already opened and expanded it. Its attachments are
        // read back through the gateway, so they match the container.
        row.fileName = platform::Utf8ToWide(title + "_保险箱.pdf").c_str();
        row.filePath = platform::Utf8ToWide(path.string()).c_str();
        row.openedPath = row.filePath;
        row.password = L"boxpw1";
        row.opened = row.expanded = 1;
        EXPECT_EQ(
            CComponentGateway::Instance()->GetAttachments(row.filePath.c_str(), L"boxpw1", row.attachments),
            0);
        return row;
    }
    INT_PTR Run(SafeBoxDocInfo& row, std::function<void(CSafeBoxPreViewDlg&)> act) {
        // The preview runs the actions; a confirmation box it shows is answered with OK.
        modal_hooks::SetAnswer([](LPCWSTR name) -> std::optional<INT_PTR> {
            if (std::wstring(name).find(L"SAFEBOX_PREVIEW") != std::wstring::npos) return std::nullopt;
            return IDOK;
        });
        // If the preview is still open after act, it is ended with 1, so DoModal returns 1 unless
        // act ended it some other way.
        modal_hooks::SetShownScript([act](SHostDialog* d) {
            auto* preview = dynamic_cast<CSafeBoxPreViewDlg*>(d);
            if (!preview) return;
            act(*preview);
            if (preview->IsWindow()) preview->EndDialog(1);
        });
        CSafeBoxPreViewDlg dlg(&row);
        dlg.SetDocContext(row.filePath, {row.fileName.c_str()});
        return dlg.DoModal(host_.m_hWnd);
    }
    // The dialog shown without a loop of its own: the dialogs its handlers run then get the script.
    std::unique_ptr<CSafeBoxPreViewDlg> Show(SafeBoxDocInfo& row, std::vector<std::wstring> names) {
        // WM_INITDIALOG is sent by hand before showing, so the tiles and buttons are set up
        // without a modal loop of the preview.
        auto d = std::make_unique<CSafeBoxPreViewDlg>(&row);
        d->SetDocContext(row.filePath, std::move(names));
        EXPECT_NE(d->Create(host_.m_hWnd), nullptr);
        d->SendMessage(WM_INITDIALOG);
        d->ShowWindow(SW_SHOW);
        return d;
    }
    static bool Enabled(CSafeBoxPreViewDlg& d, LPCWSTR name) {
        return !testkit::FindByName(d, name)->IsDisabled(TRUE);
    }
    static bool Checked(CSafeBoxPreViewDlg& d, LPCWSTR name) {
        return testkit::FindByName(d, name)->IsChecked();
    }
    // A real click on tile i's check box.
    static void ClickTile(CSafeBoxPreViewDlg& d, int i) {
        auto* view = static_cast<STileView*>(testkit::FindByName(d, L"lv_test_tile"));
        // Layout and pending messages are processed first, so the item rect is current before its
        // centre is clicked.
        d.UpdateLayout();
        testkit::Pump();
        testkit::ClickAt(d, view->GetItemRect(i).CenterPoint());
    }
    std::wstring TakeToasts() {
        testkit::Pump();
        std::wstring all;
        // Toasts are joined with "|" in arrival order, so "A" then "B" gives "A|B". The list is
        // then cleared for the next check.
        for (const std::wstring& t : host_.toasts) all += (all.empty() ? L"" : L"|") + t;
        host_.toasts.clear();
        return all;
    }
    static std::string Bytes(const fs::path& p) {
        std::ifstream in(p, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    testing_support::TempEnv env_;
    // The test parameter is the UI scale, 100 or 150.
    testkit::TestApp app_{"", GetParam()};
    PreviewHost host_;
    fs::path work_ = env_.root() / "work";
    fs::path store_ = env_.root() / "store";
};

TEST_P(PreviewDlgTest, SelectionTilesAndDeleteAll) {
    // The names cover an upper-case image extension, a name without a dot, and a long CJK name.
    SafeBoxDocInfo row =
        MakeContainer("合同", {"a.PNG", "b.docx", "noext", "二零三零年度第一季度财务报告定稿.xlsx"});
    std::vector<std::wstring> selectedAfterAll;
    const INT_PTR result = Run(row, [&](CSafeBoxPreViewDlg& d) {
        EXPECT_EQ(testkit::FindByName(d, L"view_title")->GetWindowText(), SStringW(L"合同"));
        EXPECT_FALSE(Enabled(d, L"btn_annex_download"));
        EXPECT_FALSE(Enabled(d, L"btn_annex_delete"));
        EXPECT_TRUE(Enabled(d, L"select_all"));
        auto* view = static_cast<STileView*>(testkit::FindByName(d, L"lv_test_tile"));
        ASSERT_EQ(view->GetAdapter()->getCount(), 4);
        // The name without a "." shows no title and the whole name as suffix.
        for (int i = 0; i < 4; ++i) {
            SItemPanel* tile = view->GetItemPanel(i);
            ASSERT_NE(tile, nullptr);
            if (row.attachments[static_cast<size_t>(i)].name != L"noext") continue;
            EXPECT_EQ(tile->FindChildByName(L"item_name")->GetWindowText(), SStringW(L""));
            EXPECT_EQ(tile->FindChildByName(L"item_name_suffix")->GetWindowText(), SStringW(L".noext"));
        }
        // One tile checked and unchecked again: the buttons go off with select_all unchecked.
        ClickTile(d, 0);
        EXPECT_TRUE(Enabled(d, L"btn_annex_download"));
        ClickTile(d, 0);
        EXPECT_FALSE(Enabled(d, L"btn_annex_download"));
        EXPECT_FALSE(Enabled(d, L"btn_annex_delete"));
        EXPECT_FALSE(Checked(d, L"select_all"));
        EXPECT_TRUE(Enabled(d, L"select_all"));
        // Two singles, then select_all: every tile once.
        ClickTile(d, 0);
        ClickTile(d, 1);
        // Two clicked tiles give exactly two selected names. The render is written out only to be
        // looked at.
        EXPECT_EQ(d.Tiles()->Selected().size(), 2u);
        testkit::Pump();
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        testkit::RenderToPng(
            d, VEMRA_TEST_OUTPUT_DIR "/safebox_preview_two_selected_" + std::to_string(GetParam()) + ".png");
        ASSERT_TRUE(testkit::Click(d, L"select_all"));
        // After select_all there are four names, not six, so the two tiles already selected are
        // not counted twice.
        selectedAfterAll = d.Tiles()->Selected();
        EXPECT_TRUE(Enabled(d, L"btn_annex_delete"));
        // Delete them all (confirmed): select_all unchecked and disabled.
        ASSERT_TRUE(testkit::Click(d, L"btn_annex_delete"));
        EXPECT_EQ(view->GetAdapter()->getCount(), 0);
        EXPECT_FALSE(Checked(d, L"select_all"));
        EXPECT_FALSE(Enabled(d, L"select_all"));
        EXPECT_FALSE(Enabled(d, L"btn_annex_delete"));
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(selectedAfterAll.size(), 4u);
    // The row and the container on disk must both end with no attachments.
    EXPECT_TRUE(row.attachments.empty());
    std::vector<_tag_attach_file> onDisk;
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(row.filePath.c_str(), L"boxpw1", onDisk), 0);
    EXPECT_TRUE(onDisk.empty());
}

TEST_P(PreviewDlgTest, TileIcons) {
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"a.JPEG", L"skin_box_preview_pic"},  {L"a.tiff", L"skin_box_preview_pic"},
        {L"a.Pdf", L"skin_box_preview_pdf"},   {L"a.pptx", L"skin_box_preview_pptx"},
        {L"a.xls", L"skin_box_preview_xls"},   {L"a.log", L"skin_box_preview_log"},
        {L"a.docx", L"skin_box_preview_docx"}, {L"a.txt", L"skin_box_preview_txt"},
        {L"a.zip", L"skin_box_preview_doc"},   {L"noext", L"skin_box_preview_doc"},
    };
    // Icons are chosen by extension in any case: JPEG and TIFF map to the picture skin, while zip
    // and a name without a dot fall back to the doc skin.
    for (const auto& [name, skin] : cases) EXPECT_STREQ(CTileAdapter::IconSkin(name), skin) << name;
}

TEST_P(PreviewDlgTest, DeleteTwoOfThreeAndAFailureMidway) {
    SafeBoxDocInfo row = MakeContainer("发票", {"x.txt", "y.txt", "z.txt"});
    auto select = [](CSafeBoxPreViewDlg& d, std::vector<std::wstring> names) {
        // Sets the selection directly, without clicks.
        d.Tiles()->Selected() = names;
    };
    Run(row, [&](CSafeBoxPreViewDlg& d) {
        select(d, {L"x.txt", L"z.txt"});
        ASSERT_TRUE(testkit::FindByName(d, L"btn_annex_delete")->FireCommand());
    });
    std::vector<_tag_attach_file> onDisk;
    ASSERT_EQ(CComponentGateway::Instance()->GetAttachments(row.filePath.c_str(), L"boxpw1", onDisk), 0);
    ASSERT_EQ(onDisk.size(), 1u);
    EXPECT_EQ(onDisk[0].name, L"y.txt");
    ASSERT_EQ(row.attachments.size(), 1u);

    // The second removal fails: the container stays byte for byte, the tiles show the file.
    SafeBoxDocInfo other = MakeContainer("收据", {"x.txt", "y.txt", "z.txt"});
    const fs::path path = store_ / "收据_保险箱.pdf";
    const std::string before = Bytes(path);
    int calls = 0;
    // The removal hook fails the second call with 7 and does real removals otherwise, so x.txt is
    // removed and y.txt fails.
    CSafeBoxPreViewDlg::SetRemoveStepForTesting([&](CComponentGateway& g, const std::wstring& name) {
        return ++calls == 2 ? 7 : g.RemoveAttachment(name);
    });
    int tiles = -1;
    Run(other, [&](CSafeBoxPreViewDlg& d) {
        select(d, {L"x.txt", L"y.txt"});
        ASSERT_TRUE(testkit::FindByName(d, L"btn_annex_delete")->FireCommand());
        tiles = d.Tiles()->getCount();
    });
    // The failure toast shows the returned code.
    EXPECT_EQ(TakeToasts(), L"删除失败，错误原因=7");
    // The container is unchanged byte for byte, so the x.txt removal that succeeded did not reach
    // the file.
    EXPECT_EQ(Bytes(path), before);
    EXPECT_EQ(tiles, 3);
    EXPECT_EQ(other.attachments.size(), 3u);
    // No hidden temporary is left in the store.
    for (const auto& e : fs::directory_iterator(store_)) EXPECT_NE(e.path().filename().string()[0], '.');
    // The shared document was given back: the next read works.
    std::vector<_tag_attach_file> again;
    // A fresh read succeeds, so the gateway no longer holds the document.
    EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(other.filePath.c_str(), L"boxpw1", again), 0);
}

TEST_P(PreviewDlgTest, DownloadAndShare) {
    SafeBoxDocInfo row =
        MakeContainer("季度报告", {"a.PNG", "b.jpg", "c.txt", "d.zip"}, {QSize(100, 50), QSize(60, 120)});
    const fs::path downloads = env_.root() / "downloads";
    fs::create_directories(downloads);
    // The fake folder dialog always picks the downloads folder.
    desktop_fakes::SetFolderDialog(
        [&](LPCWSTR) { return std::optional<SStringW>(platform::Utf8ToWide(downloads.string()).c_str()); });
    const fs::path cache = platform::WideToUtf8(CAppContext::Instance().GetCacheDir());
    auto share = [&](CSafeBoxPreViewDlg& d, std::vector<std::wstring> names) {
        d.Tiles()->Selected() = names;
        testkit::FindByName(d, L"safe_box_previe_share")->FireCommand();
        return TakeToasts();
    };
    const INT_PTR result = Run(row, [&](CSafeBoxPreViewDlg& d) {
        d.Tiles()->Selected() = {L"c.txt"};
        testkit::FindByName(d, L"btn_annex_download")->FireCommand();
        // A second download into the same folder is saved as "c(1).txt" instead of overwriting
        // "c.txt".
        testkit::FindByName(d, L"btn_annex_download")->FireCommand();
        EXPECT_EQ(TakeToasts(), L"1个文件下载成功|1个文件下载成功");
        // Sharing refuses an empty selection and any selection holding a non-image. Only an
        // all-image selection gives no toast.
        EXPECT_EQ(share(d, {}), L"请选择文件进行分享");
        EXPECT_EQ(share(d, {L"a.PNG", L"c.txt"}), L"目前只支持图片格式文件分享");
        EXPECT_EQ(share(d, {L"d.zip"}), L"目前只支持图片格式文件分享");
        EXPECT_EQ(share(d, {L"b.jpg", L"a.PNG"}), L"");
    });
    EXPECT_EQ(result, 1);
    EXPECT_EQ(Bytes(downloads / "c.txt"), "content of c.txt");
    EXPECT_EQ(Bytes(downloads / "c(1).txt"), "content of c.txt");
    const fs::path pdf = cache / "PDF" / "季度报告.pdf";
    // Exactly one share request is sent, for cache/PDF/<title>.pdf, where the title is the
    // container's name without "_保险箱.pdf".
    ASSERT_EQ(host_.shared, std::vector<std::wstring>{platform::Utf8ToWide(pdf.string())});
    // Two pages in the order chosen: b (60 × 120) first, then a (100 × 50).
    FILE* info = popen(("pdfinfo -f 1 -l 2 '" + pdf.string() + "' 2>&1").c_str(), "r");
    ASSERT_NE(info, nullptr);
    std::string text;
    std::array<char, 256> buffer{};
    while (fgets(buffer.data(), buffer.size(), info)) text += buffer.data();
    pclose(info);
    EXPECT_NE(text.find("Pages:           2"), std::string::npos) << text;
    const size_t page1 = text.find("Page    1 size:");
    const size_t page2 = text.find("Page    2 size:");
    ASSERT_NE(page1, std::string::npos) << text;
    ASSERT_NE(page2, std::string::npos) << text;
    auto portrait = [&](size_t at) {
        double w = 0, h = 0;
        std::sscanf(text.c_str() + at, "Page %*d size: %lf x %lf", &w, &h);
        return h > w;
    };
    EXPECT_TRUE(portrait(page1));
    EXPECT_FALSE(portrait(page2));
    // No plain copy of an attachment is left in the cache.
    for (const auto& e : fs::recursive_directory_iterator(cache)) {
        if (e.is_regular_file()) EXPECT_EQ(e.path(), pdf);
    }
    // The PDF folder is readable and writable by its owner only.
    EXPECT_EQ(fs::status(cache / "PDF").permissions() & fs::perms::all, fs::perms::owner_all);
}

// Renames act on the container's current path and refuse the names of the list at the dialog's
// start; a file planted under the new name is never replaced. A new password stays with the row.
TEST_P(PreviewDlgTest, RenameAndChangePassword) {
    SafeBoxDocInfo row = MakeContainer("合同", {"a.txt"});
    // The starting list includes 发票_保险箱.pdf, so renaming to 发票 warns even though no such file
    // exists.
    auto d = Show(row, {L"合同_保险箱.pdf", L"发票_保险箱.pdf"});
    bool warned = false;
    auto rename = [&](LPCWSTR title, const std::function<void()>& beforeOk = {}) {
        warned = false;
        modal_hooks::SetShownScript([&, title](SHostDialog* dlg) {
            testkit::FindByName(*dlg, L"doctitle_edit")->SetWindowText(title);
            if (beforeOk) beforeOk();
            testkit::Click(*dlg, L"btn_ok");
            warned = testkit::FindByName(*dlg, L"rename_warring")->IsVisible(TRUE);
            if (warned) testkit::Click(*dlg, L"btn_cancel");
        });
        EXPECT_TRUE(testkit::Click(*d, L"btn_rename"));
        return TakeToasts();
    };
    auto title = [&] {
        return std::wstring(testkit::FindByName(*d, L"view_title")->GetWindowText().c_str());
    };
    // The warning is dismissed with cancel, and the file keeps its name.
    EXPECT_EQ(rename(L"发票"), L"");
    EXPECT_TRUE(warned);
    EXPECT_TRUE(fs::exists(store_ / "合同_保险箱.pdf"));
    // Renames chain from the current path, 合同 to 新合同 to 再改, leaving one file.
    EXPECT_EQ(rename(L"新合同"), L"");
    EXPECT_EQ(rename(L"再改"), L"");
    EXPECT_FALSE(warned);
    EXPECT_EQ(std::distance(fs::directory_iterator(store_), {}), 1);
    EXPECT_TRUE(fs::exists(store_ / "再改_保险箱.pdf"));
    EXPECT_EQ(row.fileName, SStringW(L"再改_保险箱.pdf"));
    EXPECT_EQ(row.filePath, SStringW(platform::Utf8ToWide((store_ / "再改_保险箱.pdf").string()).c_str()));
    EXPECT_EQ(title(), L"再改");
    const fs::path planted = store_ / "占用_保险箱.pdf";
    // The file is planted after the rename dialog opens but before OK, so the check happens at
    // commit time. The planted bytes survive.
    EXPECT_EQ(rename(L"占用", [&] { std::ofstream(planted) << "planted"; }), L"该文件已存在，请更改标题");
    EXPECT_EQ(Bytes(planted), "planted");
    EXPECT_TRUE(fs::exists(store_ / "再改_保险箱.pdf"));
    EXPECT_EQ(row.fileName, SStringW(L"再改_保险箱.pdf"));
    EXPECT_EQ(title(), L"再改");

    // The script fills the old password and the new one twice, then confirms.
    modal_hooks::SetShownScript([](SHostDialog* dlg) {
        testkit::TypeText(*dlg, L"docpassword_old", L"boxpw1");
        testkit::TypeText(*dlg, L"docpassword_new", L"new-pw-22");
        testkit::TypeText(*dlg, L"docpassword_again", L"new-pw-22");
        testkit::Click(*dlg, L"btn_ok");
    });
    EXPECT_TRUE(testkit::Click(*d, L"btn_change"));
    EXPECT_EQ(TakeToasts(), L"密码修改成功");
    // The row keeps the new password, and the container opens with it.
    EXPECT_EQ(row.password, SStringW(L"new-pw-22"));
    std::vector<_tag_attach_file> onDisk;
    EXPECT_EQ(CComponentGateway::Instance()->GetAttachments(row.filePath.c_str(), L"new-pw-22", onDisk), 0);
    d->DestroyWindow();
}

// Adding files covers the dialog while the main window works; its answer 1 shows the row's new
// attachments and offers select_all, 0 changes nothing.
TEST_P(PreviewDlgTest, ReAdd) {
    SafeBoxDocInfo row = MakeContainer("空", {});
    auto d = Show(row, {row.fileName.c_str()});
    EXPECT_FALSE(Enabled(*d, L"select_all"));
    std::vector<std::pair<LPARAM, bool>> seen;  // the flag, and whether the cover was up
    LRESULT answer = 0;
    // Records the flag and whether the window_full cover was visible while the main window handled
    // the request.
    host_.onAdd = [&](SafeBoxDocInfo* r, LPARAM flag) {
        seen.emplace_back(flag, testkit::FindByName(*d, L"window_full")->IsVisible(TRUE) != FALSE);
        if (answer == 1) {
            _tag_attach_file added;
            added.name = L"新.txt";
            r->attachments.push_back(added);
        }
        return answer;
    };
    // Answer 0 leaves the tiles empty and select_all disabled.
    EXPECT_TRUE(testkit::Click(*d, L"safe_box_readd"));
    EXPECT_EQ(d->Tiles()->getCount(), 0);
    EXPECT_FALSE(Enabled(*d, L"select_all"));
    answer = 1;
    EXPECT_TRUE(testkit::Click(*d, L"safe_box_readd"));
    EXPECT_EQ(d->Tiles()->getCount(), 1);
    EXPECT_TRUE(Enabled(*d, L"select_all"));
    // The cover is hidden again once the request returns.
    EXPECT_FALSE(testkit::FindByName(*d, L"window_full")->IsVisible(TRUE));
    EXPECT_EQ(seen, (std::vector<std::pair<LPARAM, bool>>{{1, true}, {1, true}}));
    d->DestroyWindow();
}

// A lock while a handler waits (for a dialog, a message box, the main window or the folder
// choice) ends the preview with 1; the handler then stops and touches neither the row nor the
// container.
TEST_P(PreviewDlgTest, ALockWhileAHandlerWaits) {
    // The opened row is copied into row at each case, because the lock resets row.
    const SafeBoxDocInfo opened = MakeContainer("合同", {"a.txt"});
    SafeBoxDocInfo row;
    const fs::path path = store_ / "合同_保险箱.pdf";
    const std::string before = Bytes(path);
    const fs::path downloads = env_.root() / "downloads";
    fs::create_directories(downloads);
    // The lock: every safe-box dialog ends, the rows are dropped.
    auto lock = [&] {
        safebox::OpenDialogs::EndAll();
        row = SafeBoxDocInfo();
    };
    struct Case {
        const char* name;
        LPCWSTR button;
        LPCWSTR waitsFor;  // the dialog answered after the lock, or null
    } cases[] = {
        {"change password", L"btn_change", L"LAYOUT:XML_CHANGEPW"},
        {"rename", L"btn_rename", L"LAYOUT:XML_DOCPASSWORD"},
        {"delete", L"btn_annex_delete", L"SYS_XML_MSGBOX"},
        {"add", L"safe_box_readd", nullptr},
        {"download", L"btn_annex_download", nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        row = opened;
        host_.onAdd = [&](SafeBoxDocInfo*, LPARAM) -> LRESULT {
            lock();
            return 1;
        };
        desktop_fakes::SetFolderDialog([&](LPCWSTR) {
            lock();
            return std::optional<SStringW>(platform::Utf8ToWide(downloads.string()).c_str());
        });
        CSafeBoxPreViewDlg dlg(&row);
        dlg.SetDocContext(row.filePath, {row.fileName.c_str()});
        // The lock happens only when the named dialog comes up. The message box gets IDOK and
        // other dialogs get 1, so the handler resumes as if confirmed.
        modal_hooks::SetAnswer([&](LPCWSTR name) -> std::optional<INT_PTR> {
            if (!c.waitsFor || std::wstring(name) != c.waitsFor) return std::nullopt;
            lock();
            return std::wstring(name) == L"SYS_XML_MSGBOX" ? IDOK : 1;
        });
        int tiles = -1;
        modal_hooks::SetShownScript([&](SHostDialog* d) {
            // Only the preview itself is scripted; the dialogs its handler opens are answered by
            // the answer hook.
            if (d != &dlg) return;
            dlg.Tiles()->Selected() = {L"a.txt"};
            testkit::FindByName(dlg, c.button)->FireCommand();
            tiles = dlg.Tiles()->getCount();
        });
        // The lock ended the preview, which then returns 1.
        EXPECT_EQ(dlg.DoModal(host_.m_hWnd), 1);
        // The tile count after the handler returns is still 1: nothing was deleted or added.
        EXPECT_EQ(tiles, 1);
        EXPECT_TRUE(row.fileName.IsEmpty());
        EXPECT_TRUE(row.password.IsEmpty());
        EXPECT_EQ(TakeToasts(), L"");
        EXPECT_EQ(Bytes(path), before);
        EXPECT_EQ(std::distance(fs::directory_iterator(store_), {}), 1);
        // The download handler must not write to the folder picked after the lock.
        EXPECT_EQ(std::distance(fs::directory_iterator(downloads), {}), 0);
        EXPECT_TRUE(safebox::OpenDialogs::Empty());
    }
}

// The dialog is 1019 × 654 dp at the screen's scale (made to fit a smaller screen when it opens)
// and follows a change of the scale around its centre.
TEST_P(PreviewDlgTest, FollowsTheScreenScale) {
    SafeBoxDocInfo row = MakeContainer("合同", {"a.txt"});
    auto d = Show(row, {row.fileName.c_str()});
    auto size = [](int scale) {
        // Size in pixels at a scale. At 150, 1019 × 1.5 = 1528.5 rounds to 1529, and 654 × 1.5 =
        // 981.
        return CSize(std::lround(1019 * scale / 100.0), std::lround(654 * scale / 100.0));
    };
    const QRect work = QGuiApplication::primaryScreen()->availableGeometry();
    CRect before;
    d->GetWindowRect(&before);
    // On opening, each side is capped to the screen's available area.
    EXPECT_EQ(before.Size(), CSize(std::min<int>(size(GetParam()).cx, work.width()),
                                   std::min<int>(size(GetParam()).cy, work.height())));
    EXPECT_EQ(d->GetRoot()->GetScale(), GetParam());
    const int other = GetParam() == 100 ? 150 : 100;
    // The DPI is the scale × 96 / 100, so 150 gives 144 and 100 gives 96.
    d->SendMessage(WM_DPICHANGED, MAKEWPARAM(other * 96 / 100, other * 96 / 100), 0);
    CRect after;
    d->GetWindowRect(&after);
    EXPECT_EQ(d->GetRoot()->GetScale(), other);
    // After the change, the size is exactly the scaled size, with no cap applied.
    EXPECT_EQ(after.Size(), size(other));
    // The centre moves by at most one pixel.
    EXPECT_LE(std::abs(after.CenterPoint().x - before.CenterPoint().x), 1);
    EXPECT_LE(std::abs(after.CenterPoint().y - before.CenterPoint().y), 1);
    d->DestroyWindow();
}

// Each test runs at scales 100 and 150.
INSTANTIATE_TEST_SUITE_P(Scales, PreviewDlgTest, testing::Values(100, 150));

}  // namespace
