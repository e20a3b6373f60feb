// The viewer control as the program drives it: made through the control registry from the
// program folder, reached only by interface ids, dispatch ids and its connection point.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPixmap>
#include <QPointer>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>
#include <algorithm>
#include <filesystem>
#include <thread>

#include "components/pdfviewer/pdf_viewer_ids.h"
#include "platform/control_registry.h"
#include "platform/paths.h"
#include "platform/text.h"
#include "tests/support/make_pdf.h"
#include "tests/support/run_command.h"
#include "tests/support/temp_env.h"

namespace {

GUID Id(const char* text) {
    GUID id{};
    EXPECT_TRUE(GuidFromString(text, &id)) << text;
    return id;
}

// Records the events it receives; may act on one (as the preview window sets a zoom back).
class RecordingSink final : public IDispatch {
public:
    HRESULT QueryInterface(const GUID&, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return ++refs; }
    ULONG Release() override { return --refs; }
    HRESULT GetTypeInfoCount(UINT*) override { return E_NOTIMPL; }
    HRESULT GetTypeInfo(UINT, void**) override { return E_NOTIMPL; }
    HRESULT GetIDsOfNames(const wchar_t* const*, UINT, DISPID*) override { return E_NOTIMPL; }
    HRESULT Invoke(DISPID id, WORD, const std::vector<DispValue>&, DispValue*) override {
        events.push_back(id);
        if (onEvent) onEvent(id);
        return S_OK;
    }
    ULONG refs = 1;
    std::vector<DISPID> events;
    std::function<void(DISPID)> onEvent;
};

TEST(ControlRegistry, UnknownClassesAndMissingLibrariesAreNotRegistered) {
    testing_support::TempEnv env;
    IUnknown* control = nullptr;
    void* widget = nullptr;
    GUID other{};
    ASSERT_TRUE(GuidFromString("{00000000-1111-2222-3333-444444444444}", &other));
    EXPECT_EQ(platform::CreateControlInstance(other, nullptr, 100, &control, &widget), REGDB_E_CLASSNOTREG);
    // A program folder without the library. A loaded library stays loaded, so this test comes
    // first in the file (and ctest runs each test in a process of its own).
    platform::SetProgramDirForTesting(env.Path("empty"));
    std::string error;
    EXPECT_EQ(platform::CreateControlInstance(Id(platform::kPdfViewerControl.clsid), nullptr, 100, &control,
                                              &widget, &error),
              REGDB_E_CLASSNOTREG);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(control, nullptr);
}

class PdfViewerTest : public testing_support::TempEnvTest {
protected:
    void SetUp() override {
        // Made once the test's folders are set: Qt makes a runtime folder in /tmp when the
        // environment names none.
        static int argc = 1;
        static char name[] = "pdfviewer_test";
        static char* argv[] = {name, nullptr};
        if (!QApplication::instance()) new QApplication(argc, argv);
        platform::SetProgramDirForTesting(platform::Utf8ToWide(VEMRA_BIN_DIR));
        host_ = std::make_unique<QWidget>();
        host_->resize(700, 600);
        void* widget = nullptr;
        ASSERT_EQ(platform::CreateControlInstance(Id(platform::kPdfViewerControl.clsid), host_.get(), 100,
                                                  &control_, &widget),
                  S_OK);
        widget_ = static_cast<QWidget*>(widget);
        ASSERT_EQ(widget_->parentWidget(), host_.get());
        widget_->setGeometry(0, 0, 700, 600);
        host_->show();
        ASSERT_EQ(control_->QueryInterface(Id(pdfviewer::kDispatchIid), reinterpret_cast<void**>(&dispatch_)),
                  S_OK);
        Write("three.pdf", testing_support::MakePdf({.pages = 3}));
    }
    void TearDown() override {
        if (point_) point_->Release();
        if (dispatch_) dispatch_->Release();
        if (control_) control_->Release();
        host_.reset();
    }

