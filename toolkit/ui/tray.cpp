#include "toolkit/ui/tray.h"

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
};

namespace {

QIcon IconFromRes(const SStringW& res) {
    SApplication* app = SApplication::GetInstance();
    if (!app) return {};
    SStringW type, name;
    SplitResName(res, type, name, L"ICON");
    IResProvider* p = app->GetResProviderMgr().FindProvider(L"ICON", name);
    std::vector<unsigned char> bytes;
    QPixmap pm;
    if (!p || !p->LoadIcon(name, 0, bytes) || !pm.loadFromData(bytes.data(), static_cast<uint>(bytes.size()))) return {};
    return QIcon(pm);
}

}  // namespace

STrayIcon::STrayIcon() : impl_(std::make_unique<Impl>()) {}
STrayIcon::~STrayIcon() { Remove(); }

BOOL STrayIcon::IsAvailable() { return IsTrayAvailable(); }

BOOL STrayIcon::Add(const SStringW& iconRes, const SStringW& tip, Callback callback) {
    if (!IsAvailable()) return FALSE;
    impl_->callback = std::move(callback);
    impl_->icon = std::make_unique<QSystemTrayIcon>(IconFromRes(iconRes));
    impl_->icon->setToolTip(ToQString(tip));
    Impl* impl = impl_.get();
    QObject::connect(impl_->icon.get(), &QSystemTrayIcon::activated, [impl](QSystemTrayIcon::ActivationReason r) {
        if (!impl->callback) return;
        const QPoint p = QCursor::pos();
        const UINT msg = r == QSystemTrayIcon::Context ? WM_RBUTTONUP
                         : r == QSystemTrayIcon::DoubleClick ? WM_LBUTTONDBLCLK
                                                             : WM_LBUTTONUP;
        impl->callback(msg, POINT{p.x(), p.y()});
    });
    impl_->icon->show();
    return TRUE;
}

BOOL STrayIcon::SetIcon(const SStringW& iconRes) {
    if (!impl_->icon) return FALSE;
    impl_->icon->setIcon(IconFromRes(iconRes));
    return TRUE;
}

BOOL STrayIcon::SetTip(const SStringW& tip) {
    if (!impl_->icon) return FALSE;
    impl_->icon->setToolTip(ToQString(tip));
    return TRUE;
}

void STrayIcon::Remove() {
    impl_->icon.reset();
    impl_->callback = nullptr;
}

BOOL STrayIcon::IsAdded() const { return impl_->icon != nullptr; }

}  // namespace SOUI
