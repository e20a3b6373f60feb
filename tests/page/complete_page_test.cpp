// The completion page and the designated-reader dialog, offscreen on the program's layouts: a
// link or local result shown, the copy buttons and their toasts (also with a refused clipboard),
// sharing through the messengers (the question, the clipboard, a running messenger, a fake desktop
// entry started with its arguments, a missing one), the e-mail list's rules and the once-per-
// account reminder; end to end, a document published as a link on the service stand-in and shown
// with its QR code; and the layouts rendered at 100 and 150 %.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/app_context.h"
#include "app/main_window_messages.h"
#include "app/main_window_requests.h"
#include "app/text_utils.h"
#include "maindlg/dialog/message_ex_dlg.h"
#include "page/insert_email_dlg.h"
#include "page/messenger_launch.h"
#include "page/page_complete.h"
#include "page/user_settings_file.h"
#include "platform/paths.h"
#include "platform/profile.h"
#include "platform/text.h"
#include "service/service_settings.h"
#include "settings/pathini/path_ini.h"
#include "tests/support/doc_task_env.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/edit.h"
#include "toolkit/ui/testkit/testkit.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Builds "<output dir>/<what>_<scale>.png", e.g. ("page_complete_link", 150) gives
// ".../page_complete_link_150.png"; the folder is created on every call.
std::string OutputPng(const std::string& what, int scale) {
    fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
    return std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + what + "_" + std::to_string(scale) + ".png";
}

// Goes through the UTF-8 form of the path, so the Chinese file names survive the conversion.
std::wstring W(const fs::path& p) { return platform::Utf8ToWide(p.string()); }

// Creates the missing parent folders, then writes the bytes in binary mode, replacing any existing
// file.
void WriteFile(const fs::path& p, const std::string& bytes) {
    fs::create_directories(p.parent_path());
    std::ofstream(p, std::ios::binary) << bytes;
}

// Draws a 120×120 picture of 10-pixel squares plus a solid 36×36 block at the top left. A pixel is
// black when x/10 + y/10 is even or it lies in that block; e.g. (15,5) gives 1+0, which is odd,
// but it is inside the block, so it is black. The ASSERT only leaves this helper.
void WriteQrPng(const fs::path& p) {
    QImage image(120, 120, QImage::Format_RGB32);
    image.fill(Qt::white);
    for (int y = 0; y < 120; ++y)
        for (int x = 0; x < 120; ++x)
            if (((x / 10) + (y / 10)) % 2 == 0 || (x < 36 && y < 36)) image.setPixel(x, y, qRgb(0, 0, 0));
    fs::create_directories(p.parent_path());
    ASSERT_TRUE(image.save(QString::fromStdString(p.string()), "PNG"));
}

// Reads the system clipboard through Qt, independently of the program's own clipboard code.
std::wstring ClipboardText() { return QGuiApplication::clipboard()->text().toStdWString(); }
// Returns the local path of each URL in the clipboard's MIME data, which is how a copied file is
// seen; it is empty when there is no data.
std::vector<std::wstring> ClipboardFiles() {
    std::vector<std::wstring> files;
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        for (const QUrl& url : data->urls()) files.push_back(url.toLocalFile().toStdWString());
    return files;
}

// Stands in for the main window: the toasts and the posted requests it receives.
class FakeMain : public SHostWnd {
public:
    // Built on the XML_SHADOW layout so it is a real window the pages can post to.
    FakeMain() : SHostWnd(L"LAYOUT:XML_SHADOW") {}
    std::vector<std::wstring> toasts;
    std::vector<UINT> requests;

    // For kMsgShowToast, wp holds a heap SStringW that is recorded and deleted here. Any other
    // mapped message is recorded by id only.
    LRESULT Record(UINT msg, WPARAM wp, LPARAM) {
        if (msg == kMsgShowToast) {
            auto* text = reinterpret_cast<SStringW*>(wp);
            toasts.push_back(text->ToStd());
            delete text;
        } else {
            requests.push_back(msg);
        }
        return 0;
    }

    // Only these three ids reach Record; everything else goes to SHostWnd.
    BEGIN_MSG_MAP_EX(FakeMain)
    MESSAGE_HANDLER_EX(kMsgInsertEmailNotice, Record)
    MESSAGE_HANDLER_EX(kMsgOpenProtectSettings, Record)
    MESSAGE_HANDLER_EX(kMsgShowToast, Record)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()
};

