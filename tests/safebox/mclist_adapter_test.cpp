// The shared-documents list in a small test host, offscreen: rows and their states, copy and open
// actions, and the link operations against the service stand-in (confirmations answered both ways
// and closed, the reload on kMsgDocListChanged, a refusal that posts nothing). Renders the list and the
// confirmations at 100 and 150.
#include "safebox/mclist_adapter.h"
#include "app/main_window_messages.h"

#include <gtest/gtest.h>
#include <httplib.h>
#include <json/json.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "app/app_context.h"
#include "app/main_window_requests.h"
#include "platform/text.h"
#include "safebox/doclist/doc_rows.h"
#include "server.h"
#include "service/http_client.h"
#include "service/reply_parsers.h"
#include "service/service_settings.h"
#include "service/service_token.h"
#include "settings/pathini/path_ini.h"
#include "tests/support/no_service.h"
#include "tests/support/off_window_thread.h"
#include "tests/support/program_ui.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/res_provider.h"
#include "toolkit/ui/testkit/testkit.h"
#include "uicontrol/mclistview_ex.h"

namespace {

using namespace SOUI;
namespace fs = std::filesystem;

// Fixed instant for the adapter's clock: every expiry text asserted below is read against it
// rather than the machine's time. value_or(0) falls back to the epoch if the text does not parse.
const std::time_t kNow = doc_rows::ParseExpireDate(L"2030-06-03 00:00:00").value_or(0);

// The toolkit with the program's resources and this folder's test hosts.
struct ProgramUi {
    // The scale goes to the test app, so the same rows can be laid out at 100 and at 150. The file
    // provider is added after the program's own UI, so layouts named by the tests come from the
    // SAFEBOX_TEST_RES folder.
    explicit ProgramUi(int scale = 100) : app("", scale) {
        testing_support::AddProgramUi(app.App());
        SAutoRefPtr<IObjRef> files;
        CreateResProvider(RES_FILE, &files);
        auto* own = static_cast<IResProvider*>(files.operator->());
        const SStringW folder = S_CA2W(SAFEBOX_TEST_RES, CP_UTF8);
        // The folder string is passed by pointer through WPARAM, so it must still be alive when
        // Init runs, which it is here.
        own->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
        app.App().AddResProvider(own, nullptr);
    }
    testkit::TestApp app;
};

// The test host: the main window's toast handling (toasts are recorded) and the personal
// centre's reload on kMsgDocListChanged.
class DocListHost : public SHostWnd {
public:
    DocListHost() : SHostWnd(L"LAYOUT:XML_DOCLIST_TEST") {}
    // One entry per kMsgShowToast, in arrival order; tests compare the whole sequence.
    std::vector<std::wstring> toasts;
    // Counts every kMsgDocListChanged, whether or not a reload callback is set.
    int reloads = 0;
    // Optional. When set, it runs after the count is raised, so a test can refill the adapter from
    // the service on each change.
    std::function<void()> reload;

