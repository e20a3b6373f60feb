// SApplication: Qt start-up on the calling thread, factories, UI definition, named ids, system
// resources, the window-message gate of the platform layer.
#include "toolkit/ui/app.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QLibraryInfo>
#include <QScreen>
#include <QThreadPool>
#include <QTranslator>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>

#include "platform/desktop_entry.h"
#include "platform/window_messages.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/msgloop_internal.h"
#include "toolkit/ui/realwnd.h"
#include "toolkit/ui/simple_wnd.h"
#include "toolkit/ui/skin.h"
#include "toolkit/ui/swindow.h"

// Resources of a static library are registered only when asked for by name.
static void InitToolkitResources() {
    Q_INIT_RESOURCE(soui_sys);
    Q_INIT_RESOURCE(soui_sys_img);
}

namespace SOUI {
namespace {

// Set by the constructor and cleared by the destructor. GetInstance and the GETSTRING/GETCOLOR
// helpers read it, so they see null before construction and after destruction.
std::atomic<SApplication*> g_app{nullptr};

// Messages sent by handle from code without a window (tasks, application context).
class MessageGate : public platform::IWindowMessageDispatcher {
public:
    LRESULT Send(HWND w, UINT m, WPARAM wp, LPARAM lp) override { return SendMessageToWindow(w, m, wp, lp); }
    bool Post(HWND w, UINT m, WPARAM wp, LPARAM lp) override {
        return PostMessageToWindow(w, m, wp, lp) != FALSE;
    }
    bool IsWindow(HWND w) override { return SOUI::IsWindow(w) != FALSE; }
};
// Installed as the platform dispatcher at the end of the constructor and removed early in the
// destructor.
MessageGate g_gate;

// UTF-8 to wide; a null pointer becomes an empty string, so pugi values can be passed straight in.
SStringW W(const char* utf8) { return S_CA2W(utf8 ? utf8 : "", CP_UTF8); }

bool ReadSystemCopy(const char* name, pugi::xml_document& doc) {
    // The resource path is built from the name: "SYS_XML_SKIN" opens
    // ":/soui-sys/SYS_XML_SKIN.xml". False when the file cannot be opened or does not parse.
    QFile f(QStringLiteral(":/soui-sys/") + QString::fromLatin1(name) + QStringLiteral(".xml"));
    if (!f.open(QIODevice::ReadOnly)) return false;
    const QByteArray data = f.readAll();
    return static_cast<bool>(doc.load_buffer(data.constData(), static_cast<size_t>(data.size())));
}

// Loads a table either inline or from the "src" resource of the element.
pugi::xml_node TableNode(pugi::xml_node el, pugi::xml_document& holder, SResProviderMgr& res,
                         const char* rootName) {
    // With "src" the table is parsed into the caller's holder from the VALUES type, so holder must
    // outlive the returned node. The element named rootName is preferred, else the first child. A
    // failed load returns an empty node, whose children loop yields nothing.
    if (pugi::xml_attribute src = el.attribute("src")) {
        if (!res.LoadXml(holder, W(src.value()), L"VALUES")) return {};
        pugi::xml_node r = holder.child(rootName);
        return r ? r : holder.first_child();
    }
    return el;
}

void ForEachValue(pugi::xml_node table, const std::function<void(const SStringW&, const SStringW&)>& fn) {
    for (pugi::xml_node c : table.children()) {
        if (c.type() != pugi::node_element) continue;
        // Each element gives a pair: <s name="a" value="b"/> gives ("a","b"), and
        // <title>Hi</title> gives ("title","Hi"). Comments and other non-element nodes are
        // skipped.
        const char* name = c.attribute("name") ? c.attribute("name").value() : c.name();
        const char* value = c.attribute("value") ? c.attribute("value").value() : c.text().get();
        fn(W(name), W(value));
    }
}

}  // namespace

void SObjectDefaultRegister::RegisterWindows(SObjectFactoryMgr& mgr) const {
    // Each built-in widget class is registered here so CreateWindowByName can make it from a
    // layout tag.
    mgr.RegisterFactory(TplSObjectFactory<SWindow>());
    mgr.RegisterFactory(TplSObjectFactory<SRootWindow>());
    mgr.RegisterFactory(TplSObjectFactory<SCaption>());
    mgr.RegisterFactory(TplSObjectFactory<SStatic>());
    mgr.RegisterFactory(TplSObjectFactory<SButton>());
    mgr.RegisterFactory(TplSObjectFactory<SImageButton>());
    mgr.RegisterFactory(TplSObjectFactory<SImageWnd>());
    mgr.RegisterFactory(TplSObjectFactory<SLink>());
    mgr.RegisterFactory(TplSObjectFactory<SCheckBox>());
    mgr.RegisterFactory(TplSObjectFactory<SRadioBox>());
    mgr.RegisterFactory(TplSObjectFactory<STabCtrl>());
    mgr.RegisterFactory(TplSObjectFactory<STabPage>());
    mgr.RegisterFactory(TplSObjectFactory<SRealWnd>());
    mgr.RegisterFactory(TplSObjectFactory<SPanel>());
    mgr.RegisterFactory(TplSObjectFactory<STileView>());
    mgr.RegisterFactory(TplSObjectFactory<SHeaderCtrl>());
    mgr.RegisterFactory(TplSObjectFactory<SSliderBar>());
    mgr.RegisterFactory(TplSObjectFactory<SProgress>());
    mgr.RegisterFactory(TplSObjectFactory<SCalendarEx>());
    mgr.RegisterFactory(TplSObjectFactory<SDateTimePicker>());
    mgr.RegisterFactory(TplSObjectFactory<SListBox>());
    mgr.RegisterFactory(TplSObjectFactory<SComboBox>());
    mgr.RegisterFactory(TplSObjectFactory<SComboView>());
    mgr.RegisterFactory(TplSObjectFactory<SRichEdit>());
    mgr.RegisterFactory(TplSObjectFactory<SEdit>());
}

void SObjectDefaultRegister::RegisterSkins(SObjectFactoryMgr& mgr) const {
    mgr.RegisterFactory(TplSObjectFactory<SSkinImgList>());
    mgr.RegisterFactory(TplSObjectFactory<SSkinImgFrame>());
    mgr.RegisterFactory(TplSObjectFactory<SSkinColorRect>());
    mgr.RegisterFactory(TplSObjectFactory<SSkinButton>());
    mgr.RegisterFactory(TplSObjectFactory<SSkinScrollbar>());
}

namespace {

// Qt's own dialogs (file and folder choosers, their buttons and labels) speak the program's
// language: Simplified Chinese, from Qt's translation catalogues when they are installed.
void LoadQtTranslations() {
    static QTranslator* translator = nullptr;
    // The static pointer keeps this to one install per QApplication. Without a QApplication
    // nothing happens. The destroyed connection resets it, so a later QApplication gets a
    // translator again.
    if (translator || !QCoreApplication::instance()) return;
    auto* t = new QTranslator(QCoreApplication::instance());
    // When the catalogue is not found, the translator is deleted and the dialogs keep Qt's default
    // text.
    if (!t->load(QStringLiteral("qtbase_zh_CN"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete t;
        return;
    }
    QCoreApplication::installTranslator(t);
    translator = t;
    QObject::connect(t, &QObject::destroyed, [] { translator = nullptr; });
}

#if defined(__SANITIZE_ADDRESS__)
// Qt unloads its plugins as the process ends; what the X11 platform plugin and the libraries it
// pulled in still hold then loses its roots, and the leak checker reports it against a module it
// can no longer name. Under the sanitizer the plugins loaded so far stay until the process ends.
void KeepLoadedQtPlugins() {
    // Visits each loaded module. Those whose path contains "/plugins/" are reopened with
    // RTLD_NOLOAD, which loads nothing new, and RTLD_NODELETE, which keeps them mapped after their
    // last dlclose. Returning 0 continues the walk.
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void*) {
            if (info->dlpi_name && std::strstr(info->dlpi_name, "/plugins/"))
                dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void KeepLoadedQtPlugins() {}
#endif

constexpr int kPoolThreadExpiryMs = 2000;

}  // namespace

SApplication::SApplication(IRenderFactory* renderFactory, HINSTANCE module, LPCWSTR hostClassName,
                           const SObjectDefaultRegister& reg)
    : renderFactory_(renderFactory),
      module_(module),
      hostClassName_(hostClassName ? hostClassName : L"SOUIHOST") {
    // A QApplication is created only when none exists, and ownsQApp_ records that the destructor
    // must tear it down. An existing one is used as is and left alone.
    if (!QCoreApplication::instance()) {
        // Our own scale handling replaces Qt's.
        qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
        // argc and argv are static because QApplication keeps referring to them for its whole
        // lifetime.
        static int argc = 1;
        static std::string arg0 = platform::kProgramWindowClass;  // the windows' X11 class
        static char* argv[] = {arg0.data(), nullptr};
        new QApplication(argc, argv);
        ownsQApp_ = true;
        KeepLoadedQtPlugins();
        // Qt splits big image conversions and scalings over its pool: its threads go after a
        // moment of idleness instead of half a minute, so an idle program holds none.
        QThreadPool::globalInstance()->setExpiryTimeout(kPoolThreadExpiryMs);
    }
    InitToolkitResources();
    LoadQtTranslations();
    // When the default face is not installed, requests for it fall back to these fonts in the
    // listed order.
    QFont::insertSubstitutions(QStringLiteral("微软雅黑"),
                               {QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                                QStringLiteral("Noto Sans CJK JP")});
    // Negative lfHeight is a character height, so the default is 14 px; a uidef <font> element
    // changes it through SetDefaultFont.
    defaultFont_.lfHeight = -14;
    defaultFont_.lfWeight = FW_NORMAL;
    defaultFont_.lfQuality = CLEARTYPE_QUALITY;
    wcscpy(defaultFont_.lfFaceName, L"微软雅黑");
    g_app = this;
    reg.RegisterWindows(factories_);
    reg.RegisterSkins(factories_);
    // Makes the calling thread's message loop now, so the thread that builds the application is
    // the one whose loop Run drives.
    SMessageLoop::ForCurrentThread();
    platform::SetWindowMessageDispatcher(&g_gate);
}

SApplication::~SApplication() {
    // Windows of this thread first, then skins (they hold bitmaps), providers and the factory.
    for (HWND h : wndtable::OnThread(std::this_thread::get_id()))
        if (CSimpleWnd* w = CSimpleWnd::FromHwnd(h)) w->DestroyWindow();
    // The gate is removed before teardown, so messages sent by handle from here on no longer reach
    // this application's windows.
    platform::SetWindowMessageDispatcher(nullptr);
    SWindow::ReleaseMeasureTarget();
    SSkinPoolMgr::Instance().Clear();
    resMgr_.RemoveAll();
    if (ownsQApp_) {
        // Pending deleteLater requests run while the QApplication and the loop still exist.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        SMessageLoop::DestroyForCurrentThread();
        // Qt cannot take its application object down on a thread other than the process's first
        // one and still end the process cleanly (its exit-time clean-up then frees that thread's
        // data a second time). Off the main thread the object stays until the process ends.
        if (getpid() == static_cast<pid_t>(syscall(SYS_gettid))) delete QCoreApplication::instance();
    }
    // The references held by the application are released here, after the QApplication is gone.
    g_app = nullptr;
    logMgr_ = nullptr;
    toolTipFactory_ = nullptr;
    realWndHandlerRef_ = nullptr;
    realWndHandler_ = nullptr;
    renderFactory_ = nullptr;
}

SApplication* SApplication::GetInstance() { return g_app.load(); }

void SApplication::SetRealWndHandler(IRealWndHandler* h) {
    realWndHandler_ = h;
    // realWndHandler_ is the typed pointer GetRealWndHandler returns; realWndHandlerRef_ keeps the
    // object alive. Null clears both.
    realWndHandlerRef_ = h;  // the application keeps its own reference
}

BOOL SApplication::LoadSystemNamedResource(IResProvider* provider) {
    if (!provider) return FALSE;
    // The provider's buffer is tried first. A zero size, a failed read or a parse error falls back
    // to the toolkit's copy. The result is not checked for the message-box and edit-menu
    // templates, and TRUE is returned even when neither source has them.
    auto load = [&](const char* name, pugi::xml_document& doc) {
        const SStringW wname = W(name);
        std::vector<char> data(provider->GetRawBufferSize(L"XML", wname));
        if (!data.empty() && provider->GetRawBuffer(L"XML", wname, data.data(), data.size()) &&
            doc.load_buffer(data.data(), data.size()))
            return true;
        return ReadSystemCopy(name, doc);
    };
    pugi::xml_document skins;
    if (load("SYS_XML_SKIN", skins)) SSkinPoolMgr::Instance().LoadSkins(skins.child("skin"), true);
    load("SYS_XML_MSGBOX", msgTemplate_);
    load("SYS_XML_EDITMENU", editMenu_);
    return TRUE;
}

void SApplication::InitXmlNamedID(const SNamedID::NAMEDVALUE* table, int count, BOOL sorted) {
    // The table is copied, so the caller's array need not outlive this call; a negative count
    // copies nothing. Sorting uses the same wcscmp order that Name2ID searches with. With sorted
    // TRUE the caller's order is kept as given, and Name2ID's lookup depends on it being in that
    // order.
    namedIds_.assign(table, table + std::max(count, 0));
    if (!sorted)
        std::sort(namedIds_.begin(), namedIds_.end(),
                  [](const auto& a, const auto& b) { return std::wcscmp(a.strName, b.strName) < 0; });
}

int SApplication::Name2ID(LPCWSTR name) const {
    if (!name) return 0;
    // Binary search: with {"btn_a"=1, "btn_b"=2}, "btn_ab" lands on "btn_b", which is not equal,
    // so the result is 0. Among duplicate names the first in order wins.
    auto it = std::lower_bound(
        namedIds_.begin(), namedIds_.end(), name,
        [](const SNamedID::NAMEDVALUE& v, LPCWSTR n) { return std::wcscmp(v.strName, n) < 0; });
    return (it != namedIds_.end() && std::wcscmp(it->strName, name) == 0) ? it->value : 0;
}

void SApplication::AddResProvider(IResProvider* provider, LPCWSTR uidef) {
    // A null provider is ignored. A null or empty uidef adds the provider without reading a UI
    // definition.
    if (!provider) return;
    resMgr_.Add(provider);
    if (uidef && *uidef) LoadUiDef(provider, uidef);
}

void SApplication::RemoveResProvider(IResProvider* provider) { resMgr_.Remove(provider); }

void SApplication::LoadUiDef(IResProvider*, LPCWSTR uidef) {
    pugi::xml_document doc;
    // The definition is read through the whole manager, not only the given provider. A missing
    // definition leaves every table unchanged.
    if (!resMgr_.LoadXml(doc, uidef, L"UIDEF")) return;
    pugi::xml_node root = doc.child("uidef");
    if (!root) root = doc.first_child();
    if (pugi::xml_node font = root.child("font")) {
        const SStringW face = W(font.attribute("face").value());
        // A missing size attribute means 14. An empty face keeps the current face, and a size of
        // zero or less keeps the current height.
        SetDefaultFont(face, font.attribute("size").as_int(14));
    }
    // Several tables may appear. A later entry with the same name overwrites an earlier one,
    // across tables and across providers.
    for (pugi::xml_node el : root.children("string")) {
        pugi::xml_document holder;
        ForEachValue(TableNode(el, holder, resMgr_, "string"),
                     [&](const SStringW& n, const SStringW& v) { strings_[n.c_str()] = v; });
    }
    for (pugi::xml_node el : root.children("color")) {
        pugi::xml_document holder;
        ForEachValue(TableNode(el, holder, resMgr_, "color"), [&](const SStringW& n, const SStringW& v) {
            COLORREF c;
            // Values ParseColor rejects are skipped, so an earlier colour of that name stays.
            if (ParseColor(v, c)) colors_[n.c_str()] = c;
        });
    }
    for (pugi::xml_node el : root.children("skin")) {
        pugi::xml_document holder;
        SSkinPoolMgr::Instance().LoadSkins(TableNode(el, holder, resMgr_, "skin"));
    }
    for (pugi::xml_node el : root.children("style")) {
        pugi::xml_document holder;
        pugi::xml_node table = TableNode(el, holder, resMgr_, "style");
        for (pugi::xml_node cls : table.children()) {
            if (cls.type() != pugi::node_element) continue;
            // The class is copied into styles_ because holder dies at the end of this iteration.
            // The index points into styles_, which lives as long as the application. A repeated
            // name repoints the index, and the older copy stays in styles_.
            pugi::xml_node copy = styles_.append_copy(cls);
            styleIndex_[W(copy.attribute("name").value()).c_str()] = copy;
        }
    }
}

SWindow* SApplication::CreateWindowByName(LPCWSTR tag) const {
    return static_cast<SWindow*>(factories_.CreateObject(tag, Window));
}

ISkinObj* SApplication::CreateSkinByName(LPCWSTR tag) const {
    // Null when no factory of skin type has that tag.
    SObject* o = factories_.CreateObject(tag, Skin);
    return o ? static_cast<ISkinObj*>(o) : nullptr;
}

SStringW SApplication::GetString(const SStringW& name) const {
    auto it = strings_.find(name.c_str());
    return it == strings_.end() ? SStringW() : it->second;
}

COLORREF SApplication::GetColor(const SStringW& name) const {
    auto it = colors_.find(name.c_str());
    return it == colors_.end() ? CR_INVALID : it->second;
}

pugi::xml_node SApplication::GetStyle(const SStringW& name) const {
    auto it = styleIndex_.find(name.c_str());
    return it == styleIndex_.end() ? pugi::xml_node() : it->second;
}

void SApplication::SetDefaultFont(const SStringW& face, int size) {
    if (!face.IsEmpty()) {
        // Longer faces are cut to LF_FACESIZE-1 characters and always terminated.
        wcsncpy(defaultFont_.lfFaceName, face.c_str(), LF_FACESIZE - 1);
        defaultFont_.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    // A size of 16 gives lfHeight -16.
    if (size > 0) defaultFont_.lfHeight = -size;
}

SMessageLoop* SApplication::GetMsgLoop() { return SMessageLoop::ForCurrentThread(); }

int SApplication::Run(HWND mainWnd) {
    SMessageLoop* loop = GetMsgLoop();
    {
        // mainWnd is stored under the loop's lock before the check. A handle that is already dead
        // returns 0 without running the loop; a null handle runs until a quit message.
        std::lock_guard<std::mutex> g(loop->GetImpl()->lock);
        loop->GetImpl()->mainWnd = mainWnd;
    }
    if (mainWnd && !IsWindow(mainWnd)) return 0;
    return loop->Run();
}

int SApplication::GetScreenScale() const {
    const int forced = qEnvironmentVariableIntValue("VEMRA_UI_SCALE");
    // Only the four supported values are honoured. Any other value, including 0 when the variable
    // is unset, falls through to the screen's DPI.
    if (forced == 100 || forced == 125 || forced == 150 || forced == 200) return forced;
    QScreen* s = QGuiApplication::primaryScreen();
    if (!s) return 100;
    // Snaps to the nearest supported scale. At 120 dpi the ratio is 125, which gives 125. At 110
    // dpi it is about 114.6, which is closer to 125 than to 100. A tie such as 112.5 keeps the
    // smaller value, because the comparison is strict.
    const double ratio = s->logicalDotsPerInch() / 96.0 * 100.0;
    int best = 100;
    for (int c : {100, 125, 150, 200})
        if (std::abs(ratio - c) < std::abs(ratio - best)) best = c;
    return best;
}

SStringW GETSTRING(LPCWSTR name) {
    SApplication* app = SApplication::GetInstance();
    // Empty without an application or with a null name.
    return app && name ? app->GetString(name) : SStringW();
}

COLORREF GETCOLOR(LPCWSTR name) {
    SApplication* app = SApplication::GetInstance();
    // CR_INVALID without an application or with a null name.
    return app && name ? app->GetColor(name) : CR_INVALID;
}

}  // namespace SOUI