// The program's windows with a fake main window, the message-box template, a program folder
// with its Config.ini, and no desktop entries but the test's own.
class WindowsFixture {
public:
    // The order matters. Layouts and the system named resources (the message-box template) come
    // first. The main window is created and registered with CAppContext, so pages address their
    // toasts and requests to it. A temporary root then gets a program folder, and XDG_DATA_DIRS is
    // pointed at the empty sysdata folder, so no system-wide desktop entry is found.
    explicit WindowsFixture(int scale = 100) : app_("", scale) {
        testing_support::AddProgramUi(app_.App());
        SAutoRefPtr<IObjRef> obj;
        CreateResProvider(RES_PE, &obj);
        auto* sys = static_cast<IResProvider*>(obj.operator->());
        sys->Init(0, 0);
        app_.App().LoadSystemNamedResource(sys);
        main_.Create(nullptr);
        CAppContext::Instance().SetMainWnd(main_.m_hWnd);
        root_ = app_.TempDir();
        fs::create_directories(root_ / "prog");
        fs::create_directories(root_ / "sysdata");
        platform::SetProgramDirForTesting(W(root_ / "prog"));
        setenv("XDG_DATA_DIRS", (root_ / "sysdata").c_str(), 1);
        // Every shell open is recorded and reported as successful; tests that need a failure
        // replace it.
        desktop_fakes::SetShellOpen([this](LPCWSTR target) {
            opened_.push_back(target);
            return true;
        });
        // Runs for every modal dialog shown. Only one with a "msgtext" child counts as a message
        // box: its text is recorded and it ends at once with answer_. Other dialogs are left
        // alone.
        modal_hooks::SetShownScript([this](SHostDialog* dlg) {
            SWindow* text = dlg->FindChildByName(L"msgtext");
            if (text == nullptr) return;  // not a message box
            questions_.push_back(text->GetWindowText().ToStd());
            dlg->EndDialog(answer_);
        });
    }
    // Undoes the constructor's settings; the main window is unregistered from CAppContext before
    // it is destroyed, and the last pump drains what is still queued.
    ~WindowsFixture() {
        modal_hooks::SetShownScript(nullptr);
        desktop_fakes::SetShellOpen(nullptr);
        desktop_fakes::SetClipboardRefused(false);
        platform::SetProgramDirForTesting(L"");
        unsetenv("XDG_DATA_DIRS");
        CAppContext::Instance().SetMainWnd(nullptr);
        if (main_.IsWindow()) main_.DestroyWindow();
        testkit::Pump();
    }
    fs::path CacheDir() const {
        return fs::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir()));
    }

    testkit::TestApp app_;
    FakeMain main_;
    fs::path root_;
    std::vector<std::wstring> opened_;
    std::vector<std::wstring> questions_;
    // The answer the next message box gets; tests change it before the click that asks.
    INT_PTR answer_ = IDOK;
};

