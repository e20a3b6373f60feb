// The per-thread message loop, timers, the toolkit clock, the window table and cross-thread
// sends and posts.
#include "toolkit/ui/msgloop.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDialog>
#include <QEvent>
#include <QEventLoop>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <future>
#include <map>

#include "platform/window_messages.h"
#include "toolkit/ui/msgloop_internal.h"
#include "toolkit/ui/simple_wnd.h"
#include "toolkit/ui/window_registry_internal.h"

namespace SOUI {
namespace {

struct WindowEntry {
    CSimpleWnd* wnd;
    std::shared_ptr<LoopImpl> loop;
    SStringW cls;
    SStringW title;
};

std::mutex g_tableLock;
std::map<HWND, WindowEntry>& Table() {
    static std::map<HWND, WindowEntry> t;
    return t;
}
std::uintptr_t g_nextHwnd = 0x10000;

thread_local SMessageLoop* t_loop = nullptr;

// The code of the quit EndNestedLoops posts: nested loops end on it and pass it on as on any quit;
// Run takes it as the end of the unwinding. No program posts it.
constexpr int kEndingQuitCode = INT_MIN + 0x51;

// Qt's own dialogs and menus (file dialogs, message boxes, context menus) run loops of Qt's that
// never see WM_QUIT: each is rejected or closed, the topmost first.
void CloseQtDialogsAndMenus() {
    if (qobject_cast<QApplication*>(QCoreApplication::instance()) == nullptr) return;
    for (int i = 0; i < 64; ++i) {
        QWidget* w = QApplication::activePopupWidget();
        if (w == nullptr) w = QApplication::activeModalWidget();
        if (w == nullptr) return;
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->close();
        if (w == QApplication::activePopupWidget() || w == QApplication::activeModalWidget())
            return;  // it refused to close
    }
}

std::atomic<bool> g_fakeClock{false};
std::atomic<std::uint64_t> g_fakeNow{1000000};

}  // namespace

namespace clock {
std::uint64_t NowMs() {
    if (g_fakeClock) return g_fakeNow.load();
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(
                                          std::chrono::steady_clock::now().time_since_epoch())
                                          .count());
}
void UseFakeClock(bool fake) { g_fakeClock = fake; }
void AdvanceFakeClock(std::uint64_t ms) { g_fakeNow += ms; }
bool IsFake() { return g_fakeClock; }
}  // namespace clock

namespace wndtable {
HWND Add(CSimpleWnd* wnd, const std::shared_ptr<LoopImpl>& loop, const SStringW& cls, const SStringW& title) {
    std::lock_guard<std::mutex> g(g_tableLock);
    HWND h = reinterpret_cast<HWND>(g_nextHwnd);
    g_nextHwnd += 0x10;
    Table()[h] = WindowEntry{wnd, loop, cls, title};
    return h;
}
void Remove(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    Table().erase(hwnd);
}
CSimpleWnd* Local(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = Table().find(hwnd);
    if (it == Table().end() || it->second.loop->thread != std::this_thread::get_id()) return nullptr;
    return it->second.wnd;
}
std::shared_ptr<LoopImpl> LoopOf(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = Table().find(hwnd);
    return it == Table().end() ? nullptr : it->second.loop;
}
bool Exists(HWND hwnd) {
    std::lock_guard<std::mutex> g(g_tableLock);
    return Table().count(hwnd) != 0;
}
void SetTitle(HWND hwnd, const SStringW& title) {
    std::lock_guard<std::mutex> g(g_tableLock);
    auto it = Table().find(hwnd);
    if (it != Table().end()) it->second.title = title;
}
HWND Find(LPCWSTR cls, LPCWSTR title) {
    std::lock_guard<std::mutex> g(g_tableLock);
    for (auto& [h, e] : Table()) {
        if (cls && e.cls != cls) continue;
        if (title && e.title != title) continue;
        return h;
    }
    return nullptr;
}
std::vector<HWND> OnThread(std::thread::id id) {
    std::lock_guard<std::mutex> g(g_tableLock);
    std::vector<HWND> out;
    for (auto& [h, e] : Table())
        if (e.loop->thread == id) out.push_back(h);
    return out;
}
}  // namespace wndtable

void LoopImpl::Wake() {
    std::lock_guard<std::mutex> g(lock);
    if (!waker) return;
    QMetaObject::invokeMethod(
        waker, [this] { RunCalls(); }, Qt::QueuedConnection);
}