    BEGIN_MSG_MAP_EX(DocListHost)
    MESSAGE_HANDLER_EX(kMsgDocListChanged, OnChanged)
    MESSAGE_HANDLER_EX(kMsgShowToast, OnToast)
    MESSAGE_HANDLER_EX(kMsgRunPostedCalls, OnRunPostedCalls)
    CHAIN_MSG_MAP(SHostWnd)
    END_MSG_MAP()

private:
    LRESULT OnChanged(UINT, WPARAM, LPARAM) {
        ++reloads;
        if (reload) reload();
        return 0;
    }
    LRESULT OnRunPostedCalls(UINT, WPARAM, LPARAM) {
        // Runs the calls that background work has queued for the window thread; without this
        // handler, replies to service calls would never be applied.
        CAppContext::Instance().RunPostedCalls();
        return 0;
    }
    LRESULT OnToast(UINT, WPARAM wp, LPARAM) {
        // The handler takes ownership of the heap string passed in wParam and frees it on return,
        // so each sender must allocate it with new and never touch it again.
        std::unique_ptr<SStringW> text(reinterpret_cast<SStringW*>(wp));
        toasts.push_back(text->c_str());
        return 0;
    }
};

class DocList {
public:
    explicit DocList(int scale = 100) : ui(scale) {
        EXPECT_TRUE(host.Create(nullptr));
        host.ShowWindow(SW_SHOW);
        host.UpdateLayout();
        // Makes this host the main window, so toasts and change notices that the adapter posts
        // land in the handlers above.
        CAppContext::Instance().SetMainWnd(host.m_hWnd);
        view = host.FindChildByName2<SMCListViewEx>(L"mclv_file");
        // The adapter and its clock are set up before the view check, so a test that asserts on
        // view still has a live adapter to release.
        adapter.Attach(new CMcListAdapter());
        adapter->SetClock([] { return kNow; });
        if (!view) return;
        adapter->SetListView(view);
        adapter->SetHost(host.m_hWnd);
        EXPECT_TRUE(view->SetAdapter(adapter));
        // Lets the view process the adapter change before any rows are set.
        testkit::Pump();
    }
    ~DocList() {
        // The main window is cleared before the host is destroyed, so nothing is posted to a dead
        // window.
        CAppContext::Instance().SetMainWnd(nullptr);
        host.DestroyWindow();
    }
    void Set(const std::vector<CommonDocInfo>& rows) {
        adapter->SetItems(rows);
        Settle();
    }
    // Waits (bounded) for the service call a click started, then handles what it posted.
    void Finish() {
        // At most 1500 rounds of 10 ms each, which is the 15 s bound named in the failure message
        // below. Each round pumps, so replies posted by the call are handled while waiting.
        for (int i = 0; i < 1500 && adapter->CallUnderWay(); ++i) {
            testkit::Pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        EXPECT_FALSE(adapter->CallUnderWay()) << "the call did not end within 15 s";
        // One last pump handles anything the call posted as it ended.
        testkit::Pump();
    }
    void Settle() {
        testkit::Pump();
        host.UpdateLayout();
        // An empty name paints into the shared scratch file, which each Settle overwrites.
        RenderTo("");
    }
    // Paints once (the list builds its rows at paint); a path also writes the PNG.
    void RenderTo(const std::string& name) {
        std::string path =
            std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + (name.empty() ? "doclist_scratch.png" : name);
        fs::create_directories(VEMRA_TEST_OUTPUT_DIR);
        testkit::RenderToPng(host, path);
    }
    SWindow* Widget(int row, LPCWSTR name) const {
        SItemPanel* p = view->GetItemPanel(row);
        // Rows that have no item panel give nullptr, so Shown reports false for them.
        return p ? p->FindChildByName(name) : nullptr;
    }
    bool Shown(int row, LPCWSTR name) const {
        SWindow* w = Widget(row, name);
        // IsVisible(TRUE) also checks the parents, so a button inside a hidden container counts as
        // hidden.
        return w && w->IsVisible(TRUE);
    }
    // Clicks a widget of a visible row (host coordinates).
    void ClickIn(int row, LPCWSTR name) {
        SWindow* w = Widget(row, name);
        ASSERT_NE(w, nullptr) << "no widget in row " << row;
        // The widget rect is relative to its row panel, so the row's rect is added to get host
        // coordinates. For example, a centre at (20, 10) in a row starting at (0, 50) is clicked
        // at (20, 60).
        const CRect rc = view->GetItemRect(row);
        const CPoint c = w->GetWindowRect().CenterPoint();
        testkit::ClickAt(host, CPoint(c.x + rc.left, c.y + rc.top));
        Settle();
    }
    void Select(int row) {
        // Clicks 400 px to the right of the row's left edge and 10 px down, a spot the test takes
        // to be free of any button, so the click only selects the row.
        testkit::ClickAt(host, CPoint(view->GetItemRect(row).left + 400, view->GetItemRect(row).top + 10));
        Settle();
    }
    int Height(int row) const { return view->GetItemRect(row).Height(); }

    ProgramUi ui;
    DocListHost host;
    SMCListViewEx* view = nullptr;
    SAutoRefPtr<CMcListAdapter> adapter;
};

// Every row gets the same link id and share date; only the name, URL and expiry vary.
CommonDocInfo Row(const wchar_t* name, const wchar_t* url, const wchar_t* expire = L"") {
    CommonDocInfo d;
    d.docName = name;
    d.tinyUrl = url;
    d.linkId = L"Ab3dEf9K";
    d.shareDate = L"2030-05-01 10:00:00";
    d.expireDate = expire;
    return d;
}

// A link with every action, a local special-code document with a key, an expired link, a plain
// local document.
std::vector<CommonDocInfo> FourRows() {
    // The "&" in the name must come out doubled in the label and tooltip, as the first test
    // asserts.
    CommonDocInfo link = Row(L"季度报告 Q2&Q3.pdf", L"http://127.0.0.1:0/s/Ab3dEf9K", L"2030-06-08 00:00:00");
    link.qrCode = L"http://127.0.0.1:0/files/qrcode/Ab3dEf9K.png";
    link.receiptType = true;
    link.docPasswd = L"aB3$x";
    // seePeopleNum 12 is what the first test expects to show as "12次".
    link.seePeopleNum = 12, link.linkNum = 2;
    CommonDocInfo local = Row(L"合同草案-已保护.docx", L"");
    local.docPasswd = L"Kx9&2";
    local.localSpecialCode = true;
    local.receiptType = true;
    CommonDocInfo expired = Row(L"过期的分享.pdf", L"http://127.0.0.1:0/s/Zz9yXw8V", L"2030-05-20 00:00:00");
    CommonDocInfo plain = Row(L"阅后即焚说明.pdf", L"");
    plain.burnAfterReading = true;
    return {link, local, expired, plain};
}

class DocListRows : public testing::Test {
protected:
    void TearDown() override {
        // Resets the fakes a test may have switched on, so a failing test does not leak them into
        // the next one.
        SetClipboardFailsForTesting(false);
        desktop_fakes::SetShellOpen(nullptr);
    }
};

TEST_F(DocListRows, SelectedRowsGrowAndShowTheirActions) {
    DocList list;
    ASSERT_NE(list.view, nullptr);
    list.Set(FourRows());
    ASSERT_EQ(list.view->GetVisibleCount(), 4);
    // Unselected rows all share the 50-pixel height.
    for (int i = 0; i < 4; ++i) EXPECT_EQ(list.Height(i), 50) << i;
    EXPECT_EQ(list.Widget(0, L"txt_name")->GetWindowText(), SStringW(L"季度报告 Q2&&Q3.pdf"));
    EXPECT_EQ(list.Widget(0, L"txt_name")->GetToolTipText(), SStringW(L"季度报告 Q2&&Q3.pdf"));
    EXPECT_EQ(list.Widget(0, L"txt_expiredate")->GetWindowText(), SStringW(L"6天后"));
    EXPECT_EQ(list.Widget(0, L"txt_downtimes")->GetWindowText(), SStringW(L"12次"));
    EXPECT_EQ(list.Widget(3, L"txt_expiredate")->GetWindowText(), SStringW(L"阅后即焚"));
    EXPECT_EQ(list.Widget(3, L"txt_linkNum")->GetWindowText(), SStringW(L"-"));
    // The expired row shows its delete button even when it is not selected; the live link does
    // not.
    EXPECT_TRUE(list.Shown(2, L"btn_delete"));
    EXPECT_FALSE(list.Shown(0, L"btn_delete"));

    // Each selected row's expected height and the buttons that must be shown or hidden. The
    // expired row stays at 50 when selected.
    struct Case {
        int row;
        int height;
        std::vector<LPCWSTR> shown, hidden;
    } cases[] = {
        {0,
         80,
         {L"btn_copyurl", L"btn_cancelurl", L"btn_copy_qr_code", L"btn_cancelreceipt", L"btn_copyPW"},
         {L"btn_del_src"}},
        {1,
         80,
         {L"btn_del_src", L"btn_cancelreceipt", L"btn_copyPW"},
         {L"btn_copyurl", L"btn_cancelurl", L"btn_copy_qr_code"}},
        {2, 50, {L"btn_delete"}, {}},
        // Comes after rows with every button: a reused row panel must not keep them.
        {3, 80, {}, {L"btn_cancelreceipt", L"btn_copyPW", L"btn_del_src", L"btn_copyurl", L"btn_cancelurl"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        list.Select(c.row);
        EXPECT_EQ(list.view->GetSel(), c.row);
        EXPECT_EQ(list.Height(c.row), c.height);
        for (LPCWSTR name : c.shown) EXPECT_TRUE(list.Shown(c.row, name));
        for (LPCWSTR name : c.hidden) EXPECT_FALSE(list.Shown(c.row, name));
    }
    list.Select(1);
    EXPECT_EQ(list.Widget(1, L"txt_psd")->GetWindowText(), SStringW(L"密钥：Kx9&&2"));
    // The actions line up from the placeholder, moved right for the key; the first is 10dp on.
    EXPECT_EQ(list.Widget(1, L"btn_del_src")->GetWindowRect().left, 355);
    EXPECT_EQ(list.Widget(1, L"txt_url")->GetWindowRect().Width(), 120);
    list.Select(0);
    EXPECT_EQ(list.Widget(0, L"btn_copy_qr_code")->GetWindowRect().left, 285);
    EXPECT_EQ(list.Widget(0, L"txt_url")->GetWindowRect().Width(), 225);
}

TEST_F(DocListRows, CopyAndOpen) {
    DocList list;
    ASSERT_NE(list.view, nullptr);
    std::vector<CommonDocInfo> rows = FourRows();
    // A fifth row whose URL uses the file scheme. The final expectation shows that clicking its
    // URL opens nothing.
    rows.push_back(Row(L"奇怪的链接.pdf", L"file:///etc/passwd"));
    list.Set(rows);

    list.Select(0);
    list.ClickIn(0, L"btn_copyurl");
    EXPECT_EQ(GetClipboardText(), SStringW(L"http://127.0.0.1:0/s/Ab3dEf9K"));
    list.ClickIn(0, L"btn_copyPW");
    EXPECT_EQ(GetClipboardText(), SStringW(L"aB3$x"));
    SetClipboardFailsForTesting(true);
    list.ClickIn(0, L"btn_copyurl");
    SetClipboardFailsForTesting(false);
    // Index 9 is past the five rows and yields the fourth toast, a failure. The third toast comes
    // from the failing clipboard.
    list.adapter->CopyUrl(9);
    testkit::Pump();
    EXPECT_EQ(list.host.toasts,
              (std::vector<std::wstring>{L"复制成功", L"密钥已复制到剪切板中", L"复制失败", L"复制失败"}));

    const std::wstring settingDir = CAppContext::Instance().GetSettingDir();
    // The first folder written here is the one the local row is expected to show and open.
    ASSERT_TRUE(path_ini::WriteFolders(settingDir, L"/srv/受保护的文档/", L"/srv/safe/"));
    std::vector<std::wstring> opened;
    desktop_fakes::SetShellOpen([&opened](LPCWSTR target) {
        opened.push_back(target);
        return true;
    });
    list.adapter->SetItems(rows);  // the folder is read when rows are shown
    list.Settle();
    EXPECT_EQ(list.Widget(1, L"txt_url")->GetWindowText(), SStringW(L"/srv/受保护的文档/"));
    // Row 0 opens its link and row 1 opens the folder. Row 4 adds nothing to opened.
    for (int row : {0, 1, 4}) {
        list.Select(row);
        list.ClickIn(row, L"txt_url");
    }
    EXPECT_EQ(opened, (std::vector<std::wstring>{L"http://127.0.0.1:0/s/Ab3dEf9K", L"/srv/受保护的文档/"}));
}

// The service stand-in with a logged-in author and the documents registered through its API.
class FixedTicket : public ITicketSource {
public:
    // Copies the ticket into the caller's buffer, cut to capacity by snprintf, and always reports
    // success.
    int GetServiceTicket(char* buffer, int capacity) override {
        snprintf(buffer, static_cast<size_t>(capacity), "%s", ticket.c_str());
        return 0;
    }
    std::string ticket;
};

class StandInDocs {
public:
    StandInDocs() {
        // Client-side HTTP setup, done before any CHttpClient is used in Load.
        CHttpClient::GlobalInit();
        char pattern[] = "/tmp/vemra-doclist-ws-XXXXXX";
        // A fresh temporary data folder per fixture, so documents from one test never show up in
        // another.
        dir_ = mkdtemp(pattern);
        vemra::webservice::Options options;
        options.dataDir = dir_;
        // testControl makes the /_test endpoints available, which are used below to create the
        // user and to inject refusals.
        options.testControl = true;
        options.logRequests = false;
        options.wxaAppId = "wx0123456789abcdef";
        server_ = std::make_unique<vemra::webservice::Server>(options);
        std::string error;
        started = server_->Start(&error);
        EXPECT_TRUE(started) << error;
        if (!started) return;
        http_ = std::make_unique<httplib::Client>("127.0.0.1", server_->Port());
        // A 30 s read timeout, longer than Finish's 15 s bound.
        http_->set_read_timeout(30, 0);
        ServiceSettings s = testing_support::NoServiceSettings();
        s.apiBase = Base() + "/api";
        SetServiceSettings(s);
        // Creates the author through the test endpoint, then logs in to obtain the ticket that
        // FixedTicket will hand out.
        Post("/_test/user", R"({"account":"author","password":"secret-pw","userName":"author"})");
        const Json::Value login = Post("/api/sso/login", R"({"account":"author","password":"secret-pw"})");
        ticket_.ticket = login["data"]["ticket"].asString();
        SetServiceTicketSource(&ticket_);
        // Drops any cached token, so GetServiceToken(true) exchanges this ticket for a new one. It
        // runs off the window thread, like the program's own service calls.
        ClearServiceToken();
        token =
            platform::WideToUtf8(testing_support::OffTheWindowThread([] { return GetServiceToken(true); }));
    }
    ~StandInDocs() {
        // Teardown undoes the global settings before the server stops, so later tests see no
        // service.
        SetServiceTicketSource(nullptr);
        ClearServiceToken();
        SetServiceSettings(testing_support::NoServiceSettings());
        http_.reset();
        server_.reset();
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    std::string Base() const { return "http://127.0.0.1:" + std::to_string(server_->Port()); }

    Json::Value Post(const std::string& path, const std::string& body) {
        auto r = http_->Post(path.c_str(), body, "application/json");
        Json::Value v;
        // A missing reply or an unparsable body yields a null value; callers then read ret as 0
        // only if it is really there.
        if (r) Json::Reader().parse(r->body, v);
        return v;
    }
    std::string Upload() {
        httplib::MultipartFormDataItems items = {
            {"file", "%PDF-1.4\n% doc\n", "doc.pdf", "multipart/form-data"}};
        auto r = http_->Post(
            ("/api/v2/file/upload?plateForm=PC&token=" + token + "&fileName=doc.pdf").c_str(), items);
        Json::Value v;
        if (r) Json::Reader().parse(r->body, v);
        // Returns the uploaded file's path from data, or an empty string if the upload got no
        // reply.
        return v["data"].asString();
    }
    // A link document; with a QR code image when asked. Its link id.
    std::string AddLink(const std::string& name, const std::string& expiry, bool qrCode) {
        const std::string body =
            R"({"addFileName":")" + name + R"(","coverPage":"","coverPageState":"false",)" +
            R"("docInfoMD5":")" + kMd5 + R"(","docMD5":")" + kMd5 +
            R"(","emails":"","endPage":0,"expiredTime":")" + expiry + R"(","filePath":")" + Upload() +
            R"(","permission":4294967292,"preview":"false","protectMode":"RANDOM",)"
            R"("receiptStyle":1,"receiptType":"true","startPage":0,"userPassword":"aB3$x"})";
        const Json::Value gen = Post("/api/v2/doc/generateDoc?plateForm=pc&token=" + token, body);
        EXPECT_EQ(gen["ret"].asInt(), 0) << gen;
        const std::string link = gen["data"].asString();
        // The link id is the text after the last '/'. For example, ".../s/Ab3dEf9K" gives
        // "Ab3dEf9K".
        const std::string linkId = link.substr(link.rfind('/') + 1);
        if (qrCode) {
            auto wxa = http_->Post(
                ("/wxa/wxacode/getUnlimited?appId=wx0123456789abcdef&page=pages/fileScan/fileScan&scene=" +
                 linkId)
                    .c_str(),
                "", "application/json");
            // The code image must come back as a data URI before it is stored.
            EXPECT_TRUE(wxa && wxa->body.find("data:image") != std::string::npos);
            // Keeps the reply body minus its first 23 characters and its last one, and sends that
            // as the base64 text.
            const std::string base64 = wxa ? wxa->body.substr(23, wxa->body.size() - 24) : "";
            EXPECT_EQ(Post("/api/v2/tinyUrl/insertQRCode?plateForm=PC&token=" + token,
                           R"({"linkId":")" + linkId + R"(","qrCode":")" + base64 + R"("})")["ret"]
                          .asInt(),
                      0);
        }
        return linkId;
    }
    // A local document (registered, not uploaded).
    void AddLocal(const std::string& docId) {
        // Registers the document's metadata only. The document name and the password travel
        // percent-encoded in the query.
        auto r =
            http_->Get(("/api/createDocument?docId=" + docId + "&docInfoMd5=" + kMd5 + "&docMd5=" + kMd5 +
                        "&docName=%E6%9C%AC%E5%9C%B0%E6%96%87%E6%A1%A3.pdf&docPasswd=aB3%24x&docSize=1024"
                        "&pageSize=3&price=0&token=" +
                        token + "&randomPwd=true&expiredTime=&tinyUrl=")
                           .c_str());
        Json::Value v;
        EXPECT_TRUE(r && Json::Reader().parse(r->body, v) && v["ret"].asInt() == 0) << (r ? r->body : "");
    }
    void AddSpecial(const std::string& docId) {
        const std::string body =
            R"({"addFileName":"源文件.pdf","docId":")" + docId + R"(","docInfoMD5":")" + kMd5 +
            R"(","docMD5":")" + kMd5 + R"(","expiredTime":"","filePath":")" + Upload() +
            R"(","receiptType":"false","page":1,"permission":4294967292,"receiptStyle":1})";
        // Generates a special-code document from a new upload, tied to docId, with receipts off.
        EXPECT_EQ(Post("/api/v2/doc/specialCodeGenerate?plateForm=PC&token=" + token, body)["ret"].asInt(),
                  0);
    }
    // The next DELETE of path answers with ret.
    void Refuse(const std::string& path, int ret) {
        // Arms a single-use fault: the next DELETE of exactly this path returns ret, and later
        // ones go through.
        Post("/_test/fault", R"({"method":"DELETE","path":")" + path + R"(","ret":)" + std::to_string(ret) +
                                 R"(,"times":1})");
    }
    // The author's documents as the personal centre loads them.
    std::vector<CommonDocInfo> Load() {
        std::vector<CommonDocInfo> rows;
        const std::string url = ServiceUrl(
            ServiceKind::kApi, "v2/user/myCommonDoc?pageSize=99999&startRow=0&plateForm=pc&token=" +
                                   QueryValue(token) + "&clientflag=1");
        // Off the window's thread, as the program asks the service.
        std::thread([&] {
            CHttpClient client(false);
            EXPECT_TRUE(client.Get(url));
            // A parse code of 0 means the reply filled rows.
            EXPECT_EQ(ParseShareList(client.GetResponse(), &rows), 0);
        }).join();
        return rows;
    }