// The completion page alone in a host of the wizard's result area.
class CompletePage : public WindowsFixture {
public:
    // Hosts PAGE_COMPLETE in a 1000dp × 470dp white root. Init runs only if "complete_page" is
    // found, so each test asserts page_ before using it.
    explicit CompletePage(int scale = 100) : WindowsFixture(scale) {
        doc_.load_string(R"(<SOUI width="1000dp" height="470dp"><root colorBkgnd="#FFFFFF">
            <include src="LAYOUT:PAGE_COMPLETE"/></root></SOUI>)");
        host_.InitFromXml(doc_.child("SOUI"));
        host_.Create(nullptr);
        host_.ShowWindow(SW_SHOW);
        page_ = host_.FindChildByName2<PageComplete>(L"complete_page");
        if (page_ != nullptr) page_->Init();
    }
    ~CompletePage() {
        if (host_.IsWindow()) host_.DestroyWindow();
        testkit::Pump();
    }
    // A link result with mode 3; its protected output is written into the cache folder, where
    // showing a link result is expected to delete it.
    ProtectSettingEx LinkJob() {
        ProtectSettingEx job;
        job.bIsURL = true;
        job.strLink = L"https://vv.example.cn/s/Ab12";
        job.strSrcPath = W(root_ / "docs" / "季度报告.pdf");
        job.strOutPath = W(CacheDir() / "季度报告-已保护.pdf");
        WriteFile(CacheDir() / "季度报告-已保护.pdf", "%PDF-1.4\n");
        job.nProtectMode = 3;
        return job;
    }
    // A local result written under root_/out, with "Open-123" as the user password that the page
    // shows and copies.
    ProtectSettingEx LocalJob(int mode) {
        ProtectSettingEx job;
        job.bIsURL = false;
        job.strSrcPath = W(root_ / "docs" / "季度报告.pdf");
        job.strOutPath = W(root_ / "out" / "季度报告-已保护.pdf");
        WriteFile(root_ / "out" / "季度报告-已保护.pdf", "%PDF-1.4\n");
        job.wsUserPassword = L"Open-123";
        job.strOpenPassword = L"source-pw";
        job.nProtectMode = mode;
        return job;
    }
    // The output path is set before ShowResult; the relayout afterwards makes visibility and
    // rectangles current for the checks.
    void Show(const ProtectSettingEx& job) {
        page_->SetOutputPath(job.strOutPath.c_str());
        page_->ShowResult(job);
        host_.UpdateLayout();
    }
    // Relayout first, so the click hits the control's current place; the pump afterwards delivers
    // the posted toasts and requests before the caller checks them.
    bool Click(const wchar_t* name) {
        host_.UpdateLayout();
        const bool clicked = testkit::Click(host_, name);
        testkit::Pump();
        return clicked;
    }
    // A control that does not exist counts as not visible.
    bool Visible(const wchar_t* name) {
        SWindow* w = testkit::FindByName(host_, name);
        return w != nullptr && w->IsVisible(TRUE);
    }
    // A missing control yields "?", so any expected text fails visibly.
    std::wstring Text(const wchar_t* name) {
        SWindow* w = testkit::FindByName(host_, name);
        return w != nullptr ? w->GetWindowText().ToStd() : L"?";
    }
    // A messenger desktop entry whose command notes each start in "runs" and then writes its
    // arguments, one a line, to a marker file (whole, by a rename).
    fs::path FakeMessenger(const std::string& entry) {
        // Each start appends one "run" line to "runs". The arguments go to marker.part, which is
        // then renamed, so WaitForFile never reads half a file.
        const fs::path script = root_ / "bin" / "fake-messenger";
        const std::string marker = (root_ / "marker").string();
        WriteFile(script, "#!/bin/sh\necho run >> \"" + (root_ / "runs").string() +
                              "\"\nfor a in \"$@\"; do echo \"$a\"; done > \"" + marker + ".part\"\nmv \"" +
                              marker + ".part\" \"" + marker + "\"\n");
        // owner_all includes execute, so the desktop entry's Exec can start the script.
        fs::permissions(script, fs::perms::owner_all);
        // The Exec line carries a quoted argument with a space and a %U field code; the test
        // expects the argument kept whole and %U dropped.
        WriteFile(root_ / "data" / "applications" / entry,
                  "[Desktop Entry]\nName=Fake\nExec=" + script.string() +
                      " --share \"two words\" %U\nType=Application\n");
        return root_ / "marker";
    }
    // Polls every 10 ms for up to 120 s, then reads the whole file; it returns an empty string if
    // the file never appeared.
    std::string WaitForFile(const fs::path& p) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!fs::exists(p) && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(p);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    // The starts of the fake messenger, once none of them runs any more (up to 120 s).
    int MessengerRuns() {
        // A start counts as running while any /proc/<pid>/cmdline contains the script's path. The
        // result is the number of newline-ended lines in "runs", one per start.
        const std::string script = (root_ / "bin" / "fake-messenger").string();
        const auto running = [&] {
            // Entries of /proc that are not processes have no cmdline; reading them gives an empty
            // string, which never matches.
            for (const auto& e : fs::directory_iterator("/proc")) {
                std::ifstream in(e.path() / "cmdline", std::ios::binary);
                const std::string cmdline(std::istreambuf_iterator<char>(in), {});
                if (cmdline.find(script) != std::string::npos) return true;
            }
            return false;
        };
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (running() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        std::ifstream in(root_ / "runs");
        const std::string runs(std::istreambuf_iterator<char>(in), {});
        return static_cast<int>(std::count(runs.begin(), runs.end(), '\n'));
    }

    // doc_ is declared before host_, so it is destroyed after the host built from it.
    pugi::xml_document doc_;
    SHostWnd host_;
    PageComplete* page_ = nullptr;
};

class CompletePageTest : public CompletePage, public testing::Test {};

TEST_F(CompletePageTest, LinkWithoutItsScheme) {
    const struct {
        const wchar_t *link, *shown;
    } cases[] = {
        {L"https://vv.cn/s/a", L"vv.cn/s/a"},
        {L"http://vv.cn/s/a", L"vv.cn/s/a"},
        {L"vv.cn/s/a", L"vv.cn/s/a"},
        {L"https://vv.cn/?r=http://x", L"vv.cn/?r=x"},
    };
    for (const auto& c : cases) EXPECT_EQ(PageComplete::LinkWithoutScheme(c.link).ToStd(), c.shown);
}

TEST_F(CompletePageTest, LinkResultShowsLinkAndQrCodeAndDropsTheCachedCopy) {
    ASSERT_NE(page_, nullptr);
    auto* qr = host_.FindChildByName2<SImageWnd>(L"img_Qrcode");
    ASSERT_NE(qr, nullptr);
    // The page loads the QR picture from WeChat.png in the cache folder when a link result is
    // shown, so the file must exist before Show.
    WriteQrPng(CacheDir() / "WeChat.png");
    ProtectSettingEx job = LinkJob();
    Show(job);
    EXPECT_TRUE(Visible(L"url_panel"));
    EXPECT_FALSE(Visible(L"doc_panel"));
    EXPECT_EQ(Text(L"complete_url"), L"vv.example.cn/s/Ab12");
    // For a link result, the protected copy in the cache folder is removed once it is shown.
    EXPECT_FALSE(fs::exists(CacheDir() / "季度报告-已保护.pdf"));
    EXPECT_NE(qr->GetImage(), nullptr);
    // An empty title: the source file's name.
    EXPECT_EQ(
        page_->ShareText().ToStd(),
        L"链接：https://vv.example.cn/s/Ab12\n《季度报告》，点击链接快速浏览本文内容，欢迎使用维朗文盾");
    // A title that is set is shown unchanged, inner space included; without one, the share text
    // uses the source file's name without its extension.
    job.wsDocTitle = L"年度 总结";
    Show(job);
    EXPECT_EQ(page_->GetTitle().ToStd(), L"年度 总结");

    // No picture, or one that does not load: no QR code from before.
    for (const char* picture : {"", "not a png"}) {
        fs::remove(CacheDir() / "WeChat.png");
        if (*picture) WriteFile(CacheDir() / "WeChat.png", picture);
        Show(LinkJob());
        EXPECT_EQ(qr->GetImage(), nullptr) << picture;
        WriteQrPng(CacheDir() / "WeChat.png");
        Show(LinkJob());
        EXPECT_NE(qr->GetImage(), nullptr);
    }
}

TEST_F(CompletePageTest, LocalResultShowsFolderAndPasswordByMode) {
    ASSERT_NE(page_, nullptr);
    // No path.ini exists yet, so the page is expected to show the default folder derived from the
    // data folder.
    const std::wstring defaultFolder = path_ini::DefaultDocumentFolder(CAppContext::Instance().GetDataDir());
    const struct {
        int mode;
        bool password;
    } modes[] = {{1, true}, {3, false}, {5, false}, {4, false}};
    for (const auto& m : modes) {
        Show(LocalJob(m.mode));
        EXPECT_TRUE(Visible(L"doc_panel"));
        EXPECT_FALSE(Visible(L"url_panel"));
        EXPECT_EQ(Visible(L"password_panel"), m.password) << m.mode;
        // Without the key row the button moves up under the title: no hole in the band.
        host_.UpdateLayout();
        const CRect band = testkit::FindByName(host_, L"doc_panel")->GetWindowRect();
        const CRect view = testkit::FindByName(host_, L"btn_view")->GetWindowRect();
        // title 24..64, key row 92..132, the button 18 below the row above it
        EXPECT_EQ(view.top - band.top, m.password ? 150 : 82) << m.mode;
        // The password text is filled in for every mode, even when its row is hidden.
        EXPECT_EQ(Text(L"password_txt"), L"Open-123");
        EXPECT_EQ(Text(L"save_edit"), L"文件存放地址：" + defaultFolder) << "no path.ini: the default folder";
    }
    // Once path.ini names folders, the first one given replaces the default in the "save_edit"
    // text.
    ASSERT_TRUE(
        path_ini::WriteFolders(CAppContext::Instance().GetSettingDir(), L"/srv/受保护/", L"/srv/safe/"));
    Show(LocalJob(1));
    EXPECT_EQ(Text(L"save_edit"), L"文件存放地址：/srv/受保护/");

    // The view button hands the output path to the shell open hook.
    ASSERT_TRUE(Click(L"btn_view"));
    EXPECT_EQ(opened_, std::vector<std::wstring>{W(root_ / "out" / "季度报告-已保护.pdf")});
    // No program opens it: the author is told, with the document's place to copy.
    desktop_fakes::SetShellOpen([](LPCWSTR) { return false; });
    questions_.clear();
    answer_ = IDOK;  // "复制路径"
    ASSERT_TRUE(Click(L"btn_view"));
    ASSERT_EQ(questions_.size(), 1u);
    EXPECT_NE(questions_[0].find(L"无法打开文档"), std::wstring::npos);
    EXPECT_NE(questions_[0].find(W(root_ / "out" / "季度报告-已保护.pdf")), std::wstring::npos);
    EXPECT_EQ(GetClipboardText().ToStd(), W(root_ / "out" / "季度报告-已保护.pdf"));
    // The settings button posts kMsgOpenProtectSettings to the registered main window.
    ASSERT_TRUE(Click(L"btn_setting"));
    EXPECT_EQ(main_.requests, std::vector<UINT>{kMsgOpenProtectSettings});
}

TEST_F(CompletePageTest, CopyButtonsPutTheirValueOnTheClipboardOrSayTheyFailed) {
    ASSERT_NE(page_, nullptr);
    WriteQrPng(CacheDir() / "WeChat.png");
    Show(LinkJob());
    // The first copy button puts ShareText on the clipboard as text; the second puts WeChat.png
    // there as a file URL.
    ASSERT_TRUE(Click(L"btn_copy_completeurl"));
    EXPECT_EQ(ClipboardText(), page_->ShareText().ToStd());
    ASSERT_TRUE(Click(L"btn_copy_completeurl1"));
    EXPECT_EQ(ClipboardFiles(), std::vector<std::wstring>{W(CacheDir() / "WeChat.png")});
    EXPECT_EQ(main_.toasts, (std::vector<std::wstring>{L"复制成功", L"复制成功"}));

    // With the clipboard refused, both buttons toast a failure and the earlier file list stays on
    // the clipboard.
    desktop_fakes::SetClipboardRefused(true);
    main_.toasts.clear();
    ASSERT_TRUE(Click(L"btn_copy_completeurl"));
    ASSERT_TRUE(Click(L"btn_copy_completeurl1"));
    EXPECT_EQ(main_.toasts, (std::vector<std::wstring>{L"复制失败", L"复制失败"}));
    EXPECT_EQ(ClipboardFiles(), std::vector<std::wstring>{W(CacheDir() / "WeChat.png")}) << "unchanged";

    desktop_fakes::SetClipboardRefused(false);
    main_.toasts.clear();
    // The password button copies the user password, not the source's open password, with its own
    // toast.
    Show(LocalJob(1));
    ASSERT_TRUE(Click(L"btn_copy_password"));
    EXPECT_EQ(ClipboardText(), L"Open-123");
    EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"密钥已复制到剪切板中"});
}