    // Pages are drawn on a worker and arrive later: lets them arrive before a picture is taken.
    static void Settle() {
        for (int i = 0; i < 25; ++i) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    void Write(const std::string& name, const std::string& bytes) { env_.WriteFile(name, bytes); }
    std::wstring Path(const std::string& name) const { return env_.Path(name); }

    DispValue Call(DISPID id, WORD flags, std::vector<DispValue> args = {}, HRESULT expected = S_OK) {
        DispValue result;
        EXPECT_EQ(dispatch_->Invoke(id, flags, args, &result), expected) << "dispatch id " << id;
        return result;
    }
    int Get(DISPID id) { return std::get<std::int32_t>(Call(id, DISPATCH_PROPERTYGET)); }
    bool Open(const std::string& name, const std::wstring& password = L"") {
        return std::get<bool>(Call(pdfviewer::kOpenFile, DISPATCH_METHOD, {Path(name), password}));
    }
    // Opens on the viewer's worker and lets this thread run until the viewer says it is done: the
    // events that arrived (kEventOpened once), or nothing when it never said so.
    std::vector<DISPID> OpenLater(const std::string& name, const std::wstring& password = L"") {
        sink_.events.clear();
        Call(pdfviewer::kOpenFileLater, DISPATCH_METHOD, {Path(name), password});
        return WaitOpened();
    }
    std::vector<DISPID> WaitOpened() {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::count(sink_.events.begin(), sink_.events.end(), pdfviewer::kEventOpened) == 0) {
            if (std::chrono::steady_clock::now() > end) return {};
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
        }
        return sink_.events;
    }
    DWORD Advise(RecordingSink& sink) {
        IConnectionPointContainer* container = nullptr;
        EXPECT_EQ(
            dispatch_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
            S_OK);
        IConnectionPoint* point = nullptr;
        EXPECT_EQ(container->FindConnectionPoint(Id(pdfviewer::kEventsIid), &point), S_OK);
        DWORD cookie = 0;
        EXPECT_EQ(point->Advise(&sink, &cookie), S_OK);
        point_ = point;
        container->Release();
        return cookie;
    }