    bool started = false;
    std::string token;

private:
    static constexpr const char* kMd5 = "0cc175b9c0f1b6a831c399e269772661";
    std::string dir_;
    std::unique_ptr<vemra::webservice::Server> server_;
    std::unique_ptr<httplib::Client> http_;
    FixedTicket ticket_;
};

int IndexOfName(const std::vector<CommonDocInfo>& rows, const std::wstring& name) {
    for (size_t i = 0; i < rows.size(); ++i)
        if (rows[i].docName == name) return static_cast<int>(i);
    // -1 when no row has that name; callers assert before using it as an index.
    return -1;
}

// Clicks the close box of the dialog on screen: the message box's (id 8) or the message dialog's.
void CloseBox(SHostDialog* d) {
    SWindow* close = d->FindChildByName(L"button_close");
    if (!close) close = d->FindChildByID(8);
    ASSERT_NE(close, nullptr);
    // Layout is brought up to date first, so the close button's rect reflects the dialog as shown.
    d->UpdateLayout();
    testkit::ClickAt(*d, close->GetWindowRect().CenterPoint());
}

// Runs click while each confirmation shown is answered by act.
template <class Act>
void Answering(Act act, const std::function<void()>& click) {
    // Every dialog shown during click is answered by act. The script is cleared afterwards, so
    // dialogs shown later are not answered. act is captured by reference, which is valid only
    // because click runs inside this call.
    modal_hooks::SetShownScript([&act](SHostDialog* d) { act(d); });
    click();
    modal_hooks::SetShownScript(nullptr);
}