void LoopImpl::RunCalls() {
    for (;;) {
        std::function<void(bool)> fn;
        {
            std::lock_guard<std::mutex> g(lock);
            if (calls.empty()) return;
            fn = std::move(calls.front());
            calls.pop_front();
        }
        fn(true);
    }
}

SMessageLoop::SMessageLoop() : impl_(std::make_shared<LoopImpl>()) {
    impl_->thread = std::this_thread::get_id();
    impl_->waker = new QObject();
    impl_->wakeTimer = new QTimer(impl_->waker);
    impl_->wakeTimer->setSingleShot(true);
    impl_->wakeTimer->setTimerType(Qt::PreciseTimer);
}

SMessageLoop::~SMessageLoop() {
    // Nothing reaches a loop that is gone through the thread's pointer (the process may be ending
    // from inside one of its nested loops: exit() destroys this before the static objects).
    if (t_loop == this) t_loop = nullptr;
    std::deque<std::function<void(bool)>> pending;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        pending.swap(impl_->calls);
    }
    for (auto& fn : pending) fn(false);  // senders waiting on this thread get 0
    QObject* w = nullptr;
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        w = std::exchange(impl_->waker, nullptr);
    }
    delete w;
}

namespace {
// The loop of each thread lives until the thread ends (a thread that makes windows keeps its
// loop) or until the application that owns Qt on that thread goes away.
thread_local std::unique_ptr<SMessageLoop> t_loopHolder;
}  // namespace

SMessageLoop* SMessageLoop::ForCurrentThread() {
    if (!t_loop) {
        t_loopHolder.reset(new SMessageLoop());
        t_loop = t_loopHolder.get();
    }
    return t_loop;
}

void SMessageLoop::DestroyForCurrentThread() {
    t_loop = nullptr;
    t_loopHolder.reset();
}

bool SMessageLoop::IsLoopThread() const { return impl_->thread == std::this_thread::get_id(); }

void SMessageLoop::AddMessageFilter(IMessageFilter* f) {
    if (f && std::find(filters_.begin(), filters_.end(), f) == filters_.end()) filters_.push_back(f);
}

void SMessageLoop::RemoveMessageFilter(IMessageFilter* f) {
    filters_.erase(std::remove(filters_.begin(), filters_.end(), f), filters_.end());
}

BOOL SMessageLoop::PreTranslateMessage(MSG* msg) {
    // A filter may remove itself (or others) while running: walk a copy, skip removed ones.
    const std::vector<IMessageFilter*> copy = filters_;
    for (auto it = copy.rbegin(); it != copy.rend(); ++it) {
        if (std::find(filters_.begin(), filters_.end(), *it) == filters_.end()) continue;
        if ((*it)->PreTranslateMessage(msg)) return TRUE;
    }
    return FALSE;
}

BOOL SMessageLoop::PeekMessage(MSG* msg, HWND hwnd, UINT min, UINT max, UINT remove) {
    impl_->RunCalls();
    auto matches = [&](HWND h, UINT m) {
        if (hwnd && h != hwnd) return false;
        if ((min || max) && (m < min || m > max)) return false;
        return true;
    };
    std::lock_guard<std::mutex> g(impl_->lock);
    for (auto it = impl_->posted.begin(); it != impl_->posted.end(); ++it) {
        if (!matches(it->hwnd, it->message)) continue;
        *msg = *it;
        if (remove & PM_REMOVE) impl_->posted.erase(it);
        return TRUE;
    }
    if (impl_->quit) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(impl_->quitCode), 0, 0, {0, 0}};
        if (remove & PM_REMOVE) impl_->quit = false;
        return TRUE;
    }
    const std::uint64_t now = clock::NowMs();
    LoopImpl::Timer* best = nullptr;
    for (auto& t : impl_->timers) {
        const UINT m = t.swnd ? UM_SWNDTIMER : WM_TIMER;
        if (t.due <= now && matches(t.hwnd, m) && (!best || t.due < best->due)) best = &t;
    }
    if (!best) return FALSE;
    *msg = MSG{best->hwnd,
               best->swnd ? UM_SWNDTIMER : static_cast<UINT>(WM_TIMER),
               best->id,
               static_cast<LPARAM>(best->swnd),
               static_cast<DWORD>(now),
               {0, 0}};
    if (remove & PM_REMOVE) best->due = now + std::max<UINT>(best->elapse, 1);
    return TRUE;
}