    RecordingSink sink_;  // outlives the control
    std::unique_ptr<QWidget> host_;
    IUnknown* control_ = nullptr;
    IDispatch* dispatch_ = nullptr;
    IConnectionPoint* point_ = nullptr;
    QWidget* widget_ = nullptr;
};

TEST_F(PdfViewerTest, InterfacesAndConnectionPoint) {
    void* object = nullptr;
    EXPECT_EQ(control_->QueryInterface(Id(pdfviewer::kEventsIid), &object), E_NOINTERFACE);
    EXPECT_EQ(object, nullptr);
    IConnectionPointContainer* container = nullptr;
    ASSERT_EQ(dispatch_->QueryInterface(IID_IConnectionPointContainer, reinterpret_cast<void**>(&container)),
              S_OK);
    IConnectionPoint* point = nullptr;
    EXPECT_EQ(container->FindConnectionPoint(Id(pdfviewer::kDispatchIid), &point), CONNECT_E_NOCONNECTION);
    ASSERT_EQ(container->FindConnectionPoint(Id(pdfviewer::kEventsIid), &point), S_OK);
    RecordingSink sink;
    DWORD cookie = 0;
    ASSERT_EQ(point->Advise(&sink, &cookie), S_OK);
    EXPECT_NE(cookie, 0u);
    EXPECT_EQ(sink.refs, 2u);  // kept while advised
    EXPECT_EQ(point->Unadvise(cookie), S_OK);
    EXPECT_EQ(point->Unadvise(cookie), CONNECT_E_NOCONNECTION);
    EXPECT_EQ(sink.refs, 1u);
    point->Release();
    container->Release();
}

TEST_F(PdfViewerTest, DispatchArgumentsAndSwitches) {
    for (DISPID id : pdfviewer::kSwitches) {
        const DispValue r = Call(id, DISPATCH_METHOD, {false});
        EXPECT_EQ(std::holds_alternative<bool>(r), id == pdfviewer::kSwitchWithResult) << id;
    }
    Call(19, DISPATCH_METHOD, {std::int32_t{0}}, DISP_E_TYPEMISMATCH);
    Call(pdfviewer::kOpenFile, DISPATCH_METHOD, {Path("three.pdf")}, DISP_E_BADPARAMCOUNT);
    Call(pdfviewer::kGoToPage, DISPATCH_METHOD, {std::wstring(L"2")}, DISP_E_TYPEMISMATCH);
    Call(77, DISPATCH_METHOD, {}, DISP_E_MEMBERNOTFOUND);
    Call(pdfviewer::kPageCount, DISPATCH_PROPERTYPUT, {std::int32_t{4}}, DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(Get(pdfviewer::kPageCount), 0);     // nothing open yet
    Call(pdfviewer::kNextPage, DISPATCH_METHOD);  // nothing to page through
    EXPECT_EQ(Get(pdfviewer::kCurrentPage), 0);
}

TEST_F(PdfViewerTest, PagesZoomAndOneEventPerChange) {
    RecordingSink& sink = sink_;
    Advise(sink);
    ASSERT_TRUE(Open("three.pdf"));
    EXPECT_EQ(Get(pdfviewer::kPageCount), 3);
    EXPECT_EQ(Get(pdfviewer::kCurrentPage), 0);
    // Fit zoom: an A4 page's width (595 pt = 793 px at 100 %) into the view.
    const int fit = Get(pdfviewer::kZoom);
    EXPECT_GT(fit, 70);
    EXPECT_LE(fit, 88);
    std::filesystem::create_directories(VEMRA_TEST_OUTPUT_DIR);
    Settle();
    EXPECT_TRUE(widget_->grab().save(VEMRA_TEST_OUTPUT_DIR "/pdfviewer_fit.png"));
    sink.events.clear();

    struct Step {
        const char* name;
        DISPID id;
        WORD flags;
        std::vector<DispValue> args;
        int page;  // current page after the step
        int zoom;  // zoom after the step (0: the fit zoom)
        std::vector<DISPID> events;
    } steps[] = {
        {"zoom put",
         pdfviewer::kZoom,
         DISPATCH_PROPERTYPUT,
         {std::int32_t{150}},
         0,
         150,
         {pdfviewer::kEventZoomChanged}},
        {"same zoom again", pdfviewer::kZoom, DISPATCH_PROPERTYPUT, {std::int32_t{150}}, 0, 150, {}},
        {"beyond the range",
         pdfviewer::kZoom,
         DISPATCH_PROPERTYPUT,
         {std::int32_t{5000}},
         0,
         pdfviewer::kMaxZoom,
         {pdfviewer::kEventZoomChanged}},
        {"back to 100",
         pdfviewer::kZoom,
         DISPATCH_PROPERTYPUT,
         {std::int32_t{100}},
         0,
         100,
         {pdfviewer::kEventZoomChanged}},
        {"go to page 3",
         pdfviewer::kGoToPage,
         DISPATCH_METHOD,
         {std::int32_t{2}},
         2,
         100,
         {pdfviewer::kEventPageChanged}},
        {"next on the last", pdfviewer::kNextPage, DISPATCH_METHOD, {}, 2, 100, {}},
        {"beyond the end", pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{99999}}, 2, 100, {}},
        {"previous", pdfviewer::kPrevPage, DISPATCH_METHOD, {}, 1, 100, {pdfviewer::kEventPageChanged}},
        {"before the start",
         pdfviewer::kGoToPage,
         DISPATCH_METHOD,
         {std::int32_t{-1}},
         0,
         100,
         {pdfviewer::kEventPageChanged}},
        {"previous on the first", pdfviewer::kPrevPage, DISPATCH_METHOD, {}, 0, 100, {}},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        sink.events.clear();
        Call(s.id, s.flags, s.args);
        EXPECT_EQ(Get(pdfviewer::kCurrentPage), s.page);
        EXPECT_EQ(Get(pdfviewer::kZoom), s.zoom);
        EXPECT_EQ(sink.events, s.events);
    }
    Call(pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{2}});
    Call(pdfviewer::kZoom, DISPATCH_PROPERTYPUT, {std::int32_t{150}});
    Settle();
    EXPECT_TRUE(widget_->grab().save(VEMRA_TEST_OUTPUT_DIR "/pdfviewer_page3_150.png"));
}

