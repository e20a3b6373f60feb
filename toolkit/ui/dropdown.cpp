// SDropDownWnd: the popup host, its loop filter and the watch on the owner's host window.
#include "toolkit/ui/dropdown.h"
#include "toolkit/ui/qt_host_bridge.h"

#include <QEvent>
#include <QGuiApplication>
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <algorithm>

#include "toolkit/ui/desktop.h"

namespace SOUI {

// Ends the drop-down when the owner's host window is deactivated or hidden (a destroyed host is
// hidden first).
class OwnerWatch : public QObject {
public:
    OwnerWatch(SDropDownWnd* drop, QWidget* watched) : drop_(drop), watched_(watched) {
        if (watched_) watched_->installEventFilter(this);
    }
    void Stop() {
        drop_ = nullptr;
        if (watched_) watched_->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* obj, QEvent* e) override {
        if (drop_ && (e->type() == QEvent::WindowDeactivate || e->type() == QEvent::Hide)) {
            SDropDownWnd* drop = drop_;
            drop_ = nullptr;
            drop->EndDropDown(IDCANCEL);  // may delete the drop-down; this object goes later
        }
        return QObject::eventFilter(obj, e);
    }

private:
    SDropDownWnd* drop_;
    QPointer<QWidget> watched_;
};

SDropDownWnd::SDropDownWnd(ISDropDownOwner* owner) : owner_(owner) {}

SDropDownWnd::~SDropDownWnd() {
    WatchOwnerHost(false);
    if (filtering_) SMessageLoop::ForCurrentThread()->RemoveMessageFilter(this);
}

BOOL SDropDownWnd::Create(LPCRECT rect, LPARAM lParam, DWORD style, DWORD exStyle) {
    param_ = lParam;
    SWindow* ownerWidget = owner_ ? owner_->GetDropDownOwner() : nullptr;
    if (ownerWidget && ownerWidget->GetContainer()) ownerHost_ = ownerWidget->GetContainer()->GetHostHwnd();
    if (ownerWidget) scale_ = ownerWidget->GetScale();
    const CRect rc = rect ? CRect(*rect) : CRect(0, 0, 1, 1);
    if (!SHostWnd::Create(ownerHost_, style, exStyle, rc.left, rc.top, std::max<LONG>(rc.Width(), 1),
                          std::max<LONG>(rc.Height(), 1)))
        return FALSE;
    if (owner_) owner_->OnCreateDropDown(this);
    ShowWindow(SW_SHOWNOACTIVATE);
    // Without a display there is no pointer to grab (the filter still sees every press).
    static const bool offscreen = QGuiApplication::platformName() == QLatin1String("offscreen");
    if (!offscreen) CSimpleWnd::SetCapture();
    SMessageLoop::ForCurrentThread()->AddMessageFilter(this);
    filtering_ = true;
    WatchOwnerHost(true);
    return TRUE;
}

void SDropDownWnd::WatchOwnerHost(bool on) {
    if (watch_) {
        watch_->Stop();
        watch_->deleteLater();  // it may be running its own event filter right now
        watch_ = nullptr;
    }
    if (!on || !ownerHost_) return;
    CSimpleWnd* host = CSimpleWnd::FromHwnd(ownerHost_);
    if (QWidget* w = host ? NativeWidgetOf(*host) : nullptr) watch_ = new OwnerWatch(this, w);
}

void SDropDownWnd::EndDropDown(UINT code) {
    if (ended_) return;
    ended_ = true;
    exitCode_ = code;
    if (!m_hWnd) return;
    CSimpleWnd::ReleaseCapture();
    DestroyWindow();  // WM_DESTROY tells the owner; the object then deletes itself
}

BOOL SDropDownWnd::ProcessWindowMessage(HWND hwnd, UINT msg, WPARAM wp, LPARAM lp, LRESULT& result,
                                        DWORD id) {
    if (msg == WM_DESTROY && !notified_) {
        // The owner takes its part back before the tree is torn down.
        notified_ = true;
        ended_ = true;
        if (filtering_) SMessageLoop::ForCurrentThread()->RemoveMessageFilter(this);
        filtering_ = false;
        WatchOwnerHost(false);
        if (owner_) owner_->OnDestroyDropDown(this);
    }
    return SHostWnd::ProcessWindowMessage(hwnd, msg, wp, lp, result, id);
}

void SDropDownWnd::OnFinalMessage(HWND) { delete this; }

bool SDropDownWnd::IsOutside(POINT pt) const {
    CRect rc;
    GetWindowRect(&rc);
    return !rc.PtInRect(pt);
}

BOOL SDropDownWnd::PreTranslateMessage(MSG* msg) {
    if (!m_hWnd || ended_) return FALSE;
    switch (msg->message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
        case WM_MBUTTONDOWN: {
            if (!IsOutside(msg->pt)) return FALSE;
            // A press on the owner only closes (it would open the drop-down again); one that came
            // here through the grab is used up; one meant for another widget still reaches it.
            bool consume = msg->hwnd == m_hWnd;
            SWindow* ownerWidget = owner_ ? owner_->GetDropDownOwner() : nullptr;
            if (!consume && ownerWidget && msg->hwnd == ownerHost_)
                if (CSimpleWnd* host = CSimpleWnd::FromHwnd(ownerHost_)) {
                    POINT p = msg->pt;
                    host->ScreenToClient(&p);
                    consume = ownerWidget->GetWindowRect().PtInRect(p) != FALSE;
                }
            EndDropDown(IDCANCEL);  // deletes this: nothing of it is used below
            return consume;
        }
        case WM_MOUSEWHEEL:
            if (msg->hwnd == m_hWnd || IsOutside(msg->pt)) return FALSE;
            SendMessage(msg->message, msg->wParam, msg->lParam);
            return TRUE;
        case WM_KEYDOWN:
            if (msg->wParam == VK_ESCAPE || msg->wParam == VK_RETURN) {
                EndDropDown(msg->wParam == VK_RETURN ? IDOK : IDCANCEL);
                return TRUE;
            }
            [[fallthrough]];
        case WM_KEYUP:
        case WM_SYSKEYDOWN:
        case WM_SYSKEYUP:
        case WM_CHAR:
        case WM_IME_CHAR:
            // The popup never has the keyboard focus: its focused widget gets the keys from here.
            if (msg->hwnd == m_hWnd) return FALSE;
            if (msg->message == WM_CHAR && (msg->wParam == L'\r' || msg->wParam == 0x1b)) return TRUE;
            SendMessage(msg->message, msg->wParam, msg->lParam);
            return TRUE;
        default:
            return FALSE;
    }
}

CRect SDropDownWnd::ScreenRectOf(const SWindow* w) {
    CRect rc = w->GetWindowRect();
    ISwndContainer* c = w->GetContainer();
    if (!c) return rc;
    rc.OffsetRect(c->GetContainerOrigin());
    if (CSimpleWnd* host = CSimpleWnd::FromHwnd(c->GetHostHwnd())) host->ClientToScreen(&rc);
    return rc;
}

CRect SDropDownWnd::CalcPopupRect(const CRect& owner, int width, int height, bool alignLeft) {
    MONITORINFO info{};
    info.cbSize = sizeof(info);
    CRect work(0, 0, 0, 0);
    if (GetMonitorInfoW(MonitorFromRect(&owner, MONITOR_DEFAULTTONEAREST), &info)) work = info.rcWork;
    if (work.IsRectEmpty()) work = CRect(-100000, -100000, 100000, 100000);
    return CalcPopupRect(owner, width, height, work, alignLeft);
}

CRect SDropDownWnd::CalcPopupRect(const CRect& owner, int width, int height, const CRect& work,
                                  bool alignLeft) {
    width = std::max(width, 1);
    height = std::max(height, 1);
    CRect rc = alignLeft ? CRect(owner.left, owner.bottom, owner.left + width, owner.bottom + height)
                         : CRect(owner.right - width, owner.bottom, owner.right, owner.bottom + height);
    if (rc.bottom > work.bottom) rc.OffsetRect(0, owner.top - height - rc.top);
    if (rc.top < work.top) rc.OffsetRect(0, work.top - rc.top);
    if (rc.right > work.right) rc.OffsetRect(work.right - rc.right, 0);
    if (rc.left < work.left) rc.OffsetRect(work.left - rc.left, 0);
    return rc;
}

CRect SDropDownWnd::DropButtonRectIn(const CRect& client, ISkinObj* button) {
    const SIZE sz = button ? button->GetSkinSize() : SIZE{0, 0};
    const int right = client.right - (client.Height() - sz.cy) / 2;
    const int top = client.top + (client.Height() - sz.cy) / 2;
    return CRect(right - sz.cx, top, right, top + sz.cy);
}

}  // namespace SOUI