BOOL SMessageLoop::GetMessage(MSG* msg, HWND hwnd, UINT min, UINT max) {
    for (;;) {
        if (PeekMessage(msg, hwnd, min, max, PM_REMOVE)) return msg->message != WM_QUIT;
        WaitForWork();
    }
}

BOOL SMessageLoop::RunNestedTurn(const std::function<bool()>& ended, int* quitCode) {
    MSG msg{};
    if (!PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (!ended()) WaitForWork();
        return TRUE;
    }
    if (msg.message == WM_QUIT) {
        if (quitCode) *quitCode = static_cast<int>(msg.wParam);
        return FALSE;
    }
    if (!PreTranslateMessage(&msg)) DispatchMessage(&msg);
    return TRUE;
}

void SMessageLoop::WaitForWork() {
    if (!clock::IsFake()) {
        std::uint64_t next = UINT64_MAX;
        {
            std::lock_guard<std::mutex> g(impl_->lock);
            for (auto& t : impl_->timers) next = std::min(next, t.due);
        }
        if (next != UINT64_MAX) {
            const std::uint64_t now = clock::NowMs();
            impl_->wakeTimer->start(
                static_cast<int>(next > now ? std::min<std::uint64_t>(next - now, 1 << 30) : 0));
        }
    }
    DeleteLeftObjects();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents | QEventLoop::AllEvents);
}

void SMessageLoop::DeleteLeftObjects() {
    // Qt deletes what deleteLater left (a destroyed window's widget, with its surface) only when
    // its own event loop runs, which this loop never starts: without this every window closed
    // stayed in memory for good. Qt's levels still keep back an object whose handler is on the
    // stack below a nested loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

LRESULT SMessageLoop::DispatchMessage(const MSG* msg) {
    if (!msg || !msg->hwnd) return 0;
    CSimpleWnd* w = wndtable::Local(msg->hwnd);
    return w ? w->WndProc(msg->message, msg->wParam, msg->lParam) : 0;
}

void SMessageLoop::PostQuitMessage(int exitCode) {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->quit = true;
        impl_->quitCode = exitCode;
    }
    impl_->Wake();
}

int SMessageLoop::Run() {
    ++running_;
    MSG msg{};
    for (;;) {
        if (!GetMessage(&msg)) {
            if (static_cast<int>(msg.wParam) != kEndingQuitCode || !impl_->ending) break;
            if (running_ > 1) {
                PostQuitMessage(kEndingQuitCode);  // for the outer Run
                break;
            }
            // The nested loops have unwound: what the end asked for runs here.
            impl_->ending = false;
            std::function<void()> atOuterLoop = std::exchange(impl_->atOuterLoop, nullptr);
            if (atOuterLoop) atOuterLoop();
            continue;
        }
        if (!PreTranslateMessage(&msg)) {
            TranslateMessage(&msg);
            DispatchMessage(&msg);
        }
    }
    --running_;
    return static_cast<int>(msg.wParam);
}

void SMessageLoop::EndNestedLoops(std::function<void()> atOuterLoop) {
    impl_->ending = true;
    impl_->atOuterLoop = std::move(atOuterLoop);
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        // A quit already on its way ends Run anyway.
        if (!impl_->quit) {
            impl_->quit = true;
            impl_->quitCode = kEndingQuitCode;
        }
    }
    CloseQtDialogsAndMenus();
    impl_->Wake();
}

bool SMessageLoop::IsEnding() const { return impl_->ending; }

bool IsEndingNestedLoops() { return t_loop != nullptr && t_loop->IsEnding(); }

int SMessageLoop::PumpPending() {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    int n = 0;
    MSG msg{};
    while (n < 100000 && PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(msg.wParam));  // leave it for the loop that runs
            break;
        }
        if (!PreTranslateMessage(&msg)) DispatchMessage(&msg);
        ++n;
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
    DeleteLeftObjects();
    return n;
}

void SMessageLoop::PostMsg(const MSG& msg) {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->posted.push_back(msg);
    }
    impl_->Wake();
}

void SMessageLoop::RunOnLoopThread(std::function<void()> fn) {
    {
        std::lock_guard<std::mutex> g(impl_->lock);
        impl_->calls.push_back([fn = std::move(fn)](bool alive) {
            if (alive) fn();
        });
    }
    impl_->Wake();
}