// A sink that sets an out-of-range zoom back from inside the event (as the preview window does)
// hears the second change once and the viewer settles.
TEST_F(PdfViewerTest, ZoomSetBackFromInsideTheEvent) {
    RecordingSink& sink = sink_;
    Advise(sink);
    ASSERT_TRUE(Open("three.pdf"));
    sink.onEvent = [&](DISPID id) {
        if (id != pdfviewer::kEventZoomChanged) return;
        const int zoom = Get(pdfviewer::kZoom);
        if (zoom < 8) Call(pdfviewer::kZoom, DISPATCH_PROPERTYPUT, {std::int32_t{8}});
    };
    sink.events.clear();
    Call(pdfviewer::kZoom, DISPATCH_PROPERTYPUT, {std::int32_t{5}});
    EXPECT_EQ(Get(pdfviewer::kZoom), 8);
    EXPECT_EQ(sink.events, (std::vector<DISPID>{pdfviewer::kEventZoomChanged, pdfviewer::kEventZoomChanged}));
}

TEST_F(PdfViewerTest, PasswordsDamagedFilesAndLanguageFiles) {
    const std::string plain = (env_.root() / "three.pdf").string();
    const std::string locked = (env_.root() / "locked.pdf").string();
    ASSERT_EQ(testing_support::RunShellCommand("qpdf --encrypt reader owner 256 -- " +
                                                   testing_support::ShellQuote(plain) + " " +
                                                   testing_support::ShellQuote(locked),
                                               true)
                  .status,
              0);
    Write("damaged.pdf", "%PDF-1.4\nnot really\n");
    struct Case {
        const char* file;
        std::wstring password;
        bool opened;
        int pages;
    } cases[] = {
        {"locked.pdf", L"", false, 0},      {"locked.pdf", L"wrong", false, 0},
        {"locked.pdf", L"reader", true, 3}, {"damaged.pdf", L"", false, 0},
        {"missing.pdf", L"", false, 0},     {"three.pdf", L"", true, 3},
    };
    Advise(sink_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        EXPECT_EQ(Open(c.file, c.password), c.opened);
        EXPECT_EQ(Get(pdfviewer::kPageCount), c.pages);
        // The same on the worker: the page count says what was opened.
        const std::vector<DISPID> events = OpenLater(c.file, c.password);
        EXPECT_EQ(std::count(events.begin(), events.end(), pdfviewer::kEventOpened), 1);
        EXPECT_EQ(Get(pdfviewer::kPageCount), c.pages);
        EXPECT_EQ(Get(pdfviewer::kCurrentPage), 0);
    }
    Write("lang.xml", "<strings><string name=\"next_page\">下一页</string><bogus/></strings>");
    Write("broken.xml", "<strings><string name=\"next_page\">");
    for (const char* file : {"lang.xml", "broken.xml", "absent.xml"})
        Call(pdfviewer::kLoadLanguageFile, DISPATCH_METHOD, {Path(file)});
}