TEST(DocListService, LinkOperationsConfirmSendAndReload) {
    StandInDocs ws;
    ASSERT_TRUE(ws.started);
    ws.AddLink("分享的报告.pdf", "", true);
    ws.AddLink("已过期的分享.pdf", "2020-01-01 00:00:00", false);
    ws.AddSpecial("1A2B3C4D-0001-0a0b-0102-030405060708");
    ws.AddLocal("1A2B3C4D-0002-0a0b-0102-030405060708");
    DocList list;
    ASSERT_NE(list.view, nullptr);
    // Clears the fixed clock set by DocList.
    list.adapter->SetClock(nullptr);
    list.host.reload = [&] { list.adapter->SetItems(ws.Load()); };
    list.Set(ws.Load());
    ASSERT_EQ(list.adapter->getCount(), 4);

    auto rows = [&] {
        std::vector<CommonDocInfo> r;
        for (int i = 0; i < list.adapter->getCount(); ++i) r.push_back(*list.adapter->GetItem(i));
        return r;
    };
    auto clickOn = [&](const wchar_t* doc, LPCWSTR button) {
        // The row is looked up by name at click time, because reloads may reorder or remove rows.
        return [&list, &rows, doc, button] {
            const int row = IndexOfName(rows(), doc);
            ASSERT_GE(row, 0);
            list.Select(row);
            list.ClickIn(row, button);
        };
    };
    auto press = [](LPCWSTR name) { return [name](SHostDialog* d) { testkit::Click(*d, name); }; };
    auto answer = [](INT_PTR id) { return [id](SHostDialog* d) { d->EndDialog(id); }; };

    struct Step {
        const char* name;
        std::function<void(SHostDialog*)> act;
        const wchar_t* doc;
        LPCWSTR button;
        // The reloads count is cumulative over the steps. Only confirming the cancellation of
        // receipts reloads; closing the box, keeping, or pressing button_ok on the source dialog
        // change nothing on the server.
        int reloads;  // after the step
    } steps[] = {
        {"receipts: close box", CloseBox, L"分享的报告.pdf", L"btn_cancelreceipt", 0},
        {"receipts: 保留回执", press(L"button_ok"), L"分享的报告.pdf", L"btn_cancelreceipt", 0},
        {"receipts: 取消回执", press(L"button_cancel"), L"分享的报告.pdf", L"btn_cancelreceipt", 1},
        {"source: close box", CloseBox, L"源文件.pdf", L"btn_del_src", 1},
        {"source: 取消", press(L"button_ok"), L"源文件.pdf", L"btn_del_src", 1},
        {"share: close box", CloseBox, L"分享的报告.pdf", L"btn_cancelurl", 1},
        {"share: 保留分享", answer(IDOK), L"分享的报告.pdf", L"btn_cancelurl", 1},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        Answering(s.act, clickOn(s.doc, s.button));
        list.Finish();
        EXPECT_EQ(list.host.reloads, s.reloads);
        // Each step leaves all four documents in place.
        EXPECT_EQ(list.adapter->getCount(), 4);
    }
    const int link = IndexOfName(rows(), L"分享的报告.pdf");
    // After the reload, the shared link's receipt flag reads false from the service.
    EXPECT_FALSE(rows()[static_cast<size_t>(link)].receiptType) << "receipts were not cancelled";

    // A refusal posts nothing; then the same operations go through and the rows leave the list.
    ws.Refuse("/api/v2/tinyUrl/cancelShare/" + platform::WideToUtf8(rows()[static_cast<size_t>(link)].linkId),
              500);
    // IDCANCEL confirms cancelling the share. The injected 500 refuses it, so no change is posted
    // and the reload count stays at 1.
    Answering(answer(IDCANCEL), clickOn(L"分享的报告.pdf", L"btn_cancelurl"));
    list.Finish();
    EXPECT_EQ(list.host.reloads, 1);
    // The fault was single-use, so the same confirmation now succeeds: reload 2. Removing the
    // source then makes it 3.
    Answering(answer(IDCANCEL), clickOn(L"分享的报告.pdf", L"btn_cancelurl"));
    list.Finish();
    Answering(press(L"button_cancel"), clickOn(L"源文件.pdf", L"btn_del_src"));
    list.Finish();
    EXPECT_EQ(list.host.reloads, 3);
    // The cancelled share and the removed special-code document have both left the list.
    ASSERT_EQ(list.adapter->getCount(), 2);
    const int expired = IndexOfName(rows(), L"已过期的分享.pdf");
    ASSERT_GE(expired, 0);
    list.Settle();
    EXPECT_TRUE(list.Shown(expired, L"btn_delete"));
    // With two rows left, 1 - expired is the index of the other row.
    EXPECT_FALSE(list.Shown(1 - expired, L"btn_delete"));
    list.ClickIn(expired, L"btn_delete");  // no confirmation
    list.Finish();
    // Deleting the expired link needs no confirmation and still posts a change: reload 4.
    EXPECT_EQ(list.host.reloads, 4);
    ASSERT_EQ(list.adapter->getCount(), 1);
    EXPECT_EQ(list.adapter->GetItem(0)->docName, L"本地文档.pdf");
}

