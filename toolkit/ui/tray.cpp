/*
 * Wraps one notification-area icon per STrayIcon. Add either lists the Impl in a process-wide fake
 * tray, when desktop_fakes::SetTray turned it on, or builds a QSystemTrayIcon whose activation
 * signal becomes WM_LBUTTONUP, WM_LBUTTONDBLCLK or WM_RBUTTONUP for the callback. SetIcon and
 * SetTip act on the real icon only, Remove undoes either kind, and the destructor calls Remove.
 * FireTrayClick calls the fake icons' callbacks directly.
 */
#include "toolkit/ui/tray.h"

#include <algorithm>
#include <vector>

#include <QCursor>
#include <QIcon>
#include <QPixmap>
#include <QSystemTrayIcon>

#include "toolkit/ui/app.h"
#include "toolkit/ui/desktop.h"
#include "toolkit/ui/qt_bridge_internal.h"

namespace SOUI {

struct STrayIcon::Impl {
    std::unique_ptr<QSystemTrayIcon> icon;
    Callback callback;
    bool inFakeTray = false;
};

namespace {

// The fake notification area of the tests (UI thread only).
bool g_fakeTray = false;
std::vector<STrayIcon::Impl*>& FakeIcons() {
    static std::vector<STrayIcon::Impl*> icons;
    return icons;
}

// Returns an empty QIcon when there is no application, no provider for the name, or bytes that
// QPixmap cannot decode; Add still shows the tray icon then, just without an image.
QIcon IconFromRes(const SStringW& res) {
    SApplication* app = SApplication::GetInstance();
    if (!app) return {};
    SStringW type, name;
    SplitResName(res, type, name, L"ICON");
    IResProvider* p = app->GetResProviderMgr().FindProvider(L"ICON", name);
    std::vector<unsigned char> bytes;
    QPixmap pm;
    if (!p || !p->LoadIcon(name, 0, bytes) || !pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size())))
        return {};
    return QIcon(pm);
}

}  // namespace

STrayIcon::STrayIcon() : impl_(std::make_unique<Impl>()) {}
STrayIcon::~STrayIcon() { Remove(); }

BOOL STrayIcon::IsAvailable() { return IsTrayAvailable(); }

BOOL STrayIcon::Add(const SStringW& iconRes, const SStringW& tip, Callback callback) {
    if (g_fakeTray) {
        // Remove first, so a repeated Add does not list the same Impl twice in the fake tray.
        Remove();
        impl_->callback = std::move(callback);
        impl_->inFakeTray = true;
        FakeIcons().push_back(impl_.get());
        return TRUE;
    }
    if (!IsAvailable()) return FALSE;
    impl_->callback = std::move(callback);
    // Assigning deletes any earlier QSystemTrayIcon and with it its connection.
    impl_->icon = std::make_unique<QSystemTrayIcon>(IconFromRes(iconRes));
    impl_->icon->setToolTip(ToQString(tip));
    // The lambda keeps a raw Impl pointer; the icon is owned by that Impl, so the connection
    // cannot outlive it.
    Impl* impl = impl_.get();
    QObject::connect(impl_->icon.get(), &QSystemTrayIcon::activated,
                     [impl](QSystemTrayIcon::ActivationReason r) {
                         if (!impl->callback) return;
                         const QPoint p = QCursor::pos();
                         // Context (right click) maps to WM_RBUTTONUP and DoubleClick to
                         // WM_LBUTTONDBLCLK; every other reason, such as Trigger, maps to
                         // WM_LBUTTONUP.
                         const UINT msg = r == QSystemTrayIcon::Context       ? WM_RBUTTONUP
                                          : r == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                                                                              : WM_LBUTTONUP;
                         impl->callback(msg, POINT{p.x(), p.y()});
                     });
    impl_->icon->show();
    return TRUE;
}

BOOL STrayIcon::SetIcon(const SStringW& iconRes) {
    // A fake icon has no Qt object, so the change is accepted and ignored.
    if (impl_->inFakeTray) return TRUE;
    if (!impl_->icon) return FALSE;
    impl_->icon->setIcon(IconFromRes(iconRes));
    return TRUE;
}

BOOL STrayIcon::SetTip(const SStringW& tip) {
    if (impl_->inFakeTray) return TRUE;
    if (!impl_->icon) return FALSE;
    impl_->icon->setToolTip(ToQString(tip));
    return TRUE;
}

void STrayIcon::Remove() {
    if (impl_->inFakeTray) {
        auto& icons = FakeIcons();
        icons.erase(std::remove(icons.begin(), icons.end(), impl_.get()), icons.end());
        impl_->inFakeTray = false;
    }
    impl_->icon.reset();
    impl_->callback = nullptr;
}

BOOL STrayIcon::IsAdded() const { return impl_->icon != nullptr || impl_->inFakeTray; }

namespace desktop_fakes {

void SetTray(bool on) { g_fakeTray = on; }

BOOL FireTrayClick(UINT msg, POINT pt) {
    // A copy: a click may remove or add icons (a menu command that ends the program).
    const std::vector<STrayIcon::Impl*> icons = FakeIcons();
    for (STrayIcon::Impl* impl : icons) {
        // An earlier callback in this loop may have removed this icon, so any Impl no longer
        // listed is skipped.
        const auto& live = FakeIcons();
        if (std::find(live.begin(), live.end(), impl) == live.end()) continue;
        // Calling a copy keeps the function alive if it calls Remove, which clears impl->callback.
        if (STrayIcon::Callback fn = impl->callback) fn(msg, pt);
    }
    return icons.empty() ? FALSE : TRUE;
}

}  // namespace desktop_fakes

}  // namespace SOUI
