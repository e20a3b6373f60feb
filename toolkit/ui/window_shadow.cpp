/*
 * Gives a host window a shadow drawn by a second, borderless, non-activating popup host window
 * that surrounds it by a margin. A Follower event filter on the shaded widget calls Follow on
 * move, resize, show, hide, state and activation changes. Follow resizes the popup, hides it when
 * the shaded window is hidden, minimized, maximized or full screen, and keeps it stacked just
 * below. Without a compositor, or when the popup cannot be created, the shaded window is given a
 * frame instead.
 */
#include "toolkit/ui/window_shadow.h"

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include "toolkit/ui/compositor_internal.h"
#include "toolkit/ui/qt_host_bridge.h"

namespace SOUI {

namespace {

// Follows the shaded window's native events; the shadow itself lives in the Impl.
class Follower : public QObject {
public:
    // Holds a raw SWindowShadow pointer; the destructor uninstalls the filter before the follower
    // goes away with the Impl.
    explicit Follower(SWindowShadow* shadow) : shadow_(shadow) {}
    bool eventFilter(QObject* watched, QEvent* e) override {
        switch (e->type()) {
            case QEvent::Move:
            case QEvent::Resize:
            case QEvent::Show:
            case QEvent::Hide:
            case QEvent::WindowStateChange:
            case QEvent::WindowActivate:
            case QEvent::ActivationChange:
                shadow_->Follow();
                break;
            default:
                break;
        }
        // Events are never consumed; they still reach the shaded widget.
        return QObject::eventFilter(watched, e);
    }

private:
    SWindowShadow* shadow_;
};

}  // namespace

struct SWindowShadow::Impl {
    SHostWnd* shaded = nullptr;
    // Kept so Follow can check that the shaded window still exists.
    HWND shadedHwnd = nullptr;
    // Becomes null if the Qt widget is destroyed, which Follow checks.
    QPointer<QWidget> shadedWidget;
    std::unique_ptr<SHostWnd> shadow;
    std::unique_ptr<Follower> follower;
    int margin = 0;
};

SWindowShadow::SWindowShadow(SHostWnd& shaded, LPCWSTR layoutName, int margin)
    : impl_(std::make_unique<Impl>()) {
    impl_->shaded = &shaded;
    impl_->shadedHwnd = shaded.m_hWnd;
    impl_->shadedWidget = NativeWidgetOf(shaded);
    impl_->margin = margin;
    // Without a native widget there is neither a shadow nor a framed fallback.
    if (!impl_->shadedWidget) return;
    if (!HasCompositor()) {
        shaded.SetFramed(true);
        return;
    }
    // No owner: an owned window is kept above its owner, and the shadow belongs below. A popup
    // tool window is left alone by the window manager (no frame, no task-bar entry, no focus).
    impl_->shadow = std::make_unique<SHostWnd>(layoutName);
    if (impl_->shadow->Create(nullptr, WS_POPUP, WS_EX_TOOLWINDOW | WS_EX_NOACTIVATE | WS_EX_TRANSPARENT, 0,
                              0, 0, 0) == nullptr) {
        impl_->shadow.reset();
        shaded.SetFramed(true);
        return;
    }
    impl_->follower = std::make_unique<Follower>(this);
    impl_->shadedWidget->installEventFilter(impl_->follower.get());
    // Places and shows the shadow once, before any event arrives.
    Follow();
}

SWindowShadow::~SWindowShadow() {
    // Uninstalls the filter so no later event can call Follow on this destroyed object.
    if (impl_->shadedWidget && impl_->follower) impl_->shadedWidget->removeEventFilter(impl_->follower.get());
    if (impl_->shadow && impl_->shadow->IsWindow()) impl_->shadow->DestroyWindow();
}

SHostWnd* SWindowShadow::GetWindow() const {
    return impl_->shadow && impl_->shadow->IsWindow() ? impl_->shadow.get() : nullptr;
}

void SWindowShadow::Follow() {
    SHostWnd* shadow = GetWindow();
    QWidget* shaded = impl_->shadedWidget;
    if (!shadow) return;
    if (!shaded || !SOUI::IsWindow(impl_->shadedHwnd)) {
        shadow->ShowWindow(SW_HIDE);
        return;
    }
    const bool show =
        shaded->isVisible() && !shaded->isMinimized() && !shaded->isMaximized() && !shaded->isFullScreen();
    if (!show) {
        shadow->ShowWindow(SW_HIDE);
        return;
    }
    // The scale is in percent, and 0 counts as 100. For example, margin 10 at scale 150 gives m =
    // 15, so a 400x300 window at (100,100) gets a 430x330 shadow at (85,85).
    const int scale = impl_->shaded->GetScale() ? impl_->shaded->GetScale() : 100;
    const int m = impl_->margin * scale / 100;
    const QRect g = shaded->geometry();
    shadow->SetWindowPos(nullptr, g.x() - m, g.y() - m, g.width() + 2 * m, g.height() + 2 * m,
                         SWP_NOZORDER | SWP_NOACTIVATE);
    // Only a shadow that is mapped now needs the second, deferred restack.
    const bool mapNow = !shadow->IsWindowVisible();
    if (mapNow) shadow->ShowWindow(SW_SHOWNOACTIVATE);
    StackBelow(NativeWidgetOf(*shadow), shaded);
    // Qt raises a popup once it is mapped: restack after that too.
    if (mapNow && impl_->follower) {
        QPointer<QWidget> lower = NativeWidgetOf(*shadow), upper = shaded;
        // The follower is the timer's context, so the restack is dropped if the follower is
        // destroyed first; the QPointers cover either window going away.
        QTimer::singleShot(0, impl_->follower.get(), [lower, upper] {
            if (lower && upper) StackBelow(lower, upper);
        });
    }
}

}  // namespace SOUI