TEST(DocListService, QrCodeCopies) {
    StandInDocs ws;
    ASSERT_TRUE(ws.started);
    const std::string linkId = ws.AddLink("分享的报告.pdf", "", true);
    DocList list;
    ASSERT_NE(list.view, nullptr);
    std::vector<CommonDocInfo> rows = ws.Load();
    ASSERT_EQ(rows.size(), 1u);
    ASSERT_FALSE(rows[0].qrCode.empty());
    CommonDocInfo missing = rows[0], fileUrl = rows[0];
    missing.qrCode = platform::Utf8ToWide(ws.Base() + "/files/qrcode/Zz9yXw8V.png");  // 404
    fileUrl.qrCode = L"file:///etc/hostname";
    rows.push_back(missing);
    rows.push_back(fileUrl);
    list.Set(rows);

    // The downloaded code is written to this fixed name in the cache folder.
    const fs::path png = fs::path(platform::WideToUtf8(CAppContext::Instance().GetCacheDir())) / "1.png";
    list.Select(0);
    list.ClickIn(0, L"btn_copy_qr_code");
    list.Finish();
    ASSERT_TRUE(fs::exists(png));
    const auto firstSize = fs::file_size(png);
    // Copying again must leave a file of the same size.
    list.adapter->CopyQrCode(0);  // the same file again
    list.Finish();
    EXPECT_EQ(fs::file_size(png), firstSize);
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    ASSERT_NE(data, nullptr);
    ASSERT_EQ(data->urls().size(), 1);
    // The clipboard holds exactly one URL, and it names the cached image.
    EXPECT_EQ(data->urls()[0].toLocalFile().toStdString(), png.string());
    // Rows 1 and 2 fail to download. Index 3 is past the three rows, and that call fails too.
    for (int row : {1, 2, 3}) {
        list.adapter->CopyQrCode(row);
        list.Finish();
    }
    EXPECT_EQ(list.host.toasts,
              (std::vector<std::wstring>{L"复制成功", L"复制成功", L"复制失败", L"复制失败", L"复制失败"}));
    // Failed copies must neither overwrite the cached image nor leave other files in the cache
    // folder.
    EXPECT_EQ(fs::file_size(png), firstSize) << "a failed download touched 1.png";
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(png.parent_path()))
        names.push_back(e.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"1.png"});
}

