#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QWidget>

#include <cstdlib>
#include <filesystem>

#include "toolkit/ui/msgloop.h"

namespace SOUI::testkit {
namespace {

void PostInput(SHostWnd& host, UINT msg, WPARAM wp, LPARAM lp) {
    POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST) host.ClientToScreen(&pt);
    else GetCursorPos(&pt);
    SMessageLoop::ForCurrentThread()->PostMsg(MSG{host.m_hWnd, msg, wp, lp, static_cast<DWORD>(clock::NowMs()), pt});
}

}  // namespace

TestApp::TestApp(const std::string& resFolder, int scale) {
    char tmpl[] = "/tmp/vemra-toolkit-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    tempDir_ = dir ? dir : "/tmp";
    for (const char* sub : {"data", "config", "runtime", "tmp"}) std::filesystem::create_directories(tempDir_ + "/" + sub);
    std::filesystem::permissions(tempDir_ + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_DATA_HOME", (tempDir_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tempDir_ + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tempDir_ + "/runtime").c_str(), 1);
    setenv("TMPDIR", (tempDir_ + "/tmp").c_str(), 1);
    setenv("VEMRA_UI_SCALE", std::to_string(scale).c_str(), 1);
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    SAutoRefPtr<IObjRef> render, decoder;
    CreateRenderFactory_Qt(&render);
    CreateImgDecoderFactory_Qt(&decoder);
    render_ = static_cast<IRenderFactory*>(render.get());
    render_->SetImgDecoderFactory(static_cast<IImgDecoderFactory*>(decoder.get()));
    app_ = std::make_unique<SApplication>(render_, nullptr, L"VemraTest_Class");
    SAutoRefPtr<IObjRef> sys;
    CreateResProvider(RES_PE, &sys);
    auto* sysProvider = static_cast<IResProvider*>(sys.get());
    sysProvider->Init(0, 0);
    app_->LoadSystemNamedResource(sysProvider);
    if (!resFolder.empty()) {
        SAutoRefPtr<IObjRef> files;
        CreateResProvider(RES_FILE, &files);
        auto* p = static_cast<IResProvider*>(files.get());
        const SStringW folder = S_CA2W(resFolder.c_str(), CP_UTF8);
        p->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
        app_->AddResProvider(p, L"uidef:xml_init");
    }
}

TestApp::~TestApp() {
    modal_hooks::SetAnswer(nullptr);
    modal_hooks::SetShownScript(nullptr);
    app_.reset();
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
}

int Pump(int rounds) {
    int n = 0;
    for (int i = 0; i < rounds; ++i) n += SMessageLoop::ForCurrentThread()->PumpPending();
    return n;
}

SWindow* FindByName(SHostWnd& host, LPCWSTR name) { return host.FindChildByName(name); }

void ClickAt(SHostWnd& host, CPoint pt) {
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    PostInput(host, WM_MOUSEMOVE, 0, lp);
    PostInput(host, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    PostInput(host, WM_LBUTTONUP, 0, lp);
    Pump();
}

bool Click(SHostWnd& host, LPCWSTR name) {
    host.UpdateLayout();
    SWindow* w = FindByName(host, name);
    if (!w || !w->IsVisible(TRUE)) return false;
    ClickAt(host, w->GetWindowRect().CenterPoint());
    return true;
}

void SendKey(SHostWnd& host, UINT vk) {
    PostInput(host, WM_KEYDOWN, vk, 1);
    PostInput(host, WM_KEYUP, vk, 1 | (3u << 30));
    Pump();
}

static bool TypeAs(SHostWnd& host, LPCWSTR name, LPCWSTR text, UINT msg) {
    SWindow* w = FindByName(host, name);
    if (!w || !text) return false;
    w->SetFocus();
    for (const wchar_t* p = text; *p; ++p) PostInput(host, msg, static_cast<WPARAM>(*p), 1);
    Pump();
    return true;
}

bool TypeText(SHostWnd& host, LPCWSTR name, LPCWSTR text) { return TypeAs(host, name, text, WM_CHAR); }

bool CommitImeText(SHostWnd& host, LPCWSTR name, LPCWSTR text) {
    SWindow* w = FindByName(host, name);
    QWidget* native = NativeWidgetOf(host);
    if (!w || !text || !native) return false;
    w->SetFocus();
    // What an input method sends when the user picks a candidate.
    QInputMethodEvent commit;
    commit.setCommitString(QString::fromWCharArray(text));
    QCoreApplication::sendEvent(native, &commit);
    Pump();
    return true;
}

bool RenderToPng(SHostWnd& host, const std::string& path) {
    host.UpdateLayout();
    SAutoRefPtr<IRenderTarget> rt;
    rt.Attach(host.RenderClient());
    if (!rt) return false;
    const QImage* img = static_cast<const QImage*>(rt->GetNativeSurface());
    return img && img->save(QString::fromStdString(path), "PNG");
}

FakeClock::FakeClock() { clock::UseFakeClock(true); }
FakeClock::~FakeClock() { clock::UseFakeClock(false); }

void FakeClock::Advance(std::uint64_t ms) {
    while (ms > 0) {
        const std::uint64_t step = std::min<std::uint64_t>(ms, 10);
        clock::AdvanceFakeClock(step);
        ms -= step;
        Pump(1);
    }
}

ScriptedDialogs::ScriptedDialogs(std::map<std::wstring, INT_PTR> answers) {
    modal_hooks::SetAnswer([answers](LPCWSTR name) -> std::optional<INT_PTR> {
        auto it = answers.find(name ? name : L"");
        if (it == answers.end()) return std::nullopt;
        return it->second;
    });
}

ScriptedDialogs::~ScriptedDialogs() { modal_hooks::SetAnswer(nullptr); }

}  // namespace SOUI::testkit