TEST_F(CompletePageTest, SharingAsksCopiesAndStartsTheMessenger) {
    ASSERT_NE(page_, nullptr);
    WriteQrPng(CacheDir() / "WeChat.png");
    const fs::path marker = FakeMessenger("fake-wechat.desktop");
    // QQProcess names this test's own executable, so QQ is seen as running; WeChatProcess names no
    // program, so WeChat goes through its desktop entry.
    const std::string self = fs::read_symlink("/proc/self/exe").filename().string();
    WriteFile(root_ / "prog" / "Config.ini",
              "[Messengers]\nWeChatProcess=vemra-no-such-program\nWeChatDesktop=fake-wechat.desktop\n"
              "QQProcess=" +
                  self + "\nQQDesktop=none.desktop\n");
    Show(LinkJob());

    // "否": nothing changes.
    QGuiApplication::clipboard()->setText(QStringLiteral("untouched"));
    // Declining the question must leave the clipboard, the toasts and the messenger untouched.
    answer_ = IDCANCEL;
    ASSERT_TRUE(Click(L"btn_weixin"));
    EXPECT_EQ(questions_, std::vector<std::wstring>{L"即将打开微信？"});
    EXPECT_EQ(ClipboardText(), L"untouched");
    EXPECT_TRUE(main_.toasts.empty());
    EXPECT_FALSE(fs::exists(marker));

    // A refused clipboard: "复制失败" and no messenger.
    answer_ = IDOK;
    // Once the clipboard is refused, the messenger is not started and only the failure toast
    // appears.
    desktop_fakes::SetClipboardRefused(true);
    ASSERT_TRUE(Click(L"btn_weixin"));
    EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"复制失败"});
    EXPECT_FALSE(fs::exists(marker));
    desktop_fakes::SetClipboardRefused(false);

    // Not running: the desktop entry's command with its arguments, field codes dropped.
    main_.toasts.clear();
    ASSERT_TRUE(Click(L"btn_weixin"));
    EXPECT_EQ(ClipboardFiles(), std::vector<std::wstring>{W(CacheDir() / "WeChat.png")});
    // Each argument is written on its own line, so this shows "two words" kept as one argument and
    // %U dropped.
    EXPECT_EQ(WaitForFile(marker), "--share\ntwo words\n");
    // The one start is this one's: the answer "否" and the refused clipboard started none (a
    // process starts before the click returns, so an earlier one has ended or is seen running).
    EXPECT_EQ(MessengerRuns(), 1);
    EXPECT_TRUE(main_.toasts.empty());

    // Running (QQ names this test's own process): only the paste hint; the share text without toast.
    ASSERT_TRUE(Click(L"btn_qq"));
    EXPECT_EQ(ClipboardText(), page_->ShareText().ToStd());
    EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"文件已复制，请在好友列表里选择好友粘贴发送"});

    // Weibo: the share text with its toast and the web chat page.
    main_.toasts.clear();
    // Weibo copies the share text with the usual toast, then opens ServiceUrl(kWeibo, "chat/#/")
    // through the shell open hook.
    ASSERT_TRUE(Click(L"btn_weibo"));
    EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"复制成功"});
    EXPECT_EQ(opened_,
              std::vector<std::wstring>{platform::Utf8ToWide(ServiceUrl(ServiceKind::kWeibo, "chat/#/"))});

    // A local result hands over the file; QQ not running and without an entry fails with a toast.
    WriteFile(root_ / "prog" / "Config.ini",
              "[Messengers]\nQQProcess=vemra-no-such-program\nQQDesktop=none.desktop\n");
    Show(LocalJob(3));
    main_.toasts.clear();
    ASSERT_TRUE(Click(L"btn_qq_doc"));
    // For a local result the shared item is the output file itself, copied as a file URL.
    EXPECT_EQ(ClipboardFiles(), std::vector<std::wstring>{W(root_ / "out" / "季度报告-已保护.pdf")});
    EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"打开QQ失败，请确认QQ已安装"});
    EXPECT_EQ(questions_.back(), L"即将打开QQ？");
}