// A large document is read on a worker: the caller's thread keeps answering (its timer ticks) while
// it is read, the document shown before is gone at once, and an open started later wins over one
// still being read.
TEST_F(PdfViewerTest, ALargeDocumentOpensOnAWorkerWhileTheWindowAnswers) {
    Write("large.pdf", testing_support::MakePdf({.pages = 2500, .padding = 2000}));
    Advise(sink_);
    ASSERT_TRUE(Open("three.pdf"));
    int ticks = 0;
    QTimer heartbeat;
    QObject::connect(&heartbeat, &QTimer::timeout, [&] { ++ticks; });
    heartbeat.start(5);
    sink_.events.clear();
    Call(pdfviewer::kOpenFileLater, DISPATCH_METHOD, {Path("large.pdf"), std::wstring()});
    EXPECT_EQ(Get(pdfviewer::kPageCount), 0) << "the earlier document stayed, or the new one was read here";
    widget_->repaint();  // draws with nothing to ask the reader for
    const std::vector<DISPID> events = WaitOpened();
    heartbeat.stop();
    EXPECT_EQ(std::count(events.begin(), events.end(), pdfviewer::kEventOpened), 1);
    EXPECT_EQ(Get(pdfviewer::kPageCount), 2500);
    EXPECT_GE(ticks, 3) << "the thread did not answer while the document was read";

    // Two opens in a row: one event, and the later file shown.
    sink_.events.clear();
    Call(pdfviewer::kOpenFileLater, DISPATCH_METHOD, {Path("large.pdf"), std::wstring()});
    Call(pdfviewer::kOpenFileLater, DISPATCH_METHOD, {Path("three.pdf"), std::wstring()});
    WaitOpened();
    for (int i = 0; i < 100 && Get(pdfviewer::kPageCount) == 3; ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);  // room for a stale arrival
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
    EXPECT_EQ(std::count(sink_.events.begin(), sink_.events.end(), pdfviewer::kEventOpened), 1);
    EXPECT_EQ(Get(pdfviewer::kPageCount), 3);

    // A control let go of while its document is read: the read document goes with nothing to show it in.
    Call(pdfviewer::kOpenFileLater, DISPATCH_METHOD, {Path("large.pdf"), std::wstring()});
    point_->Release();
    point_ = nullptr;
    dispatch_->Release();
    dispatch_ = nullptr;
    control_->Release();
    control_ = nullptr;
    QThreadPool::globalInstance()->waitForDone();
    QCoreApplication::processEvents();
}

TEST_F(PdfViewerTest, ReleasingTheControlDestroysItsWindowAndSinks) {
    RecordingSink& sink = sink_;
    Advise(sink);
    QPointer<QWidget> window = widget_;
    point_->Release();
    point_ = nullptr;
    dispatch_->Release();
    dispatch_ = nullptr;
    EXPECT_TRUE(window);
    control_->Release();
    control_ = nullptr;
    EXPECT_FALSE(window);
    EXPECT_EQ(sink.refs, 1u);
}

// The host window may go before the program lets go of the control.
TEST_F(PdfViewerTest, HostGoneBeforeTheControl) {
    Advise(sink_);
    ASSERT_TRUE(Open("three.pdf"));
    Call(pdfviewer::kGoToPage, DISPATCH_METHOD, {std::int32_t{1}});
    sink_.events.clear();
    host_.reset();
    EXPECT_TRUE(sink_.events.empty());
    DispValue result;
    EXPECT_EQ(dispatch_->Invoke(pdfviewer::kPageCount, DISPATCH_PROPERTYGET, {}, &result), E_FAIL);
}

TEST(ComTypes, GuidText) {
    GUID a{}, b{};
    EXPECT_TRUE(GuidFromString("{7A3D51E2-94C0-4B8F-A6E1-3C29D08F5B47}", &a));
    EXPECT_TRUE(GuidFromString("7a3d51e2-94c0-4b8f-a6e1-3c29d08f5b47", &b));
    EXPECT_TRUE(a == b);
    EXPECT_EQ(a.Data1, 0x7A3D51E2u);
    EXPECT_EQ(a.Data4[7], 0x47);
    for (const char* bad :
         {"", "{7A3D51E2-94C0-4B8F-A6E1-3C29D08F5B4}", "{7A3D51E2-94C0-4B8F-A6E1-3C29D08F5B4G}",
          "{7A3D51E2+94C0-4B8F-A6E1-3C29D08F5B47}", "(7A3D51E2-94C0-4B8F-A6E1-3C29D08F5B47)"})
        EXPECT_FALSE(GuidFromString(bad, &a)) << bad;
}

}  // namespace