namespace timers {
BOOL SetTimer(HWND hwnd, UINT_PTR id, UINT elapse, DWORD swnd) {
    auto loop = wndtable::LoopOf(hwnd);
    if (!loop) return FALSE;
    {
        std::lock_guard<std::mutex> g(loop->lock);
        const std::uint64_t due = clock::NowMs() + std::max<UINT>(elapse, 1);
        for (auto& t : loop->timers)
            if (t.hwnd == hwnd && t.id == id && t.swnd == swnd) {
                t.elapse = elapse;
                t.due = due;
                return TRUE;
            }
        loop->timers.push_back({hwnd, id, swnd, elapse, due});
    }
    loop->Wake();
    return TRUE;
}
BOOL KillTimer(HWND hwnd, UINT_PTR id, DWORD swnd) {
    auto loop = wndtable::LoopOf(hwnd);
    if (!loop) return FALSE;
    std::lock_guard<std::mutex> g(loop->lock);
    const size_t before = loop->timers.size();
    loop->timers.erase(std::remove_if(loop->timers.begin(), loop->timers.end(),
                                      [&](const LoopImpl::Timer& t) {
                                          return t.hwnd == hwnd && t.id == id && t.swnd == swnd;
                                      }),
                       loop->timers.end());
    return loop->timers.size() != before;
}
void KillAllTimers(HWND hwnd) {
    auto loop = wndtable::LoopOf(hwnd);
    if (!loop) return;
    std::lock_guard<std::mutex> g(loop->lock);
    loop->timers.erase(std::remove_if(loop->timers.begin(), loop->timers.end(),
                                      [&](const LoopImpl::Timer& t) { return t.hwnd == hwnd; }),
                       loop->timers.end());
}
}  // namespace timers

void ServeSentMessages() {
    if (SMessageLoop* mine = t_loop) mine->GetImpl()->RunCalls();
}

LRESULT SendMessageToWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (CSimpleWnd* w = wndtable::Local(hwnd)) return w->WndProc(msg, wp, lp);
    if (registry::IsProxy(hwnd)) return registry::SendRemote(hwnd, msg, wp, lp);
    std::shared_ptr<LoopImpl> loop = wndtable::LoopOf(hwnd);
    if (!loop) return 0;
    auto result = std::make_shared<std::promise<LRESULT>>();
    std::future<LRESULT> done = result->get_future();
    {
        std::lock_guard<std::mutex> g(loop->lock);
        if (!loop->waker) return 0;
        loop->calls.push_back([hwnd, msg, wp, lp, result](bool alive) {
            LRESULT r = 0;
            if (alive)
                if (CSimpleWnd* w = wndtable::Local(hwnd)) r = w->WndProc(msg, wp, lp);
            result->set_value(r);
        });
    }
    loop->Wake();
    // A sender with a loop of its own keeps serving sends made to it while it waits. A loop that
    // went away meanwhile answers nothing more: the call it was running when it went never returns
    // (the process is ending from inside it).
    SMessageLoop* mine = t_loop;
    while (done.wait_for(std::chrono::milliseconds(mine ? 5 : 50)) != std::future_status::ready) {
        if (mine) mine->GetImpl()->RunCalls();
        std::lock_guard<std::mutex> g(loop->lock);
        if (!loop->waker) return 0;
    }
    return done.get();
}

BOOL PostMessageToWindow(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp) {
    if (registry::IsProxy(hwnd)) {
        // Across processes only a plain close can be posted (nothing to copy, no answer awaited).
        if (msg != WM_CLOSE || wp != 0 || !registry::ProxyAlive(hwnd)) return FALSE;
        std::thread([hwnd] { registry::SendRemote(hwnd, WM_CLOSE, 0, 0); }).detach();
        return TRUE;
    }
    std::shared_ptr<LoopImpl> loop = wndtable::LoopOf(hwnd);
    if (!loop) return FALSE;
    POINT pt{0, 0};
    {
        std::lock_guard<std::mutex> g(loop->lock);
        if (!loop->waker) return FALSE;
        loop->posted.push_back(MSG{hwnd, msg, wp, lp, static_cast<DWORD>(clock::NowMs()), pt});
    }
    loop->Wake();
    return TRUE;
}

void PostQuitMessage(int exitCode) { SMessageLoop::ForCurrentThread()->PostQuitMessage(exitCode); }

}  // namespace SOUI