// Field codes (%U, %f) are dropped, even inside "--file=%f"; %% becomes %; quotes group words and
// \" is a literal quote; runs of spaces separate; "" yields one empty argument; an empty line or a
// lone field code yields none.
TEST(MessengerLaunchTest, ExecLinesSplitByTheDesktopEntryRules) {
    const struct {
        const wchar_t* exec;
        std::vector<std::wstring> args;
    } cases[] = {
        {L"wechat %U", {L"wechat"}},
        {L"/opt/qq/qq --no-sandbox %f", {L"/opt/qq/qq", L"--no-sandbox"}},
        {L"\"/opt/My App/run\" \"a \\\"b\\\" c\" 100%%", {L"/opt/My App/run", L"a \"b\" c", L"100%"}},
        {L"  env  X=1   app  ", {L"env", L"X=1", L"app"}},
        {L"app --file=%f \"\"", {L"app", L"--file=", L""}},
        {L"%U", {}},
        {L"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(SplitDesktopExec(c.exec), c.args) << platform::WideToUtf8(c.exec);

    // none.ini does not exist, so both lookups fall back to their built-in names,
    // "wechat"/"wechat.desktop" and "qq"/"qq.desktop".
    testing_support::TempEnv env;
    const std::string defaults = (env.root() / "none.ini").string();
    const MessengerNames wechat = ReadMessengerNames(Messenger::kWeChat, platform::Utf8ToWide(defaults));
    const MessengerNames qq = ReadMessengerNames(Messenger::kQQ, platform::Utf8ToWide(defaults));
    EXPECT_EQ(wechat.process + L" " + wechat.desktopEntry, L"wechat wechat.desktop");
    EXPECT_EQ(qq.process + L" " + qq.desktopEntry, L"qq qq.desktop");
}

// The e-mail dialog run modally; its reminder answered with a fixed result.
class EmailDialog : public CInsertEmailDlg {
public:
    using CInsertEmailDlg::CInsertEmailDlg;
    // The answer each reminder gets; reminders counts how often the dialog asked.
    INT_PTR reminderAnswer = MessageExDlg::kOk;
    int reminders = 0;
    bool Ended() const { return ended_; }

protected:
    // Replaces the reminder box with a fixed answer, so no second modal dialog is shown.
    INT_PTR RunReminder() override {
        ++reminders;
        return reminderAnswer;
    }
};

class InsertEmailTest : public WindowsFixture, public testing::Test {
protected:
    // A fixed user id of "10001" makes the per-account settings file "10001.ini" in the cache
    // folder.
    InsertEmailTest() {
        SetUserIdSourceForTest([] { return std::optional<std::wstring>(L"10001"); });
    }
    ~InsertEmailTest() override { SetUserIdSourceForTest(nullptr); }
    // Types the text into the dialog's edit, then runs the steps (button names); a step that
    // leaves the dialog open goes on to the next.
    INT_PTR Run(EmailDialog& dlg, const std::wstring& typed, std::vector<const wchar_t*> steps,
                std::wstring* left = nullptr) {
        // The hook fires for every modal dialog but acts only on dlg. It types the text, clicks
        // each step with a relayout before and a pump after, and reads what is left in the edit.
        // If the dialog has not ended, it ends it with 99, so 99 means "left open".
        modal_hooks::SetShownScript([&](SHostDialog* shown) {
            if (shown != &dlg) return;
            auto* edit = shown->FindChildByName2<SRichEdit>(L"edit_email");
            if (edit != nullptr) edit->SetWindowText(typed.c_str());
            for (const wchar_t* step : steps) {
                shown->UpdateLayout();
                testkit::Click(*shown, step);
                testkit::Pump();
            }
            if (left != nullptr && edit != nullptr) *left = edit->GetWindowText().ToStd();
            if (!dlg.Ended()) shown->EndDialog(99);  // left open
        });
        // The hook is cleared after DoModal returns so it cannot act on a later dialog.
        const INT_PTR result = dlg.DoModal(nullptr);
        modal_hooks::SetShownScript(nullptr);
        return result;
    }
    std::wstring SettingsFile() { return CAppContext::Instance().GetCacheDir() + L"10001.ini"; }
};

TEST_F(InsertEmailTest, SaveAcceptsOnlyAListOfAddresses) {
    const struct {
        const wchar_t* typed;
        INT_PTR result;
        const wchar_t* list;
        size_t entries;
    } cases[] = {
        {L"a@b.cn，c@d.cn", 1, L"a@b.cn,c@d.cn", 2},
        {L"a@b.cn,\nc@d.cn\r\n", 1, L"a@b.cn,c@d.cn", 2},
        {L"a@b.cn,", 99, L"old@x.cn", 1},
        {L"", 99, L"old@x.cn", 1},
        {L"a@b.cn,不是邮箱", 99, L"old@x.cn", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(platform::WideToUtf8(c.typed));
        main_.toasts.clear();
        EmailDialog dlg(L"old@x.cn");
        EXPECT_EQ(Run(dlg, c.typed, {L"btn_save"}), c.result);
        EXPECT_EQ(dlg.GetEmailText().ToStd(), c.list);
        EXPECT_EQ(dlg.GetEmails().size(), c.entries);
        EXPECT_EQ(main_.toasts.empty(), c.result == 1);
        if (c.result != 1) EXPECT_EQ(main_.toasts, std::vector<std::wstring>{L"请输入正确的邮箱地址"});
    }
    // Cancel and close restore the list opened with; the buttons tell the main window.
    for (const wchar_t* closer : {L"btn_cancel", L"btn_close"}) {
        main_.requests.clear();
        EmailDialog dlg(L"old@x.cn");
        EXPECT_EQ(Run(dlg, L"new@x.cn", {closer}), CInsertEmailDlg::kCancelled);
        EXPECT_EQ(dlg.GetEmailText().ToStd(), L"old@x.cn");
        testkit::Pump();
        EXPECT_EQ(main_.requests, std::vector<UINT>{kMsgInsertEmailNotice});
    }
}

// EmailSetting "1" means the account declined, and no reminder comes. kOkDontRemind stores "1".
// With nothing stored, an OK leaves "0". kCancel keeps the dialog open with the typed text still
// in the edit.
TEST_F(InsertEmailTest, TheReminderComesUntilTheAccountDeclinesIt) {
    const struct {
        const wchar_t* stored;  // EmailSetting before (null: none)
        INT_PTR answer;
        int reminders;
        INT_PTR result;
        const wchar_t* after;
    } cases[] = {
        {nullptr, MessageExDlg::kOk, 1, 1, L"0"},
        {L"0", MessageExDlg::kOkDontRemind, 1, 1, L"1"},
        {L"0", MessageExDlg::kCancel, 1, 99, L"0"},
        {L"1", MessageExDlg::kCancel, 0, 1, L"1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.answer);
        // Each case starts from its own stored value, since a case's answer can rewrite the file.
        fs::remove(platform::WideToUtf8(SettingsFile()));
        if (c.stored != nullptr) UserSettingsFile(SettingsFile()).WriteText(L"EmailSetting", c.stored);
        EmailDialog dlg(L"");
        dlg.reminderAnswer = c.answer;
        std::wstring left;
        EXPECT_EQ(Run(dlg, L"a@b.cn", {L"btn_save"}, &left), c.result);
        EXPECT_EQ(dlg.reminders, c.reminders);
        EXPECT_EQ(UserSettingsFile(SettingsFile()).ReadText(L"EmailSetting", L"-"), c.after);
        if (c.result != 1) EXPECT_EQ(left, L"a@b.cn") << "the typed text stays";
    }
}

TEST_F(InsertEmailTest, TheReminderIsTheMessageDialog) {
    // The real reminder: its text and size, answered with OK.
    std::wstring shownText;
    CSize size;
    CInsertEmailDlg real(L"");
    // The same hook serves both dialogs: the e-mail dialog is recognised by address, the reminder
    // by its "message_content" child.
    modal_hooks::SetShownScript([&](SHostDialog* shown) {
        if (shown == &real) {
            if (auto* edit = shown->FindChildByName2<SRichEdit>(L"edit_email"))
                edit->SetWindowText(L"a@b.cn");
            // Clicking save opens the reminder from inside this hook, so the hook runs again for
            // the reminder before this call returns.
            testkit::Click(*shown, L"btn_save");
            return;
        }
        if (SWindow* content = shown->FindChildByName(L"message_content")) {
            shownText = content->GetWindowText().ToStd();
            CRect rc;
            shown->GetWindowRect(&rc);
            size = rc.Size();
            shown->EndDialog(MessageExDlg::kOk);
        }
    });
    EXPECT_EQ(real.DoModal(nullptr), CInsertEmailDlg::kSaved);
    modal_hooks::SetShownScript(nullptr);
    EXPECT_EQ(shownText, L"   除了指定邮箱的人员以外，其他人无法查阅文档");
    // 394×210 is the reminder's window size at this fixture's default scale of 100.
    EXPECT_EQ(size, CSize(394, 210));
}

// End to end: a document published as a link on the stand-in is shown with its QR code, whose
// picture "复制二维码" puts on the clipboard; a local result opens its file.
class CompleteEndToEnd : public doctask_test::DocTaskTest {
protected:
    // The page is built after the base setup. The program folder is then pointed at VEMRA_BIN_DIR,
    // replacing the temporary one set by the fixture constructor.
    void SetUp() override {
        DocTaskTest::SetUp();
        page_ = std::make_unique<CompletePage>();
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));  // the component library
    }
    // The page goes before the base teardown, and its destructor clears the program folder
    // override.
    void TearDown() override {
        page_.reset();
        DocTaskTest::TearDown();
    }
    std::unique_ptr<CompletePage> page_;
};

TEST_F(CompleteEndToEnd, APublishedLinkIsShownWithItsQrCode) {
    CompletePage& ui = *page_;
    const std::wstring token = LogIn();
    const std::string pdf = doctask_test::ReadBytes(MakePdf("季度报告.pdf"));
    ProtectSettingEx job;
    const fs::path out = CacheDir() / "季度报告-已保护.pdf";
    doctask_test::WriteBytes(out, pdf);
    job.strSrcPath = doctask_test::Wide(Root() / "docs" / "季度报告.pdf");
    job.strOutPath = doctask_test::Wide(out);
    job.bIsURL = true;
    job.nProtectMode = kProtectNoPassword;
    job.strDocInfoMd5 = Md5OfText(L"choices");
    job.strFileMd5 = Md5OfText(L"file");
    job.strFileSize = std::to_wstring(pdf.size());
    job.nPageCount = 1;
    job.wsDocId = CreateGuidText().value_or(L"");
    job.strToken = token;
    std::wstring link;
    // ProtectAndPublish runs away from the window thread; 0 is required, and it fills link.
    ASSERT_EQ(testing_support::OffTheWindowThread([&] { return ProtectAndPublish(job, &link); }), 0);
    job.strLink = link;
    ui.Show(job);
    auto* qr = ui.host_.FindChildByName2<SImageWnd>(L"img_Qrcode");
    ASSERT_NE(qr->GetImage(), nullptr);
    // Wider than 100 pixels shows that the QR picture came from the published link.
    EXPECT_GT(qr->GetImage()->Width(), 100);
    EXPECT_EQ(ui.host_.FindChildByName(L"complete_url")->GetWindowText().ToStd(),
              PageComplete::LinkWithoutScheme(link.c_str()).ToStd());
    ASSERT_TRUE(ui.Click(L"btn_copy_completeurl1"));
    EXPECT_EQ(ClipboardFiles(), std::vector<std::wstring>{doctask_test::Wide(CacheDir() / "WeChat.png")});

    // The local run reuses the job but needs a new document id and its own output file.
    ProtectSettingEx local = job;
    local.bIsURL = false;
    local.strOutPath = doctask_test::Wide(Root() / "output" / "季度报告-已保护.pdf");
    doctask_test::WriteBytes(Root() / "output" / "季度报告-已保护.pdf", pdf);
    local.wsDocId = CreateGuidText().value_or(L"");
    ASSERT_EQ(testing_support::OffTheWindowThread([&] { return ProtectAndPublish(local, &link); }), 0);
    ui.Show(local);
    // A local result's view button opens exactly its output path.
    ASSERT_TRUE(ui.Click(L"btn_view"));
    EXPECT_EQ(ui.opened_, std::vector<std::wstring>{local.strOutPath});
}

class CompleteRender : public CompletePage, public testing::TestWithParam<int> {
protected:
    // The test parameter is the UI scale passed down to the fixture.
    CompleteRender() : CompletePage(GetParam()) {}
};

// Renders the link result, the local result and the e-mail dialog to PNG files named by scale; the
// dialog is ended with 2 once it is rendered.
TEST_P(CompleteRender, LinkLocalAndEmailDialog) {
    WriteQrPng(CacheDir() / "WeChat.png");
    Show(LinkJob());
    EXPECT_TRUE(testkit::RenderToPng(host_, OutputPng("page_complete_link", GetParam())));
    Show(LocalJob(1));
    EXPECT_TRUE(testkit::RenderToPng(host_, OutputPng("page_complete_local", GetParam())));

    CInsertEmailDlg dlg(L"zhang.san@example.cn,li.si@example.com");
    modal_hooks::SetShownScript([&](SHostDialog* shown) {
        if (shown != &dlg) return;
        EXPECT_TRUE(testkit::RenderToPng(*shown, OutputPng("dlg_insert_email", GetParam())));
        shown->EndDialog(2);
    });
    dlg.DoModal(nullptr);
    modal_hooks::SetShownScript(nullptr);
}

// Each rendering is produced at 100 and at 150.
INSTANTIATE_TEST_SUITE_P(Scales, CompleteRender, testing::Values(100, 150));

}  // namespace
