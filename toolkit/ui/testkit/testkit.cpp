/*
 * Supplies a test harness for the toolkit running on Qt. TestApp gives each test a fresh temporary
 * folder, points the XDG folders, TMPDIR and Qt's user settings into it, and builds the Qt render
 * and image factories and the SApplication; its destructor waits for child processes still working
 * in that folder before removing it. The input helpers post Windows-style mouse messages on the
 * current thread's message loop, or send Qt key and input-method events straight to the host's
 * native widget, then Pump so the effects are handled before they return. Other helpers collect a
 * layout's lint problems, save the host's surface as PNG, drive a fake clock in 10 ms slices and
 * answer modal dialogs by name; the hooks set by TestApp, FakeClock and ScriptedDialogs are
 * cleared in their destructors.
 */
#include "toolkit/ui/testkit/testkit.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QCoreApplication>
#include <QImage>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QSettings>
#include <QWidget>
#include <QWindow>

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <sstream>
#include <thread>
#include <vector>

#include "toolkit/ui/msgloop.h"
#include "toolkit/ui/tab_ctrl.h"

namespace SOUI::testkit {
namespace {

void PostInput(SHostWnd& host, UINT msg, WPARAM wp, LPARAM lp) {
    // The coordinates are read through short, so they keep their sign; for example, a low word of
    // 65535 gives x = -1. Mouse messages carry client coordinates, converted here to the screen
    // point MSG expects; other messages take the cursor position.
    POINT pt{static_cast<short>(LOWORD(lp)), static_cast<short>(HIWORD(lp))};
    if (msg >= WM_MOUSEFIRST && msg <= WM_MOUSELAST)
        host.ClientToScreen(&pt);
    else
        GetCursorPos(&pt);
    SMessageLoop::ForCurrentThread()->PostMsg(
        MSG{host.m_hWnd, msg, wp, lp, static_cast<DWORD>(clock::NowMs()), pt});
}

// A file of /proc/<pid> read whole without throwing; empty when the process has gone (a read of
// a process that ended after the open fails, and a stream would throw from the failed read).
std::string ReadProcFile(const std::string& pid, const char* name) {
    // O_CLOEXEC keeps this descriptor from passing to programs the process starts.
    const int fd = open(("/proc/" + pid + "/" + name).c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return {};
    std::string text;
    char buffer[4096];
    // The loop ends at end of file and retries on EINTR. Any other error drops the partial text,
    // so the caller sees the same empty result as for a missing process.
    for (ssize_t n; (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            text.clear();
            break;
        }
        text.append(buffer, static_cast<size_t>(n));
    }
    close(fd);
    return text;
}

// This process's children (their pids), from the kernel's list of each thread's children where
// it keeps one, else from the parent each process names; one that ends meanwhile is left out.
std::vector<std::string> Children() {
    std::vector<std::string> children;
    const std::string self = std::to_string(getpid());
    // The children file is probed for the main thread (its id equals the pid); when it is
    // readable, every thread's list is read, since each lists only the children that thread
    // started.
    if (access(("/proc/self/task/" + self + "/children").c_str(), R_OK) == 0) {
        if (DIR* tasks = opendir("/proc/self/task")) {
            while (const dirent* t = readdir(tasks)) {
                // Skips "." and "..".
                if (t->d_name[0] == '.') continue;
                std::istringstream in(
                    ReadProcFile(self, ("task/" + std::string(t->d_name) + "/children").c_str()));
                for (std::string pid; in >> pid;) children.push_back(pid);
            }
            closedir(tasks);
            return children;
        }
    }
    DIR* proc = opendir("/proc");
    if (proc == nullptr) return children;
    while (const dirent* d = readdir(proc)) {
        const std::string name = d->d_name;
        // Only directories with all-digit names are processes.
        if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
        const std::string line = ReadProcFile(name, "stat");
        // The command name in stat is in parentheses and may itself contain spaces or ')', so the
        // split is at the last ')'. The state follows it, then the parent pid; for example, "12 (a
        // b) S 34 …" gives state S and parent 34. Zombies are left out.
        const std::size_t close = line.rfind(')');
        if (close == std::string::npos) continue;
        std::istringstream rest(line.substr(close + 1));
        std::string state, parent;
        if (rest >> state >> parent && parent == self && state != "Z") children.push_back(name);
    }
    closedir(proc);
    return children;
}

// Children of this process still working in folder: the desktop-cache refreshes the program
// starts and does not wait for would otherwise write into the folder after it is removed.
bool ChildWorksIn(const std::string& folder) {
    for (const std::string& pid : Children()) {
        const std::string line = ReadProcFile(pid, "stat");
        const std::size_t close = line.rfind(')');
        // Children taken from the per-thread lists may be zombies, so the state right after the
        // name is checked again here.
        if (close == std::string::npos || line.compare(close, 3, ") Z") == 0) continue;  // gone
        // cmdline holds the arguments separated by NULs; a search over the whole string finds the
        // folder inside any argument.
        if (ReadProcFile(pid, "cmdline").find(folder) != std::string::npos) return true;
    }
    return false;
}

}  // namespace

TestApp::TestApp(const std::string& resFolder, int scale) {
    char tmpl[] = "/tmp/vemra-toolkit-XXXXXX";
    const char* dir = mkdtemp(tmpl);
    tempDir_ = dir ? dir : "/tmp";
    for (const char* sub : {"data", "config", "runtime", "tmp"})
        std::filesystem::create_directories(tempDir_ + "/" + sub);
    // The XDG base directory rules require the runtime folder to be accessible only by its owner.
    std::filesystem::permissions(tempDir_ + "/runtime", std::filesystem::perms::owner_all,
                                 std::filesystem::perm_options::replace);
    setenv("XDG_DATA_HOME", (tempDir_ + "/data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (tempDir_ + "/config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (tempDir_ + "/runtime").c_str(), 1);
    setenv("TMPDIR", (tempDir_ + "/tmp").c_str(), 1);
    setenv("VEMRA_UI_SCALE", std::to_string(scale).c_str(), 1);
    // Qt keeps the user's settings folder it saw first for the whole process: a later app's file
    // dialog would write its settings into an earlier app's folder, already removed, and leave it.
    for (QSettings::Format format : {QSettings::NativeFormat, QSettings::IniFormat})
        QSettings::setPath(format, QSettings::UserScope, QString::fromStdString(tempDir_ + "/config"));
    // Offscreen is used only when the caller has not already chosen a platform.
    if (!getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);

    SAutoRefPtr<IObjRef> render, decoder;
    CreateRenderFactory_Qt(&render);
    CreateImgDecoderFactory_Qt(&decoder);
    render_ = static_cast<IRenderFactory*>(render.get());
    render_->SetImgDecoderFactory(static_cast<IImgDecoderFactory*>(decoder.get()));
    app_ = std::make_unique<SApplication>(render_, nullptr, L"VemraTest_Class");
    // A test's modal loop that never ends is ended at this bound, said on stderr; what the test
    // then checks fails, instead of the test waiting until it is killed.
    modal_hooks::SetLoopBound(kModalLoopBound, [](SHostDialog*, LPCWSTR name) {
        std::fprintf(stderr,
                     "testkit: the modal dialog \"%s\" still ran after %lld s: it was ended (cancelled)\n",
                     S_CW2A(name, CP_UTF8).c_str(), static_cast<long long>(kModalLoopBound.count() / 1000));
    });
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
        // The folder string lives until the end of this block, past the Init call that receives
        // its pointer as WPARAM.
        p->Init(reinterpret_cast<WPARAM>(folder.c_str()), 0);
        app_->AddResProvider(p, L"uidef:xml_init");
    }
}

TestApp::~TestApp() {
    // The hooks are cleared before the application goes, so none of them outlives the test.
    modal_hooks::SetAnswer(nullptr);
    modal_hooks::SetShownScript(nullptr);
    modal_hooks::SetLoopBound(std::chrono::milliseconds(0), nullptr);
    app_.reset();
    // The wait polls every 20 ms for at most 60 s. remove_all takes an error_code, so a failed
    // removal does not throw from the destructor.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ChildWorksIn(tempDir_) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    std::error_code ec;
    std::filesystem::remove_all(tempDir_, ec);
}

int Pump(int rounds) {
    int n = 0;
    // Returns the sum of what PumpPending reports over all rounds.
    for (int i = 0; i < rounds; ++i) n += SMessageLoop::ForCurrentThread()->PumpPending();
    return n;
}

SWindow* FindByName(SHostWnd& host, LPCWSTR name) { return host.FindChildByName(name); }

void ClickAt(SHostWnd& host, CPoint pt) {
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    // The move comes first, so the window under the point sees hover before the press.
    PostInput(host, WM_MOUSEMOVE, 0, lp);
    PostInput(host, WM_LBUTTONDOWN, MK_LBUTTON, lp);
    PostInput(host, WM_LBUTTONUP, 0, lp);
    Pump();
}

void ClickAt(SHostWnd& host, CPoint pt, UINT mods) {
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    // Only Ctrl and Shift are passed on, as MK_CONTROL and MK_SHIFT; other bits in mods are
    // ignored.
    const WPARAM keys = ((mods & kCtrl) ? MK_CONTROL : 0) | ((mods & kShift) ? MK_SHIFT : 0);
    PostInput(host, WM_MOUSEMOVE, keys, lp);
    PostInput(host, WM_LBUTTONDOWN, MK_LBUTTON | keys, lp);
    PostInput(host, WM_LBUTTONUP, keys, lp);
    Pump();
}

void RightClickAt(SHostWnd& host, CPoint pt) {
    const LPARAM lp = MAKELPARAM(pt.x, pt.y);
    PostInput(host, WM_MOUSEMOVE, 0, lp);
    PostInput(host, WM_RBUTTONDOWN, MK_RBUTTON, lp);
    PostInput(host, WM_RBUTTONUP, 0, lp);
    Pump();
}

void MouseAt(SHostWnd& host, UINT msg, CPoint pt, WPARAM keys) {
    PostInput(host, msg, keys, MAKELPARAM(pt.x, pt.y));
    Pump();
}

void WheelAt(SHostWnd& host, CPoint c, int delta) {
    PostInput(host, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
    // The wheel's point is in screen coordinates, as Windows gives it.
    POINT screen{c.x, c.y};
    host.ClientToScreen(&screen);
    // The delta is sign-extended into the high word of wParam; lParam and pt both carry the screen
    // point.
    SMessageLoop::ForCurrentThread()->PostMsg(
        MSG{host.m_hWnd, WM_MOUSEWHEEL, MAKEWPARAM(0, static_cast<short>(delta)),
            MAKELPARAM(screen.x, screen.y), static_cast<DWORD>(clock::NowMs()), screen});
    Pump();
}

bool Click(SHostWnd& host, LPCWSTR name) {
    // The layout is updated first so the window rectangle is current; a missing or hidden window
    // returns false without posting anything.
    host.UpdateLayout();
    SWindow* w = FindByName(host, name);
    if (!w || !w->IsVisible(TRUE)) return false;
    ClickAt(host, w->GetWindowRect().CenterPoint());
    return true;
}

namespace {

Qt::Key QtKeyOf(UINT vk) {
    // Virtual-key codes for letters and digits equal their ASCII codes, so 'A' maps to Key_A by
    // offset; F1 to F24 map the same way.
    if (vk >= 'A' && vk <= 'Z') return static_cast<Qt::Key>(Qt::Key_A + (vk - 'A'));
    if (vk >= '0' && vk <= '9') return static_cast<Qt::Key>(Qt::Key_0 + (vk - '0'));
    if (vk >= VK_F1 && vk <= VK_F1 + 23) return static_cast<Qt::Key>(Qt::Key_F1 + (vk - VK_F1));
    switch (vk) {
        case VK_RETURN:
            return Qt::Key_Return;
        case VK_TAB:
            return Qt::Key_Tab;
        case VK_ESCAPE:
            return Qt::Key_Escape;
        case VK_BACK:
            return Qt::Key_Backspace;
        case VK_DELETE:
            return Qt::Key_Delete;
        case VK_INSERT:
            return Qt::Key_Insert;
        case VK_LEFT:
            return Qt::Key_Left;
        case VK_RIGHT:
            return Qt::Key_Right;
        case VK_UP:
            return Qt::Key_Up;
        case VK_DOWN:
            return Qt::Key_Down;
        case VK_PRIOR:
            return Qt::Key_PageUp;
        case VK_NEXT:
            return Qt::Key_PageDown;
        case VK_HOME:
            return Qt::Key_Home;
        case VK_END:
            return Qt::Key_End;
        case VK_SPACE:
            return Qt::Key_Space;
        case VK_SHIFT:
            return Qt::Key_Shift;
        case VK_CONTROL:
            return Qt::Key_Control;
        case VK_MENU:
            return Qt::Key_Alt;
        default:
            return Qt::Key_unknown;
    }
}

// The text a key types, as a keyboard gives it (control characters with Ctrl).
QString KeyText(UINT vk, Qt::KeyboardModifiers mods) {
    // Alt gives no text. Ctrl with a letter gives its control character (Ctrl+C gives 3); Ctrl
    // with anything else gives none; Shift decides the letter's case.
    if (mods & Qt::AltModifier) return QString();
    if (vk >= 'A' && vk <= 'Z') {
        if (mods & Qt::ControlModifier) return QString(QChar(static_cast<char16_t>(vk - 'A' + 1)));
        return QString(QChar(static_cast<char16_t>((mods & Qt::ShiftModifier) ? vk : vk - 'A' + 'a')));
    }
    if (mods & Qt::ControlModifier) return QString();
    if (vk >= '0' && vk <= '9') return QString(QChar(static_cast<char16_t>(vk)));
    switch (vk) {
        case VK_RETURN:
            return QStringLiteral("\r");
        case VK_TAB:
            return QStringLiteral("\t");
        case VK_BACK:
            return QStringLiteral("\b");
        case VK_ESCAPE:
            return QStringLiteral("\x1b");
        case VK_SPACE:
            return QStringLiteral(" ");
        default:
            return QString();
    }
}

}  // namespace

void SendKey(SHostWnd& host, UINT vk, UINT mods) {
    QWidget* native = NativeWidgetOf(host);
    if (!native) return;
    // Delivered to the window's widget directly: a Qt application made on another thread
    // (earlier tests) would not serve the platform's event queue from here.
    auto send = [native](QEvent::Type type, Qt::Key key, const QString& text, Qt::KeyboardModifiers m) {
        QKeyEvent e(type, key, m, text);
        QCoreApplication::sendEvent(native, &e);
    };
    struct Mod {
        UINT bit;
        Qt::Key key;
        Qt::KeyboardModifier flag;
    };
    const Mod all[] = {{kCtrl, Qt::Key_Control, Qt::ControlModifier},
                       {kShift, Qt::Key_Shift, Qt::ShiftModifier},
                       {kAlt, Qt::Key_Alt, Qt::AltModifier}};
    // A modifier key's own event carries the state before it (as a keyboard gives it); Qt's
    // QKeyEvent::modifiers() then reports the state after it.
    Qt::KeyboardModifiers held;
    // Modifiers are pressed in the order Ctrl, Shift, Alt. With Ctrl|Shift, for example, the
    // Control press carries no modifiers, the Shift press carries Ctrl, and the key itself carries
    // Ctrl|Shift.
    for (const Mod& m : all)
        if (mods & m.bit) {
            send(QEvent::KeyPress, m.key, QString(), held);
            held |= m.flag;
        }
    const Qt::Key key = QtKeyOf(vk);
    send(QEvent::KeyPress, key, KeyText(vk, held), held);
    Pump();  // the key's messages are handled while the modifiers are down
    send(QEvent::KeyRelease, key, KeyText(vk, held), held);
    // Modifiers are released in reverse order, each event carrying the state from before its own
    // release; with Ctrl|Shift, Shift is released with Ctrl|Shift and then Control with Ctrl.
    for (int i = 2; i >= 0; --i)
        if (mods & all[i].bit) {
            send(QEvent::KeyRelease, all[i].key, QString(), held);
            held &= ~Qt::KeyboardModifiers(all[i].flag);
        }
    Pump();
}

void Drag(SHostWnd& host, CPoint from, CPoint to, int steps) {
    // The intermediate points use integer division: from x 0 to 10 in 3 steps gives 3, 6 and 10.
    // Pump(1) after each move lets every move be handled on its own.
    steps = std::max(steps, 1);
    PostInput(host, WM_MOUSEMOVE, 0, MAKELPARAM(from.x, from.y));
    PostInput(host, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    Pump();
    for (int i = 1; i <= steps; ++i) {
        const CPoint p(from.x + (to.x - from.x) * i / steps, from.y + (to.y - from.y) * i / steps);
        PostInput(host, WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(p.x, p.y));
        Pump(1);
    }
    PostInput(host, WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    Pump();
}

bool Wheel(SHostWnd& host, LPCWSTR name, int delta) {
    host.UpdateLayout();
    SWindow* w = FindByName(host, name);
    if (!w || !w->IsVisible(TRUE)) return false;
    WheelAt(host, w->GetWindowRect().CenterPoint(), delta);
    return true;
}

bool RightClick(SHostWnd& host, LPCWSTR name) {
    host.UpdateLayout();
    SWindow* w = FindByName(host, name);
    if (!w || !w->IsVisible(TRUE)) return false;
    const CPoint c = w->GetWindowRect().CenterPoint();
    const LPARAM lp = MAKELPARAM(c.x, c.y);
    PostInput(host, WM_MOUSEMOVE, 0, lp);
    PostInput(host, WM_RBUTTONDOWN, MK_RBUTTON, lp);
    PostInput(host, WM_RBUTTONUP, 0, lp);
    Pump();
    return true;
}

bool TabsSliding(SWindow* root) {
    // Searches the window tree depth-first and stops at the first tab control that is sliding.
    if (auto* tab = dynamic_cast<STabCtrl*>(root); tab != nullptr && tab->IsSliding()) return true;
    for (SWindow* child = root->GetWindow(GSW_FIRSTCHILD); child != nullptr;
         child = child->GetWindow(GSW_NEXTSIBLING))
        if (TabsSliding(child)) return true;
    return false;
}

bool Hover(SHostWnd& host, LPCWSTR name, std::uint64_t ms) {
    host.UpdateLayout();
    SWindow* w = FindByName(host, name);
    if (!w || !w->IsVisible(TRUE)) return false;
    const CPoint c = w->GetWindowRect().CenterPoint();
    PostInput(host, WM_MOUSEMOVE, 0, MAKELPARAM(c.x, c.y));
    Pump();
    // With the fake clock, time moves in slices of at most 10 ms with a pump after each, so for
    // example 25 ms runs as 10, 10 and 5; with the real clock, ms is not used.
    if (clock::IsFake()) {
        while (ms > 0) {
            const std::uint64_t step = std::min<std::uint64_t>(ms, 10);
            clock::AdvanceFakeClock(step);
            ms -= step;
            Pump(1);
        }
    }
    Pump();
    return true;
}

std::vector<layout_lint::Problem> LayoutProblems(LPCWSTR layout) {
    layout_lint::TakeProblems();  // only what this layout gives
    pugi::xml_document doc;
    // A layout that cannot be loaded gives a single problem naming it.
    if (!LOADXML(doc, layout, L"LAYOUT")) return {{layout, L"", L"layout not found"}};
    if (doc.child("SOUI")) {
        SHostWnd host(layout);
        // The window is created only so the layout gets built, then destroyed at once.
        if (host.Create(nullptr)) host.DestroyWindow();
    } else {
        // A page fragment: built where it is used, inside a host.
        pugi::xml_document wrapper;
        pugi::xml_node root = wrapper.append_child("SOUI").append_child("root");
        // Wraps the fragment in a root that includes it by name, converted to UTF-8.
        root.append_child("include").append_attribute("src").set_value(S_CW2A(layout, CP_UTF8));
        SHostWnd host;
        host.InitFromXml(wrapper.child("SOUI"));
        if (host.Create(nullptr)) host.DestroyWindow();
    }
    Pump();
    return layout_lint::TakeProblems();
}

std::string Describe(const std::vector<layout_lint::Problem>& problems) {
    std::string out;
    for (const auto& p : problems)
        out += std::string(S_CW2A(p.layout.c_str(), CP_UTF8)) + ": " +
               std::string(S_CW2A(p.path.c_str(), CP_UTF8)) + ": " +
               std::string(S_CW2A(p.what.c_str(), CP_UTF8)) + "\n";
    return out;
}

static bool TypeAs(SHostWnd& host, LPCWSTR name, LPCWSTR text, UINT msg) {
    SWindow* w = FindByName(host, name);
    if (!w || !text) return false;
    w->SetFocus();
    // Focus is set first. Each character is posted as its own message with lParam 1, with no
    // key-down or key-up messages; empty text posts nothing and still returns true.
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
    // Carries only a commit string, with no preedit text, as a finished pick does.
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
    // The render target's native surface is read as a QImage; a null image or a failed save gives
    // false.
    const QImage* img = static_cast<const QImage*>(rt->GetNativeSurface());
    return img && img->save(QString::fromStdString(path), "PNG");
}

FakeClock::FakeClock() { clock::UseFakeClock(true); }
FakeClock::~FakeClock() { clock::UseFakeClock(false); }

void FakeClock::Advance(std::uint64_t ms) {
    while (ms > 0) {
        // Uses the same slicing as Hover: steps of at most 10 ms, with a pump after each so timers
        // due within the span fire in order.
        const std::uint64_t step = std::min<std::uint64_t>(ms, 10);
        clock::AdvanceFakeClock(step);
        ms -= step;
        Pump(1);
    }
}

ScriptedDialogs::ScriptedDialogs(std::map<std::wstring, INT_PTR> answers) {
    // answers is captured by value, so the hook keeps its own copy after the constructor returns.
    // A null name is looked up as the empty string, and a name that is not listed gives nullopt.
    modal_hooks::SetAnswer([answers](LPCWSTR name) -> std::optional<INT_PTR> {
        auto it = answers.find(name ? name : L"");
        if (it == answers.end()) return std::nullopt;
        return it->second;
    });
}

ScriptedDialogs::~ScriptedDialogs() { modal_hooks::SetAnswer(nullptr); }

}  // namespace SOUI::testkit