class DocListRender : public testing::TestWithParam<int> {};

TEST_P(DocListRender, RowsAndConfirmations) {
    const std::string suffix = "_" + std::to_string(GetParam()) + ".png";
    DocList list(GetParam());
    ASSERT_NE(list.view, nullptr);
    list.Set(FourRows());
    list.Select(0);
    // The pointer over the plain local document.
    const CRect hover = list.view->GetItemRect(3);
    // Moves the pointer over row 3 before rendering, so the render shows the hover state beside
    // the selected link.
    testkit::MouseAt(list.host, WM_MOUSEMOVE, CPoint(hover.left + 500, hover.top + 10));
    list.RenderTo("doclist_link_selected" + suffix);
    list.Select(1);
    list.RenderTo("doclist_local_selected" + suffix);

    auto renderThenClose = [&suffix](const std::string& name) {
        return [name, suffix](SHostDialog* d) {
            testkit::RenderToPng(*d, std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + name + suffix);
            // Closing each confirmation answers none, so nothing is sent and no reload happens, as
            // checked below.
            CloseBox(d);
        };
    };
    Answering(renderThenClose("doclist_confirm_source"), [&] { list.ClickIn(1, L"btn_del_src"); });
    Answering(renderThenClose("doclist_confirm_receipt"), [&] { list.ClickIn(1, L"btn_cancelreceipt"); });
    list.Select(0);
    Answering(renderThenClose("doclist_confirm_share"), [&] { list.ClickIn(0, L"btn_cancelurl"); });
    EXPECT_EQ(list.host.reloads, 0);
    for (const char* name : {"doclist_link_selected", "doclist_confirm_source", "doclist_confirm_share"})
        EXPECT_TRUE(fs::exists(std::string(VEMRA_TEST_OUTPUT_DIR) + "/" + name + suffix)) << name;
}

INSTANTIATE_TEST_SUITE_P(Scales, DocListRender, testing::Values(100, 150));

}  // namespace
